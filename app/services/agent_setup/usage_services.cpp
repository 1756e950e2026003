/*
 * Gets the usage windows of three agents by running each agent's own program for one refresh. A
 * `fetch` drives the process through the shared `UsageRequest`, then hands the decoded answer to
 * the static `parseUsage` of its class, which needs no process and can be called alone. An answer
 * that carries no usage gives an empty list, while malformed data or a broken exchange throws
 * `UsageError`. `usageServices` ties the pollers to their agents for the code that switches or
 * reads them.
 */
#include "services/agent_setup/usage_services.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/time_limit.h"
#include "core/worker.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTimeZone>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <exception>

namespace {

// 99.5 becomes 100, which `AgentUsagePolling::resetTime` takes as exhausted; 130 becomes 100 and
// -3 becomes 0.
int clampedPercent(double value)
{
    const long rounded = std::lround(value); // halves away from zero
    return int(std::clamp<long>(rounded, 0, 100));
}

QString strictUtf8(const QByteArray &bytes)
{
    // Stateless, because the bytes are the whole text: a sequence cut off at the end is an error,
    // not the start of a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // Asked only after the conversion to QString, which is what runs the decoder.
    if (decoder.hasError())
        throw UsageError(QStringLiteral("malformed UTF-8"));
    return text;
}

void writeLine(UsageRequest &request, const Json &message)
{
    QProcess *process = request.process();
    if (!process)
        throw UsageError(QStringLiteral("stdio is not connected"));
    // The line end closes the message, as the exchange is one JSON value per line in both
    // directions.
    process->write(json::dump(message) + '\n');
}

quint16 freePort()
{
    // Port 0 lets the system choose. The probe must be closed before the agent starts, or the
    // agent could not bind the same port.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw UsageError(QStringLiteral("no free port"));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Kimi writes the token file; one that is a link, no regular file or too big counts as not there yet.
QString readToken(const QString &path)
{
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::manifest);
        // Trimming keeps a line end in the file out of the Authorization header. An empty result
        // makes the waiting loop in `KimiUsageService::fetch` try again.
        return bytes ? QString::fromUtf8(*bytes).trimmed() : QString();
    } catch (const FileError &) {
        return {};
    }
}

} // namespace

UsageService::UsageService() : UsagePoller(LocalAgent::claude) {}

UsageService &UsageService::instance()
{
    static auto *service = new UsageService; // lives for the whole run
    return *service;
}

QList<UsageLimit> UsageService::parseUsage(const QString &text)
{
    // "Current week (all models): 41% used, resets 5pm (UTC)" gives "week", " (all models)", "41"
    // and "5pm ". The reset part is optional, may stand on the next line, and ends before a
    // parenthesis, which cuts off the time zone.
    static const QRegularExpression pattern(QStringLiteral(R"(Current (session|week)([^:]*): *(\d+)% used(?:[^A-Za-z0-9]*resets ([^(\n]+))?)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<UsageLimit> limits;
    for (QRegularExpressionMatchIterator found = pattern.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        UsageLimit limit;
        limit.window = match.captured(1).compare(QStringLiteral("session"), Qt::CaseInsensitive) == 0 ? QStringLiteral("session")
                                                                                                       : QStringLiteral("week");
        limit.used = std::clamp(match.captured(3).toInt(), 0, 100);
        limit.resetAt = match.captured(4).trimmed();
        QString label = match.captured(2);
        label.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        label = label.trimmed();
        // An empty label is the mark for all models, so this phrase must not stay as a name;
        // "(Opus)" becomes "Opus".
        if (label.compare(QStringLiteral("all models"), Qt::CaseInsensitive) == 0)
            label.clear();
        limit.label = label;
        limits << limit;
    }
    return limits;
}

QCoro::Task<QList<UsageLimit>> UsageService::fetch(std::shared_ptr<UsageRequest> request)
{
    auto starting = request->start(LocalAgent::claude, {QStringLiteral("-p"), QStringLiteral("/usage"), QStringLiteral("--output-format"),
                                                        QStringLiteral("json")});
    co_await std::move(starting);
    // The command gets nothing on standard input; closing it gives the program an end of input
    // instead of a pipe it could wait on.
    request->process()->closeWriteChannel();
    auto reading = request->allOutput();
    const QByteArray output = co_await std::move(reading);
    const QString text = strictUtf8(output);
    // Fetched again after the wait, since the request owns the process and may no longer hold one.
    // The exit code has a meaning only now that the process has ended.
    const QProcess *process = request->process();
    if (!process || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return QList<UsageLimit>();
    const std::optional<Json> answer = json::parse(text.toUtf8());
    if (!answer || !answer->is_object())
        throw UsageError(QStringLiteral("Claude Code usage is no JSON object"));
    const Json *result = json::field(*answer, "result");
    // A missing field passes here; only a value of another type is an error.
    if (result && !result->is_string())
        throw UsageError(QStringLiteral("Claude Code usage result is no text"));
    co_return parseUsage(json::string(*answer, "result"));
}

CodexUsageService::CodexUsageService() : UsagePoller(LocalAgent::codex) {}

CodexUsageService &CodexUsageService::instance()
{
    static auto *service = new CodexUsageService; // lives for the whole run
    return *service;
}

QList<UsageLimit> CodexUsageService::parseUsage(const Json &result)
{
    const Json *byId = json::field(result, "rateLimitsByLimitId");
    // The "codex" entry of the map by id wins; "rateLimits" is used when the map or that entry is
    // absent.
    const Json *limits = byId && byId->is_object() && byId->contains("codex") ? &(*byId)["codex"] : json::field(result, "rateLimits");
    QList<UsageLimit> windows;
    if (!limits || !limits->is_object())
        return windows;
    for (const char *name : {"primary", "secondary"}) {
        const Json *entry = json::field(*limits, name);
        const Json *used = entry ? json::field(*entry, "usedPercent") : nullptr;
        // A window without a numeric percentage is left out rather than shown as 0 % used.
        if (!used || !used->is_number())
            continue;
        UsageLimit limit;
        const Json *minutes = json::field(*entry, "windowDurationMins");
        if (minutes && minutes->is_number()) {
            // A fractional length is cut to whole minutes: 300.0 is "session", 10080 is "week",
            // and 1440 stays "1440".
            const qint64 length = minutes->is_number_float() ? qint64(minutes->get<double>()) : minutes->get<qint64>();
            limit.window = length == 300 ? QStringLiteral("session") : length == 10080 ? QStringLiteral("week") : QString::number(length);
        } else {
            // Without a length the position decides: primary is the session, secondary the week.
            limit.window = QLatin1String(name) == QLatin1String("primary") ? QStringLiteral("session") : QStringLiteral("week");
        }
        limit.used = clampedPercent(used->get<double>());
        const Json *resets = json::field(*entry, "resetsAt");
        // Whole seconds since the epoch only; any other type leaves `resetAt` empty, and the
        // window is still listed.
        if (resets && resets->is_number_integer())
            limit.resetAt = dates::isoUtc(QDateTime::fromSecsSinceEpoch(resets->get<qint64>(), Qt::UTC));
        windows << limit;
    }
    return windows;
}

QCoro::Task<QList<UsageLimit>> CodexUsageService::fetch(std::shared_ptr<UsageRequest> request)
{
    auto starting = request->start(LocalAgent::codex, {QStringLiteral("app-server")});
    co_await std::move(starting);
    // Input stays open here, unlike in `UsageService::fetch`, because the usage request may be
    // sent only after the answer to this one. The ids 1 and 2 tell the two answers apart in the
    // loop below.
    writeLine(*request, Json{{"id", 1}, {"method", "initialize"}, {"params", Json{{"clientInfo", Json{{"name", "trelk-helper"}, {"version", "1"}}}}}});
    for (;;) {
        auto reading = request->line();
        const std::optional<QByteArray> line = co_await std::move(reading);
        if (!line)
            co_return QList<UsageLimit>();
        const std::optional<Json> message = json::parse(*line);
        if (!message)
            throw UsageError(QStringLiteral("Codex sent a line that is no JSON"));
        const Json *id = json::field(*message, "id");
        // Notifications carry no id and may arrive between the answers, so they are skipped.
        if (!id || id->is_null())
            continue;
        const Json *error = json::field(*message, "error");
        if (error && !error->is_null())
            co_return QList<UsageLimit>();
        if (*id == 1) {
            // A notification, so it has no id and no answer is awaited; the usage request follows
            // at once.
            writeLine(*request, Json{{"method", "initialized"}});
            writeLine(*request, Json{{"id", 2}, {"method", "account/rateLimits/read"}});
        } else if (*id == 2) {
            const Json *result = json::field(*message, "result");
            if (result && result->is_object())
                co_return parseUsage(*result);
        }
    }
}

KimiUsageService::KimiUsageService() : UsagePoller(LocalAgent::kimi) {}

KimiUsageService &KimiUsageService::instance()
{
    static auto *service = new KimiUsageService; // lives for the whole run
    return *service;
}

QString KimiUsageService::tokenPath(const QHash<QString, QString> &environment)
{
    // An empty variable counts as unset. "/opt/kimi" gives "/opt/kimi/server.token", while a HOME
    // of "/home/me" gives "/home/me/.kimi-code/server.token".
    const QString home = environment.value(QStringLiteral("KIMI_CODE_HOME"));
    if (!home.isEmpty())
        return home + QStringLiteral("/server.token");
    QString user = environment.value(QStringLiteral("HOME"));
    if (user.isEmpty())
        user = environment.value(QStringLiteral("USERPROFILE"));
    return user + QStringLiteral("/.kimi-code/server.token");
}

QList<UsageLimit> KimiUsageService::parseUsage(const Json &answer)
{
    QList<UsageLimit> windows;
    const Json *code = json::field(answer, "code");
    // Two checks guard the data: the outer "code" must be 0, and the inner "kind" must be "ok".
    // Failing either gives an empty list, not an error.
    if (!code || !code->is_number() || *code != 0)
        return windows;
    const Json data = json::object(answer, "data");
    if (json::string(data, "kind") != QStringLiteral("ok"))
        return windows;
    const Json *quota = json::field(data, "quota");
    const Json *usages = quota ? json::field(*quota, "usages") : nullptr;
    if (!usages || !usages->is_object())
        return windows;
    // The order of this table is the order of the windows in the result, whatever the order in the
    // answer.
    const std::pair<const char *, const char *> keys[] = {
        {"limit5h", "session"}, {"limit7d", "week"}, {"monthTotal", "monthTotal"}, {"monthCode", "monthCode"}};
    for (const auto &[key, window] : keys) {
        const Json *entry = json::field(*usages, key);
        const Json *ratio = entry ? json::field(*entry, "usedRatio") : nullptr;
        if (!ratio || !ratio->is_number())
            continue;
        UsageLimit limit;
        limit.window = QString::fromLatin1(window);
        // The ratio is a fraction of 1: 0.42 gives 42, and 1.2 gives 120, cut to 100.
        limit.used = clampedPercent(ratio->get<double>() * 100);
        // A reset that is no string is kept as its JSON text, so the number 1700000000 becomes
        // "1700000000".
        if (const Json *reset = json::field(*entry, "resetAt"))
            limit.resetAt = reset->is_string() ? json::string(*entry, "resetAt") : QString::fromUtf8(json::dump(*reset));
        windows << limit;
    }
    return windows;
}

QCoro::Task<QList<UsageLimit>> KimiUsageService::fetch(std::shared_ptr<UsageRequest> request)
{
    const quint16 port = freePort();
    auto starting = request->start(LocalAgent::kimi, {QStringLiteral("web"), QStringLiteral("--no-open"), QStringLiteral("--host"),
                                                      QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port)});
    co_await std::move(starting);
    request->throwIfCancelled();
    // Nothing here reads the server's output, so it is dropped as it comes instead of piling up
    // while the server runs.
    request->discardOutput();
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    const QString tokenFile = tokenPath(programEnvironment());
    QByteArray token;
    QList<UsageLimit> windows;
    std::exception_ptr failure;
    try {
        const LimitTimer ready(readyLimit, [] {});
        while (token.isEmpty()) {
            request->throwIfCancelled();
            if (!request->alive())
                throw UsageError(QStringLiteral("Kimi web exited"));
            // Looked at once per round, so a round begun just before 20 s may still finish its
            // request of up to 2 s.
            if (ready.passed())
                throw UsageError(QStringLiteral("Kimi web is not ready"));
            try {
                auto asking = request->send("GET", QUrl(base + QStringLiteral("/api/v1/healthz")), {}, connectLimit);
                const UsageRequest::Reply health = co_await std::move(asking);
                if (health.status == 200) {
                    // The token is read only after a healthy answer; until both are there, the
                    // loop pauses 200 ms and starts over.
                    auto readingToken = onWorker([tokenFile] { return readToken(tokenFile); });
                    const QString read = co_await std::move(readingToken);
                    token = read.toUtf8();
                }
            } catch (const UsageError &) {
                // A refused or late connection is normal while the server starts and only costs a
                // round. Cancelling also surfaces as `UsageError`, so it must be told apart here
                // or the loop would go on.
                request->throwIfCancelled();
            }
            if (token.isEmpty()) {
                auto pausing = QCoro::sleepFor(readyRound);
                co_await std::move(pausing);
            }
        }
        auto asking = request->send("GET", QUrl(base + QStringLiteral("/api/v1/oauth/usage")), "Bearer " + token, usageLimit);
        const UsageRequest::Reply usage = co_await std::move(asking);
        const QString body = strictUtf8(usage.body);
        if (usage.status != 200)
            throw UsageError(QStringLiteral("Kimi usage HTTP ") + QString::number(usage.status));
        const std::optional<Json> answer = json::parse(body.toUtf8());
        if (!answer || !answer->is_object())
            throw UsageError(QStringLiteral("Kimi usage is no JSON object"));
        windows = parseUsage(*answer);
    } catch (...) {
        // Kept rather than handled here, because `co_await` is not allowed inside a catch block
        // and the shutdown below has to wait. It must run after a failure too, or the server would
        // stay behind.
        failure = std::current_exception();
    }
    // The shutdown request needs the token; without one the server just gets the wait below and is
    // then killed.
    if (!request->cancelled() && request->alive() && !token.isEmpty()) {
        try {
            auto stopping = request->send("POST", QUrl(base + QStringLiteral("/api/v1/shutdown")), "Bearer " + token, shutdownLimit);
            co_await std::move(stopping);
        } catch (const UsageError &) {
            // The server is killed below when it does not go by itself.
            logSwallowed("usage server shutdown");
        }
    }
    // Checked anew, as the request may have been cancelled or the server gone during the shutdown
    // call.
    if (!request->cancelled() && request->alive()) {
        auto ending = request->exited(shutdownLimit);
        if (!co_await std::move(ending))
            request->kill();
    }
    request->closeHttp();
    // Rethrown last, once the server and the connections are dealt with, so the caller sees the
    // first failure and not one from the shutdown.
    if (failure)
        std::rethrow_exception(failure);
    co_return windows;
}

const QMap<LocalAgent, UsagePoller *> &usageServices()
{
    // The first call creates all three pollers. The map does not own them, and it iterates in the
    // order of the enum values, not in the order written here.
    static const QMap<LocalAgent, UsagePoller *> services{{LocalAgent::claude, &UsageService::instance()},
                                                           {LocalAgent::kimi, &KimiUsageService::instance()},
                                                           {LocalAgent::codex, &CodexUsageService::instance()}};
    return services;
}

// An agent without an entry in the map would give a null pointer here, so each new `LocalAgent`
// value needs one.
UsagePoller &usageService(LocalAgent agent) { return *usageServices().value(agent); }
