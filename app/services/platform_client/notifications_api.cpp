/*
 * Fetches the notification list and posts the read mark with an empty object; a failed request
 * reaches the caller through the awaited task.
 */
#include "services/platform_client/notifications_api.h"

QCoro::Task<QList<Json>> NotificationsApi::notifications()
{
    QCoro::Task<QList<Json>> fetching = _getItems(QStringLiteral("/api/notifications"));
    QList<Json> items = co_await std::move(fetching);
    co_return items;
}

QCoro::Task<void> NotificationsApi::readNotifications()
{
    QCoro::Task<Json> posting = _post(QStringLiteral("/api/notifications/read"), Json::object());
    co_await std::move(posting);
}
