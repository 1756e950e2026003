#pragma once

// One endpoint operation per row: the call, what the fake platform must receive, what it answers and
// what the call must give back (a result's JSON text, or the error it raises in a fixed form).

#include "fake_platform.h"
#include "test_env.h"

#include "core/app_settings.h"
#include "core/json_text.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/network_exception.h"

#include <QMetaType>
#include <QTest>

#include <functional>
#include <optional>
#include <type_traits>

namespace rows {

using Call = std::function<QCoro::Task<Json>()>;

inline Json asJson(const Json &value) { return value; }
inline Json asJson(const QString &value) { return json::str(value); }
inline Json asJson(qint64 value) { return value; }
inline Json asJson(const QByteArray &value) { return value.toStdString(); }
inline Json asJson(const QList<Json> &items)
{
    Json out = Json::array();
    for (const Json &item : items)
        out.push_back(item);
    return out;
}
template<typename T>
Json asJson(const std::optional<T> &value)
{
    return value ? asJson(*value) : Json();
}

// Turns any operation into a call giving JSON (void gives null).
template<typename F>
Call call(F operation)
{
    return [operation]() -> QCoro::Task<Json> {
        using T = typename std::invoke_result_t<F>::value_type;
        if constexpr (std::is_void_v<T>) {
            co_await operation();
            co_return Json();
        } else {
            T value = co_await operation();
            co_return asJson(value);
        }
    };
}

// The fixed form of an error for comparing: "ApiError 404 text [CODE]", "JsonTypeError", "NetworkException 2".
inline QByteArray describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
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

// Runs the call to its end: the result's compact JSON text, or the described error.
inline QByteArray outcome(const Call &run, int timeoutMs = 10000)
{
    try {
        const std::optional<Json> value = testenv::await(run(), timeoutMs);
        return value ? QByteArray::fromStdString(value->dump()) : QByteArray("<unfinished>");
    } catch (...) {
        return describe(std::current_exception());
    }
}

struct Row {
    Call run;
    QByteArray method;
    QString path;       // as sent, percent-encoded, without the query
    QByteArray query;   // as sent, without "?"
    QByteArray body;    // compact JSON text as sent; empty for none
    FakeReply reply;
    QByteArray expected; // compact JSON of the result, or the described error
};

// Serves the row's reply on its path, makes the call and checks both sides.
inline void check(FakePlatform &platform, const Row &row)
{
    platform.clearReplies();
    platform.clearRequests();
    platform.reply(row.method, row.path, row.reply);
    const QByteArray got = outcome(row.run);
    if (platform.requests().size() != 1)
        qWarning() << "outcome:" << got;
    QCOMPARE(platform.requests().size(), 1);
    const FakeRequest request = platform.requests().constFirst();
    QCOMPARE(request.method, row.method);
    QCOMPARE(request.path, row.path);
    QCOMPARE(request.rawQuery, row.query);
    if (row.body.isEmpty())
        QCOMPARE(request.body, QByteArray());
    else
        QCOMPARE(QByteArray::fromStdString(request.json().dump()), row.body);
    if (!row.body.isEmpty())
        QVERIFY(request.header("Content-Type").startsWith("application/json"));
    QCOMPARE(got, row.expected);
}

inline FakeReply reply(const char *text, int status = 200) { return FakeReply(status, QByteArray(text)); }

// A test program's settings: fresh folders, the fake platform as the server, a token.
inline void signIn(const QString &server)
{
    testenv::isolateUserFolders();
    AppSettings *settings = *testenv::await(AppSettings::init());
    QVERIFY(testenv::awaitVoid(settings->setServerUrl(server)));
    QVERIFY(testenv::awaitVoid(settings->setToken(QStringLiteral("tok"))));
}

} // namespace rows

Q_DECLARE_METATYPE(rows::Row)
Q_DECLARE_METATYPE(rows::Call)
Q_DECLARE_METATYPE(FakeReply)
