#pragma once

#include "services/agents/agent_line.h"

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

// The agent process of one run: started in the run's folder with the platform environment and kept in
// the process journal while it runs, and waited for to its end: its exit, or its final line and then
// at most the settle time before its tree is ended; then the drain time for what it left running.
// An owner that goes while its agent works ends the agent's tree. Part of `AgentRunner`.
class AgentRunProcess : public QObject {
    Q_OBJECT
public:
    // How long a process may take to exit after its final line, and its streams to end after the exit.
    static constexpr std::chrono::seconds agentSettle{10};
    static constexpr std::chrono::seconds agentDrain{3};
    // Tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds settle = agentSettle;
        std::chrono::milliseconds drain = agentDrain;
    };
    static Limits &limits();

    // One wait for the process's end (agent_run_wait.h).
    struct Wait;
    // Each line comes decoded once: a big one was decoded off the UI thread.
    using LineHandler = std::function<void(const AgentLine &)>;
    // True or false for a line that ends the agent's work, none for others.
    using FinalTest = std::function<std::optional<bool>(const AgentLine &)>;

    explicit AgentRunProcess(QObject *parent = nullptr);
    ~AgentRunProcess() override;

    // Starts the agent with the platform environment and `extra`; a program that starts when `wanted`
    // says no more (a stop came while it was starting) is ended at once.
    QCoro::Task<void> start(QString executable, QStringList arguments, QString dir, QMap<QString, QString> extra, bool closeInput,
                            std::function<bool()> wanted);
    // Waits for the started process's end and gives its exit code; after a final line and the settle
    // time its tree is ended and the code is the final line's (0 or 1), with a log entry under `context`.
    QCoro::Task<int> waitForEnd(std::shared_ptr<Wait> wait, LineHandler onErr, LineHandler onOut, FinalTest isFinal, QString context);
    // Forgets the process once its wait has ended; its end is recorded in the journal.
    void clear();
    // Ends the running process's whole tree; does not wait for its wait.
    QCoro::Task<void> stop();
    // The running process's id, for the running-agents registry.
    std::optional<qint64> runningPid() const;

private:
    QPointer<QProcess> _process;
    qint64 _pid = 0;
};
