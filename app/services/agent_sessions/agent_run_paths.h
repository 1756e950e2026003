#pragma once

#include "services/agents/agent_line.h"
#include "services/agents/remote_conn.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

class AgentRunner;
struct AgentRunOptions;

// The run of one task on each engine, from its program's check to the run's phase: Claude Code and a
// custom command line, Codex, Kimi Code, and a remote model (which gets the task as its message). The
// local programs read the task from the run's task file and run as the run's process, their lines
// becoming notes, steps and log entries. Part of `AgentRunner`, whose state it sets.
class AgentRunPaths {
public:
    explicit AgentRunPaths(AgentRunner &runner) : _runner(runner) {}

    // How long Codex may keep reconnecting after a rate limit before the run is given up.
    static constexpr std::chrono::seconds codexReconnectWait{75};
    // Tests shorten it and put it back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds reconnect = codexReconnectWait;
    };
    static Limits &limits();

    // Each gives true when the agent finished successfully (`AgentRunner::run` says more).
    QCoro::Task<bool> claude(QString task, QString dir, bool custom);
    QCoro::Task<bool> codex(QString task, QString dir);
    QCoro::Task<bool> kimi(QString task, QString dir);
    QCoro::Task<bool> remote(QString task, QString dir, RemoteConn conn, AgentRunOptions options);

    // Final-line tests: true or false for a line that ends the agent's work, none for others.
    static std::optional<bool> claudeFinal(const AgentLine &line);
    static std::optional<bool> codexFinal(const AgentLine &line);

private:
    // The run is under way: no notes yet, the phase running.
    void begin();
    // Logs the task sent under `source` and starts the program as the run's process; a stop that comes
    // while it starts ends it.
    QCoro::Task<void> startProgram(QString source, QString task, QString executable, QStringList arguments, QString dir,
                                   bool closeInput);
    // After the wait: the process forgotten, its exit code logged under `source`, the task file gone.
    void endProcess(const QString &source, int code, const QString &dir);
    // Done for exit code 0; else failed with `failure` and, when there is one, the last note.
    bool concludeRun(int code, const QString &failure);
    // A run that broke: failed with the start failure of `engine` for a program that did not start,
    // else with the error's text.
    void failRun(std::exception_ptr failure, const QString &engine);

    AgentRunner &_runner;
};
