#pragma once

#include "services/agent_sessions/kimi_cli.h"
#include "services/agent_sessions/terminal_agent_session.h"


class QProcess;

// A chat with Kimi Code: one long-lived process over JSON lines when the program takes JSON input
// (stream mode), else one process per message that resumes the conversation by its id (turn mode);
// a turn-mode message over 8,000 characters goes through ".trelk-message.md" in the folder.
class KimiAgentSession : public TerminalAgentSession {
    Q_OBJECT
public:
    static constexpr qsizetype longMessage = 8000;
    static inline const QString messageFile = QStringLiteral(".trelk-message.md");

    // `storedSessionId` is the chat's stored id: "kimi:" and an id resumes it, the bare "kimi:" the
    // folder's latest session; any other id is not Kimi Code's and starts afresh.
    KimiAgentSession(QString folder, QString executable, QString model, const QString &storedSessionId,
                     QMap<QString, QString> env = {}, QObject *parent = nullptr);

    QCoro::Task<void> start() override;
    QCoro::Task<void> send(QString text) override;
    QCoro::Task<void> interrupt() override;
    QCoro::Task<void> stop() override;
    void respondPermission(const AgentPermissionRequest &, bool, const PermissionAnswer &) override {}
    bool alive() const override;
    QString logSource() const override { return QStringLiteral("Kimi"); }

    const KimiCaps &caps() const { return _caps; }
    bool streamMode() const { return _caps.streamInput; }
    const QString &sessionId() const { return _sessionId; }
    bool continuesLast() const { return _continue; }

private:
    QCoro::Task<void> startProcess(QStringList arguments);
    void readOut(QProcess *process, const AgentLine &line);
    void readErr(QProcess *process, const QString &line);
    void exited(QProcess *process, int exitCode);
    void foundSessionId(const QString &id);
    void removeMessageFile() const;

    QString _model;
    QString _sessionId;
    bool _continue = false;
    KimiCaps _caps;
    bool _alive = false;
    bool _interrupted = false;
};
