// The brief card of the designs tab.
#include "ui/designs/design_screen_state_brief.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"
#include "ui/designs/design_screen_state.h"

#include <QPointer>

// A brief counts as existing once its "tokens" object has entries; one with only a status is
// treated as none.
bool DesignScreenBrief::hasBrief() const
{
    const Json *tokens = json::field(_brief, "tokens");
    return tokens && tokens->is_object() && !tokens->empty();
}

// Takes the platform's own "ready" flag instead of deriving it from the status.
bool DesignScreenBrief::briefReady() const { return json::boolean(_brief, "ready"); }

// The first match wins. With tokens present, a status of "draft" gives "○ ждёт отправки" when the
// customer's review is required and "черновик" when it isn't; "approved" and "shared" don't depend
// on that flag.
QString DesignScreenBrief::briefMark() const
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

// A brief already shared can be sent again; approval is what ends sending.
bool DesignScreenBrief::canSendBrief() const
{
    return hasBrief() && json::boolean(_brief, "client_review") &&
           json::asText(json::field(_brief, "status")) != QLatin1String("approved");
}

QStringList DesignScreenBrief::swatches() const
{
    QStringList out;
    const Json colors = json::object(json::object(_brief, "tokens"), "color");
    for (const auto &item : colors.items()) {
        if (out.size() == 8)
            break;
        out << json::textForm(item.value());
    }
    return out;
}

QCoro::Task<void> DesignScreenBrief::_editBrief()
{
    // The card is a member of the state and dies with it, so this pointer guards both `_state` and
    // the card's own fields.
    const QPointer<DesignScreenState> self(&_state);
    QList<Json> others;
    for (const Json &entry : _state._components) {
        const Json *component = json::field(entry, "component");
        const Json object = component && component->is_object() ? *component : Json::object();
        // The wizard gets the selected component by id and name, and the rest of the list
        // separately.
        if (json::scalarText(object, "id") != _state._componentId)
            others << object;
    }
    QString name = json::asText(json::field(_state._componentInfo(), "name"));
    if (name.isEmpty())
        name = QStringLiteral("Компонент");
    if (!_state._ui.editBrief)
        co_return;
    auto editing = _state._ui.editBrief(_state._componentId, name, others, _state._project);
    const bool saved = co_await std::move(editing);
    // A cancelled wizard leaves the card as it was, with no reload and no message.
    if (!self || !saved)
        co_return;
    auto loading = _state._loadComponent();
    co_await std::move(loading);
    if (self)
        _state._snack(QStringLiteral("Бриф дизайна сохранён"));
}

QCoro::Task<void> DesignScreenBrief::_sendBrief()
{
    const QPointer<DesignScreenState> self(&_state);
    const QString projectId = _state._project.id;
    const QString componentId = _state._componentId;
    try {
        auto linking = TrelkApi::designBriefLink(projectId, componentId);
        const Json link = co_await std::move(linking);
        if (!self)
            co_return;
        const QString url = json::asText(json::field(link, "url"));
        // Thrown so that an empty link takes the same path as a failed request: the `catch` below
        // shows it as a message.
        if (url.isEmpty())
            throw AppError(QStringLiteral("Платформа не дала ссылку на бриф — попробуйте ещё раз"));
        // Copied before the reload, so the link is on the clipboard even if the tab closes before
        // the dialog appears.
        if (_state._services.copy)
            _state._services.copy(url);
        // Brings the card up to the status the platform reports once the link has been issued.
        auto loading = _state._loadComponent();
        co_await std::move(loading);
        if (!self || !_state._mounted())
            co_return;
        if (_state._ui.briefSent) {
            auto showing = _state._ui.briefSent(url);
            co_await std::move(showing);
        }
    } catch (...) {
        if (self)
            _state._snack(failureText());
    }
}

QCoro::Task<void> DesignScreenBrief::approveBrief()
{
    // Both ids are copied now, so the approval goes to the component selected at the click even if
    // the selection moves on while it runs.
    const QString projectId = _state._project.id;
    const QString componentId = _state._componentId;
    auto acting = _state._act([projectId, componentId] { return TrelkApi::approveDesignBrief(projectId, componentId); },
                       QStringLiteral("Бриф отмечен утверждённым"));
    co_await std::move(acting);
}
