// The brief card and the build card of the designs tab.
#include "ui/designs/design_screen_state.h"

#include "core/app_error.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/designs/design_service.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

// An absent, non-object or empty "tokens" field all mean that there is no brief, and `briefMark`
// and `canSendBrief` follow this.
bool DesignScreenState::hasBrief() const
{
    const Json *tokens = json::field(_brief, "tokens");
    return tokens && tokens->is_object() && !tokens->empty();
}

bool DesignScreenState::briefReady() const { return json::boolean(_brief, "ready"); }

// An empty mark means no brief. The status is compared before the review flag, so an approved
// brief that needed review still shows "✓ утверждён".
QString DesignScreenState::briefMark() const
{
    if (!hasBrief())
        return {};
    const QString status = json::asText(json::field(_brief, "status"));
    if (status == QLatin1String("approved"))
        return QStringLiteral("✓ утверждён");
    if (status == QLatin1String("shared"))
        return QStringLiteral("● у заказчика");
    if (json::boolean(_brief, "client_review"))
        return QStringLiteral("○ ждёт отправки");
    return QStringLiteral("черновик");
}

// Needs both a brief and the customer's review: a brief that doesn't require review can't be sent,
// whatever its status.
bool DesignScreenState::canSendBrief() const
{
    return hasBrief() && json::boolean(_brief, "client_review") &&
           json::asText(json::field(_brief, "status")) != QLatin1String("approved");
}

QStringList DesignScreenState::swatches() const
{
    QStringList out;
    const Json colors = json::object(json::object(_brief, "tokens"), "color");
    for (const auto &item : colors.items()) {
        // The limit is checked before adding, so a brief with ten colours gives the first eight
        // and one with three gives all three.
        if (out.size() == 8)
            break;
        out << json::textForm(item.value());
    }
    return out;
}

QList<const DesignBuild *> DesignScreenState::builds() const { return _service().buildsOf(_componentId); }

// Filters the selected component's builds anew on each call, so the answer follows both the
// selection and the service.
QList<const DesignBuild *> DesignScreenState::runningBuilds() const
{
    QList<const DesignBuild *> out;
    for (const DesignBuild *build : builds())
        if (build->running())
            out << build;
    return out;
}

QString DesignScreenState::mockupLabel(const Mockup &mockup)
{
    // The starting word is also the fallback: any status not matched below is labelled as
    // archived.
    QString word = QStringLiteral("архив");
    if (mockup.status == QLatin1String("draft"))
        word = QStringLiteral("черновик");
    else if (mockup.status == QLatin1String("shared"))
        word = QStringLiteral("у заказчика");
    else if (mockup.status == QLatin1String("approved"))
        word = QStringLiteral("утверждён");
    return QStringLiteral("Версия ") + QString::number(mockup.version) + QStringLiteral(" · ") + word;
}

void DesignScreenState::setMockupId(const QString &id)
{
    // Choosing the same prototype again sends no notification, which spares the view a needless
    // update.
    if (id.isEmpty() || id == _mockupId)
        return;
    _mockupId = id;
    notifyChanged();
}

void DesignScreenState::setVariantCount(int count)
{
    // Clamped before the comparison, so 0 while 1 is set counts as no change. The result also
    // stays within the letters available to `_build`.
    count = std::clamp(count, 1, 3);
    if (count == _variantCount)
        return;
    _variantCount = count;
    notifyChanged();
}

// Looks among the selected component's builds only, and an empty result doesn't prove that a build
// with this letter exists.
QString DesignScreenState::_buildError(const QString &letter) const
{
    for (const DesignBuild *build : builds())
        if (build->variant == letter)
            return build->error;
    return {};
}

QCoro::Task<void> DesignScreenState::_editBrief()
{
    const QPointer<DesignScreenState> self(this);
    // The wizard receives the other components next to the edited one; an entry without a
    // component object goes in as an empty object.
    QList<Json> others;
    for (const Json &entry : _components) {
        const Json *component = json::field(entry, "component");
        const Json object = component && component->is_object() ? *component : Json::object();
        if (json::scalarText(object, "id") != _componentId)
            others << object;
    }
    QString name = json::asText(json::field(_componentInfo(), "name"));
    // Covers both a component without a name and a selected id missing from the list, for which
    // `_componentInfo` gives an empty object.
    if (name.isEmpty())
        name = QStringLiteral("Компонент");
    // Without a wizard attached by the view there is nothing to edit, and the call ends silently.
    if (!_ui.editBrief)
        co_return;
    auto editing = _ui.editBrief(_componentId, name, others, _project);
    const bool saved = co_await std::move(editing);
    if (!self || !saved)
        co_return;
    // The reload comes before the message, and callers such as `makeFromPrototype` rely on it to
    // read `briefReady()` right after this returns.
    auto loading = _loadComponent();
    co_await std::move(loading);
    if (self)
        _snack(QStringLiteral("Бриф дизайна сохранён"));
}

QCoro::Task<void> DesignScreenState::_sendBrief()
{
    const QPointer<DesignScreenState> self(this);
    const QString projectId = _project.id;
    // Fixed before the request, so the link belongs to the brief that was on show when sending
    // began.
    const QString componentId = _componentId;
    try {
        auto linking = TrelkApi::designBriefLink(projectId, componentId);
        const Json link = co_await std::move(linking);
        if (!self)
            co_return;
        const QString url = json::asText(json::field(link, "url"));
        // An empty address would otherwise be copied and shown as if it were a link.
        if (url.isEmpty())
            throw AppError(QStringLiteral("Платформа не дала ссылку на бриф — попробуйте ещё раз"));
        if (_services.copy)
            _services.copy(url);
        auto loading = _loadComponent();
        co_await std::move(loading);
        // A closed tab gets no dialog, though the link has already been copied by then.
        if (!self || !_mounted())
            co_return;
        if (_ui.briefSent) {
            auto showing = _ui.briefSent(url);
            co_await std::move(showing);
        }
    } catch (...) {
        // Errors from the request, the copying and the dialog all end here as a message, so none
        // of them reaches the caller.
        if (self)
            _snack(failureText());
    }
}

QCoro::Task<void> DesignScreenState::approveBrief()
{
    const QString projectId = _project.id;
    const QString componentId = _componentId;
    // `_act` does the rest: it shows a failure, or reloads the component and then shows this text.
    // The lambda holds its own copies of the ids.
    auto acting = _act([projectId, componentId] { return TrelkApi::approveDesignBrief(projectId, componentId); },
                       QStringLiteral("Бриф отмечен утверждённым"));
    co_await std::move(acting);
}

// Builds one design per letter from the chosen prototype, reloads the component and sums up the
// outcome in one message. Without a chosen prototype it does nothing.
QCoro::Task<void> DesignScreenState::_build()
{
    if (_mockupId.isEmpty())
        co_return;
    const QPointer<DesignScreenState> self(this);
    // The result speaks of the component built, even when the user has chosen another one since.
    const QString componentId = _componentId;
    // `mid(0, n)` keeps the first n letters, so one variant is A and three are A, B and C.
    const QStringList letters = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}.mid(0, _variantCount);
    auto building = _service().buildVariants(_project, componentId, _mockupId, letters);
    const QStringList ids = co_await std::move(building);
    if (!self)
        co_return;
    // New designs appear in the list before the message invites the user to open them.
    auto loading = _loadComponent();
    co_await std::move(loading);
    if (!self || !_mounted())
        co_return;
    QStringList errors;
    for (const DesignBuild *build : _service().buildsOf(componentId))
        if (!build->error.isEmpty())
            errors << build->variant + QStringLiteral(": ") + build->error;
    // Success is judged by number: as many ids as letters asked for. The errors gathered above are
    // used only when some are missing.
    if (ids.size() == letters.size()) {
        _snack(QStringLiteral("Собраны варианты: ") + letters.join(QStringLiteral(", ")) + QStringLiteral(" — откройте и покажите заказчику"));
        co_return;
    }
    QString text = QStringLiteral("Собрано ") + QString::number(ids.size()) + QStringLiteral(" из ") + QString::number(letters.size());
    // Without a recorded error the message stops at the count, for example "Собрано 1 из 3".
    if (!errors.isEmpty())
        text += QStringLiteral(" — ") + errors.first();
    _snack(text);
}

QCoro::Task<void> DesignScreenState::stopBuilds()
{
    const QPointer<DesignScreenState> self(this);
    // Weak pointers, since each wait below gives the service time to finish builds and release
    // their runners.
    QList<QPointer<AgentRunner>> runners;
    for (const DesignBuild *build : runningBuilds())
        if (build->runner)
            runners << QPointer<AgentRunner>(build->runner);
    // Runners are stopped one after another. If the state is destroyed during a stop, the
    // remaining ones are left alone.
    for (const QPointer<AgentRunner> &runner : runners) {
        if (!runner)
            continue;
        auto stopping = runner->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
}
