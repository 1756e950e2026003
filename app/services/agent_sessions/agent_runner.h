#pragma once

#include "core/notifier.h"
#include "services/agent_sessions/agent_event.h"
#include "services/agent_sessions/agent_step.h"
#include "services/agent_sessions/agent_task_file.h"
#include "services/agents/agent_tune.h"
#include "services/agents/remote_conn.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AgentPrograms;
class ApiAgentSession;
class QProcess;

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

// Runs one agent task to its end in a folder, unattended, with the engine the AI routing chooses, and
// keeps the last things the agent said or did as notes (listeners hear of them at most every 250 ms,
// and at once of a phase change). The local agent programs read the task from a task file of the run's
// own (".trelk-task-" and a random part, ".md") in the folder, so two runs in one folder never read each
// other's task; a remote model gets it as its message. Each run is listed in the running-agents registry.
//
// Which agent program the program starts and whether an engine is there is `AgentPrograms`
// (agent_programs.h); the runner hands those calls to its own, and its listeners hear its changes.
class AgentRunner : public Notifier {
    Q_OBJECT
public:
    static AgentRunner &instance();
    explicit AgentRunner(QObject *parent = nullptr);
    ~AgentRunner() override;

    // The task file's name and prompt (agent_task_file.h).
    static QString newTaskFileName();
    static QString taskPrompt(const QString &taskFile);
    static constexpr int maxNotes = 50;
    static constexpr qsizetype maxNoteChars = 400;
    static constexpr std::chrono::milliseconds notifyThrottle{250};
    // How long a process may take to exit after its final line, and its streams to end after the exit.
    static constexpr std::chrono::seconds agentSettle{10};
    static constexpr std::chrono::seconds agentDrain{3};
    // How long Codex may keep reconnecting after a rate limit before the run is given up.
    static constexpr std::chrono::seconds codexReconnectWait{75};
    // The waits of a run; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds settle = agentSettle;
        std::chrono::milliseconds reconnect = codexReconnectWait;
        std::chrono::milliseconds drain = agentDrain;
    };
    static Limits &limits();

    // True when the agent finished successfully; false when a run is under way already, the agent is
    // missing, does not start, fails, is stopped or its sign-in expired (`phase` and `error` tell).
    // An error of the remote model's session is passed on.
    QCoro::Task<bool> run(QString task, QString dir, QString context, QString work, AgentRunOptions options = {});
    // Ends the running agent (its whole process tree, or the remote session); does not wait for `run`.
    QCoro::Task<void> stop();
    bool running() const { return _phase == AgentPhase::running; }
    AgentPhase phase() const { return _phase; }
    const QString &error() const { return _error; }
    const QStringList &notes() const { return _notes; }
    const QString &context() const { return _context; }
    const AgentTune &tune() const { return _tune; }
    // Followed with each action of the agent while a run goes on.
    std::function<void(const AgentStep &)> onStep;

    // The agent id a run with these arguments uses: "codex", "kimi", "cli", "claude", "claude-server",
    // "remote" or "trelk" (the platform's model).
    static QString agentOf(const QString &engine, const std::optional<RemoteConn> &conn = std::nullopt);
    // Final-line tests: true or false for a line that ends the agent's work, none for others.
    static std::optional<bool> claudeFinal(const AgentLine &line);
    static std::optional<bool> codexFinal(const AgentLine &line);
    // The progress note of one output line of Claude Code (and a custom command line) and of Codex.
    static QString agentLine(const AgentLine &line);
    static QString codexLine(const AgentLine &line);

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

    // The waiting for a process's end, shared with its handlers and timers.
    struct Wait;
    // Each line comes decoded once: a big one was decoded off the UI thread.
    using LineHandler = std::function<void(const AgentLine &)>;
    using FinalTest = std::function<std::optional<bool>(const AgentLine &)>;

private:
    enum class Path { codex, remote, kimi, cli, claude };
    static Path pathOf(const QString &engine, const std::optional<RemoteConn> &conn);
    static RemoteConn connectionOf(const QString &engine, const std::optional<RemoteConn> &conn);

    QCoro::Task<bool> runClaude(QString task, QString dir, bool custom);
    QCoro::Task<bool> runCodex(QString task, QString dir);
    QCoro::Task<bool> runKimi(QString task, QString dir);
    QCoro::Task<bool> runRemote(QString task, QString dir, RemoteConn conn, AgentRunOptions options);
    // Starts an agent in the folder with the platform environment (and `extra`), recorded in the journal.
    QCoro::Task<void> startProcess(QString executable, QStringList arguments, QString dir, QMap<QString, QString> extra,
                                   bool closeInput);
    // Waits for the process to exit, or for its final line and then at most `agentSettle` before its tree
    // is killed; gives the exit code. `wait` may be completed from outside (a forced final).
    QCoro::Task<int> waitForEnd(std::shared_ptr<Wait> wait, LineHandler onErr, LineHandler onOut, FinalTest isFinal);
    // Forgets the process once its wait has ended; its end is recorded in the journal.
    void clearProcess();
    // After the wait: the process forgotten, its exit code logged under `source`, the task file gone.
    void endProcess(const QString &source, int code, const QString &dir);
    // Done for exit code 0; else failed with `failure` and, when there is one, the last note.
    bool concludeRun(int code, const QString &failure);
    // A run that broke: failed with the start failure of `engine` for a program that did not start,
    // else with the error's text.
    void failRun(std::exception_ptr failure, const QString &engine);
    // A standard-error line under `source`: an "stderr" entry unless blank, and a note.
    void noteStderr(const QString &source, const QString &line);
    // A line's JSON object for its note; without one, `plain` is the note: the trimmed line when it is
    // not JSON, "" for a blank or broken one.
    static const Json *noteObject(const AgentLine &line, QString &plain);
    static QString fileNameOf(const QString &path);
    void requestEntry(const QString &source, const QString &task) const;
    void exitEntry(const QString &source, int code) const;
    void stderrEntry(const QString &source, const QString &trimmed) const;
    void giveSteps(const QList<AgentStep> &steps);
    void setPhase(AgentPhase phase, const QString &error = {});
    void addNote(const QString &text);
    void clearNotes();
    void notifyNotes();
    QString lastNote() const { return _notes.isEmpty() ? QString() : _notes.last(); }
    static QCoro::Task<void> stopFromRegistry(QPointer<AgentRunner> runner);

    AgentPhase _phase = AgentPhase::idle;
    QStringList _notes;
    QStringList _hidden;
    QString _error;
    QPointer<QProcess> _process;
    qint64 _pid = 0;
    QString _context;
    AgentTaskFile _taskFile; // the current run's task file
    AgentTune _tune{QStringLiteral("claude"), {}, {}};
    bool _stopped = false;
    QString _loginExpired;
    QPointer<ApiAgentSession> _apiSession;
    QTimer *_notifyTimer = nullptr;
    bool _notifyPending = false;
    AgentPrograms *_programs;
};
