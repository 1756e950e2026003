/*
 * Polls the platform's notifications on a timer and passes each fetched list first to the standup
 * check, then to the notices hook. `start` and the timer both run `refresh` detached, and `_busy`
 * makes overlapping polls return early.
 */
#include "services/platform_client/server_notices.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

ServerNotices::Hooks &ServerNotices::hooks()
{
    static Hooks installed;
    return installed;
}

ServerNotices &ServerNotices::instance()
{
    // The application owns the object; the QPointer clears itself when that deletes it, so no
    // dangling pointer stays behind.
    static QPointer<ServerNotices> self;
    if (!self)
        self = new ServerNotices(QCoreApplication::instance());
    return *self;
}

void ServerNotices::start()
{
    hooks().onMarkReadAction([]() -> QCoro::Task<void> { return TrelkApi::readNotifications(); });
    if (!_timer) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, [this] { runDetached(refresh(), "notifications poll"); });
    }
    // Starting a running timer restarts it with the current period, so repeated calls add no
    // second timer.
    _timer->start(_limits.poll);
    runDetached(refresh(), "notifications poll");
}

void ServerNotices::stop()
{
    if (_timer)
        _timer->stop();
}

bool ServerNotices::polling() const { return _timer && _timer->isActive(); }

QCoro::Task<void> ServerNotices::refresh()
{
    if (_busy)
        co_return;
    _busy = true;
    // The object may be destroyed during the wait, so `_busy` is reset only through this guarded
    // pointer.
    QPointer<ServerNotices> self(this);
    try {
        QCoro::Task<QList<Json>> fetching = TrelkApi::notifications();
        const QList<Json> notifications = co_await std::move(fetching);
        // Copies: a hook may replace the hooks while it runs.
        const Hooks installed = hooks();
        installed.onStandupCheck(notifications);
        // The lookup holds its own copy of the hook and does not refer to `installed`.
        const ProjectLookup lookup = [find = installed.projectLookup](const QString &idOrSlug) { return find(idOrSlug); };
        installed.onNotices(notifications, lookup);
    } catch (...) {
        logSwallowed("server notices");
        // Nothing is shown; the next tick tries again.
        logSwallowed("server notices");
    }
    if (self)
        self->_busy = false;
}

