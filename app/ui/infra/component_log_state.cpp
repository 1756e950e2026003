/*
 * Loads one component's log and announces it twice, first with the log cleared and then with the
 * outcome, be it the text or a failure's message.
 */
#include "ui/infra/component_log_state.h"

#include "core/app_error.h"
#include "core/json.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

ComponentLogState::ComponentLogState(QString projectId, QString env, QString component, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _env(std::move(env)), _component(std::move(component))
{
}

QString ComponentLogState::title() const
{
    return _component + QStringLiteral(" · ") + _env + QStringLiteral(" · ") + (_pod.isEmpty() ? QStringLiteral("—") : _pod);
}

QCoro::Task<void> ComponentLogState::load()
{
    const QPointer<ComponentLogState> self(this);
    _log.reset();
    notifyChanged();
    // The reply goes into locals first, because this object may be gone after the wait; members
    // are touched again only once self has been checked.
    QString text;
    std::optional<QString> pod;
    try {
        auto reading = TrelkApi::componentLog(_projectId, _env, _component);
        const Json reply = co_await std::move(reading);
        pod = json::scalarText(reply, "pod");
        text = json::scalarText(reply, "log");
        if (text.isEmpty())
            text = QStringLiteral("(пусто)");
    } catch (...) {
        text = failureText();
    }
    if (!self)
        co_return;
    // A failed request leaves pod unset, so the title keeps the pod name read before.
    if (pod)
        _pod = *pod;
    _log = text;
    notifyChanged();
}
