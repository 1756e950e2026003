#pragma once

#include "services/platform_client/api_transport.h"

// The signed-in user's platform notifications.
struct NotificationsApi : ApiTransport {
    // The notification objects of "/api/notifications", with one retry on a network failure.
    static QCoro::Task<QList<Json>> notifications();
    // Marks all of the user's notifications read.
    static QCoro::Task<void> readNotifications();
};
