#pragma once

#include "services/agent_sessions/terminal_agent_session.h"


class QProcess;

// A chat with an agent program of the user's own: the command template (the setting "agent_cli")
// runs once per message with the message filled in, and its standard output is the answer, streamed
// line by line and then given whole. No shell runs the template; each element stays one argument.
class CliAgentSession : public TerminalAgentSession {
    Q_OBJECT
public:
    CliAgentSession(QString commandTemplate, QString folder, QMap<QString, QString> env = {}, QObject *parent = nullptr);

    QCoro::Task<void> start() override;
    QCoro::Task<void> send(QString text) override;
    QCoro::Task<void> interrupt() override;
    QCoro::Task<void> stop() override;
    void respondPermission(const AgentPermissionRequest &, bool, const PermissionAnswer &) override {}
    bool alive() const override { return _started; }

private:
    void dropOutput();
    void exited(QProcess *process, int exitCode);

    bool _started = false;
    QString _answer;
    // The server token's forms, hidden in what the program prints.
    QStringList _hidden;
};
