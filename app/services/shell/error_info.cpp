/*
 * Turns a caught failure into the headline, hint and detail lines of the error block. ErrorSubject
 * reduces an exception to text and kind, and describeError() then takes one of two paths: an
 * ordinary error keeps its own words, while a connection failure gets a fixed headline and details
 * picked out of the text with patterns, with the configured address filling gaps. Nothing is kept
 * between calls.
 */
#include "services/shell/error_info.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/backend.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/network_exception.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <utility>

namespace {

// Texts that mark a failed connection (our NetworkException names its kind in the same words).
constexpr std::array connectionMarkers{
    "socketexception", "clientexception", "connection failed", "connection refused", "host is down",
    "network is unreachable", "no route to host", "failed host lookup", "handshakeexception",
    "timeoutexception", "connection timed out", "connection reset", "connection closed before full header",
};

const QString reasonDown = QStringLiteral("компьютер с платформой выключен или спит");
const QString reasonRefused = QStringLiteral("по адресу никто не принимает соединения — платформа не запущена");
const QString reasonRoute = QStringLiteral("нет маршрута до адреса — другая сеть или не поднят VPN");
const QString reasonTimeout = QStringLiteral("адрес не ответил вовремя");
const QString reasonDns = QStringLiteral("имя сервера не найдено (DNS) — нет интернета или ошибка в адресе");
const QString reasonReset = QStringLiteral("соединение оборвалось");
const QString reasonTls = QStringLiteral("не удалось установить защищённое соединение (сертификат)");

// Searched from the top, and the first key found in the lowercased text wins, so keys must be
// lowercase and broad ones such as "not found" belong after the specific ones. The table only
// explains a failure already taken for a network one; a key here does not make an error a network
// error, that is the job of connectionMarkers.
const std::array<std::pair<const char *, const QString *>, 16> reasons{{
    {"host is down", &reasonDown},
    {"connection refused", &reasonRefused},
    {"network is unreachable", &reasonRoute},
    {"no route to host", &reasonRoute},
    {"operation timed out", &reasonTimeout},
    {"connection timed out", &reasonTimeout},
    {"timeoutexception", &reasonTimeout},
    {"failed host lookup", &reasonDns},
    {"nodename nor servname", &reasonDns},
    {"connection reset", &reasonReset},
    {"connection closed", &reasonReset},
    {"handshakeexception", &reasonTls},
    {"certificate", &reasonTls},
    // The wording of Qt's network layer for the same failures.
    {"network unreachable", &reasonRoute},
    {"not found", &reasonDns},
    {"remote host closed", &reasonReset},
}};

// Gives an empty string when the pattern does not match; callers read that as "not named in the
// text" and go to their next source.
QString firstGroup(const QString &pattern, const QString &text)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString origin(const QUrl &url)
{
    QString text = url.scheme() + QStringLiteral("://") + url.host();
    // QUrl gives -1 when the address names no port, and the result then ends at the host. Path,
    // query and user info are left out as well.
    if (url.port() != -1)
        text += QLatin1Char(':') + QString::number(url.port());
    return text;
}

bool isBench(const QString &configuredUrl)
{
    return !configuredUrl.isEmpty() && backendFor(configuredUrl).id == QLatin1String("bench");
}

} // namespace

ErrorSubject ErrorSubject::fromText(const QString &text)
{
    return ErrorSubject{text, std::nullopt, false};
}

// The exception is rethrown to learn its type, so `failure` must not be null. The first matching
// handler wins, which is why the two specific types stand before std::exception. Something that is
// no std::exception becomes an empty text, for which describeError() has a default headline.
ErrorSubject ErrorSubject::fromException(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &error) {
        return ErrorSubject{error.toString(), error.message, false};
    } catch (const NetworkException &error) {
        return ErrorSubject{error.toString(), std::nullopt, true};
    } catch (const std::exception &error) {
        return fromText(failureText(error));
    } catch (...) {
        return fromText(QString());
    }
}

ErrorInfo describeError(const ErrorSubject &error, const QString &configuredUrl)
{
    const QString text = error.text.trimmed();
    const QString lower = text.toLower();
    bool network = error.networkError;
    // The words are checked as well as the flag, because a subject made by fromText() carries no
    // kind and can be recognized only by its wording.
    for (const char *marker : connectionMarkers)
        network = network || lower.contains(QLatin1String(marker));

    ErrorInfo info;
    info.raw = text;
    if (!network) {
        // A platform reply gives its own message as the headline, other errors their first line.
        info.title = error.apiMessage ? *error.apiMessage : text.section(QLatin1Char('\n'), 0, 0);
        if (info.title.isEmpty())
            info.title = QStringLiteral("Не получилось");
        // An empty text has nothing to add below the headline.
        if (!text.isEmpty() && (text.contains(QLatin1Char('\n')) || info.title != text))
            info.details << text;
        return info;
    }

    const QUrl configured(configuredUrl);
    const QString request = firstGroup(QStringLiteral("uri=(\\S+)"), text);
    const QUrl requestUrl(request);
    // The address in the failure text comes first, as it names what was actually dialled; then the
    // request's host, then the configured one. For "address = host1, port = 8080" the host is
    // "host1" and the port "8080".
    QString host = firstGroup(QStringLiteral("address = ([^,\\s]+)"), text);
    if (host.isEmpty())
        host = !requestUrl.host().isEmpty() ? requestUrl.host() : configured.host();
    QString port = firstGroup(QStringLiteral("port = (\\d+)"), text);
    if (port.isEmpty()) {
        if (!request.isEmpty() && requestUrl.port() != -1)
            port = QString::number(requestUrl.port());
        else if (configured.port() != -1)
            port = QString::number(configured.port());
    }
    // The system's text runs up to the first comma and the number is optional: "OS Error:
    // Connection refused, errno = 61" gives "Connection refused" and "61".
    const QRegularExpressionMatch os =
        QRegularExpression(QStringLiteral("OS Error: ([^,]+)(?:, errno = (\\d+))?")).match(text);
    QString reason;
    for (const auto &[key, value] : reasons) {
        if (lower.contains(QLatin1String(key))) {
            reason = *value;
            break;
        }
    }
    const bool bench = isBench(configuredUrl);

    if (!host.isEmpty())
        info.details << QStringLiteral("Недоступен адрес ") + host + (port.isEmpty() ? QString() : QStringLiteral(", порт ") + port);
    // A known reason leads and the system's wording follows in brackets, so for a refused
    // connection the user reads the Russian explanation and support still sees "(Connection
    // refused, errno 61)".
    if (!reason.isEmpty() || os.hasMatch()) {
        QString line = QStringLiteral("Причина: ") + (reason.isEmpty() ? os.captured(1) : reason);
        if (os.hasMatch()) {
            line += QStringLiteral(" (") + os.captured(1).trimmed();
            if (!os.captured(2).isEmpty())
                line += QStringLiteral(", errno ") + os.captured(2);
            line += QLatin1Char(')');
        }
        info.details << line;
    }
    if (!request.isEmpty())
        info.details << QStringLiteral("Запрос: ") + request;
    // Shown besides the failed address, since the two can differ when the text names another host.
    if (!configured.host().isEmpty())
        info.details << QStringLiteral("Платформа в настройках: ") +
                            (bench ? QStringLiteral("тестовый стенд") : QStringLiteral("прод")) + QLatin1Char(' ') +
                            origin(configured);

    info.title = QStringLiteral("Соединение с платформой не установлено");
    info.hint = bench ? QStringLiteral("Тестовый стенд не отвечает: он мог уснуть (крышка закрыта), быть выключен или "
                                       "вы в другой сети. Как только стенд проснётся — нажмите «Повторить».")
                      : QStringLiteral("Проверьте подключение к интернету и повторите.");
    info.network = true;
    return info;
}

ErrorInfo describeError(const ErrorSubject &error)
{
    // Before the settings exist the address is empty: the platform line is then left out and the
    // hint is the one for production.
    const AppSettings *settings = AppSettings::instance();
    return describeError(error, settings ? settings->serverUrl() : QString());
}
