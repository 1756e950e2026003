#pragma once

// The outcome of one call in a fixed form for the tests outside the endpoint tables (streams, limits).

#include "endpoint_table.h"
#include "test_env.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/network_exception.h"

namespace outcome {

// "ApiError 404 text [CODE]", "JsonTypeError", "NetworkException <kind>", "exception <text>", or the result's JSON.
inline QByteArray of(const endpoint::Call &run, int timeoutMs = 10000)
{
    try {
        const std::optional<Json> value = testenv::await(run(), timeoutMs);
        return value ? json::dump(*value) : QByteArray("<unfinished>");
    } catch (const ApiError &e) {
        QByteArray out = "ApiError " + QByteArray::number(e.status) + ' ' + e.message.toUtf8();
        if (!e.code.isEmpty())
            out += " [" + e.code.toUtf8() + ']';
        return out;
    } catch (const JsonTypeError &) {
        return "JsonTypeError";
    } catch (const NetworkException &e) {
        return "NetworkException " + QByteArray::number(int(e.kind()));
    } catch (const std::exception &e) {
        return QByteArray("exception ") + e.what();
    }
}

} // namespace outcome

Q_DECLARE_METATYPE(endpoint::Call)
