#pragma once

#include "services/agent_sessions/agent_event_stream.h"
#include "services/agent_sessions/agent_event.h"
#include "services/agents/agent_line.h"
#include "services/agents/subagent_tracker.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// How a permission request is answered beyond yes or no.
struct PermissionAnswer {
    QString denyMessage;
    std::optional<Json> updatedInput; // replaces the tool's input on an allow
};

// One live conversation with one agent engine in one working folder. Every kind of session is used
// through these operations; the owner sets `context` and `meta`, listens to `events`, awaits `start`
// and then `send` for each message, and cancels its subscription before `stop`. A stopped session is
// never used again.
//
// Itself it is the Claude Code session: one long-lived process for the whole chat, spoken to in Claude
// Code's JSON stream (one object a line both ways) when `command` asks for "stream-json", permission
// requests included; otherwise messages go in as plain lines.
class TerminalAgentSession : public QObject {
    Q_OBJECT
public:
    // After a process exits, its output is still read (or waited for) this long.
    static constexpr std::chrono::seconds drain{3};

    TerminalAgentSession(QString command, QString folder, QMap<QString, QString> env = {}, QObject *parent = nullptr);
    ~TerminalAgentSession() override;

    const QString &command() const { return _command; }
    const QString &folder() const { return _folder; }
    const QMap<QString, QString> &env() const { return _env; }
    // The AI log's context label and the meta line of the session's request entries.
    const QString &context() const { return _context; }
    void setContext(QString context) { _context = std::move(context); }
    const QString &meta() const { return _meta; }
    void setMeta(QString meta) { _meta = std::move(meta); }

    AgentEventStream &events() { return _events; }
    // The subagents that Claude Code launched in this session, fed with every decoded output line.
    const SubagentTracker &subagents() const { return _subagents; }

    // Ready for `send`; fails with ProcessStartError when the program cannot be started.
    virtual QCoro::Task<void> start();
    // Hands one user message over (written and flushed, or the turn's process started).
    virtual QCoro::Task<void> send(QString text);
    // Ends the current turn; the session stays usable where the kind allows.
    virtual QCoro::Task<void> interrupt();
    // Ends the session for good: the process tree is killed and the output subscriptions dropped.
    virtual QCoro::Task<void> stop();
    // No effect in kinds without permission requests.
    virtual void respondPermission(const AgentPermissionRequest &request, bool allow, const PermissionAnswer &answer = {});
    // The running process; none between turns and after the end.
    virtual std::optional<qint64> pid() const;
    // Whether the session can take a message.
    virtual bool alive() const;
    // The AI log source: "Claude Code" for a claude command, else the program's file name, else "агент".
    virtual QString logSource() const;

    // The permission requests that wait for an answer, oldest first. A session that ends withdraws them
    // (an `AgentPermissionCancelled` for all before `AgentExited`), so none waits for a dead process.
    const QList<AgentPermissionRequest> &pendingPermissions() const { return _pendingPermissions; }

    // Whether `command` speaks Claude Code's JSON stream.
    bool streamJson() const;

    // A path for the program, or the bare name when nothing is found; never fails. With `useManualPath`
    // the stored "python_path" or "docker_path" answers first for those programs.
    static QCoro::Task<QString> resolveExecutable(QString name, bool useManualPath = true);
    // The program as the system's own lookup finds it on the merged PATH ("where" on Windows); "" when
    // it is not there.
    static QCoro::Task<QString> findOnPath(QString name);
    // A command line into arguments: double or single quotes group (and go), spaces separate, there is
    // no escape character, so Windows paths keep their backslashes; an unclosed quote runs to the end.
    static QStringList splitCommand(const QString &text);
    // ".trelk-helper-neutral" in the home folder, made (on a worker) when missing; the temporary folder
    // when that fails.
    static QCoro::Task<QString> neutralCwd();
    // Whether an agent's own conversation id (stored in a chat file, or printed by the agent) may go to its
    // command line to resume: a Latin letter or a digit first, then letters, digits, ".", "_" and "-", at most
    // 200 characters, so it is never read as an option.
    static bool validResumeId(const QString &id);

protected:
    void emit(AgentEvent event);

    // Starts one of the session's processes: the merged PATH with the session's `env` (and `extraEnv` on
    // top), `folder` as the working folder, recorded in the process journal. Throws ProcessStartError.
    // Null when the session was stopped or deleted while the process started: that process is then
    // killed with its tree as soon as it exists.
    QCoro::Task<std::unique_ptr<QProcess>> startProcess(QString executable, QStringList arguments,
                                                        QMap<QString, QString> extraEnv = {});
    // Records in the journal that a process of the session ended.
    static void processEnded(qint64 pid);
    // Kills a process of the session with its tree and records its end.
    static QCoro::Task<void> killProcess(qint64 pid);
    // The id of a process that has not ended; none for a missing or ended one.
    static std::optional<qint64> runningPid(const QProcess *process);
    // Ends a process the session has just let go of, with its tree; nothing when it ended already.
    static QCoro::Task<void> killReleased(QPointer<QProcess> process, bool closeInput = false);
    // Reads a process of a kind that speaks its own protocol: its lines go to `onOut` and `onErr`; at
    // its exit the journal records the end, the last lines are read, `exited` gets the code (-1 for a
    // crash) and the process is deleted after `drain`.
    static void watchProcess(QProcess *process, std::function<void(const AgentLine &)> onOut,
                             std::function<void(const AgentLine &)> onErr, std::function<void(int exitCode)> exited);

    // "Сообщение агенту" with the session's meta.
    void logRequest(const QString &text) const;
    // A standard-error line as an "stderr" entry; false (nothing logged) for a blank line.
    bool logStderr(const QString &line) const;
    // "Процесс завершился" with the code and, when there is one, what the code means.
    void logExit(int exitCode, const QString &meaning = {}) const;

    // The session's process: the chat's own, or the current turn's in the kinds with one per turn.
    // The destructor kills it when the owner forgot to stop.
    QPointer<QProcess> _process;
    // Set by every kind's `stop`, which may come while a process is still starting.
    bool _stopped = false;

private:
    void readOut(const AgentLine &line);
    void readErr(const QString &line);
    void readJson(const Json &object);
    void readControlRequest(const Json &object);
    void processExited(QProcess *process, qint64 pid, int exitCode);
    // Writes one answer object; nothing without a process, a failing write is ignored.
    void writeAnswer(const Json &answer);

    QString _lastMcp;
    QList<AgentPermissionRequest> _pendingPermissions;
    QString _command;
    QString _folder;
    QMap<QString, QString> _env;
    QString _context;
    QString _meta;
    AgentEventStream _events;
    SubagentTracker _subagents;
};
