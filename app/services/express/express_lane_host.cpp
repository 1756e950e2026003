/*
 * Gives LaneHost its answers for a host without a build and lets BuildLaneHost forward to its
 * ExpressBuild, so the team keeps no copies. The plan and status reads go through the virtual
 * folder(); BuildLaneHost doesn't override them and so reads from its build's folder.
 */
#include "services/express/express_lanes.h"

#include "services/express/express_build.h"
#include "services/express/express_paths.h"

QString LaneHost::readPlan() const { return ExpressPaths::readPlan(folder()); }
Json LaneHost::readStatus() const { return ExpressPaths::readStatus(folder()); }
bool LaneHost::waitingForLimit(const QString &) const { return false; }
bool LaneHost::retryingLane(const QString &) const { return false; }

// False tells the caller that nothing went out; say() hands it back unchanged.
QCoro::Task<bool> LaneHost::instruct(QString, QString) { co_return false; }

// The co_return makes this a coroutine, so awaiting it ends at once.
QCoro::Task<void> LaneHost::post() { co_return; }

bool BuildLaneHost::canDispatch() const { return _build.canDispatch(); }
bool BuildLaneHost::hasQuestions() const { return !_build.questions().questions().isEmpty(); }
QString BuildLaneHost::activeRevision() const { return _build.receipt().activeRevision(); }
QString BuildLaneHost::error() const { return _build.error(); }
bool BuildLaneHost::waitingForLimit(const QString &lane) const { return _build.usageLimits().waitingForLimit(lane); }
bool BuildLaneHost::retryingLane(const QString &lane) const { return _build.usageLimits().retryingLane(lane); }
QCoro::Task<bool> BuildLaneHost::instruct(QString text, QString label) { return _build.changes().instruct(std::move(text), std::move(label)); }
std::function<void()> BuildLaneHost::launchConfirm() const { return _build.launch().confirm(); }
void BuildLaneHost::notify() { _build.notifyListeners(); }

QCoro::Task<void> BuildLaneHost::post()
{
    auto posting = _build.reports().post();
    co_await std::move(posting);
}
