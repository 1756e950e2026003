// The wizard's documents block: the critic of its documents and what the rows' controls do.
#include "ui/wizard/wizard_documents.h"

#include "core/app_error.h"
#include "services/files/upload_review.h"
#include "services/platform_client/trelk_api.h"
#include "services/wizard/doc_ai.h"
#include "ui/common/navigator.h"
#include "ui/wizard/doc_upload_dialog.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QPointer>

// The match is exact and case-sensitive: "brd" passes, "BRD" and an empty type do not. The row's
// critic chip and _criticOf both ask here, so a type added to the list reaches both.
bool WizardDocuments::isCriticType(const QString &type)
{
    for (const char *known : {"brd", "frs", "srs", "requirements", "client_tz", "spec"})
        if (type == QLatin1String(known))
            return true;
    return false;
}

// Either the project function or the workgroup role is enough: func "dev" with wgRole "owner"
// gives true.
bool WizardDocuments::_analyst() const
{
    const Project &project = _state.project();
    return project.func == QLatin1String("ba") || project.func == QLatin1String("admin") || project.wgRole == QLatin1String("owner")
           || project.wgRole == QLatin1String("admin");
}

std::optional<CriticSummary> WizardDocuments::_criticOf(const Json &document) const
{
    // A document that does not exist yet or is being generated gets no summary, even if the
    // overview holds one for its id. _critic is tested last, but still before it is dereferenced
    // below.
    if (!json::boolean(document, "exists") || json::boolean(document, "generating") || !isCriticType(json::asText(json::field(document, "type")))
        || !_critic)
        return std::nullopt;
    return (*_critic)[json::asText(json::field(document, "id"))];
}

bool WizardDocuments::_criticEdit() const
{
    // A canEdit that came with the overview wins in both directions: false there refuses the edit
    // even when the documents permission is granted. The permission decides while the overview is
    // absent or does not say.
    if (_critic && _critic->canEdit)
        return *_critic->canEdit;
    return _state._allowed(QStringLiteral("documents"));
}

QCoro::Task<std::optional<CriticOverview>> WizardDocuments::_readCritic()
{
    auto reading = bestEffort(TrelkApi::criticOverview(_state.project().id), "wizard critic overview");
    const std::optional<Json> reply = co_await std::move(reading);
    if (!reply)
        co_return std::nullopt;
    co_return CriticOverview::fromJson(*reply);
}

QCoro::Task<void> WizardDocuments::reloadCritic()
{
    if (!_state.fetched().contains(QStringLiteral("critic")))
        co_return;
    const QPointer<WizardScreenState> self(&_state);
    // The ticket is taken before the read starts, so that fresh() can tell afterwards whether this
    // reply still counts.
    const quint64 ticket = _state._ticket();
    auto reading = _readCritic();
    std::optional<CriticOverview> overview = co_await std::move(reading);
    if (!_state.alive(self) || !overview || !_state.fresh("critic", ticket))
        co_return;
    // Stored before the notice, so a block that rebuilds on it draws the new overview.
    _critic = std::move(overview);
    _state.notifyChanged();
    _state.recall().remember();
}

QCoro::Task<void> WizardDocuments::_criticNext(Json document, CriticSummary summary)
{
    // The step comes from the summary the button was drawn with, not from the current _critic, so
    // a reload between drawing and clicking cannot swap the action.
    const CriticNext next = summary.next();
    if (next.action == QLatin1String("proposal") || next.action == QLatin1String("decide")) {
        // These two steps are done in the dialog, opened at "proposal" or at "findings". They set
        // no busy mark, and _openCritic asks for the load itself.
        auto opening = _openCritic(std::move(document), next.action == QLatin1String("proposal") ? QStringLiteral("proposal") : QStringLiteral("findings"));
        co_await std::move(opening);
        co_return;
    }
    const QPointer<WizardScreenState> self(&_state);
    const QString id = json::asText(json::field(document, "id"));
    const QString projectId = _state.project().id;
    // The documents block compares this mark with the same string to spin the icon: id "42" gives
    // "critic-42". While it is set, the rows' step and generate buttons are drawn disabled.
    _state._setBusy(QStringLiteral("critic-") + id);
    QString failure;
    try {
        if (next.action == QLatin1String("review")) {
            auto asking = TrelkApi::criticReview(projectId, id);
            co_await std::move(asking);
        } else if (next.action == QLatin1String("check") && summary.review) {
            // The condition guards this dereference: a check whose summary has no review sends
            // nothing and goes on to the reload.
            auto asking = TrelkApi::criticCheck(projectId, summary.review->id, next.checkIds);
            co_await std::move(asking);
        }
    } catch (...) {
        // Kept as text because co_await is not allowed inside a catch handler, and the reload
        // below must run after a failure too.
        failure = failureText();
    }
    if (!_state.alive(self))
        co_return;
    if (!failure.isEmpty())
        _state._snack(failure);
    // Cleared after success and failure alike, and before the reload, so the buttons do not wait
    // for the critic to be read.
    _state._setBusy(QString());
    auto reloading = reloadCritic();
    co_await std::move(reloading);
}

QCoro::Task<void> WizardDocuments::_openCritic(Json document, QString focus)
{
    const auto &critic = _state.links().docDialogs().critic;
    if (!critic)
        co_return;
    const QPointer<WizardScreenState> self(&_state);
    auto showing = critic(json::asText(json::field(document, "id")), _criticEdit(), std::move(focus));
    const bool changed = co_await std::move(showing);
    if (changed && _state.alive(self))
        _state.scheduleLoad();
}

QCoro::Task<void> WizardDocuments::_openDocument(Json document)
{
    const auto &viewer = _state.links().docDialogs().viewer;
    if (!viewer)
        co_return;
    auto showing = viewer(std::move(document));
    co_await std::move(showing);
}

QCoro::Task<void> WizardDocuments::_contradictions(Json document)
{
    const auto &contradictions = _state.links().docDialogs().contradictions;
    if (!contradictions)
        co_return;
    const QPointer<WizardScreenState> self(&_state);
    auto showing = contradictions(std::move(document));
    const bool changed = co_await std::move(showing);
    if (changed && _state.alive(self))
        _state.scheduleLoad();
}

QCoro::Task<void> WizardDocuments::_upload(Json document)
{
    const QPointer<WizardScreenState> self(&_state);
    QString path;
    // Without a picker the path stays empty, which ends the upload the same way as a cancelled
    // choice.
    if (const auto &pickFile = _state.links().docDialogs().pickFile) {
        auto picking = pickFile();
        const std::optional<QString> picked = co_await std::move(picking);
        path = picked.value_or(QString());
    }
    // No file, or no screen to show the outcome on: nothing is sent.
    if (path.isEmpty() || !_state.alive(self))
        co_return;
    UploadReview::Request request;
    request.projectId = _state.project().id;
    request.title = json::asText(json::field(document, "label"));
    request.type = json::asText(json::field(document, "type"));
    request.path = path;
    if (json::boolean(document, "exists"))
        request.documentId = json::asText(json::field(document, "id"));
    // The callbacks hold the guarded pointer, as they can be called after the wizard has closed; a
    // late message is then dropped.
    request.onMessage = [self](const QString &text) {
        if (self)
            self->_snack(text);
    };
    request.stillShown = [self] { return self && self->alive(self); };
    request.review = [](Json staged, QString fileName) { return showUploadReview(appNavigator(), std::move(staged), std::move(fileName)); };
    auto uploading = UploadReview::upload(std::move(request));
    const std::optional<QString> accepted = co_await std::move(uploading);
    // Only an accepted version is worth a reload, whether or not the reply named its document.
    if (!accepted || !_state.alive(self))
        co_return;
    auto loading = _state.load();
    co_await std::move(loading);
}

QCoro::Task<void> WizardDocuments::_generate(Json document)
{
    const QPointer<WizardScreenState> self(&_state);
    const QString label = json::asText(json::field(document, "label"));
    const QString type = json::asText(json::field(document, "type"));
    auto asking = _state.links()._confirm(QStringLiteral("Собрать «%1» ИИ?").arg(label),
                                          json::boolean(document, "exists") ? QStringLiteral("Будет собрана новая версия; прежняя останется в истории, а изменения пройдут аудит.")
                                                                            : QStringLiteral("Агент соберёт документ из материалов проекта: интервью, документов и ответов заказчика."),
                                          QStringLiteral("Собрать"));
    const bool yes = co_await std::move(asking);
    if (!yes || !_state.alive(self))
        co_return;
    const QString project = _state.project().id;
    // The mark, such as "gen-brd", is what the document's row looks for to show its spinner.
    // Project and type are copied into the callable, so it does not depend on this object.
    auto acting = _state._act(QStringLiteral("gen-") + type, [project, type] { return DocAi::generate(project, type); },
                              QStringLiteral("Собираю «%1» — он появится, когда агент закончит").arg(label));
    co_await std::move(acting);
}

QCoro::Task<void> WizardDocuments::_history(Json document)
{
    const QPointer<WizardScreenState> self(&_state);
    QList<Json> versions;
    try {
        auto fetching = TrelkApi::documentVersions(_state.project().id, json::asText(json::field(document, "id")));
        versions = co_await std::move(fetching);
    } catch (...) {
        const QString failure = failureText();
        if (_state.alive(self))
            _state._snack(failure);
        co_return;
    }
    if (!_state.alive(self) || !_state.links().docDialogs().history)
        co_return;
    // The document is copied here, not moved, because the contradictions dialog below still needs
    // it.
    auto showing = _state.links().docDialogs().history(document, std::move(versions));
    const bool resolve = co_await std::move(showing);
    if (!resolve || !_state.alive(self))
        co_return;
    auto settling = _contradictions(std::move(document));
    co_await std::move(settling);
}
