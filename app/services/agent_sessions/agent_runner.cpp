// The one-shot run of an agent task: the engine choice, the registry entry, the stop and the run's
// phase; the parts do the rest.
#include "services/agent_sessions/agent_runner.h"

#include "services/agent_sessions/agent_programs.h"
#include "services/agent_sessions/agent_run_process.h"
#include "services/agent_sessions/api_agent_session.h"
#include "services/agent_sessions/claude_login.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_registry.h"

#include <QRegularExpression>

namespace {

// The last two non-empty components of the folder, joined by "/".
QString contextOf(const QString &dir)
{
    // Either slash separates and empty parts are skipped, so a trailing slash changes nothing:
    // "C:\work\demo\app\" gives "demo/app". The start index is clamped to 0, so "/srv", with its
    // single part, gives "srv", and an empty folder gives an empty string.
    const QStringList parts = dir.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    return parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join(QLatin1Char('/'));
}

} // namespace

AgentRunner &AgentRunner::instance()
{
    static AgentRunner shared;
    return shared;
}

// The parts are children of the runner, so Qt deletes them with it. Changes in the notes and in
// the program search are passed on as the runner's own; a phase change is announced by setPhase
// instead.
AgentRunner::AgentRunner(QObject *parent)
    : Notifier(parent), _notes(new AgentRunNotes(this)), _process(new AgentRunProcess(this)), _programs(new AgentPrograms(this))
{
    connect(_notes, &Notifier::changed, this, &Notifier::changed);
    connect(_programs, &Notifier::changed, this, &Notifier::changed);
}

// The process part, a child, ends a tree still running when it goes.
AgentRunner::~AgentRunner() = default;

QString AgentRunner::binaryPath() { return _programs->binaryPath(); }
QString AgentRunner::codexPath() { return _programs->codexPath(); }
QString AgentRunner::kimiPath() { return _programs->kimiPath(); }
QString AgentRunner::autoPath(const QString &name) { return _programs->autoPath(name); }
bool AgentRunner::available() { return _programs->available(); }
bool AgentRunner::hasAgent(const QString &engine) { return _programs->hasAgent(engine); }
QCoro::Task<bool> AgentRunner::agentFound(QString engine) { return _programs->agentFound(std::move(engine)); }
QCoro::Task<bool> AgentRunner::claudeFound() { return _programs->claudeFound(); }
QString AgentRunner::missingFor(const QStringList &keys) { return _programs->missingFor(keys); }
bool AgentRunner::searchingBinary() { return _programs->searchingBinary(); }
bool AgentRunner::searching() const { return _programs->searching(); }
bool AgentRunner::searched() const { return _programs->searched(); }
QCoro::Task<void> AgentRunner::recheck() { return _programs->recheck(); }
void AgentRunner::rememberWorkingCodex(const QString &path) { _programs->rememberWorkingCodex(path); }

// A connection given by the caller wins. Without one, the explicit engine "remote" takes the
// general settings, and other values take the connection configured for "coding".
RemoteConn AgentRunner::connectionOf(const QString &engine, const std::optional<RemoteConn> &conn)
{
    if (conn)
        return *conn;
    if (engine == QLatin1String("remote"))
        return RemoteConn::settings();
    return RemoteConn::of(QStringLiteral("coding"));
}

// The first match decides, so the order of the tests matters. An empty engine leaves the choice to
// the coding engine, while "claude" passes over all those fallbacks and ends at Path::claude
// whatever the coding engine is.
AgentRunner::Path AgentRunner::pathOf(const QString &engine)
{
    const QString coding = AgentEngines::engine();
    const bool claude = engine == QLatin1String("claude");
    if (engine == QLatin1String("codex") || (engine.isEmpty() && coding == QLatin1String("codex")))
        return Path::codex;
    if (engine == QLatin1String("remote") || (!claude && coding == QLatin1String("remote")))
        return Path::remote;
    if (engine == QLatin1String("kimi") || (!claude && coding == QLatin1String("kimi")))
        return Path::kimi;
    if (!claude && AgentEngines::viaCli())
        return Path::cli;
    return Path::claude;
}

// Derives the id from the same pathOf that run switches on, so the registry entry and the tuning
// name the engine that really runs.
QString AgentRunner::agentOf(const QString &engine, const std::optional<RemoteConn> &conn)
{
    switch (pathOf(engine)) {
    case Path::codex:
        return QStringLiteral("codex");
    case Path::remote:
        return connectionOf(engine, conn).platform ? QStringLiteral("trelk") : QStringLiteral("remote");
    case Path::kimi:
        return QStringLiteral("kimi");
    case Path::cli:
        return QStringLiteral("cli");
    case Path::claude:
        break;
    }
    // The Claude path has two ids. With the coding engine "claude-server" the id is
    // "claude-server" even when the caller passed "claude".
    return AgentEngines::engine() == QLatin1String("claude-server") ? QStringLiteral("claude-server") : QStringLiteral("claude");
}

QCoro::Task<bool> AgentRunner::run(QString task, QString dir, QString context, QString work, AgentRunOptions options)
{
    if (running())
        co_return false;
    // Must come before the registry entry is built, which reads the context back from the notes.
    _notes->setContext(context.isEmpty() ? contextOf(dir) : context);
    // Both marks are read once the path has ended. Left over from an earlier run, they would turn
    // a successful result into a failure.
    _stopped = false;
    _loginExpired.clear();
    const QString agent = agentOf(options.engine, options.conn);
    const RemoteConn conn = connectionOf(options.engine, options.conn);
    const QString workKey = work.isEmpty() ? QStringLiteral("coding") : work;
    _tune = agent == QLatin1String("remote") || agent == QLatin1String("trelk") ? AgentTune::remote(conn)
                                                                                 : AgentTune::of(workKey, agent);
    // The runner may be deleted during a co_await. The registry callbacks and the code after the
    // wait test this pointer, which is null by then, instead of using `this` unchecked.
    const QPointer<AgentRunner> self(this);
    const AgentRunRef entry = AgentRegistry::instance().add(
        AgentRunInfo{agent, _tune.model, _tune.effort, workKey, _notes->context(), dir},
        [self]() -> std::optional<qint64> { return self ? self->_process->runningPid() : std::nullopt; },
        [self] { return self && self->running(); }, [self] { return stopFromRegistry(self); });
    bool result = false;
    try {
        switch (pathOf(options.engine)) {
        case Path::codex: {
            auto running = _paths.codex(task, dir);
            result = co_await std::move(running);
            break;
        }
        case Path::remote: {
            auto running = _paths.remote(task, dir, conn, options);
            result = co_await std::move(running);
            break;
        }
        case Path::kimi: {
            auto running = _paths.kimi(task, dir);
            result = co_await std::move(running);
            break;
        }
        // Both command-line variants share one path; the last argument tells it whether to run the
        // custom command.
        case Path::cli:
        case Path::claude: {
            auto running = _paths.claude(task, dir, pathOf(options.engine) == Path::cli);
            result = co_await std::move(running);
            break;
        }
        }
    } catch (...) {
        // The entry is removed on an error too, or the registry would go on listing a run that has
        // ended. This touches no member, so it also works when the runner is gone.
        AgentRegistry::instance().remove(entry);
        throw;
    }
    AgentRegistry::instance().remove(entry);
    if (!self)
        co_return false;
    // A stop from the registry ends as failed with this text, whereas a direct stop() does not set
    // the mark. It is tested before the sign-in, so a run that was stopped and also lost its
    // sign-in reports the stop.
    if (_stopped) {
        setPhase(AgentPhase::failed, QStringLiteral("Агент остановлен вручную («Работа с ИИ» → «Запущенные агенты»)"));
        co_return false;
    }
    // An expired sign-in overrides whatever the path returned, even true, because the user has to
    // sign in again first. The phase is set before the report goes out.
    if (!_loginExpired.isEmpty()) {
        const bool codex = _loginExpired == QLatin1String("codex");
        setPhase(AgentPhase::failed,
                 codex ? QStringLiteral("Codex не вошёл в аккаунт ChatGPT — нажмите «Войти заново»: откроется терминал и страница входа")
                       : QStringLiteral("Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа"));
        ClaudeLogin::of(_loginExpired).report(_notes->context());
        co_return false;
    }
    co_return result;
}

QCoro::Task<void> AgentRunner::stopFromRegistry(QPointer<AgentRunner> runner)
{
    if (!runner)
        co_return;
    // The mark is set before stop() so that run finds it however quickly the path ends.
    runner->_stopped = true;
    auto stopping = runner->stop();
    co_await std::move(stopping);
}

QCoro::Task<void> AgentRunner::stop()
{
    const QPointer<AgentRunner> self(this);
    // Before the kill lands, so a path that sees the end also sees the stop.
    if (_phase == AgentPhase::running)
        setPhase(AgentPhase::idle);
    // The session is held by a QPointer because it may be deleted while its stop is awaited. The
    // runner may go in that time as well, hence the test before _process is used.
    if (const QPointer<ApiAgentSession> session = _apiSession) {
        auto stopping = session->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    auto killing = _process->stop();
    co_await std::move(killing);
}

void AgentRunner::giveSteps(const QList<AgentStep> &steps)
{
    if (!onStep)
        return;
    // A copy: the owner may replace its callback from inside it.
    const auto callback = onStep;
    for (const AgentStep &step : steps)
        callback(step);
}

void AgentRunner::setPhase(AgentPhase phase, const QString &error)
{
    // Phase and error change together before listeners are told, so they read a matching pair.
    // Without an argument the error is empty, which clears that of the previous run.
    _phase = phase;
    _error = error;
    _notes->dropPending();
    notifyChanged();
}
