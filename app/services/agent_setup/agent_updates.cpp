/*
 * Finds out which version of an agent program is installed and which is published, and runs the
 * program's own update command. A check runs the program with --version, asks the registry for the
 * package document, and stores both numbers in a per-agent entry that state() hands out as a copy.
 * An update needs an entry that already shows a newer version, so a check has to come first; it
 * ends with a forced check. Failures inside either flow end up as text in the entry's error, and
 * listeners are notified once the flags change.
 */
#include "services/agent_setup/agent_updates.h"

#include "core/app_error.h"
#include "core/json.h"
#include "core/url_encoding.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agent_sessions/kimi_cli.h"
#include "services/agent_setup/agent_recipe.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/time_limit.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

struct Package {
    const char *agent;
    const char *name;
    QStringList update;
};

// The order here is the order of agents() and so of checkAll(). The table is static and const, so
// a pointer from packageFor() stays good across the co_awaits in check() and update().
const QList<Package> &packages()
{
    static const QList<Package> table{
        {"claude", "@anthropic-ai/claude-code", {QStringLiteral("update")}},
        {"codex", "@openai/codex", {QStringLiteral("update")}},
        {"kimi", "@moonshot-ai/kimi-code", {QStringLiteral("upgrade"), QStringLiteral("--yes")}},
    };
    return table;
}

const Package *packageFor(const QString &agent)
{
    for (const Package &package : packages())
        if (agent == QLatin1String(package.agent))
            return &package;
    return nullptr;
}

// A failure of one step, with the text the row shows.
class UpdateStepError : public AppError {
public:
    using AppError::AppError;
};

// The registry's answer; a failure below HTTP becomes the row's text, since the client's own names the
// exception kind and the address, which tell a user nothing.
QCoro::Task<HttpResponse> registryReply(std::chrono::milliseconds limit, QUrl url)
{
    // Shared tail of both messages below, which is why it starts with a comma.
    const QString then = QStringLiteral(", поэтому неизвестно, есть ли новая версия. Проверьте подключение к интернету и откройте "
                                        "это окно ещё раз.");
    try {
        const QUrl target = url;
        // The lambda holds its own copy of the address. Exceptions other than NetworkException
        // pass through to the catch in check().
        auto asking = withinLimit(limit, target, [target] { return HttpClient::send("GET", target, {}); });
        HttpResponse reply = co_await std::move(asking);
        co_return reply;
    } catch (const NetworkException &error) {
        qWarning("agent update check: %s", qPrintable(error.toString()));
        if (error.kind() == NetworkException::Kind::TimeOut)
            throw UpdateStepError(QStringLiteral("Каталог обновлений не ответил вовремя") + then);
        throw UpdateStepError(QStringLiteral("Не удалось связаться с каталогом обновлений") + then);
    }
}

// Error output goes first, then normal output on a new line; with one of them blank, the other
// stands alone without a stray line break.
QString outputText(const AgentOutput &output)
{
    const QString err = output.err.trimmed();
    const QString out = output.out.trimmed();
    return err.isEmpty() ? out : out.isEmpty() ? err : err + QLatin1Char('\n') + out;
}

// Arguments are taken by value because the coroutine outlives the caller's temporaries while
// suspended. A non-zero exit becomes an exception carrying the program's output, so callers see
// output from successful runs only.
QCoro::Task<AgentOutput> runProgram(QString agent, QStringList arguments)
{
    const QString executable = AgentRecipe::byId(agent).configuredPath();
    if (executable.isEmpty())
        throw UpdateStepError(QStringLiteral("программа не найдена"));
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    // The same limit covers the quick --version call and a full update.
    auto running = ChildProcess::output(executable, arguments, environment, AgentUpdates::programLimit);
    const AgentOutput output = co_await std::move(running);
    if (output.exitCode != 0)
        throw UpdateStepError(outputText(output));
    co_return output;
}

} // namespace

bool AgentVersionInfo::available() const
{
    // The empty tests matter: compareAgentVersions() reads a missing version as 0.0.0, so an
    // unknown installed version would otherwise look outdated.
    return !current.isEmpty() && !latest.isEmpty() && compareAgentVersions(current, latest) < 0;
}

QString agentVersionText(const QString &text)
{
    // Not anchored, so surrounding words are skipped: "tool 1.4.2-beta.1 (x)" gives
    // "1.4.2-beta.1".
    static const QRegularExpression version(QStringLiteral(R"(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?)"));
    return version.match(text).captured(0);
}

int compareAgentVersions(const QString &a, const QString &b)
{
    static const QRegularExpression separators(QStringLiteral("[.-]"));
    const QStringList left = agentVersionText(a).split(separators);
    const QStringList right = agentVersionText(b).split(separators);
    // Pieces are compared as numbers, not text: 1.10.0 against 1.9.3 is decided at the second
    // piece, 10 over 9, and gives 1. Tags are ignored, so 2.0.0-beta.1 equals 2.0.0.
    for (int i = 0; i < 3; ++i) {
        const int x = i < left.size() ? left[i].toInt() : 0; // a piece that is no number counts 0
        const int y = i < right.size() ? right[i].toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

AgentUpdates &AgentUpdates::instance()
{
    static auto *updates = new AgentUpdates; // lives for the whole run
    return *updates;
}

QStringList AgentUpdates::agents()
{
    QStringList ids;
    for (const Package &package : packages())
        ids << QString::fromLatin1(package.agent);
    return ids;
}

QString AgentUpdates::packageOf(const QString &agent)
{
    const Package *package = packageFor(agent);
    return package ? QString::fromLatin1(package->name) : QString();
}

std::optional<AgentVersionInfo> AgentUpdates::state(const QString &agent) const
{
    const auto found = _states.constFind(agent);
    if (found == _states.constEnd())
        return std::nullopt;
    return *found;
}

// Creates a blank entry on first use, after which state() no longer returns nothing. Callers look
// the entry up again after a co_await instead of keeping the reference, since reset() may have
// cleared the map meanwhile.
AgentVersionInfo &AgentUpdates::entry(const QString &agent) { return _states[agent]; }

// Leaves _limits as they are.
void AgentUpdates::reset()
{
    _states.clear();
    _checked.clear();
    _registry = publicRegistry;
    notifyChanged();
}

// Runs one agent after another. A failed step is recorded by check() in that agent's entry, so the
// next agent still gets its turn.
QCoro::Task<void> AgentUpdates::checkAll()
{
    for (const QString &agent : agents()) {
        auto checking = check(agent, false);
        co_await std::move(checking);
    }
}

QCoro::Task<void> AgentUpdates::check(QString agent, bool force)
{
    const Package *package = packageFor(agent);
    if (!package)
        co_return;
    const auto last = _checked.constFind(agent);
    // With the 6 hour setting, a success less than 21600 seconds old is reused. The force flag
    // skips this test but not the one for a running check or update.
    if (!force && last != _checked.constEnd() && last->secsTo(QDateTime::currentDateTime()) < qint64(reuseCheck.count()) * 3600)
        co_return;
    if (entry(agent).checking || entry(agent).updating)
        co_return;
    entry(agent).checking = true;
    entry(agent).error.clear();
    notifyChanged();
    QPointer<AgentUpdates> self(this);
    try {
        auto running = runProgram(agent, {QStringLiteral("--version")});
        const AgentOutput output = co_await std::move(running);
        entry(agent).current = agentVersionText(output.out + QLatin1Char('\n') + output.err);
        if (entry(agent).current.isEmpty())
            throw UpdateStepError(QStringLiteral("версия не распознана"));
        // A name such as @openai/codex contains a slash that must stay escaped to remain one path
        // segment; fromEncoded() takes the text as already percent-encoded.
        const QUrl url = QUrl::fromEncoded((_registry + url::encodeUriComponent(QString::fromLatin1(package->name))).toUtf8());
        auto asking = registryReply(_limits.registry, url);
        const HttpResponse reply = co_await std::move(asking);
        if (reply.status != 200)
            throw UpdateStepError(QStringLiteral("каталог обновлений ответил ") + QString::number(reply.status));
        const std::optional<Json> document = json::parse(reply.body);
        if (!document || !document->is_object())
            throw UpdateStepError(QStringLiteral("каталог обновлений ответил не JSON"));
        const Json tags = json::object(*document, "dist-tags");
        const Json *latest = json::field(tags, "latest");
        // A tag that is not a string is searched in its JSON form; a missing or null one gives
        // empty text and ends in the error below.
        const QString latestText = latest && latest->is_string() ? json::toQString(*latest)
                                   : latest && !latest->is_null() ? QString::fromUtf8(json::dump(*latest))
                                                                  : QString();
        entry(agent).latest = agentVersionText(latestText);
        if (entry(agent).latest.isEmpty())
            throw UpdateStepError(QStringLiteral("последняя версия не найдена"));
        // Set only after both versions were read, so a failed check is not reused and the next
        // call tries again.
        _checked[agent] = QDateTime::currentDateTime();
    } catch (...) {
        // Versions stored before the failing step stay in the entry beside the error.
        entry(agent).error = shownFailureText(std::current_exception());
    }
    entry(agent).checking = false;
    notifyChanged();
}

QCoro::Task<void> AgentUpdates::update(QString agent)
{
    const Package *package = packageFor(agent);
    // The package test comes first, so an unknown id never creates an entry.
    if (!package || !entry(agent).available() || entry(agent).updating)
        co_return;
    entry(agent).updating = true;
    entry(agent).error.clear();
    notifyChanged();
    try {
        auto running = runProgram(agent, package->update);
        co_await std::move(running);
        // Both are dropped whichever agent was updated.
        CodexCaps::forget();
        KimiCaps::forget();
        // Without this, a failed follow-up check would leave the old success time in place and
        // hold back later unforced checks.
        _checked.remove(agent);
        // Must be cleared before check(), which returns at once while an update is marked as
        // running.
        entry(agent).updating = false;
        // Failed steps of this check are stored by check() itself, without the prefix added below.
        auto checking = check(agent, true);
        co_await std::move(checking);
    } catch (...) {
        entry(agent).error = QStringLiteral("Обновление не прошло: ") + shownFailureText(std::current_exception());
    }
    entry(agent).updating = false;
    notifyChanged();
}
