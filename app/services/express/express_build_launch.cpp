// Starting a build: the folder checks, the prepared task, the launch, resuming, taking over and the
// reconciliation of an old project.
#include "services/express/express_build_launch.h"

#include "services/express/express_build.h"

#include "core/worker.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_migration.h"
#include "services/express/express_paths.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/repo_sync/git_sync.h"

#include <QFileInfo>

namespace {

const QString noFolderText =
    QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы» (кнопка «Синхронизация»): там будет код продукта");

QString buildTaskPhase(const Json &task) { return json::string(task, "phase"); }

// A missing field and a null one mean the same here: no launch confirmation is waiting to go out.
bool launchAckPending(const Json &receipt)
{
    const Json *ack = json::field(receipt, "launch_ack");
    return ack && !ack->is_null();
}

} // namespace

// Throws when the folder holds an agent other than this build's own session. It also returns
// normally when the build went while asking, so callers must check their own pointer before going
// on.
QCoro::Task<void> ExpressBuildLaunch::_ensureAlone()
{
    // The build can be destroyed while a coroutine is suspended. After each await this pointer is
    // tested before any member is touched, since _build is a plain reference that would then
    // dangle.
    const QPointer<ExpressBuild> self(&_build);
    QSet<qint64> own;
    // Without its own session's pid in the set, the build would count itself as a foreign agent
    // and refuse to start.
    if (const std::optional<qint64> pid = _build.coding().chatSession().sessionPid())
        own.insert(*pid);
    auto asking = AgentProcesses::agentsIn(_build.dir(), own);
    const QList<qint64> others = co_await std::move(asking);
    if (!self)
        co_return;
    // Stored before the empty test, so a later check that finds nobody also clears the pids of an
    // earlier refusal. stopForeign() works from this list.
    _foreignAgents = others;
    if (others.isEmpty())
        co_return;
    _build.notifyListeners();
    QStringList ids;
    for (qint64 pid : others)
        ids << QString::number(pid);
    throw ExpressBuildException(QStringLiteral("В папке проекта уже работает агент (процесс ") + ids.join(QStringLiteral(", "))
                                + QStringLiteral("): две сессии в одной папке перепишут друг другу файлы и коммиты. Остановите его "
                                                 "кнопкой «Остановить агента в папке» или закройте программу, которая его запустила."));
}

// Tells the migration check which use of the folder is this build's own: its running flag, project
// and session process. A refusal leaves as an exception for the caller to report.
QCoro::Task<void> ExpressBuildLaunch::_prepared()
{
    ExpressMigration::FolderUse use;
    use.buildRunning = _build._running;
    use.projectId = _build._project.id;
    if (const std::optional<qint64> pid = _build.coding().chatSession().sessionPid())
        use.ownProcesses.insert(*pid);
    auto preparing = ExpressMigration::requirePrepared(_build.dir(), _build.mode().lanesTeam().lanesRoot(_build), use);
    co_await std::move(preparing);
}

// Kills the process trees found by the last _ensureAlone(); the folder is not searched again here.
// The build is not started either: start() or resume() has to be called anew and repeats the
// check.
QCoro::Task<void> ExpressBuildLaunch::stopForeign()
{
    const QPointer<ExpressBuild> self(&_build);
    // Iterates over a copy, because another _ensureAlone() may replace the member while a kill is
    // awaited.
    const QList<qint64> pids = _foreignAgents;
    for (qint64 pid : pids) {
        auto killing = killTree(pid);
        co_await std::move(killing);
        if (!self)
            co_return;
    }
    _foreignAgents.clear();
    _build._error.clear();
    _build.notifyListeners();
}

// Asks the platform for the task of _build._version at commit _sourceSha, so both must be set
// before the call. The answer is returned even when the build went meanwhile.
QCoro::Task<Json> ExpressBuildLaunch::_prepare(int agents, bool reconciled)
{
    const QPointer<ExpressBuild> self(&_build);
    Json body = Json::object();
    body["agents"] = agents;
    body["source_sha"] = json::str(_sourceSha);
    AppSettings *settings = AppSettings::instance();
    body["device_id"] = json::str(settings ? settings->deviceId() : QString());
    if (reconciled)
        body["legacy_reconciled"] = true;
    try {
        auto preparing = TrelkApi::expressOperation(_build._project.id, int(_build._version), QStringLiteral("prepare"), body);
        Json task = co_await std::move(preparing);
        if (self)
            _reconcileMessage.clear();
        co_return task;
    } catch (const ApiError &refusal) {
        // The text is kept for EXPRESS_RECONCILE only, and a kept text is what lets
        // reconcileLegacy() proceed. Another API refusal empties it. The exception goes on in both
        // cases, so the caller still reports the failure.
        if (self)
            _reconcileMessage = refusal.code == QLatin1String("EXPRESS_RECONCILE") ? refusal.message : QString();
        throw;
    }
}

// Writes the task through the receipt's delivery first and only then changes the build's mode,
// attempt counters and branch. If applying throws, those stay as they were.
QCoro::Task<void> ExpressBuildLaunch::_install(Json task)
{
    const QPointer<ExpressBuild> self(&_build);
    AppSettings *settings = AppSettings::instance();
    const QString device = settings ? settings->deviceId() : QString();
    auto applying = _build.receipt().delivery().apply(task, device);
    const ExpressDelivery::Applied applied = co_await std::move(applying);
    if (!self)
        co_return;
    _build.mode().set(applied.agents, applied.lanePrompt);
    // A task of the attempt already installed leaves the generation and the tick's memory alone,
    // so repeating a prepare does not reset a run in progress.
    if (applied.newAttempt) {
        ++_build._generation;
        _build._tick.forgetAttempt();
    }
    const QString branch = json::string(task, "branch");
    if (!branch.isEmpty()) {
        // A name that fails the check is dropped without an error, and the build keeps the branch
        // it had.
        auto checking = _checkedBranch(_build.dir(), branch);
        const std::optional<QString> safe = co_await std::move(checking);
        if (!self)
            co_return;
        if (safe)
            _build._branch = *safe;
    }
}

// Expects an installed task in the "building" phase. It ends quietly when the build, its chat or
// the service is gone, so a normal return does not prove that an agent was started.
QCoro::Task<void> ExpressBuildLaunch::_launch()
{
    const QPointer<ExpressBuild> self(&_build);
    auto preparingGit = GitSync::prepareExpressGit(_build.dir());
    co_await std::move(preparingGit);
    if (!self)
        co_return;
    auto choosing = _build.chats().chat();
    const ChatPtr chat = co_await std::move(choosing);
    if (!self || !chat)
        co_return;
    const QPointer<CodingService> service(&_build.coding());
    // send() below takes no chat id, so the version's chat has to be the current one before the
    // message goes out.
    auto switching = service->switchTo(chat->id);
    co_await std::move(switching);
    if (!self || !service)
        co_return;
    _build.tick().setAnswerRecorded(false);
    _build._tick.restartClock();
    // Without a confirmed receipt there must be a callback to confirm the launch on delivery. With
    // neither, nothing is sent and the build stays not running.
    if (!_build.receipt().confirmed() && !_confirm)
        co_return;
    // Set before the kick or the send is awaited, so that a second start() arriving meanwhile is
    // turned away by its first check.
    _build._running = true;
    _build.notifyListeners();
    if (_build.mode().team()) {
        auto kicking = _build.mode().lanesTeam().kick(_build, false);
        co_await std::move(kicking);
        if (!self || !service)
            co_return;
    } else {
        CodingSendOptions options;
        options.label = _build.chats().title();
        options.onDelivered = _confirm;
        auto composing = _build._tick.composeNext(false);
        const QString message = co_await std::move(composing);
        if (!self || !service)
            co_return;
        auto sending = service->chatSession().send(message, std::move(options));
        co_await std::move(sending);
        if (!self || !service)
            co_return;
    }
    // Status text left in the service after the launch becomes the build's error, which makes
    // start() answer false. The build still counts as running and the tick is armed.
    if (!service->status().isEmpty())
        _build._error = service->status();
    _build._tick.arm();
    _build.notifyListeners();
}

// True means the launch ended without an error, a plan was made, or a plan already waits for
// approval. Failures after the first check do not reach the caller as exceptions: they end up in
// the build's error with false returned.
QCoro::Task<bool> ExpressBuildLaunch::start(int agents, bool grant, int version, AgentTune tune)
{
    // Turned away without touching the error, so the text of an earlier failure stays visible.
    if (_build._phase.approving() || _build._running || _build._phase.planning() || _build.pause().paused())
        co_return false;
    const QPointer<ExpressBuild> self(&_build);
    const AgentTune chosen = tune;
    try {
        _build._error.clear();
        const QString folder = _build.dir();
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            throw ExpressBuildException(noFolderText);
        // The folder checks come before the first platform call, so a refused folder never leads
        // to a repository being created.
        auto alone = _ensureAlone();
        co_await std::move(alone);
        if (!self)
            co_return false;
        auto preparing = _prepared();
        co_await std::move(preparing);
        if (!self)
            co_return false;

        _build._setStage(QStringLiteral("проверяю репозиторий"));
        auto reading = TrelkApi::repo(_build._project.id);
        const Json repo = co_await std::move(reading);
        if (!self)
            co_return false;
        if (!json::boolean(repo, "exists")) {
            auto creating = TrelkApi::createRepo(_build._project.id);
            co_await std::move(creating);
            if (!self)
                co_return false;
        }

        _build._setStage(QStringLiteral("получаю редакцию задания"));
        int number = version;
        // A version below 1 means "ask the platform". For example, version 0 with an answer of
        // {"version": {"number": 3}} gives 3, and an answer without a number gives 0.
        if (number < 1) {
            auto asking = TrelkApi::express(_build._project.id);
            const Json express = co_await std::move(asking);
            if (!self)
                co_return false;
            number = int(json::intField(json::object(express, "version"), "number", 0));
        }
        // Has to be set before _prepare(), which takes the version from the build and not from an
        // argument.
        _build._version = number;

        // Reports left from an earlier run (a launch confirmation, or reports a crash left queued) go
        // out before anything new is prepared.
        auto looking = _build._reports.pendingReportsNow();
        const bool queued = co_await std::move(looking);
        if (!self)
            co_return false;
        // Only the launch confirmation is tested again after the retry. If it is still pending the
        // start stops with false and sets no error here, while other reports left in the queue do
        // not hold it back.
        if (launchAckPending(_build.receipt().state()) || queued) {
            auto retrying = _build._reports.retryReports();
            co_await std::move(retrying);
            if (!self)
                co_return false;
            if (launchAckPending(_build.receipt().state())) {
                _build._stage.clear();
                _build.notifyListeners();
                co_return false;
            }
        }

        // Read right before preparing, so the platform gets the commit the folder is at now. The
        // value stays in the member for reconcileLegacy() to compare with.
        auto heading = _build.workspaceHead();
        _sourceSha = co_await std::move(heading);
        if (!self)
            co_return false;
        auto fetching = _prepare(agents);
        const Json task = co_await std::move(fetching);
        if (!self)
            co_return false;
        auto installing = _install(task);
        co_await std::move(installing);
        if (!self)
            co_return false;
        // Recorded after the install, so a start refused earlier leaves the previously saved tune
        // in the receipt.
        Json tuneChange = Json::object();
        tuneChange["agent_tune"] = chosen.toJson();
        auto recording = _build.receipt().delivery().update(tuneChange);
        co_await std::move(recording);
        if (!self)
            co_return false;
        if (grant) {
            // The worker gets its own copy of the folder path and nothing of the build, which may
            // be gone before the write ends.
            auto fileWork = onWorker([folder] { ExpressPaths::writePermissions(folder, true); });
            co_await std::move(fileWork);
            if (!self)
                co_return false;
        }
        auto skills = _build.coding().chatSession().ensureSkills(folder);
        co_await std::move(skills);
        if (!self)
            co_return false;
        _build._setStage(QString());

        // The task's phase picks the way on: "building" launches the agent, and another phase
        // needs a plan first. When a plan already waits for approval no second one is requested.
        if (buildTaskPhase(task) == QLatin1String("building")) {
            auto launching = _launch();
            co_await std::move(launching);
            co_return self && _build._error.isEmpty();
        }
        if (!_build._plan.awaitingPlanApproval()) {
            auto planning = _build._plan.planPrepared();
            const bool planned = co_await std::move(planning);
            co_return planned;
        }
        _build.notifyListeners();
        co_return true;
    } catch (...) {
        if (!self)
            co_return false;
        _build._error = failureText();
        _build._stage.clear();
        _build.notifyListeners();
        co_return false;
    }
}

// After a rejected result the agent may have stopped as blocked without a question: it builds again.
// False when the status could not be written; the failure is the build's error.
QCoro::Task<bool> ExpressBuildLaunch::_reopenRejected(QString folder)
{
    const QPointer<ExpressBuild> self(&_build);
    // The failure text is carried out of the handler, so the build is touched in one place, after
    // the check that it still exists.
    QString failure;
    try {
        auto fileWork = onWorker([folder] {
            Json agentStatus = ExpressPaths::readStatus(folder);
            // An agent blocked with questions is left alone, since it waits for answers. State
            // "blocked" with an empty list becomes "building", and the other status fields are
            // written back as read.
            if (json::string(agentStatus, "state") == QLatin1String("blocked") && json::array(agentStatus, "questions").empty()) {
                agentStatus["state"] = "building";
                ExpressPaths::writeStatus(folder, agentStatus);
            }
        });
        co_await std::move(fileWork);
    } catch (...) {
        failure = failureText();
    }
    if (!self)
        co_return false;
    if (!failure.isEmpty()) {
        _build._error = failure;
        _build.notifyListeners();
        co_return false;
    }
    co_return true;
}

// A build that runs here goes on once this machine still owns it: the team kicked, else the agent woken.
QCoro::Task<void> ExpressBuildLaunch::_goOnRunning()
{
    const QPointer<ExpressBuild> self(&_build);
    auto verifying = _build.ownership()._verifyManualOwner(false);
    const bool owner = co_await std::move(verifying);
    // When ownership is not confirmed nothing is kicked or woken, and no error is set here.
    if (!self || !owner)
        co_return;
    _build._tick.restartClock();
    if (_build.mode().team()) {
        auto kicking = _build.mode().lanesTeam().kick(_build, true);
        co_await std::move(kicking);
    } else {
        auto waking = _build._tick.wake();
        co_await std::move(waking);
    }
}

// Tries the narrower ways to go on first: a queued change, then a build already running here. Only
// when neither applies does it repeat the checks, prepare, install and launch that start() does.
QCoro::Task<void> ExpressBuildLaunch::resume(int version)
{
    const QPointer<ExpressBuild> self(&_build);
    // The receipt is warmed first because the decisions below read it: whether the launch was
    // confirmed, whether a change is queued and whether a result was rejected.
    auto warming = _build.receipt().warm(version);
    co_await std::move(warming);
    if (!self || _build._phase.approving() || _build.pause().paused())
        co_return;
    // With version 3 running and confirmed, resume(3) goes on with it. resume(4) returns without a
    // change, and resume(3) on an unconfirmed launch only retries the reports while the
    // confirmation is pending.
    const bool sameRun = _build._running && _build._version == version && _build.receipt().confirmed();
    if (_build._running && !sameRun) {
        if (_build._version == version && launchAckPending(_build.receipt().state())) {
            auto retrying = _build._reports.retryReports();
            co_await std::move(retrying);
        }
        co_return;
    }
    // Assigned after the check above, so a running build never has its version replaced by
    // another.
    _build._version = version;
    _build._error.clear();
    // A queued change takes the place of the whole resume: waking the agent on the old task would
    // be pointless when a new kit and plan follow.
    if (_build._changes.queuedChange()) {
        auto applying = _build._changes.applyQueuedChange();
        co_await std::move(applying);
        co_return;
    }
    const QString folder = _build.dir();
    const Json receipt = _build.receipt().state();
    const Json *rejected = json::field(receipt, "rejected_result");
    if (rejected && !rejected->is_null() && !folder.isEmpty()) {
        auto reopening = _reopenRejected(folder);
        const bool goOn = co_await std::move(reopening);
        if (!self || !goOn)
            co_return;
    }
    CodingService &service = _build.coding();
    // Done ahead of the split below, so it covers both the running build and the fresh launch.
    service.chatHalt().clearHalt();

    // A running build skips the folder checks and the prepare, as its task is already installed.
    if (_build._running) {
        auto going = _goOnRunning();
        co_await std::move(going);
        co_return;
    }

    try {
        auto alone = _ensureAlone();
        co_await std::move(alone);
        if (!self)
            co_return;
        auto preparing = _prepared();
        co_await std::move(preparing);
        if (!self)
            co_return;
    } catch (const ExpressBuildException &refusal) {
        // Only ExpressBuildException is turned into the build's error at this stage; other
        // exceptions leave through the returned task. The second block below catches every kind.
        if (!self)
            co_return;
        _build._error = refusal.message();
        _build.notifyListeners();
        co_return;
    }
    try {
        auto looking = _build._reports.pendingReportsNow();
        const bool queued = co_await std::move(looking);
        if (!self)
            co_return;
        if (launchAckPending(_build.receipt().state()) || queued) {
            auto retrying = _build._reports.retryReports();
            co_await std::move(retrying);
            if (!self || launchAckPending(_build.receipt().state()))
                co_return;
        }
        auto heading = _build.workspaceHead();
        _sourceSha = co_await std::move(heading);
        if (!self)
            co_return;
        // resume() is given no agent count, so it asks for the same number that was saved with the
        // mode.
        auto counting = _build.mode().savedAgents(folder);
        const int agents = co_await std::move(counting);
        if (!self)
            co_return;
        auto fetching = _prepare(agents);
        const Json task = co_await std::move(fetching);
        if (!self)
            co_return;
        auto installing = _install(task);
        co_await std::move(installing);
        if (!self)
            co_return;
        if (buildTaskPhase(task) != QLatin1String("building")) {
            if (!_build._plan.awaitingPlanApproval()) {
                auto planning = _build._plan.planPrepared();
                co_await std::move(planning);
                if (!self)
                    co_return;
            }
            _build.notifyListeners();
            co_return;
        }
        auto launching = _launch();
        co_await std::move(launching);
    } catch (...) {
        if (!self)
            co_return;
        _build._error = failureText();
        _build.notifyListeners();
    }
}

// Continues an attempt from its published commit on this machine. Unlike start(), it reports
// refusals by throwing, including those of the foreign agent check, so the caller has to catch
// them.
QCoro::Task<void> ExpressBuildLaunch::takeOver(int version, QString attemptId, QString expectedCommit)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString attempt = attemptId;
    const QString expected = expectedCommit;
    if (_build.coding().chatSession().busy() || _build._running || expected.isEmpty() || _build.dir().isEmpty())
        throw ExpressBuildException(QStringLiteral("Получите опубликованную точку восстановления в свободную папку."));
    auto reading = _aloneHead();
    const std::optional<QString> head = co_await std::move(reading);
    if (!self || !head)
        co_return;
    // The platform is asked only when the folder already stands at the expected commit. The
    // comparison is of plain strings, so a shortened hash does not match the full hash of the same
    // commit.
    if (*head != expected)
        throw ExpressBuildException(QStringLiteral("В разделе «Файлы» разверните коммит ") + expected + QStringLiteral("."));
    AppSettings *settings = AppSettings::instance();
    Json body = Json::object();
    body["device_id"] = json::str(settings ? settings->deviceId() : QString());
    body["takeover_attempt_id"] = json::str(attempt);
    body["source_sha"] = json::str(*head);
    body["agents"] = 0;
    auto preparing = TrelkApi::expressOperation(_build._project.id, version, QStringLiteral("prepare"), body);
    const Json task = co_await std::move(preparing);
    if (!self)
        co_return;
    // Changed only after the platform gave the task, so a refused takeover leaves the build at its
    // old version.
    _build._version = version;
    auto going = _installAndGoOn(task, false);
    co_await std::move(going);
    if (self)
        _build.notifyListeners();
}

// Does something only after _prepare() was refused with EXPRESS_RECONCILE; otherwise it returns
// silently. A successful prepare empties the message, so a second call then has no effect.
QCoro::Task<void> ExpressBuildLaunch::reconcileLegacy()
{
    if (_reconcileMessage.isEmpty() || _build._running || _build.coding().chatSession().busy())
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    auto reading = _aloneHead();
    const std::optional<QString> head = co_await std::move(reading);
    if (!self || !head)
        co_return;
    // The reconciliation holds for the commit sent with the refused prepare. If that was commit A
    // and the folder is now at B, it throws; an empty stored commit is refused too.
    if (_sourceSha.isEmpty() || _sourceSha != *head)
        throw ExpressBuildException(QStringLiteral("Рабочий коммит изменился. Повторите сверку старого проекта."));
    auto counting = _build.mode().savedAgents(_build.dir());
    const int agents = co_await std::move(counting);
    if (!self)
        co_return;
    auto fetching = _prepare(agents, true);
    const Json task = co_await std::move(fetching);
    if (!self)
        co_return;
    auto going = _installAndGoOn(task, true);
    co_await std::move(going);
}

// An empty optional means that the build went, not that the folder has no commit: an empty head is
// returned as a value. A foreign agent shows up as an exception.
QCoro::Task<std::optional<QString>> ExpressBuildLaunch::_aloneHead()
{
    const QPointer<ExpressBuild> self(&_build);
    auto alone = _ensureAlone();
    co_await std::move(alone);
    if (!self)
        co_return std::nullopt;
    auto heading = _build.workspaceHead();
    const QString head = co_await std::move(heading);
    if (!self)
        co_return std::nullopt;
    co_return head;
}

QCoro::Task<void> ExpressBuildLaunch::_installAndGoOn(Json task, bool replan)
{
    const QPointer<ExpressBuild> self(&_build);
    auto installing = _install(task);
    co_await std::move(installing);
    if (!self)
        co_return;
    if (buildTaskPhase(task) == QLatin1String("building")) {
        auto launching = _launch();
        // With replan set a new plan is requested even if one already waits for approval.
        // reconcileLegacy() passes true, while takeOver() keeps a waiting plan.
        co_await std::move(launching);
    } else if (replan || !_build._plan.awaitingPlanApproval()) {
        auto planning = _build._plan.planPrepared();
        const bool planned = co_await std::move(planning);
        // Planning reports failure by false and the build's error; it is thrown here because both
        // callers report by exception. False with no error text passes quietly, and an error from
        // _launch() stays in the build.
        if (self && !planned && !_build._error.isEmpty())
            throw ExpressBuildException(_build._error);
    }
}

// Gives the name back only if git accepts it unchanged. A missing git, a failed run or an
// exception yields an empty optional, so a bad name cannot stop _install().
QCoro::Task<std::optional<QString>> ExpressBuildLaunch::_checkedBranch(QString folder, QString branch)
{
    // Git would read a name with a leading dash as an option, so it is rejected before git is run.
    if (branch.isEmpty() || branch.startsWith(QLatin1Char('-')))
        co_return std::nullopt;
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        auto checking = git_in_folder::git(exe, folder, {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), branch},
                                           {.journal = false});
        const GitResult run = co_await std::move(checking);
        // The output must equal the input because --branch also expands shorthand: "@{-1}" may
        // print "main", which differs and is refused.
        if (run.ok() && run.out.trimmed() == branch)
            co_return branch;
    } catch (...) {
        logSwallowed("express branch check");
    }
    co_return std::nullopt;
}
