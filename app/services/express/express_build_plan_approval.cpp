// The plan's approval: the environment check, the plan's repair and the launch of the approved plan.
#include "services/express/express_build_plan.h"

#include "services/express/express_build.h"
#include "services/express/express_build_plan_receipt.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/express/action_journal.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_environment.h"
#include "services/express/express_paths.h"
#include "services/express/express_plan.h"
#include "services/express/express_plan_commit.h"
#include "services/platform_client/trelk_api.h"

#include <QRegularExpression>

QCoro::Task<bool> ExpressBuildPlan::approvePlan(std::optional<ExpressPlanRepair> repair)
{
    const QPointer<ExpressBuild> self(&_build);
    // Refused while planning, a change or another approval is under way, so two approvals cannot
    // commit and start the same plan side by side.
    if (!_build._phase.startApproving())
        co_return false;
    const std::optional<ExpressPlanRepair> offered = repair;
    std::exception_ptr failure;
    bool started = false;
    try {
        auto approving = _approvePlan(_build.receipt().delivery(), _build.receipt().state(), offered);
        started = co_await std::move(approving);
    } catch (...) {
        // _approvePlan turns most failures into the build's error itself; what arrives here comes
        // from its steps before that handling. It is held so the cleanup below runs first.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // The confirmation callback carries this approval's acknowledgement. Left in place, it could
    // be called by a later launch that has nothing to do with it.
    _build.launch().setConfirm(nullptr);
    _build._phase.endApproving();
    _build._setStage(QString());
    if (failure)
        std::rethrow_exception(failure);
    co_return started;
}

bool ExpressBuildPlan::_approvalCurrent(const Approval &approval) const
{
    // The generation catches a restart that keeps the same folder and version; the receipt below
    // catches a new attempt or revision. Callers test that the build still exists before calling
    // this.
    if (_build._generation != approval.generation || _build.dir() != approval.folder || _build._version != approval.version)
        return false;
    const Json receipt = _build.receipt().state();
    return planReceiptText(receipt, "attempt_id") == approval.attempt && planReceiptText(receipt, "revision") == approval.revision;
}

QCoro::Task<bool> ExpressBuildPlan::_approvePlan(ExpressDelivery delivery, Json current, std::optional<ExpressPlanRepair> repair)
{
    const QPointer<ExpressBuild> self(&_build);
    // A snapshot of the starting state. stillCurrent compares the build with it after waits, so an
    // approval begun for one attempt does not commit or start another.
    const Approval approval{delivery, _build.dir(), _build._version, _build._generation, planReceiptText(current, "attempt_id"), planReceiptText(current, "revision"), repair};
    const auto stillCurrent = [this, self, approval] { return self && _approvalCurrent(approval); };

    // An earlier approval already reached an agent, and the platform still has to be told. The
    // reports are sent again instead of launching twice, and a repair is refused because the plan
    // has already been handed over.
    if (planAckPending(_build.receipt().state())) {
        if (approval.offered)
            co_return false;
        auto retrying = _build._reports.retryReports();
        co_await std::move(retrying);
        co_return self && json::string(_build.receipt().state(), "phase") == QLatin1String("building");
    }
    auto readingPlan = refreshPlan();
    co_await std::move(readingPlan);
    // Asked after the fresh read, because the file may have lost its tasks since the user pressed
    // approve.
    if (!self || !awaitingPlanApproval())
        co_return false;
    _build._error.clear();
    try {
        QString plan = _planRead;
        const Json receipt = _build.receipt().state();
        std::optional<PlanDraft> draft;
        if (approval.offered) {
            draft = _planDraft();
            // The repair must be the one shown for exactly this draft. If the plan, attempt or
            // account differs from what was checked, the user has to look again.
            if (!draft || draft != _checkedDraft || !_checkedReview || !approval.offered->matches(_checkedReview->repair()))
                throw ExpressBuildException(planChangedText);
        }

        // The environment and the Git branch are checked before the plan is repaired or committed,
        // so a refusal here leaves PLAN.md and the repository's history as they were.
        _build._setStage(QStringLiteral("Проверяю среду сборки"));
        auto checking = _checkEnvironment(approval);
        const Json environment = co_await std::move(checking);
        if (!stillCurrent())
            co_return false;
        // The check's result is kept in the receipt through the delivery the approval started
        // with, not through whatever the build shows by now.
        auto storing = approval.delivery.update(Json{{"environment", environment}});
        co_await std::move(storing);
        if (!self)
            co_return false;

        _build._setStage(QStringLiteral("Проверяю право на отправку в Git"));
        auto asking = TrelkApi::expressBuildBranch(_build._project.id);
        std::optional<QString> publication = co_await std::move(asking);
        if (!stillCurrent())
            co_return false;
        // Without a branch from the platform this stays empty, and later steps fall back to the
        // build's own branch.
        if (publication) {
            auto checkingBranch = ExpressBuildLaunch::_checkedBranch(approval.folder, *publication);
            publication = co_await std::move(checkingBranch);
            if (!stillCurrent())
                co_return false;
        }

        // A commit recorded by an earlier approval is reused, together with the plan text recorded
        // beside it.
        QString planCommit = planReceiptText(receipt, "plan_sha");
        std::optional<QString> pinnedPlan;
        if (const Json *pinned = json::field(receipt, "plan_md"); pinned && pinned->is_string())
            pinnedPlan = json::textForm(*pinned);
        // The receipt says "launching" but names no commit, so the platform's revision is asked
        // which one it holds.
        if (json::string(receipt, "phase") == QLatin1String("launching") && planCommit.isEmpty()) {
            auto reading = TrelkApi::expressRevision(_build._project.id, int(approval.version), approval.revision);
            const Json platformRevision = co_await std::move(reading);
            if (!stillCurrent())
                co_return false;
            planCommit = planReceiptText(platformRevision, "plan_sha");
            // The receipt's text is dropped first: it must not be paired with a commit that came
            // from the platform.
            pinnedPlan.reset();
            if (const Json *pinned = json::field(platformRevision, "plan_md"); pinned && pinned->is_string())
                pinnedPlan = json::textForm(*pinned);
        }

        if (approval.offered) {
            auto repairing = _repairPlan(approval, draft, plan, publication.value_or(_build._branch));
            const std::optional<QString> repaired = co_await std::move(repairing);
            // No value means the build went away during the repair; a refused repair throws
            // instead and is shown as an error.
            if (!self || !repaired)
                co_return false;
            plan = *repaired;
        }
        auto launching = _launchApproved(approval, receipt, plan, planCommit, pinnedPlan, publication);
        const bool launched = co_await std::move(launching);
        co_return launched;
    } catch (...) {
        if (!self)
            co_return false;
        // Failures end as the build's error text and the answer false, so the caller sees a
        // refused approval and not an exception.
        _build._error = failureText();
        _build.notifyListeners();
        co_return false;
    }
}

QCoro::Task<Json> ExpressBuildPlan::_checkEnvironment(Approval approval)
{
    const QPointer<ExpressBuild> self(&_build);
    try {
        auto checking = ExpressEnvironment::check(approval.folder);
        Json environment = co_await std::move(checking);
        // A passed check closes the journal entry that an earlier failed check may have opened
        // under the same key.
        if (self)
            ActionJournal::instance().resolve(_build._project.id, QStringLiteral("environment/start-build"));
        co_return environment;
    } catch (...) {
        // The empty value is not used: the caller finds the build gone right after its wait.
        if (!self)
            co_return Json();
        // Brings the different failures to one type with a code. The environment's own error
        // passes unchanged, format and type errors become "invalid_config", and the rest become
        // "check_failed".
        const std::optional<ExpressEnvironmentError> error = [] () -> std::optional<ExpressEnvironmentError> {
            try {
                throw;
            } catch (const ExpressEnvironmentError &own) {
                return own;
            } catch (const ExpressFormatError &) {
                return ExpressEnvironmentError(QStringLiteral("Не удалось проверить среду сборки. Проверьте настройки в environment.json и "
                                                              "повторите запуск.\n")
                                                   + failureText(),
                                               QStringLiteral("invalid_config"));
            } catch (const JsonTypeError &) {
                return ExpressEnvironmentError(QStringLiteral("Не удалось проверить среду сборки. Проверьте настройки в environment.json и "
                                                              "повторите запуск.\n")
                                                   + failureText(),
                                               QStringLiteral("invalid_config"));
            } catch (...) {
                return ExpressEnvironmentError(QStringLiteral("Не удалось проверить среду сборки. Проверьте настройки в environment.json и "
                                                              "повторите запуск.\n")
                                                   + failureText(),
                                               QStringLiteral("check_failed"));
            }
        }();
        static const QRegularExpression toolName(QStringLiteral("^[a-zA-Z0-9_.+-]{1,64}$"));
        Json facts = Json::object();
        facts["code"] = json::str(error->code());
        // The tool name is put in the facts only if it is 1 to 64 plain characters: "cmake" is
        // kept, while "my tool" has a space and is replaced by an empty string.
        facts["tool"] = json::str(toolName.match(error->tool()).hasMatch() ? error->tool() : QString());
        facts["os"] = "windows";
        ActionJournal::instance().report(_build._project, QStringLiteral("environment/start-build"), QStringLiteral("Открыть план"), error->text(),
                                         QStringLiteral("Проверка среды сборки не пройдена"), int(approval.version), Json::object(), facts);
        // Thrown on after the report so that _approvePlan stops before the plan is committed and
        // shows the same text.
        throw *error;
    }
}

QCoro::Task<std::optional<QString>> ExpressBuildPlan::_repairPlan(Approval approval, std::optional<PlanDraft> draft, QString plan, QString branch)
{
    const QPointer<ExpressBuild> self(&_build);
    _build._setStage(QStringLiteral("Проверяю и исправляю список контрактов"));
    auto alone = _build.launch()._ensureAlone();
    co_await std::move(alone);
    if (!self)
        co_return std::nullopt;
    // The wait above gave time for an edit, so attempt and draft are compared again before the
    // next steps.
    if (!_approvalCurrent(approval) || _planDraft() != draft)
        throw ExpressBuildException(planChangedText);
    auto verifying = ExpressPlanCommit::verifyBranch(approval.folder, branch);
    co_await std::move(verifying);
    if (!self)
        co_return std::nullopt;
    // The platform is asked anew instead of relying on the kept review, because its answer for the
    // same draft may have changed since it was shown.
    auto rechecking = _checkDraft(*draft);
    const std::optional<ExpressPlanReview> fresh = co_await std::move(rechecking);
    // The repair goes on only if the fresh review offers the same one. A build that went away also
    // leaves by this throw, and _approvePlan then returns quietly.
    if (!self || !_approvalCurrent(approval) || _planDraft() != draft || !fresh || !approval.offered->matches(fresh->repair()))
        throw ExpressBuildException(planChangedText);
    const std::optional<QString> repaired = approval.offered->apply(plan);
    if (!repaired)
        throw ExpressBuildException(planChangedText);
    const QString folder = approval.folder;
    const QString was = plan;
    const QString now = *repaired;
    // The file work runs on a worker with its own copies of both texts, so it does not depend on
    // members of the build.
    auto replacing = onWorker([folder, was, now] { ExpressPlanRepair::replacePlan(folder, was, now); });
    co_await std::move(replacing);
    if (!self)
        co_return std::nullopt;
    // PLAN.md now differs from the draft that was checked, so the mark and its review are dropped
    // together. _planRead still holds the old text until the next refresh, which is why the
    // repaired text is returned and passed on by value.
    _checkedDraft.reset();
    _checkedReview.reset();
    co_return repaired;
}

QCoro::Task<bool> ExpressBuildPlan::_launchApproved(Approval approval, Json receipt, QString plan, QString planCommit, std::optional<QString> pinnedPlan,
                                                std::optional<QString> publication)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString folder = approval.folder;
    const qint64 version = approval.version;
    const ExpressDelivery &approved = approval.delivery;
    const auto stillCurrent = [this, self, approval] { return self && _approvalCurrent(approval); };
    const auto phaseBuilding = [this] { return json::string(_build.receipt().state(), "phase") == QLatin1String("building"); };

    _build._setStage(QStringLiteral("Сохраняю проверенный план локально"));
    const AppSettings *settings = AppSettings::instance();
    // The earlier commit, if one is known, is passed along so that a repeated approval refers to
    // it; on a first approval it is empty.
    auto saving = ExpressPlanCommit::save(folder, settings ? settings->userEmail() : QString(), publication.value_or(QString()), planCommit,
                                          plan, version);
    const QString commit = co_await std::move(saving);
    if (!self)
        co_return false;
    Json ack = Json::object();
    // Taken from the receipt as it was when the approval began, so the acknowledgement names the
    // attempt that was approved. A missing value is sent as null.
    for (const char *key : {"attempt_id", "device_id", "revision"}) {
        const Json *value = json::field(receipt, key);
        ack[key] = value ? *value : Json();
    }
    // The text must match the commit. With an earlier commit and its recorded plan, that recorded
    // text is sent; with no earlier commit, the text approved now is sent, even if the receipt
    // held another one.
    ack["plan_md"] = json::str(!planCommit.isEmpty() && pinnedPlan ? *pinnedPlan : plan);
    ack["plan_sha"] = json::str(commit);

    if (!stillCurrent())
        co_return false;
    _build._setStage(QStringLiteral("Передаю план агенту"));
    Json startBody = ack;
    // The start is announced first without confirming the launch. This flag is set on a copy, so
    // the acknowledgement kept for later does not carry it.
    startBody["confirm_launch"] = false;
    auto starting = TrelkApi::expressOperation(_build._project.id, int(version), QStringLiteral("start"), startBody);
    const Json reply = co_await std::move(starting);
    if (!stillCurrent())
        co_return false;
    // Recorded after the platform accepted the start and before the agent gets its task. If the
    // launch breaks off after this, the receipt says "launching" with its commit, and a repeated
    // approval picks up both instead of beginning anew.
    auto recording = approved.update(Json{{"phase", "launching"}, {"plan_sha", json::str(commit)}, {"plan_md", ack["plan_md"]}});
    co_await std::move(recording);
    if (!self)
        co_return false;

    std::optional<QString> branch;
    if (const QString given = json::string(reply, "branch"); !given.isEmpty()) {
        auto checkingBranch = ExpressBuildLaunch::_checkedBranch(folder, given);
        branch = co_await std::move(checkingBranch);
        if (!self)
            co_return false;
    }
    // The order of preference is the branch in the start's reply, then the one asked for before
    // the commit, then the build's current one.
    _build._branch = branch ? *branch : publication ? *publication : _build._branch;

    if (const Json *agents = json::field(reply, "agents"); agents && agents->is_number()) {
        const qint64 count = json::intField(reply, "agents", 1);
        const Json *given = json::field(reply, "lane_prompt");
        // A missing or null prompt means no change and keeps the current one; a given prompt is
        // first rewritten for this folder.
        const QString prompt = !given || given->is_null()
                                   ? _build.mode().lanePrompt()
                                   : ExpressPaths::taskPrompt(folder, json::textForm(*given), ExpressDelivery::hasPinnedInputs(folder));
        // The mode is set only when something differs. The last condition covers a matching count
        // without a team: a reply of 3 agents still sets the mode if it already says 3 but is not
        // a team.
        if (count != _build.mode().agents() || prompt != _build.mode().lanePrompt() || (count > 1 && !_build.mode().team()))
            _build.mode().set(count, prompt);
    }

    // Shared with the callback, which sets it once an agent confirms, and read below after the
    // launch returns.
    const auto acknowledged = std::make_shared<bool>(false);
    _build.launch().setConfirm([this, stillCurrent, approval, ack, acknowledged] {
        // Repeated confirmations, one for an outdated approval, or one while an acknowledgement is
        // already waiting write nothing.
        if (*acknowledged || !stillCurrent() || planAckPending(_build.receipt().state()))
            return;
        *acknowledged = true;
        // The callback cannot wait, so the write runs detached; the step after the launch waits
        // for it.
        runDetached(approval.delivery.update(Json{{"launch_ack", ack}}), "express launch acknowledgement");
    });
    auto launching = _build.launch()._launch();
    co_await std::move(launching);
    if (!stillCurrent())
        co_return false;
    if (*acknowledged) {
        // The receipt's writes take their turn in order: once this one has run, the acknowledgement is in.
        auto settling = approved.update(Json::object());
        co_await std::move(settling);
        if (!stillCurrent())
            co_return false;
    }
    // The launch itself may already have brought the receipt to "building", and then nothing is
    // left to report.
    if (phaseBuilding())
        co_return true;
    // No acknowledgement is waiting, so no agent is known to have taken the task. The build is put
    // back to not running and its tick stopped; an error already set by the launch is kept because
    // it is more exact than the general text.
    if (!planAckPending(_build.receipt().state())) {
        if (_build._error.isEmpty())
            _build._error = QStringLiteral("Ни один агент ещё не получил поручение. Проверьте состояние агента и повторите запуск.");
        _build._running = false;
        _build._tick.stop();
        _build.notifyListeners();
        co_return false;
    }
    // Sends the waiting acknowledgement to the platform. The approval succeeds only if the receipt
    // then says "building"; otherwise the acknowledgement can be sent again by a repeated
    // approval.
    auto confirming = _build._reports.retryReports();
    co_await std::move(confirming);
    co_return stillCurrent() && phaseBuilding();
}

