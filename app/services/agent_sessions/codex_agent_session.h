#pragma once

#include "core/time_limit.h"
#include "services/agent_sessions/terminal_agent_session.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QProcess>

#include <chrono>
#include <optional>

class QProcess;

// A Codex collaborator agent that has not finished yet.
struct CodexCollaborator {
    QString agentId;
    QString description;
    bool operator==(const CodexCollaborator &) const = default;
};

// A chat with Codex, one process per turn: "exec --json" with the message on standard input, the
// thread of the earlier turns resumed by its id. Codex's JSON events come out in Claude Code's
// vocabulary; a failed turn ends the session, any other turn end leaves it ready for the next one.
class CodexAgentSession : public TerminalAgentSession {
    Q_OBJECT
public:
    // How long Codex may still run after it reported the end of a turn before its tree is killed.
    static constexpr std::chrono::seconds settle{10};

    // `storedSessionId` is the chat's stored id: "codex:" and a thread id resumes that thread; any
    // other id is not Codex's and starts a new thread.
    CodexAgentSession(QString folder, QString executable, QString model, QString effort, const QString &storedSessionId,
                      QMap<QString, QString> env = {}, QObject *parent = nullptr);

    QCoro::Task<void> start() override;
    QCoro::Task<void> send(QString text) override;
    QCoro::Task<void> interrupt() override;
    QCoro::Task<void> stop() override;
    void respondPermission(const AgentPermissionRequest &, bool, const PermissionAnswer &) override {}
    bool alive() const override { return _alive; }
    QString logSource() const override { return QStringLiteral("Codex"); }

    const QString &model() const { return _model; }
    const QString &effort() const { return _effort; }
    const QString &threadId() const { return _threadId; }
    const QString &lastError() const { return _lastError; }
    // Collaborators that have not finished, in the order they appeared; kept across turns.
    QList<CodexCollaborator> collaborators() const;
    // Set before each send of an express chat; switches the timing entries on.
    const QString &tickId() const { return _tickId; }
    void setTickId(QString tickId) { _tickId = std::move(tickId); }
    // How long a process may linger after its last event; tests shorten it.
    struct Limits {
        std::chrono::milliseconds settle = CodexAgentSession::settle;
    };
    Limits &limits() { return _limits; }

    // What the chat shows for a failed exit; "" for 0.
    QString exitText(int code) const;

private:
    enum class Outcome { succeeded, failed };

    void readOut(QProcess *process, const AgentLine &line);
    void readErr(QProcess *process, const QString &line);
    void readItem(const Json &item, bool started);
    void trackCollaborators(const Json &item);
    void reportError(const AgentLine &line);
    void reportLogin(const QString &text);
    void turnEnded(QProcess *process, Outcome outcome);
    void exited(QProcess *process, int exitCode);
    void timing(const QString &phase, std::optional<qint64> ms = std::nullopt, const std::optional<QString> &command = {},
                std::optional<qint64> exitCode = std::nullopt) const;

    QString _model;
    QString _effort;
    QString _threadId;
    bool _alive = false;
    bool _interrupted = false;
    std::optional<Outcome> _outcome;
    QString _lastError;
    QString _tickId;
    Limits _limits;
    // Stops a process that lingers after its turn ended.
    std::optional<LimitTimer> _settling;
    QPointer<QProcess> _settled;
    QElapsedTimer _turnClock;
    QHash<QString, qint64> _commandStarts;
    bool _firstEvent = false;
    bool _loginReported = false;
    QStringList _collaboratorOrder;
    QHash<QString, QString> _collaborators;
};
