// The infrastructure and manifest cards' side of the infrastructure state: the deployment's steps,
// the provisioning and the manifest saved whole.
#include "ui/infra/infra_screen_state_deploy.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/status_words.h"
#include "ui/infra/infra_screen_state.h"

bool InfraDeploy::exists() const { return json::boolean(record(), "exists"); }

InfraDeploy::Step InfraDeploy::stepOf(const QString &key, const QString &label, const Json &step)
{
    // "external" counts as done. An unknown or empty status leaves the tone at `none`.
    const QString status = json::scalarText(step, "status");
    StepTone tone = StepTone::none;
    if (status == QLatin1String("done") || status == QLatin1String("external"))
        tone = StepTone::done;
    else if (status == QLatin1String("pending"))
        tone = StepTone::pending;
    else if (status == QLatin1String("error"))
        tone = StepTone::error;
    // A note, when present, is taken even if it is empty; the url is used only without one. An
    // empty text then falls to the status word, and last to "не начиналось". So {"note": "",
    // "url": "x"} shows the status word, not "x".
    QString detail = json::field(step, "note") ? json::scalarText(step, "note") : json::scalarText(step, "url");
    if (detail.isEmpty())
        detail = statusWord(status);
    if (detail.isEmpty())
        detail = QStringLiteral("не начиналось");
    return {key, label, tone, detail};
}

QList<InfraDeploy::Step> InfraDeploy::steps() const
{
    // The four rows come in a fixed order whatever the record holds, so a step the platform has
    // not reported still gets its line, as not started.
    const Json infra = json::object(record(), "infra");
    QList<Step> out;
    const std::pair<const char *, QString> rows[] = {{"repo", QStringLiteral("Репозиторий")},
                                                     {"build", QStringLiteral("Сборка")},
                                                     {"dev", QStringLiteral("Тестовое окружение")},
                                                     {"prod", QStringLiteral("Продакшен")}};
    for (const auto &[key, label] : rows)
        out << stepOf(QLatin1String(key), label, json::object(infra, key));
    return out;
}

bool InfraDeploy::hasManifest() const
{
    const Json *manifest = json::field(record(), "manifest");
    return manifest && manifest->is_object();
}

QString InfraDeploy::manifestText() const
{
    // `hasManifest` has to come first: the record is const, so [] cannot add a missing key.
    // Without a manifest the editor opens with an empty text.
    return hasManifest() ? QString::fromUtf8(json::dump(record()["manifest"], 2)) : QString();
}

QCoro::Task<void> InfraDeploy::createInfra()
{
    const QPointer<InfraScreenState> self(&_state);
    const QString project = _state.project().id;
    auto running = _state._run(QStringLiteral("infra"), [self, project]() -> QCoro::Task<void> {
        auto creating = TrelkApi::createInfra(project);
        Json reply = co_await std::move(creating);
        // The reply is kept as the whole deployment record, so the steps and the manifest are read
        // from it from then on.
        if (self)
            self->_storeNewest(InfraScreenState::Field::deploy, std::move(reply));
    }, QStringLiteral("Провижининг поставлен в очередь"));
    co_await std::move(running);
}

QCoro::Task<void> InfraDeploy::editManifest()
{
    const QPointer<InfraScreenState> self(&_state);
    if (!_state._ui.editManifest)
        co_return;
    auto editing = _state._ui.editManifest(manifestText());
    const std::optional<QString> edited = co_await std::move(editing);
    // A cancelled dialog ends here without touching the strips.
    if (!self || !edited || _state._disposed)
        co_return;
    Json manifest;
    // Broken syntax and well-formed JSON that is no object, such as [1], end in the same message,
    // and nothing is sent to the platform.
    try {
        manifest = json::decode(edited->toUtf8());
        if (!manifest.is_object())
            throw AppError(QStringLiteral("нужен объект в фигурных скобках"));
    } catch (const std::exception &failure) {
        // The strips are set by hand because `_run` has not been entered yet. The old note is
        // cleared so that no earlier success stands beside the error, and the view has to be
        // notified.
        _state._error = QStringLiteral("Это не JSON: ") + failureText(failure);
        _state._note.clear();
        _state.notifyChanged();
        co_return;
    }
    const QString project = _state.project().id;
    // Read after the dialog closed, so it comes from the record held at the time of saving, and
    // sent along with the manifest.
    const QString sourceDoc = json::scalarText(record(), "source_doc");
    auto running = _state._run(QStringLiteral("manifest"), [self, project, manifest, sourceDoc]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveDeploy(project, manifest, sourceDoc);
        Json deploy = co_await std::move(saving);
        if (!self)
            co_return;
        // The components and domains are read again after the save, one after the other. Each
        // reply is stored as it comes, so a failed read does not undo the ones before it.
        self->_storeNewest(InfraScreenState::Field::deploy, std::move(deploy));
        auto reading = TrelkApi::components(project);
        Json components = co_await std::move(reading);
        if (!self)
            co_return;
        self->_storeNewest(InfraScreenState::Field::components, std::move(components));
        auto domains = TrelkApi::domains(project);
        Json domainList = co_await std::move(domains);
        if (self)
            self->_storeNewest(InfraScreenState::Field::domains, std::move(domainList));
    }, QStringLiteral("Манифест сохранён"));
    co_await std::move(running);
}
