// Starting a build: the folder checks, the prepared task, the launch, resuming, taking over and the
// reconciliation of an old project.
#include "services/express/express_build.h"

#include "core/worker.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/json.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_migration.h"
#include "services/express/express_paths.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_sync.h"

#include <QFileInfo>

namespace {

const QString noFolderText =
    QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы» (кнопка «Синхронизация»): там будет код продукта");

// "building" leads to a launch; any other phase, an empty one included, leads to the plan.
QString buildTaskPhase(const Json &task) { return json::string(task, "phase"); }

// While this holds, the platform has not yet accepted an earlier launch, and start and resume
// prepare nothing new.
bool launchAckPending(const Json &receipt)
{
    const Json *ack = json::field(receipt, "launch_ack");
    return ack && !ack->is_null();
}

} // namespace

// Looks for agent processes in the project folder, leaving out this chat's own session, and throws
// when it finds any. It returns normally if the build is gone, so callers must check that
// themselves before they go on.
QCoro::Task<void> ExpressBuild::_ensureAlone()
{
    const QPointer<ExpressBuild> self(this);
    QSet<qint64> own;
    if (const std::optional<qint64> pid = coding().chatSession().sessionPid())
        own.insert(*pid);
    auto asking = AgentProcesses::agentsIn(dir(), own);
    const QList<qint64> others = co_await std::move(asking);
    if (!self)
        co_return;
    // Kept even when empty, so a look that finds nobody clears an earlier find. stopForeign ends
    // exactly the processes listed here.
    _foreignAgents = others;
    if (others.isEmpty())
        co_return;
    notifyListeners();
    QStringList ids;
    for (qint64 pid : others)
        ids << QString::number(pid);
    throw ExpressBuildException(QStringLiteral("В папке проекта уже работает агент (процесс ") + ids.join(QStringLiteral(", "))
                                + QStringLiteral("): две сессии в одной папке перепишут друг другу файлы и коммиты. Остановите его "
                                                 "кнопкой «Остановить агента в папке» или закройте программу, которая его запустила."));
}

// Hands the migration check the folder, the lanes root, the running flag and this chat's own
// process, so that it can tell the build's use of the folder from another's. Nothing of the build
// is touched after the wait.
QCoro::Task<void> ExpressBuild::_prepared()
{
    ExpressMigration::FolderUse use;
    use.buildRunning = _running;
    use.projectId = _project.id;
    if (const std::optional<qint64> pid = coding().chatSession().sessionPid())
        use.ownProcesses.insert(*pid);
    auto preparing = ExpressMigration::requirePrepared(dir(), _team->lanesRoot(*this), use);
    co_await std::move(preparing);
}

QCoro::Task<void> ExpressBuild::stopForeign()
{
    const QPointer<ExpressBuild> self(this);
    // Works on a copy, because another _ensureAlone may replace the list while a process is being
    // ended.
    const QList<qint64> pids = _foreignAgents;
    for (qint64 pid : pids) {
        auto killing = killTree(pid);
        co_await std::move(killing);
        if (!self)
            co_return;
    }
    _foreignAgents.clear();
    _error.clear();
    notifyListeners();
}

// Asks the platform for the task. Callers must set _sourceSha first, since it is sent as the
// commit the work starts from. A refusal is rethrown after its message has been kept or cleared.
QCoro::Task<Json> ExpressBuild::_prepare(int agents, bool reconciled)
{
    const QPointer<ExpressBuild> self(this);
    Json body = Json::object();
    body["agents"] = agents;
    body["source_sha"] = json::str(_sourceSha);
    AppSettings *settings = AppSettings::instance();
    body["device_id"] = json::str(settings ? settings->deviceId() : QString());
    if (reconciled)
        body["legacy_reconciled"] = true;
    try {
        auto preparing = TrelkApi::expressOperation(_project.id, int(_version), QStringLiteral("prepare"), body);
        Json task = co_await std::move(preparing);
        if (self)
            _reconcileMessage.clear();
        co_return task;
    } catch (const ApiError &refusal) {
        // Only this refusal leaves a message, and reconcileLegacy does nothing without one. Any
        // other refusal clears it, so an old message cannot open the reconciliation later.
        if (self)
            _reconcileMessage = refusal.code == QLatin1String("EXPRESS_RECONCILE") ? refusal.message : QString();
        throw;
    }
}

// Writes the prepared task to the folder's receipt and then brings the build's own fields in line
// with it: mode, lane prompt, generation and branch.
QCoro::Task<void> ExpressBuild::_install(Json task)
{
    const QPointer<ExpressBuild> self(this);
    AppSettings *settings = AppSettings::instance();
    const QString device = settings ? settings->deviceId() : QString();
    auto applying = _delivery().apply(task, device);
    const ExpressDelivery::Applied applied = co_await std::move(applying);
    if (!self)
        co_return;
    _setMode(applied.agents, applied.lanePrompt);
    // A repeated prepare of the same attempt keeps the generation and what the tick remembers; a
    // new attempt must not inherit either.
    if (applied.newAttempt) {
        ++_generation;
        _tick.forgetAttempt();
    }
    const QString branch = json::string(task, "branch");
    if (!branch.isEmpty()) {
        auto checking = _checkedBranch(dir(), branch);
        const std::optional<QString> safe = co_await std::move(checking);
        if (!self)
            co_return;
        // A branch name that fails the check leaves the earlier _branch in place, as does a task
        // that names no branch.
        if (safe)
            _branch = *safe;
    }
}

void ExpressBuild::_setMode(qint64 agents, const QString &lanePrompt)
{
    // A count of 0 or less becomes 1, and 4 stays 4. Both fields are set before the team is told,
    // since it is given the build itself.
    _agents = std::max<qint64>(1, agents);
    _lanePrompt = lanePrompt;
    _team->setTeam(*this, team());
}

QCoro::Task<void> ExpressBuild::releaseInputs()
{
    auto releasing = ExpressDelivery::releaseInputs(dir(), _version);
    co_await std::move(releasing);
}

// Returns the first chat of this version and makes one only when there is none, so a resumed build
// goes on in its old conversation. Chats are loaded first, or an existing one could be overlooked.
// Null means the build or the chat service is gone.
QCoro::Task<ChatPtr> ExpressBuild::_chat()
{
    const QPointer<ExpressBuild> self(this);
    const QPointer<CodingService> service(&coding());
    auto loading = service->load();
    co_await std::move(loading);
    if (!self || !service)
        co_return ChatPtr();
    const QList<ChatPtr> chats = _versionChats();
    if (!chats.isEmpty())
        co_return chats.first();
    auto making = service->newChat({}, QStringLiteral("express"), chatTitle());
    ChatPtr made = co_await std::move(making);
    co_return made;
}

// Gets git and the chat ready, then starts the work: a team is kicked, a single agent is sent its
// next message. The service is guarded apart from the build because either may go away during a
// wait.
QCoro::Task<void> ExpressBuild::_launch()
{
    const QPointer<ExpressBuild> self(this);
    auto preparingGit = GitSync::prepareExpressGit(dir());
    co_await std::move(preparingGit);
    if (!self)
        co_return;
    auto choosing = _chat();
    const ChatPtr chat = co_await std::move(choosing);
    if (!self || !chat)
        co_return;
    const QPointer<CodingService> service(&coding());
    auto switching = service->switchTo(chat->id);
    co_await std::move(switching);
    if (!self || !service)
        co_return;
    _answerRecorded = false;
    _tick.restartClock();
    // With neither a confirmed build nor a callback that will confirm it, the chat is left ready
    // but nothing is started.
    if (!_confirmed() && !_launchConfirm)
        co_return;
    // Raised before the first message is composed or the team kicked, so during those waits the
    // build already counts as running and start refuses a second launch.
    _running = true;
    notifyListeners();
    if (team()) {
        auto kicking = _team->kick(*this, false);
        co_await std::move(kicking);
        if (!self || !service)
            co_return;
    } else {
        CodingSendOptions options;
        options.label = chatTitle();
        // For a single agent the launch is confirmed through the delivery of this message, not
        // when it is handed over for sending.
        options.onDelivered = _launchConfirm;
        auto composing = _tick.composeNext(false);
        const QString message = co_await std::move(composing);
        if (!self || !service)
            co_return;
        auto sending = service->chatSession().send(message, std::move(options));
        co_await std::move(sending);
        if (!self || !service)
            co_return;
    }
    // A status text left by the chat service becomes the build's error, which start takes as its
    // result. The tick is armed either way.
    if (!service->status().isEmpty())
        _error = service->status();
    _tick.arm();
    notifyListeners();
}

// Checks the folder, settles what an earlier run left, prepares the task and then launches or
// plans. Problems met on the way end up in _error with false as the result, so the caller gets no
// exception to handle. Each wait is followed by a check that the build still exists.
QCoro::Task<bool> ExpressBuild::start(int agents, bool grant, int version, AgentTune tune)
{
    if (_phase.approving() || _running || _phase.planning() || paused())
        co_return false;
    const QPointer<ExpressBuild> self(this);
    const AgentTune chosen = tune;
    try {
        _error.clear();
        const QString folder = dir();
        // Tested before anything is asked of the platform, so a project without a folder gets no
        // repository created for it.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            throw ExpressBuildException(noFolderText);
        auto alone = _ensureAlone();
        co_await std::move(alone);
        if (!self)
            co_return false;
        auto preparing = _prepared();
        co_await std::move(preparing);
        if (!self)
            co_return false;

        _setStage(QStringLiteral("проверяю репозиторий"));
        auto reading = TrelkApi::repo(_project.id);
        const Json repo = co_await std::move(reading);
        if (!self)
            co_return false;
        if (!json::boolean(repo, "exists")) {
            auto creating = TrelkApi::createRepo(_project.id);
            co_await std::move(creating);
            if (!self)
                co_return false;
        }

        _setStage(QStringLiteral("получаю редакцию задания"));
        int number = version;
        // A version below 1 means the platform's current one: called with 0 while the platform is
        // at 4, the build takes 4. An answer without a number gives 0.
        if (number < 1) {
            auto asking = TrelkApi::express(_project.id);
            const Json express = co_await std::move(asking);
            if (!self)
                co_return false;
            number = int(json::intField(json::object(express, "version"), "number", 0));
        }
        // Must be set before the next steps, because the receipt and the report queue are looked
        // up by folder and version; with version 0 pendingReportsNow reports an empty queue
        // without looking.
        _version = number;

        // Reports left from an earlier run (a launch confirmation, or reports a crash left queued) go
        // out before anything new is prepared.
        auto looking = _reports.pendingReportsNow();
        const bool queued = co_await std::move(looking);
        if (!self)
            co_return false;
        if (launchAckPending(_receipt()) || queued) {
            auto retrying = _reports.retryReports();
            co_await std::move(retrying);
            if (!self)
                co_return false;
            // The earlier launch is still unconfirmed, so a new prepare would run ahead of it.
            // Reports that merely remain in the queue do not stop the start.
            if (launchAckPending(_receipt())) {
                _stage.clear();
                notifyListeners();
                co_return false;
            }
        }

        auto heading = workspaceHead();
        // _prepare sends this commit to the platform, so it has to be read first.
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
        // The chosen agent is stored in the receipt before the launch, so it can be read from
        // there by the time the chat is started.
        Json tuneChange = Json::object();
        tuneChange["agent_tune"] = chosen.toJson();
        auto recording = _delivery().update(tuneChange);
        co_await std::move(recording);
        if (!self)
            co_return false;
        // Without the grant the permissions file is left as it is; nothing is withdrawn.
        if (grant) {
            auto fileWork = onWorker([folder] { ExpressPaths::writePermissions(folder, true); });
            co_await std::move(fileWork);
            if (!self)
                co_return false;
        }
        auto skills = coding().chatSession().ensureSkills(folder);
        co_await std::move(skills);
        if (!self)
            co_return false;
        _setStage(QString());

        if (buildTaskPhase(task) == QLatin1String("building")) {
            auto launching = _launch();
            co_await std::move(launching);
            // `self` comes first: the build may have gone during the launch, and _error would then
            // be out of reach.
            co_return self && _error.isEmpty();
        }
        // A plan that already waits for approval is not made again; the start still counts as
        // successful.
        if (!_plan.awaitingPlanApproval()) {
            auto planning = _plan.planPrepared();
            const bool planned = co_await std::move(planning);
            co_return planned;
        }
        notifyListeners();
        co_return true;
    } catch (...) {
        // Refusals thrown by the steps above, such as a foreign agent in the folder or a rejected
        // prepare, become the build's error text here.
        if (!self)
            co_return false;
        _error = failureText();
        _stage.clear();
        notifyListeners();
        co_return false;
    }
}

// After a rejected result the agent may have stopped as blocked without a question: it builds again.
// False when the status could not be written; the failure is the build's error.
QCoro::Task<bool> ExpressBuild::_reopenRejected(QString folder)
{
    const QPointer<ExpressBuild> self(this);
    QString failure;
    try {
        auto fileWork = onWorker([folder] {
            Json agentStatus = ExpressPaths::readStatus(folder);
            // Blocked with no questions is what a rejected result leaves behind, and it becomes
            // "building". With a question in the list the agent waits for an answer, so the status
            // stays as it is.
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
        _error = failure;
        notifyListeners();
        co_return false;
    }
    co_return true;
}

// A build that runs here goes on once this machine still owns it: the team kicked, else the agent woken.
QCoro::Task<void> ExpressBuild::_goOnRunning()
{
    const QPointer<ExpressBuild> self(this);
    auto verifying = _verifyManualOwner(false);
    const bool owner = co_await std::move(verifying);
    if (!self || !owner)
        co_return;
    _tick.restartClock();
    if (team()) {
        auto kicking = _team->kick(*this, true);
        co_await std::move(kicking);
    } else {
        auto waking = _tick.wake();
        co_await std::move(waking);
    }
}

// Continues a version: a running build is woken, a stopped one goes through the same checks,
// prepare and launch as a start. A queued change takes precedence and ends the call once applied.
QCoro::Task<void> ExpressBuild::resume(int version)
{
    const QPointer<ExpressBuild> self(this);
    // The receipt is read on a worker first, because _confirmed and _receipt below ask for the
    // kept copy.
    auto warming = _warmReceipt(version);
    co_await std::move(warming);
    if (!self || _phase.approving() || paused())
        co_return;
    // With version 3 running and confirmed, resume(3) goes on with that run, while resume(2)
    // changes nothing. If version 3 runs but its launch is still unconfirmed, resume(3) only tries
    // the delivery again.
    const bool sameRun = _running && _version == version && _confirmed();
    if (_running && !sameRun) {
        if (_version == version && launchAckPending(_receipt())) {
            auto retrying = _reports.retryReports();
            co_await std::move(retrying);
        }
        co_return;
    }
    _version = version;
    _error.clear();
    if (_changes.queuedChange()) {
        auto applying = _changes.applyQueuedChange();
        co_await std::move(applying);
        co_return;
    }
    const QString folder = dir();
    const Json receipt = _receipt();
    // Set by the report delivery when the platform refused a finished result. The status has to be
    // reopened before the agent goes on, or it would still read as blocked.
    const Json *rejected = json::field(receipt, "rejected_result");
    if (rejected && !rejected->is_null() && !folder.isEmpty()) {
        auto reopening = _reopenRejected(folder);
        const bool goOn = co_await std::move(reopening);
        if (!self || !goOn)
            co_return;
    }
    CodingService &service = coding();
    // Any halt is cleared before both ways forward, the running build and the fresh launch.
    service.chatHalt().clearHalt();

    if (_running) {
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
        // Only the build's own refusals are turned into an error text here; the second try block
        // below takes failures of every kind.
        if (!self)
            co_return;
        _error = refusal.message();
        notifyListeners();
        co_return;
    }
    try {
        auto looking = _reports.pendingReportsNow();
        const bool queued = co_await std::move(looking);
        if (!self)
            co_return;
        if (launchAckPending(_receipt()) || queued) {
            auto retrying = _reports.retryReports();
            co_await std::move(retrying);
            // An unconfirmed launch ends the resume here, while leftover reports alone do not.
            if (!self || launchAckPending(_receipt()))
                co_return;
        }
        auto heading = workspaceHead();
        _sourceSha = co_await std::move(heading);
        if (!self)
            co_return;
        // The number of agents comes from what the folder saved for this version, since resume is
        // given none.
        auto counting = _savedAgents(folder);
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
            if (!_plan.awaitingPlanApproval()) {
                auto planning = _plan.planPrepared();
                co_await std::move(planning);
                if (!self)
                    co_return;
            }
            notifyListeners();
            co_return;
        }
        auto launching = _launch();
        co_await std::move(launching);
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
        notifyListeners();
    }
}

// Continues a build that another attempt began. It requires an idle chat, no running build, a
// folder and the commit to start from. Unlike start and resume it throws its refusals to the
// caller instead of keeping them in _error.
QCoro::Task<void> ExpressBuild::takeOver(int version, QString attemptId, QString expectedCommit)
{
    const QPointer<ExpressBuild> self(this);
    const QString attempt = attemptId;
    const QString expected = expectedCommit;
    if (coding().chatSession().busy() || _running || expected.isEmpty() || dir().isEmpty())
        throw ExpressBuildException(QStringLiteral("Получите опубликованную точку восстановления в свободную папку."));
    auto reading = _aloneHead();
    const std::optional<QString> head = co_await std::move(reading);
    if (!self || !head)
        co_return;
    // The folder must stand exactly on the published commit; a descendant of it is refused too, as
    // is a folder whose HEAD could not be read.
    if (*head != expected)
        throw ExpressBuildException(QStringLiteral("В разделе «Файлы» разверните коммит ") + expected + QStringLiteral("."));
    AppSettings *settings = AppSettings::instance();
    Json body = Json::object();
    body["device_id"] = json::str(settings ? settings->deviceId() : QString());
    body["takeover_attempt_id"] = json::str(attempt);
    body["source_sha"] = json::str(*head);
    body["agents"] = 0;
    // Asks the platform directly instead of through _prepare, since the body names the attempt to
    // take over and the version is not yet the build's own. _version changes after the platform
    // agrees, so a refusal leaves it untouched.
    auto preparing = TrelkApi::expressOperation(_project.id, version, QStringLiteral("prepare"), body);
    const Json task = co_await std::move(preparing);
    if (!self)
        co_return;
    _version = version;
    auto going = _installAndGoOn(task, false);
    co_await std::move(going);
    if (self)
        notifyListeners();
}

// Works only after _prepare was refused with a reconcile message. It repeats the same request with
// the flag that the old project has been reconciled, then plans anew or launches.
QCoro::Task<void> ExpressBuild::reconcileLegacy()
{
    if (_reconcileMessage.isEmpty() || _running || coding().chatSession().busy())
        co_return;
    const QPointer<ExpressBuild> self(this);
    auto reading = _aloneHead();
    const std::optional<QString> head = co_await std::move(reading);
    if (!self || !head)
        co_return;
    // _sourceSha is the commit sent with the refused prepare. If HEAD has moved since, the user's
    // confirmation was given for another state of the project.
    if (_sourceSha.isEmpty() || _sourceSha != *head)
        throw ExpressBuildException(QStringLiteral("Рабочий коммит изменился. Повторите сверку старого проекта."));
    auto counting = _savedAgents(dir());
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

// Counted on a worker because the folder is read; a saved 0 becomes 1, a saved 3 stays 3.
QCoro::Task<int> ExpressBuild::_savedAgents(QString folder) const
{
    const qint64 version = _version;
    const ExpressBuildTeam *team = _team.get();
    auto counting = onWorker([team, folder, version] { return team->savedAgents(folder, version); });
    const qint64 saved = co_await std::move(counting);
    co_return int(std::max<qint64>(1, saved));
}

// nullopt means the build is gone and the caller should just return. An empty string is a real
// answer, HEAD could not be read, and both callers refuse it because they compare it with a commit
// that is not empty.
QCoro::Task<std::optional<QString>> ExpressBuild::_aloneHead()
{
    const QPointer<ExpressBuild> self(this);
    auto alone = _ensureAlone();
    co_await std::move(alone);
    if (!self)
        co_return std::nullopt;
    auto heading = workspaceHead();
    const QString head = co_await std::move(heading);
    if (!self)
        co_return std::nullopt;
    co_return head;
}

// Ends a takeover or a reconciliation. With `replan` the plan is made again even if one waits for
// approval, as after a reconciliation; without it a waiting plan is kept.
QCoro::Task<void> ExpressBuild::_installAndGoOn(Json task, bool replan)
{
    const QPointer<ExpressBuild> self(this);
    auto installing = _install(task);
    co_await std::move(installing);
    if (!self)
        co_return;
    if (buildTaskPhase(task) == QLatin1String("building")) {
        auto launching = _launch();
        co_await std::move(launching);
    } else if (replan || !_plan.awaitingPlanApproval()) {
        auto planning = _plan.planPrepared();
        const bool planned = co_await std::move(planning);
        // Failed planning leaves its reason in _error; it is thrown here because both callers
        // report problems through exceptions.
        if (self && !planned && !_error.isEmpty())
            throw ExpressBuildException(_error);
    }
}
