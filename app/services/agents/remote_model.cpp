#include "services/agents/remote_model.h"

#include "core/app_error.h"
#include "core/json.h"
#include "core/url_encoding.h"
#include "core/worker.h"
#include "services/agents/ai_log.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/time_limit.h"

#include <QRegularExpression>

#include <exception>

using namespace std::chrono;

namespace {

struct Reply {
    QString answer;
    Json stats; // the reply's "usage" and "timings", for the log's usage line
};

// Decoding the body, which may be of any size; runs on a worker thread. Only what is used comes back,
// so the whole decoded reply never reaches the UI thread, not even to be freed.
Reply readReply(const HttpResponse &response)
{
    if (response.status > 299) {
        const QString text = QString::fromUtf8(response.body);
        throw RemoteModelError(QStringLiteral("Модель ответила %1: %2")
                                   .arg(response.status)
                                   .arg(text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed()));
    }
    Json decoded;
    try {
        decoded = json::decode(response.body);
    } catch (const JsonDecodeError &) {
        throw RemoteModelError(failureText());
    }
    const Json choices = json::array(decoded, "choices");
    if (choices.empty())
        throw RemoteModelError(QStringLiteral("Модель вернула пустой ответ"));
    Json stats = Json::object();
    for (const char *key : {"usage", "timings"})
        if (const auto part = decoded.find(key); part != decoded.end())
            stats[key] = std::move(*part);
    return Reply{json::text(json::object(choices.front(), "message"), "content"), std::move(stats)};
}

QByteArray requestBody(const RemoteConn &conn, const QString &user, const QString &system)
{
    Json messages = Json::array();
    if (!system.isEmpty())
        messages.push_back(Json{{"role", "system"}, {"content", system.toStdString()}});
    messages.push_back(Json{{"role", "user"}, {"content", user.toStdString()}});
    const Json body{{"model", conn.model.toStdString()}, {"temperature", 0.2}, {"messages", std::move(messages)}};
    return json::dump(body);
}

QCoro::Task<Reply> ask(RemoteConn conn, QString user, QString system)
{
    const QUrl url(RemoteModel::chatUri(conn.base));
    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    if (!conn.key.isEmpty())
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + conn.key});
    if (conn.platform)
        headers += Telemetry::headers();
    // The model computes its whole answer before the first byte: only the reply limit applies.
    const QByteArray body = requestBody(conn, user, system);
    auto limited = withinLimit(RemoteModel::limits().reply, url, [url, headers, body] {
        return HttpClient::send(QByteArrayLiteral("POST"), url, headers, body, Silence::None, netcaps::Cap::model);
    });
    HttpResponse response = co_await std::move(limited);
    // A big reply is decoded off the UI thread; its failure comes back by its type.
    auto reading = onWorker([response = std::move(response)] { return readReply(response); });
    Reply reply = co_await std::move(reading);
    co_return reply;
}

} // namespace

QString RemoteModel::chatUri(const QString &base)
{
    const QString trimmed = url::withoutTrailingSlashes(base.trimmed());
    return trimmed
        + (trimmed.endsWith(QLatin1String("/v1")) ? QStringLiteral("/chat/completions") : QStringLiteral("/v1/chat/completions"));
}

QCoro::Task<QString> RemoteModel::complete(QString user, QString system, RemoteConn conn)
{
    checkRemoteRoute(conn);
    if (!conn.ready())
        throw RemoteModelError(QStringLiteral("Не выбрана модель: «Настройки» → «Работа с ИИ» → удалённая модель"));
    const QString meta = QStringLiteral("Агент: ") + (conn.platform ? QStringLiteral("модель Trelk") : QStringLiteral("своя удалённая модель"))
        + QStringLiteral(" · модель: ") + (conn.model.isEmpty() ? QStringLiteral("по умолчанию") : conn.model);
    AiLog &log = AiLog::instance();
    const QString source = conn.logName();
    if (!system.isEmpty())
        log.add(source, AiLogKind::request, QStringLiteral("system"), system, {.meta = meta});
    log.add(source, AiLogKind::request, QStringLiteral("Запрос"), user, {.meta = meta});

    const auto started = steady_clock::now();
    std::exception_ptr failure;
    try {
        auto asking = ask(conn, user, system);
        const Reply reply = co_await std::move(asking);
        const auto elapsed = duration_cast<microseconds>(steady_clock::now() - started);
        AiLog::instance().add(source, AiLogKind::response, QStringLiteral("Ответ"), reply.answer,
                              {.meta = AiLog::statsOf(reply.stats, elapsed)});
        co_return reply.answer;
    } catch (...) {
        failure = std::current_exception();
    }
    const double seconds = double(duration_cast<milliseconds>(steady_clock::now() - started).count()) / 1000;
    AiLog::instance().add(source, AiLogKind::error, QStringLiteral("Ошибка · ") + QString::number(seconds, 'f', 1) + QStringLiteral(" с"),
                          failureText(failure));
    std::rethrow_exception(failure);
}

Json RemoteModel::extractJson(const QString &text)
{
    static const QRegularExpression fence(QStringLiteral("```(?:json)?([\\s\\S]*?)```"));
    QString inner = text.trimmed();
    if (const QRegularExpressionMatch match = fence.match(inner); match.hasMatch())
        inner = match.captured(1).trimmed();
    const qsizetype open = inner.indexOf(QLatin1Char('{'));
    const qsizetype close = inner.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < open)
        throw RemoteFormatError(QStringLiteral("в ответе модели нет JSON-объекта"));
    Json value;
    try {
        value = json::decode(inner.mid(open, close - open + 1).toUtf8());
    } catch (const JsonDecodeError &) {
        throw RemoteFormatError(failureText());
    }
    if (!value.is_object())
        throw RemoteFormatError(QStringLiteral("ожидался объект"));
    return value;
}

RemoteModel::Limits &RemoteModel::limits()
{
    static Limits all;
    return all;
}
