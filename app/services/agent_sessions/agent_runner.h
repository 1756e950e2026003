#pragma once

#include "services/agent_sessions/agent_run_notes.h"
#include "core/notifier.h"
#include "services/agent_sessions/agent_event.h"
#include "services/agent_sessions/agent_run_paths.h"
#include "services/agent_sessions/agent_step.h"
#include "services/agent_sessions/agent_task_file.h"
#include "services/agents/agent_tune.h"
#include "services/agents/remote_conn.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AgentPrograms;
class AgentRunProcess;
class ApiAgentSession;

enum class AgentPhase { idle, running, done, failed };

// The optional arguments of AgentRunner::run.
struct AgentRunOptions {
    // A remote run may execute terminal commands, those that `allowedCommands` covers (nobody is there to
    // approve others).
    bool commands = false;
    QList<PermissionRule> allowedCommands;
    // The remote model connection of a remote run.
    std::optional<RemoteConn> conn;
    // "claude", "claude-server", "codex", "kimi", "remote", "cli"; "" for the coding engine.
    QString engine;
};

// Runs one agent task to its end in a folder, unattended, with the engine the AI routing chooses; each
// run is listed in the running-agents registry. The small façade over one part per concern: the run
// on each engine (`AgentRunPaths`), its agent process and the wait for its end (`AgentRunProcess`),
// the notes of what the agent said or did with the run's log entries (`AgentRunNotes`), the task file
// (`AgentTaskFile`) and program discovery (`AgentPrograms`), whose path calls it hands on. Its
// listeners hear of notes at most every 250 ms, at once of a phase change, and of the program search.
class AgentRunner : public Notifier {
    Q_OBJECT
public:
    static AgentRunner &instance();
    explicit AgentRunner(QObject *parent = nullptr);
    ~AgentRunner() override;

    // True when the agent finished successfully; false when a run is under way already, the agent is
    // missing, does not start, fails, is stopped or its sign-in expired (`phase` and `error` tell).
    // An error of the remote model's session is passed on.
    QCoro::Task<bool> run(QString task, QString dir, QString context, QString work, AgentRunOptions options = {});
    // Ends the running agent (its whole process tree, or the remote session); does not wait for `run`.
    QCoro::Task<void> stop();
    bool running() const { return _phase == AgentPhase::running; }
    AgentPhase phase() const { return _phase; }
    const QString &error() const { return _error; }
    const QStringList &notes() const { return _notes->list(); }
    const QString &context() const { return _notes->context(); }
    const AgentTune &tune() const { return _tune; }
    // Followed with each action of the agent while a run goes on.
    std::function<void(const AgentStep &)> onStep;

    // The agent id a run with these arguments uses: "codex", "kimi", "cli", "claude", "claude-server",
    // "remote" or "trelk" (the platform's model).
    static QString agentOf(const QString &engine, const std::optional<RemoteConn> &conn = std::nullopt);

    // The agent programs and engines (agent_programs.h says what each does).
    QString binaryPath();
    QString codexPath();
    QString kimiPath();
    QString autoPath(const QString &name);
    bool available();
    bool hasAgent(const QString &engine);
    QCoro::Task<bool> agentFound(QString engine);
    QCoro::Task<bool> claudeFound();
    QString missingFor(const QStringList &keys);
    bool searchingBinary();
    bool searching() const;
    bool searched() const;
    QCoro::Task<void> recheck();
    void rememberWorkingCodex(const QString &path);

private:
    friend class AgentRunPaths;
    enum class Path { codex, remote, kimi, cli, claude };
    static Path pathOf(const QString &engine);
    static RemoteConn connectionOf(const QString &engine, const std::optional<RemoteConn> &conn);
    static QCoro::Task<void> stopFromRegistry(QPointer<AgentRunner> runner);
    void giveSteps(const QList<AgentStep> &steps);
    void setPhase(AgentPhase phase, const QString &error = {});

    AgentPhase _phase = AgentPhase::idle;
    QString _error;
    AgentTune _tune{QStringLiteral("claude"), {}, {}};
    bool _stopped = false;
    QString _loginExpired;
    QPointer<ApiAgentSession> _apiSession;
    AgentTaskFile _taskFile; // the current run's task file
    AgentRunNotes *_notes;
    AgentRunProcess *_process;
    AgentPrograms *_programs;
    AgentRunPaths _paths{*this};
};
