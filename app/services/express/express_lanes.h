#pragma once

#include "services/express/express_lanes_status.h"
#include "core/files.h"
#include "core/json.h"
#include "models.h"
#include "services/express/express_build_team.h"
#include "services/express/express_lanes_store.h"
#include "services/express/express_lanes_worktrees.h"
#include "services/express/express_plan.h"
#include "services/express/lane_agent.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CodingService;
class ExpressBuild;

// What the agent team reads of its build. The build's own view reads ExpressBuild; the reads are
// made when they are needed, so the team always sees the build's current version and branch.
class LaneHost {
public:
    virtual ~LaneHost() = default;
    virtual Project project() const = 0;
    virtual QString folder() const = 0;
    virtual qint64 version() const = 0;
    // The working branch, "local" when the platform named none.
    virtual QString branch() const = 0;
    virtual qint64 agents() const = 0;
    virtual QString lanePrompt() const = 0;
    // Whether a turn runs in this chat engine.
    virtual bool turnRuns(const CodingService &engine) const;

    // What the ticks read of the build and ask of it; a host without a build dispatches freely, has
    // no questions, limits or retries, and reads the plan and the status from the folder.
    virtual bool canDispatch() const { return true; }
    virtual bool hasQuestions() const { return false; }
    virtual QString activeRevision() const { return {}; }
    virtual QString error() const { return {}; }
    virtual QString readPlan() const;
    virtual Json readStatus() const;
    virtual bool waitingForLimit(const QString &lane) const;
    // Whether a failed-turn retry holds that agent ("" for the main agent).
    virtual bool retryingLane(const QString &lane) const;
    // An instruction to the main agent through the build; true when it went out.
    virtual QCoro::Task<bool> instruct(QString text, QString label);
    // The build's launch acknowledgement, handed to every delivery; empty when none waits.
    virtual std::function<void()> launchConfirm() const { return {}; }
    virtual void notify() {}
    // Queues a status report of the build.
    virtual QCoro::Task<void> post();
};

// The host of a real build.
class BuildLaneHost : public LaneHost {
public:
    explicit BuildLaneHost(ExpressBuild &build) : _build(build) {}
    Project project() const override;
    QString folder() const override;
    qint64 version() const override;
    QString branch() const override;
    qint64 agents() const override;
    QString lanePrompt() const override;
    bool canDispatch() const override;
    bool hasQuestions() const override;
    QString activeRevision() const override;
    QString error() const override;
    bool waitingForLimit(const QString &lane) const override;
    bool retryingLane(const QString &lane) const override;
    QCoro::Task<bool> instruct(QString text, QString label) override;
    std::function<void()> launchConfirm() const override;
    void notify() override;
    QCoro::Task<void> post() override;

private:
    ExpressBuild &_build;
};

// A lane's handed-over or failed item: the commit of a ready one, the reason of a blocked one.
struct LaneEntry {
    QString lane;
    QString item;
    QString value;
};

// The agent team of one team-mode build: the main agent in the project folder and one lane agent per
// lane of the plan, each in a git worktree of its own beside the project folder. The state that must
// survive a restart lives in "lanes.json". Everything runs on the UI thread.
class ExpressLanes : public QObject {
    Q_OBJECT
public:
    explicit ExpressLanes(std::unique_ptr<LaneHost> host);

    // The team of a build in team mode, else null.
    static ExpressLanes *of(const ExpressBuild *build);

    static inline const QString mainTitle = QStringLiteral("Главный агент");

    const LaneHost &host() const { return *_host; }
    const std::vector<std::unique_ptr<LaneAgent>> &laneAgents() const { return _laneAgents; }
    LaneAgent *agentOf(const QString &id) const;
    // The lane agent of that id, made on first use; its title and its engine's title and folder follow.
    LaneAgent &_agent(const QString &id, const QString &title);
    // The main agent's chat engine: the project's own.
    CodingService &main() const;

    QString laneDir(const QString &id) const;
    static QString lanesRoot(const QString &folder);
    QString branchOf(const QString &id) const;
    // A lane id as the plan names one: lower-case letters, digits, "_" and "-", not first.
    static bool validLaneId(const QString &id);

    ExpressLanesStore &store() { return _store; }
    ExpressLanesWorktrees &worktrees() { return _worktrees; }
    const ExpressLanesStatus &status() const { return _status; }

    // The ticks: every lane agent in plan order, then the main agent; and the ways people steer them.
    QCoro::Task<void> tick();
    QCoro::Task<void> _tickLane(LaneAgent *agent);
    QCoro::Task<void> _tickMain();
    QCoro::Task<void> _takeLaneDone(LaneAgent *agent, QString item);
    // Settles the state from the agent's chat engine; true when that ends the agent's tick.
    QCoro::Task<bool> _classify(CodingService *engine, const QString &lane, QString &state, QString &note);
    QStringList _unmet(const LaneItem &lane) const;
    // The lane's lane-status.json, read on a worker and only again once it changed.
    QCoro::Task<Json> _laneStatus(QString id);
    // PLAN.md of the project, the same way.
    QCoro::Task<QString> _readPlan();
    QCoro::Task<void> _instruct(QString text, QString label);
    // False when nothing went out (the build paused meanwhile, the engine went).
    QCoro::Task<bool> _send(LaneAgent *agent, QString text, QString label = {});
    void _stuck(LaneAgent *agent, const QString &text);
    void _notice(const QString &title, const QString &text) const;
    QString _retryText() const;
    QString _mergeText(const QList<LaneEntry> &readyEntries, const QList<LaneEntry> &blockedEntries) const;
    static QCoro::Task<void> _unstick(CodingService *engine);
    QCoro::Task<void> kick(bool retryBlocked = false);
    QCoro::Task<bool> say(QString laneId, QString text);
    QCoro::Task<bool> readyForContinuation(QString laneId, QString item);

    QString task;
    QList<std::pair<QString, QString>> sent; // (lane id, item number)
    int reminders = 0;
    QString state = QStringLiteral("idle");
    QString note;
    LanePlan plan;
    bool ticking = false;

private:
    friend class ExpressLanesStore;
    friend class ExpressLanesWorktrees;
    friend class ExpressLanesStatus;

    bool _turnRuns(const CodingService &engine) const { return _host->turnRuns(engine); }

    std::unique_ptr<LaneHost> _host;
    QHash<QString, std::pair<files::Stamp, Json>> _laneStatuses;
    std::pair<files::Stamp, QString> _planRead;
    std::vector<std::unique_ptr<LaneAgent>> _laneAgents;
    ExpressLanesStore _store{*this};
    ExpressLanesWorktrees _worktrees{*this};
    ExpressLanesStatus _status{*this};
};

// The program's team of a build: a build in team mode has its ExpressLanes, made when it enters team
// mode and dropped when it leaves; a call of a build without one does nothing.
class ExpressLanesTeam : public ExpressBuildTeam {
public:
    qint64 savedAgents(const QString &folder, qint64 version) const override;
    QString lanesRoot(const ExpressBuild &build) const override;
    void setTeam(ExpressBuild &build, bool team) override;
    QCoro::Task<void> kick(ExpressBuild &build, bool retryBlocked) override;
    QCoro::Task<void> prepareForPlanning(ExpressBuild &build) override;
    QCoro::Task<bool> say(ExpressBuild &build, QString lane, QString text) override;
    QCoro::Task<void> tick(ExpressBuild &build) override;
    void finish(ExpressBuild &build) override;
    QCoro::Task<void> stop(ExpressBuild &build) override;
    QString blockedReason(const ExpressBuild &build) const override;
    int working(const ExpressBuild &build) const override;
    Json summary(const ExpressBuild &build) const override;
};
