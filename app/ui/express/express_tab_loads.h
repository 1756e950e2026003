#pragma once

#include "ui/express/express_local_files.h"
#include "core/json.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class ExpressScreenState;
class QTimer;

// The express tab's loads and timers: the platform's express state and the design briefs (a load
// that a newer one overtook shows nothing), the delayed reload, the check of the agent's questions,
// the reload while the critic or the brief works, and the build's own files read on a worker.
class ExpressTabLoads {
public:
    static constexpr std::chrono::milliseconds reloadDelay{600};
    // The periods of the question check and of the critic's reload; tests shorten them and put them
    // back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds questionPeriod{5000};
        std::chrono::milliseconds criticPeriod{8000};
    };
    static Limits &limits();

    explicit ExpressTabLoads(ExpressScreenState &tab);
    // Starts the question timer and the reads on each change of the build.
    void start();
    void dispose();

    QCoro::Task<void> load();
    // One load after the changes of the next `reloadDelay`.
    void scheduleLoad();
    bool reloadPending() const;
    int generation() const { return _generation; }
    const QHash<QString, Json> &designBriefs() const { return _designBriefs; }
    bool criticTimerRunning() const;
    bool questionTimerRunning() const;

    // The build's PLAN.md and status.json as last read on a worker (never on the UI thread); a change
    // of the build reads them again, only what changed, and notifies when what they hold differs.
    const ExpressLocalFiles &localFiles() const { return _local; }
    QCoro::Task<ExpressLocalFiles> readLocal();
    void scheduleLocalRead();
    // A read that a change of the build started is under way.
    bool localReading() const { return _localReading; }

private:
    bool _latest(int generation) const;
    void _questionTick();
    void _watchCritic();
    QCoro::Task<void> _applyLocal(Json version);

    ExpressScreenState &_tab;
    int _generation = 0;
    QTimer *_reloadTimer;
    QTimer *_questionTimer;
    QTimer *_criticTimer = nullptr;
    QHash<QString, Json> _designBriefs;
    ExpressLocalFiles _local;
    bool _localReading = false;
    bool _localAgain = false;
};
