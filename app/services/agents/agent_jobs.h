#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "core/poller.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <utility>

// One platform job that this computer answers with its local agent.
struct AgentJobRun {
    QString job;
    QString system;    // the task
    QString user;      // the materials
    QString projectId;
};

// Polls the platform for the AI works that the settings give to this computer, claims them (at most
// two at once), has the local document generation answer them and reports the answer or the failure.
class AgentJobs : public Notifier {
    Q_OBJECT
public:
    struct Hooks {
        // The local document generation: the answer text, or a failure with its text.
        Hook<QCoro::Task<QString>(AgentJobRun)> complete;
        // Stops the agent run of a job, its process tree included; the run then fails.
        Hook<QCoro::Task<void>(QString job)> stopRun;
    };
    static Hooks &hooks();
    static AgentJobs &instance();

    // The 2 s poll; a second call changes nothing.
    Poller *start();
    // Some platform work is routed here and a token is stored.
    static bool enabled();
    QCoro::Task<void> poll();
    // At exit: the polling ends, each running job's agent run is stopped, then the job is reported
    // failed and forgotten.
    static QCoro::Task<void> stopAll();
    // The exit guard's line of work under way, or none.
    static QStringList workingNow();

    // Job id and purpose, in the order they were claimed.
    QList<std::pair<QString, QString>> running() const { return _running; }
    // Tests start from nothing.
    void reset();

    static constexpr std::chrono::seconds pollEvery{2};
    static constexpr int maxRunning = 2;

private:
    AgentJobs() = default;

    bool _isRunning(const QString &job) const;
    void _forget(const QString &job);
    QCoro::Task<void> _run(QString job, Json claim);
    QCoro::Task<void> _stopAll();

    Poller *_timer = nullptr;
    bool _polling = false;
    bool _closed = false; // stopAll came: no poll claims anything any more
    QList<std::pair<QString, QString>> _running;
    QSet<QString> _stopped; // reported failed at exit; their own ends report nothing more
};
