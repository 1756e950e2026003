/*
 * Holds the signed-in user's flags and tells listeners after each write. refresh() ends in apply()
 * with the platform's reply, or in reset() without a token, and both notify even when the values
 * stay the same.
 */
#include "services/platform_client/account.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

Account &Account::instance()
{
    static Account *account = new Account;
    return *account;
}

QCoro::Task<void> Account::refresh()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings || settings->token().isEmpty()) {
        reset();
        co_return;
    }
    try {
        // This object is used again after the await, so it must outlive the task.
        auto reading = TrelkApi::me();
        const Json me = co_await std::move(reading);
        apply(me);
    } catch (...) {
        logSwallowed("account flags");
        // The previous flags stay until the next successful refresh or login.
        logSwallowed("account flags");
    }
}

void Account::apply(const Json &me)
{
    _express = json::boolean(me, "express");
    _platformAdmin = json::boolean(me, "platform_admin");
    notifyChanged();
}

void Account::reset()
{
    _express = false;
    _platformAdmin = false;
    notifyChanged();
}
