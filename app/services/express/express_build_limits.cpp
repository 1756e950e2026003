/*
 * Carries a build over a provider's usage limit. The state of a stopped turn is packed into a
 * checkpoint, and before work goes on that checkpoint is held against the folder's receipt, the
 * platform's version and the agent's status. There are two ways back: an automatic continuation,
 * which answers `sent`, `wait` or `gone`, and a retry of a failed journal row by hand, which
 * throws its refusal as text for the screen. Both suspend many times, so a QPointer to the build
 * is tested after the awaits before its members are touched again. The hooks installed at the end
 * let the coding chats reach all this by project id.
 */
#include "services/express/express_build_usage_limits.h"

#include "core/dates.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"

#include "core/worker.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_lanes.h"
#include "services/express/express_paths.h"
#include "services/express/express_plan.h"
#include "services/platform_client/trelk_api.h"

#include <QFileInfo>

namespace {

QString limitsDevice()
{
    AppSettings *settings = AppSettings::instance();
    return settings ? settings->deviceId() : QString();
}

// A missing key and a non-object both give an empty text, so callers can compare fields without
// checking for presence first.
QString limitsText(const Json &object, const char *key)
{
    const Json *value = object.is_object() ? json::field(object, key) : nullptr;
    return value ? json::textForm(*value) : QString();
}

// An integer version marks a checkpoint as one a build can continue: limitCheckpoint writes it and
// retryCheckpoint does not, so continuations() leaves the latter out.
std::optional<qint64> limitsVersionOf(const Json &checkpoint)
{
    const Json *version = checkpoint.is_object() ? json::field(checkpoint, "version") : nullptr;
    if (!version || !version->is_number_integer())
        return std::nullopt;
    return version->get<qint64>();
}

// The receipt of a version, or an empty object when it cannot be read.
Json limitsReceipt(const QString &folder, qint64 version)
{
    try {
        return ExpressDelivery(folder, version).state();
    } catch (const std::exception &) {
        // An empty receipt has no phase, so it fails the comparison with a "building" or
        // "planning" checkpoint, and the continuation ends as `gone` instead of throwing.
        return Json::object();
    }
}

// Gives the hooks an awaitable answer when the project has no build.
QCoro::Task<Json> noCheckpoint() { co_return Json::object(); }

// The clock time of the provider's retry as the refusal shows it.
QString limitsRetryText(const QDateTime &at)
{
    return at.toLocalTime().toString(dates::stampMillis);
}

} // namespace

// Reads receipt and status together for one folder and version. None means there is nothing to
// describe: no folder is set, or the build went or moved on during the read.
QCoro::Task<std::optional<ExpressBuildUsageLimits::CheckpointFiles>> ExpressBuildUsageLimits::_checkpointFiles()
{
    const QString folder = _build.dir();
    if (folder.isEmpty())
        co_return std::nullopt;
    const qint64 version = _build._version;
    const QPointer<ExpressBuild> self(&_build);
    // The agent writes the status at any moment: a checkpoint takes it fresh, off the UI thread.
    auto reading = onWorker([folder, version] {
        // The worker gets copies of the folder and version and does not touch the build, which may
        // change or go meanwhile. Before the first version there is no receipt to read, so an
        // empty object stands in.
        return CheckpointFiles{version > 0 ? limitsReceipt(folder, version) : Json::object(), ExpressPaths::readStatus(folder)};
    });
    CheckpointFiles read = co_await std::move(reading);
    // Files read for version 4 must not describe version 5, so a changed folder or version drops
    // the reading.
    if (!self || _build.dir() != folder || _build._version != version)
        co_return std::nullopt;
    co_return read;
}

// Makes the part both kinds of checkpoint share, without suspending, so the files in `read` and
// the live state of the chat are combined in one go.
Json ExpressBuildUsageLimits::_retryCheckpoint(const QString &lane, const CheckpointFiles &read) const
{
    Json checkpoint = Json::object();
    checkpoint["attempt_id"] = json::str(limitsText(read.receipt, "attempt_id"));
    checkpoint["revision"] = json::str(limitsText(read.receipt, "revision"));
    const CodingService &service = lane.isEmpty() ? _build.coding() : CodingRegistry::forLane(_build._project, lane);
    // Null when the chat knows no retry time. Otherwise it is kept as UTC text, which
    // _retryFailedTurn parses back when the live value is no longer there.
    checkpoint["retry_after"] = service.usageLimits().retryAfter() ? Json(json::str(dates::isoUtc(*service.usageLimits().retryAfter()))) : Json();
    QString task;
    if (lane.isEmpty()) {
        // The main chat's task comes from the status file, a lane's from its lane agent. With no
        // lanes or no such agent the task stays empty, and the later task checks are then skipped.
        task = limitsText(read.status, "current");
    } else if (const ExpressLanes *lanes = ExpressLanes::of(&_build)) {
        if (const LaneAgent *agent = lanes->agentOf(lane))
            task = agent->item;
    }
    checkpoint["task"] = json::str(task);
    return checkpoint;
}

QCoro::Task<Json> ExpressBuildUsageLimits::retryCheckpoint(QString lane)
{
    auto reading = _checkpointFiles();
    const std::optional<CheckpointFiles> read = co_await std::move(reading);
    co_return read ? _retryCheckpoint(lane, *read) : Json::object();
}

// Adds to the shared part what an automatic continuation needs to find its way back. An empty
// object means that this stop is not to be continued.
QCoro::Task<Json> ExpressBuildUsageLimits::limitCheckpoint(QString lane)
{
    if (_build._version <= 0)
        co_return Json::object();
    auto reading = _checkpointFiles();
    const std::optional<CheckpointFiles> read = co_await std::move(reading);
    if (!read)
        co_return Json::object();
    // Only these two phases can be taken up by _prepareContinuation; a stop while "launching", for
    // example, gets no checkpoint here.
    const QString phase = json::string(read->receipt, "phase");
    if (phase != QLatin1String("building") && phase != QLatin1String("planning"))
        co_return Json::object();
    // The agent has already reported the build done, so no work is left for after the limit.
    if (phase == QLatin1String("building") && json::string(read->status, "state") == QLatin1String("done"))
        co_return Json::object();
    Json checkpoint = _retryCheckpoint(lane, *read);
    checkpoint["version"] = _build._version;
    checkpoint["phase"] = json::str(phase);
    // The folder with the work is on this machine, so the continuation is tied to it; another
    // device answers `gone`.
    checkpoint["device"] = json::str(limitsDevice());
    co_return checkpoint;
}

// Covers all versions of the project, not just the current one.
QList<ContinuationPtr> ExpressBuildUsageLimits::continuations() const
{
    QList<ContinuationPtr> kept;
    for (const ContinuationPtr &continuation : AgentResume::instance().forProject(_build._project.id))
        if (limitsVersionOf(continuation->checkpoint))
            kept << continuation;
    return kept;
}

// The match is exact: an empty lane asks about the main chat alone, not about the lanes.
bool ExpressBuildUsageLimits::waitingForLimit(const QString &lane) const
{
    const QList<ContinuationPtr> pending = continuations();
    return std::any_of(pending.cbegin(), pending.cend(), [&lane](const ContinuationPtr &continuation) { return continuation->lane == lane; });
}

// Sorts out the cheap cases before anything is read or asked. `wait` is for conditions that can
// pass, `gone` for a continuation that no longer fits this build.
QCoro::Task<ResumeDelivery> ExpressBuildUsageLimits::prepareLimitContinuation(ContinuationPtr continuation)
{
    const QString folder = _build.dir();
    // Planning, approval, a pause and another preparation come to an end, and a missing folder can
    // come back, so none of them gives the continuation up.
    if (_preparingContinuation || _build._phase.planning() || _build._phase.approving() || _build.pause().paused() || folder.isEmpty() || !QFileInfo(folder).isDir())
        co_return ResumeDelivery::wait;
    const Json &checkpoint = continuation->checkpoint;
    const std::optional<qint64> target = limitsVersionOf(checkpoint);
    // A version that is already running is not replaced: with version 5 running, a checkpoint for
    // 4 is gone. When nothing runs, version 4 may still be taken up again.
    if (!target || limitsText(checkpoint, "device") != limitsDevice() || (_build._running && _build._version != *target))
        co_return ResumeDelivery::gone;
    const QPointer<ExpressBuild> self(&_build);
    // Set before the first suspension, so a second due continuation sees it and waits instead of
    // preparing the same folder. Both exits below clear it, but only while the build exists.
    _preparingContinuation = true;
    try {
        auto preparing = _prepareContinuation(continuation);
        const ResumeDelivery answer = co_await std::move(preparing);
        if (self)
            _preparingContinuation = false;
        co_return answer;
    } catch (...) {
        if (self)
            _preparingContinuation = false;
        throw;
    }
}

// Checks from the nearest source to the farthest (receipt, platform, status and plan) and changes
// the build only after the platform has agreed. It sends no message itself; `sent` reports that
// the preparation went through.
QCoro::Task<ResumeDelivery> ExpressBuildUsageLimits::_prepareContinuation(ContinuationPtr continuation)
{
    const QPointer<ExpressBuild> self(&_build);
    const Json checkpoint = continuation->checkpoint;
    const qint64 target = limitsVersionOf(checkpoint).value_or(0);
    const QString lane = continuation->lane;
    const QString revision = limitsText(checkpoint, "revision");
    const QString attempt = limitsText(checkpoint, "attempt_id");
    const QString phase = limitsText(checkpoint, "phase");
    const QString device = limitsDevice();

    // The local receipt comes first because it can end the matter without a request to the
    // platform.
    const Json receipt = limitsReceipt(_build.dir(), target);
    if (limitsText(receipt, "revision") != revision || limitsText(receipt, "attempt_id") != attempt || limitsText(receipt, "phase") != phase)
        co_return ResumeDelivery::gone;

    auto asking = TrelkApi::express(_build._project.id);
    const Json express = co_await std::move(asking);
    if (!self)
        co_return ResumeDelivery::wait;
    const Json *shown = json::field(express, "version");
    if (!shown || !shown->is_object())
        co_return ResumeDelivery::gone;
    const QString state = limitsText(*shown, "state");
    // The platform must still show the same number, revision, attempt and device. A version that
    // became "ready" or "fixed" has nothing left to continue.
    if (limitsText(*shown, "number") != QString::number(target) || limitsText(*shown, "revision") != revision
        || limitsText(*shown, "attempt_id") != attempt || limitsText(*shown, "device_id") != device || state == QLatin1String("ready")
        || state == QLatin1String("fixed"))
        co_return ResumeDelivery::gone;

    // The launch steps below take no version as an argument, so the build itself has to point at
    // the target before they run.
    _build._version = target;
    const QString folder = _build.dir();
    auto fileWork = onWorker([folder] { return std::pair{ExpressPaths::readStatus(folder), ExpressPaths::readPlan(folder)}; });
    const std::pair<Json, QString> read = co_await std::move(fileWork);
    const Json &status = read.first;
    const QString &planText = read.second;
    if (!self)
        co_return ResumeDelivery::wait;
    // A planning turn is needed only while the plan has no items; once the file holds some, the
    // turn did its work. Nothing is launched in this phase.
    if (phase == QLatin1String("planning"))
        co_return parsePlan(planText, int(target)).isEmpty() ? ResumeDelivery::sent : ResumeDelivery::gone;
    if (json::string(status, "state") == QLatin1String("done"))
        co_return ResumeDelivery::gone;
    // Open questions need an answer from a person first, so the continuation is kept.
    if (const Json *questions = json::field(status, "questions"); questions && questions->is_array() && !questions->empty())
        co_return ResumeDelivery::wait;
    const QString task = limitsText(checkpoint, "task");
    if (!task.isEmpty()) {
        // The main chat must still be on the same task: a checkpoint for "T3" is gone when the
        // status says "T4". A lane is asked the other way round, whether its plan has closed the
        // task.
        if (lane.isEmpty() ? limitsText(status, "current") != task : parseLanePlan(planText, int(target)).closed(task))
            co_return ResumeDelivery::gone;
    }

    // The build is not going, for example after a restart, so it is launched again. The order
    // matters: no other agent in the folder, the layout prepared, then HEAD read, then the task
    // fetched and installed.
    if (!_build._running) {
        auto alone = _build.launch()._ensureAlone();
        co_await std::move(alone);
        if (!self)
            co_return ResumeDelivery::wait;
        auto preparing = _build.launch()._prepared();
        co_await std::move(preparing);
        if (!self)
            co_return ResumeDelivery::wait;
        auto heading = _build.workspaceHead();
        const QString head = co_await std::move(heading);
        if (!self)
            co_return ResumeDelivery::wait;
        _build.launch().setSourceSha(head);
        // The team size is taken from the folder, so the build goes on with as many agents as it
        // had.
        auto counting = _build.mode().savedAgents(folder);
        const int agents = co_await std::move(counting);
        if (!self)
            co_return ResumeDelivery::wait;
        auto fetching = _build.launch()._prepare(agents);
        const Json prepared = co_await std::move(fetching);
        if (!self)
            co_return ResumeDelivery::wait;
        // Compared before the installation, because installing a new attempt would make the
        // earlier work stale.
        if (limitsText(prepared, "revision") != revision || limitsText(prepared, "attempt_id") != attempt
            || limitsText(prepared, "phase") != QLatin1String("building"))
            co_return ResumeDelivery::gone;
        auto installing = _build.launch()._install(prepared);
        co_await std::move(installing);
        if (!self)
            co_return ResumeDelivery::wait;
        // The steps above took time: a pause or a replaced continuation is noticed here, before
        // the build counts as running.
        if (_build.pause().paused() || !AgentResume::instance().current(continuation))
            co_return ResumeDelivery::wait;
        _build._running = true;
        _build._tick.arm();
        _build.notifyListeners();
    }

    // A lane has its own readiness to confirm, also when the build was running all along; the main
    // chat needs no such check.
    if (!lane.isEmpty()) {
        ExpressLanes *lanes = ExpressLanes::of(&_build);
        if (!lanes)
            co_return ResumeDelivery::wait;
        auto checking = lanes->readyForContinuation(lane, task);
        const bool ready = co_await std::move(checking);
        if (!self || !ready)
            co_return ResumeDelivery::wait;
    }
    co_return ResumeDelivery::sent;
}

// Starts the retry only for the row that is still open in the journal, and at most once per lane
// at a time.
QCoro::Task<void> ExpressBuildUsageLimits::retryFailedTurn(Json row)
{
    const QString source = json::string(row, "source");
    // The first six characters of the source are a prefix; the rest names the lane. "main" becomes
    // the empty lane, which stands for the main chat in the other methods.
    QString lane = source.mid(6);
    if (lane == QLatin1String("main"))
        lane.clear();
    bool current = false;
    for (const Json &open : ActionJournal::instance().local())
        if (json::string(open, "project") == _build._project.id && json::string(open, "source") == source) {
            // The first open row of the same source decides. If the screen holds sequence 12 and
            // the journal already has 13, the press is ignored without an error.
            current = limitsText(open, "sequence") == limitsText(row, "sequence");
            break;
        }
    if (!current || _retryingLanes.contains(lane))
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    // Inserted before the first suspension, so a second press for the same lane returns at the
    // check above. Success and failure both remove it.
    _retryingLanes.insert(lane);
    try {
        auto retrying = _retryFailedTurn(row, lane);
        co_await std::move(retrying);
    } catch (...) {
        if (self)
            _retryingLanes.remove(lane);
        throw;
    }
    if (self)
        _retryingLanes.remove(lane);
}

// Confirms that the row still belongs to this machine, version and attempt, then picks the way on
// by phase: plan again, approve again, close a row whose work is over, speak to the running agent,
// or resume the build.
QCoro::Task<void> ExpressBuildUsageLimits::_retryFailedTurn(Json row, QString lane)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString source = json::string(row, "source");
    const QString device = limitsDevice();
    if (limitsText(row, "machine_id") != device || limitsText(row, "version") != QString::number(_build._version))
        throw ExpressBuildException(QStringLiteral("Откройте исходную версию на машине исполнителя"));
    const Json checkpoint = json::field(row, "checkpoint") && row["checkpoint"].is_object() ? row["checkpoint"] : Json::object();

    auto asking = TrelkApi::express(_build._project.id);
    const Json express = co_await std::move(asking);
    if (!self)
        co_return;
    const Json *field = json::field(express, "version");
    const Json shown = field && field->is_object() ? *field : Json::object();
    const Json receipt = _build.receipt().state();
    bool same = limitsText(shown, "number") == QString::number(_build._version) && limitsText(shown, "state") != QLatin1String("fixed");
    // Three sides have to agree: platform, checkpoint and local receipt. Revision 3 in two of them
    // and 4 in the third refuses the retry.
    for (const char *key : {"revision", "attempt_id"})
        same = same && limitsText(shown, key) == limitsText(checkpoint, key) && limitsText(shown, key) == limitsText(receipt, key);
    const QString shownDevice = limitsText(shown, "device_id");
    // A version that names no device is accepted; one that names another device is not.
    if (!same || (!shownDevice.isEmpty() && shownDevice != device))
        throw ExpressBuildException(QStringLiteral("Задание сменило редакцию или исполнителя. Откройте текущую карточку."));

    // The chat's service may go during the awaits below, so it is held weakly and tested again
    // before its status is cleared.
    const QPointer<CodingService> service(lane.isEmpty() ? &_build.coding() : &CodingRegistry::forLane(_build._project, lane));
    std::optional<QDateTime> retryAt = service->usageLimits().retryAfter();
    // The live limit wins; the time saved in the checkpoint serves when the service knows none.
    if (!retryAt) {
        const QDateTime saved = dates::parseIso(limitsText(checkpoint, "retry_after"));
        if (saved.isValid())
            retryAt = saved;
    }
    if (service->chatSession().busy())
        throw ExpressBuildException(QStringLiteral("Агент выполняет ход"));
    if (retryAt && *retryAt > CodingService::now())
        throw ExpressBuildException(QStringLiteral("Провайдер указал время повтора: ") + limitsRetryText(*retryAt));

    const QString phase = json::string(receipt, "phase");
    if (phase == QLatin1String("planning")) {
        auto planning = _build._plan.planPrepared();
        const bool planned = co_await std::move(planning);
        if (self && !planned)
            throw ExpressBuildException(_build._error);
        co_return;
    }
    if (phase == QLatin1String("launching")) {
        // Read from the receipt as it was before the approval below. Without an earlier
        // acknowledgement the approval is itself the retry; with one, the interrupted work still
        // has to be taken up further down.
        const Json *ack = json::field(receipt, "launch_ack");
        const bool acknowledged = ack && !ack->is_null();
        auto approving = _build._plan.approvePlan();
        const bool approved = co_await std::move(approving);
        if (!self)
            co_return;
        if (!approved)
            throw ExpressBuildException(_build._error);
        if (!acknowledged)
            co_return;
    }

    const QString folder = _build.dir();
    auto fileWork2 = onWorker([folder] { return std::pair{ExpressPaths::readStatus(folder), ExpressPaths::readPlan(folder)}; });
    const std::pair<Json, QString> read = co_await std::move(fileWork2);
    const Json &status = read.first;
    const QString &planText = read.second;
    if (!self)
        co_return;
    const QString task = limitsText(checkpoint, "task");
    // The work is over when the build is done, when the lane's plan closed the task, or when the
    // main agent moved on to another one. An empty task proves nothing, so then only the "done"
    // state counts.
    const bool over = json::string(status, "state") == QLatin1String("done")
                      || (!lane.isEmpty() && !task.isEmpty() && parseLanePlan(planText, int(_build._version)).closed(task))
                      || (lane.isEmpty() && !task.isEmpty() && limitsText(status, "current") != task);
    if (over) {
        // Nothing is sent to the agent: the row and the chat's error status are removed, and a
        // check brings the build up to date.
        ActionJournal::instance().resolve(_build._project.id, source);
        if (service)
            service->clearStatus();
        auto checking = _build._tick.check();
        co_await std::move(checking);
        co_return;
    }

    if (_build._running) {
        QString workFolder = folder;
        if (!lane.isEmpty()) {
            const ExpressLanes *lanes = ExpressLanes::of(&_build);
            if (!lanes)
                throw ExpressBuildException(QStringLiteral("Дорожка недоступна в этой сборке"));
            // A lane commits in its own working copy, so the HEAD quoted to its agent must come
            // from there and not from the project folder.
            workFolder = lanes->laneDir(lane);
        }
        auto heading = ExpressLanesWorktrees::_run(workFolder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        const LaneRun head = co_await std::move(heading);
        if (!self)
            co_return;
        if (!head.ok)
            throw ExpressBuildException(QStringLiteral("Сначала восстановите рабочую копию Git"));
        // The interrupted turn may have left part of the work behind. The message therefore names
        // the task and HEAD and tells the agent to compare them with the changes already made and
        // do only the rest.
        const QString message = QStringLiteral("Продолжи прерванное поручение ") + task + QStringLiteral(". Сверь HEAD ") + head.out.trimmed()
                                + QStringLiteral(", статус, уже сделанные изменения и критерий задачи. Выполни только оставшуюся работу.");
        auto saying = _build._changes.say(message, lane);
        const bool said = co_await std::move(saying);
        if (!self)
            co_return;
        if (!said)
            throw ExpressBuildException(_build._error.isEmpty() ? QStringLiteral("Не удалось передать поручение") : _build._error);
        co_return;
    }
    auto resuming = _build.launch().resume(int(_build._version));
    co_await std::move(resuming);
    // resume() returns no result, so its failure is read from the build's error text and passed on
    // as an exception.
    if (self && !_build._error.isEmpty())
        throw ExpressBuildException(_build._error);
}

// The hooks look the build up by project id at each call and hold no pointer to it, so they stay
// valid when builds come and go.
void ExpressBuildUsageLimits::installHooks()
{
    CodingService::Hooks &coding = CodingService::hooks();
    coding.retryCheckpoint.install([](const QString &projectId, const QString &lane) {
        ExpressBuild *build = ExpressBuildRegistry::find(projectId);
        return build ? build->usageLimits().retryCheckpoint(lane) : noCheckpoint();
    });
    coding.limitCheckpoint.install([](const QString &projectId, const QString &lane) {
        ExpressBuild *build = ExpressBuildRegistry::find(projectId);
        return build ? build->usageLimits().limitCheckpoint(lane) : noCheckpoint();
    });
    coding.prepareLimitContinuation.install([](ContinuationPtr continuation) -> QCoro::Task<ResumeDelivery> {
        ExpressBuild *build = ExpressBuildRegistry::find(continuation->project);
        // After a restart the build of a due continuation is made from the project its chats know.
        if (!build)
            if (const CodingService *service = CodingRegistry::find(continuation->project))
                build = &ExpressBuildRegistry::of(service->project());
        if (build)
            return build->usageLimits().prepareLimitContinuation(std::move(continuation));
        // With neither a build nor a chat for the project, nothing can take the continuation. The
        // lambda captures nothing, so its coroutine does not depend on the temporary object.
        return []() -> QCoro::Task<ResumeDelivery> { co_return ResumeDelivery::gone; }();
    });
}
