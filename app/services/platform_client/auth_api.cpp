#include "services/platform_client/auth_api.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/url_encoding.h"
#include "services/platform_client/telemetry.h"

#include <QDateTime>

namespace {

QCoro::Task<Json> signIn(QByteArray method, QString server, QString path, HttpHeaders headers, Json body)
{
    headers += Telemetry::headers();
    QByteArray bytes;
    if (!body.is_null()) {
        headers.prepend({QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")});
        bytes = json::dump(body);
    }
    const QUrl address(server + path);
    auto sending = HttpClient::send(method, address, headers, bytes);
    const HttpResponse reply = co_await std::move(sending);
    co_return ApiTransport::_body(reply.status, reply.body);
}

Json str(const QString &text) { return json::str(text); }

} // namespace

QCoro::Task<QString> AuthApi::login(QString server, QString email, QString password)
{
    Json body{{"email", str(email)}, {"password", str(password)}};
    auto sending = signIn(QByteArrayLiteral("POST"), server, QStringLiteral("/api/auth/login"), {}, body);
    const Json reply = co_await std::move(sending);
    co_return json::text(json::requireObject(reply, "ответ на вход не объект"), "access_token");
}

QCoro::Task<bool> AuthApi::registrationOpen(QString server)
{
    auto sending = signIn(QByteArrayLiteral("GET"), server, QStringLiteral("/api/auth/options"), {}, Json());
    const Json reply = co_await std::move(sending);
    const Json *open = json::field(reply, "registration_open");
    co_return open && open->is_boolean() && open->get<bool>();
}

QCoro::Task<void> AuthApi::resendVerification(QString server, QString email)
{
    Json body{{"email", str(email)}};
    auto sending = signIn(QByteArrayLiteral("POST"), server, QStringLiteral("/api/auth/verify/resend"), {}, body);
    (void)co_await std::move(sending);
}

QCoro::Task<QString> AuthApi::issueToken(QString server, QString accessToken, QString name)
{
    const HttpHeaders bearer{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken}};
    Json body{{"name", str(name)}};
    auto sending = signIn(QByteArrayLiteral("POST"), server, QStringLiteral("/api/mcp/tokens"), bearer, body);
    const Json reply = co_await std::move(sending);
    co_return json::text(json::requireObject(reply, "ответ на выпуск токена не объект"), "token");
}

QCoro::Task<Json> AuthApi::me()
{
    auto reading = _getOnce(QStringLiteral("/api/me"));
    const Json reply = co_await std::move(reading);
    Json account = json::requireObject(reply, "учётная запись не объект");
    runDetached(_reportTimezone(account), "reporting the time zone");
    co_return account;
}

QCoro::Task<Json> AuthApi::me(QString server, QString token)
{
    const HttpHeaders bearer{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    auto reading = signIn(QByteArrayLiteral("GET"), server, QStringLiteral("/api/me"), bearer, Json());
    const Json reply = co_await std::move(reading);
    co_return json::requireObject(reply, "учётная запись не объект");
}

QString AuthApi::utcOffsetName(std::chrono::seconds offset)
{
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
    const qint64 whole = minutes < 0 ? -minutes : minutes;
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<void> AuthApi::_reportTimezone(Json account)
{
    try {
        const QString here = utcOffsetName(std::chrono::seconds(QDateTime::currentDateTime().offsetFromUtc()));
        const QString stored = json::text(account, "timezone");
        if (stored == here || !(stored.isEmpty() || stored.startsWith(QLatin1String("UTC"))))
            co_return;
        Json body{{"timezone", str(here)}};
        auto sending = _patch(QStringLiteral("/api/me"), body);
        co_await std::move(sending);
    } catch (...) {
        logSwallowed("login report");
        // A missed report is sent again after the next "/api/me".
        logSwallowed("time zone report");
    }
}

QCoro::Task<Json> AuthApi::myColors(QStringList keys)
{
    QString path = QStringLiteral("/api/me/colors");
    if (!keys.isEmpty())
        path += QStringLiteral("?keys=") + url::encodeQueryComponent(keys.join(QLatin1Char(',')));
    auto reading = _getMap(path);
    co_return co_await std::move(reading);
}

QCoro::Task<QString> AuthApi::setMyColor(QString key, QString color)
{
    Json body{{"color", str(color)}};
    auto sending = _put(QStringLiteral("/api/me/colors/") + url::encodePathSegment(key), body);
    const Json reply = co_await std::move(sending);
    co_return json::text(_asMap(reply), "color", color);
}

QCoro::Task<Json> AuthApi::developerSkills()
{
    auto reading = _getMap(QStringLiteral("/api/me/developer-skills"));
    co_return co_await std::move(reading);
}

QCoro::Task<Json> AuthApi::backupDeveloperSkills(QString revision, Json files)
{
    Json body{{"revision", str(revision)}, {"files", std::move(files)}};
    auto sending = _post(QStringLiteral("/api/me/developer-skills"), body);
    const Json reply = co_await std::move(sending);
    co_return json::requireObject(reply, "ответ на сохранение навыков не объект");
}
