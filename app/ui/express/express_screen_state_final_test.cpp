/*
 * Takes a built version through its last acceptance: the user agrees to a commit, which is tested
 * locally, reviewed, tagged and then fixed on the platform. fix() fills an ExpressFixRun, or takes
 * up the one kept for the project, and _flow() drives it: _offer() before the launch session,
 * _accept() inside it. A step moves the run's step field on only after it has succeeded, so
 * _failed() can store the run and a later fix() starts where it stopped. The coroutines share one
 * ExpressFixFlow; tab and build may go during an await, so QPointers hold them.
 */
#include "ui/express/express_final_test.h"

#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/worker.h"
#include "core/json.h"
#include "services/express/acceptance_command_error.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_delivery.h"
#include "services/express/express_paths.h"
#include "services/local_run/version_launch_session.h"
#include "services/local_run/version_runs.h"
#include "services/platform_client/trelk_api.h"

#include <QFileInfo>
#include <QHash>
#include <QPointer>

// What one fixation carries from step to step; kept per project between a failure and its retry.
struct ExpressFixRun {
    int version = 0;
    QString revision;
    QString attemptId;
    // Commit the version's build already carries, empty when it has none. With version, revision
    // and attemptId it decides in fix() whether a kept run still applies.
    QString recorded;
    // Commit that gets tested. It starts equal to recorded and differs only when the platform
    // named another one in _offer(); _confirm() acts on that difference.
    QString confirmed;
    QString workspace;
    QString step = QStringLiteral("commit"); // commit, confirm, review, tag, fix, release
    // The step says where to resume, the stage is the name the journal gets. They can differ:
    // during the local test step stays "commit" while verifyLocal reports stages of its own.
    QString stage = QStringLiteral("commit");
    // What verifyLocal returned. It must survive a failure, because _review() reads its commit_sha
    // and _fixate() sends it whole, and a retry from those steps does not test again.
    Json result;
    // The user's ground for overriding a required review; empty when no override was needed. It is
    // kept so that a retry from "tag" or "fix" does not ask again.
    QString reason;
    QString commit;
    QString tag;
    // Journal handle of the current try. A resumed run brings the old handle along and _flow()
    // replaces it at once, so a retry does not finish the earlier attempt a second time.
    std::optional<qint64> attempt;
};

// What the steps of one run of the flow share.
struct ExpressFixFlow {
    QPointer<ExpressScreenState> guard;
    std::shared_ptr<ExpressFixRun> fix;
    Project project;
    int number = 0;
    // Turns null if the build object is destroyed while a step waits. That is why the steps test
    // it again after an await and stop instead of calling through it.
    QPointer<ExpressBuild> build;
    Json version;
    Json buildMap;
    // Read once at the start, so a state refresh during the run does not change whether an
    // override is offered.
    bool canOverride = false;
    // Filled by _offer() and read by _verify(). A retry from a later step leaves it at its
    // default, since both of those are skipped then.
    LocalAcceptance recipe;
    bool isolated = false;
    // Set by _accept() before the first step. The steps call it without a test, and an empty
    // std::function throws std::bad_function_call, so they have to be entered through _accept().
    std::function<void(QString)> progress;

    bool mounted() const { return guard && guard->mounted(); }
};

namespace {

const QString noRecipe =
    QStringLiteral("Не найден рецепт запуска. Проверьте папку проекта во вкладке «Файлы» и наличие run.json в собранной версии.");

// Holds one run per project id, so a failure of v4 replaces what was kept for v3 of the same
// project. The map lives in memory until the process ends; after a restart a fixation begins at
// "commit".
QHash<QString, ExpressFixRun> &resumes()
{
    static QHash<QString, ExpressFixRun> all;
    return all;
}

// A missing key and a JSON null both come back as an empty string, which the callers treat as "not
// known".
QString fixText(const Json &object, const char *key)
{
    const Json *value = json::field(object, key);
    return value && !value->is_null() ? json::textForm(*value) : QString();
}

// Turns a stage into the journal's reason code: "scenario" gives command_failed, for example.
// "commit" and any stage not listed fall through to commit_unavailable, so a new stage needs its
// own line here.
QString reasonOf(const QString &stage)
{
    if (stage == QLatin1String("environment"))
        return QStringLiteral("environment_failed");
    if (stage == QLatin1String("scenario"))
        return QStringLiteral("command_failed");
    if (stage == QLatin1String("review"))
        return QStringLiteral("review_failed");
    if (stage == QLatin1String("tag"))
        return QStringLiteral("tag_failed");
    if (stage == QLatin1String("fix"))
        return QStringLiteral("fix_failed");
    return QStringLiteral("commit_unavailable");
}

// Stops the flow where it is; the text is the user's.
class FixStopped : public AppError {
public:
    using AppError::AppError;
};

} // namespace

// The field is written before the notice goes out, so whoever redraws on it reads the new text. An
// empty text clears the progress.
void ExpressFinalTest::setFixProgress(const QString &text)
{
    _fixProgress = text;
    _tab.notifyChanged();
}

void ExpressFinalTest::setFinalTestError(const QString &text)
{
    _finalTestError = text;
    _tab.notifyChanged();
}

void ExpressFinalTest::setReleaseReview(int version, Json run)
{
    // One review is held per version; a later run for the same number replaces the earlier one.
    _releaseReviews[version] = std::move(run);
    _tab.notifyChanged();
}

// Empty means nothing is kept for the project. The answer can also be "release", when the platform
// has fixed the version but the work after it failed.
QString ExpressFinalTest::fixResumeStep(const QString &projectId)
{
    const auto found = resumes().constFind(projectId);
    return found == resumes().constEnd() ? QString() : found->step;
}

void ExpressFinalTest::forgetFixResume(const QString &projectId) { resumes().remove(projectId); }

// No value stands for three cases: the tab is gone, no dialog is installed, or the dialog itself
// returned nothing.
QCoro::Task<std::optional<QString>> ExpressFinalTest::chooseDevice(QString component, QList<RunDevice> devices)
{
    if (!_tab.mounted() || !_tab.links().dialogs().chooseDevice)
        co_return std::nullopt;
    const QPointer<ExpressScreenState> guard(&_tab);
    auto choosing = _tab.links().dialogs().chooseDevice(std::move(component), std::move(devices));
    std::optional<QString> chosen = co_await std::move(choosing);
    // The dialog can be answered after the tab has closed; such an answer is dropped.
    if (!guard || !guard->mounted())
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<void> ExpressFinalTest::fix()
{
    const Json version = _tab._version();
    // Shared rather than copied, because the flow, its steps and the stage callback all write to
    // the same run, and _failed() stores what they left in it.
    auto run = std::make_shared<ExpressFixRun>();
    run->version = _tab._number();
    run->revision = fixText(version, "revision");
    run->attemptId = fixText(version, "attempt_id");
    run->recorded = fixText(json::object(version, "build"), "commit_sha");
    run->confirmed = run->recorded;
    // A retry of the same attempt on the same commit goes on from the step that failed.
    const QString projectId = _tab.project().id;
    const auto kept = resumes().constFind(projectId);
    // All four values must agree. A run kept at "tag" for v3 with recorded commit a1 is dropped
    // once the build records b2, since its test and review belong to a1; the new run then starts
    // at "commit".
    if (kept != resumes().constEnd() && kept->version == run->version && kept->revision == run->revision && kept->attemptId == run->attemptId
        && kept->recorded == run->recorded)
        *run = *kept;
    else
        resumes().remove(projectId);
    const QPointer<ExpressScreenState> guard(&_tab);
    auto acting = _tab.operations().act(QStringLiteral("fix"), [guard, run]() -> QCoro::Task<void> {
        // The body holds the guard instead of the object, so it can tell whether the tab's state
        // still exists when it gets to run.
        if (!guard)
            co_return;
        auto flowing = guard->finalTest()._flow(run);
        co_await std::move(flowing);
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressFinalTest::_flow(std::shared_ptr<ExpressFixRun> run)
{
    auto flow = std::make_shared<ExpressFixFlow>();
    flow->guard = &_tab;
    flow->fix = run;
    flow->project = _tab.project();
    flow->number = run->version;
    flow->build = &_tab._build();
    flow->version = _tab._version();
    flow->buildMap = json::object(flow->version, "build");
    flow->canOverride = _tab.state() && json::boolean(*_tab.state(), "can_override_code_review");
    const QPointer<ExpressScreenState> guard = flow->guard;
    const std::shared_ptr<ExpressFixRun> fix = run;
    const QString projectId = flow->project.id;
    const int number = flow->number;
    ActionJournal &journal = ActionJournal::instance();
    // A run that failed in the local test is kept with step "commit" but with the stage
    // verifyLocal last reported. The try starts that step over, so the stage goes back too; for
    // later steps the kept stage stands.
    fix->stage = fix->step == QLatin1String("commit") ? QStringLiteral("commit") : fix->stage;
    fix->attempt = journal.beginAttempt(projectId, number, QStringLiteral("accept_release"), fix->stage);
    if (_tab.mounted())
        setFinalTestError(QString());

    // The exception is carried out of the catch block because C++ allows no co_await inside a
    // handler, and the cleanup below has to await.
    std::exception_ptr failure;
    bool declined = false;
    try {
        AppSettings *settings = AppSettings::instance();
        const QString folder = settings ? settings->syncDir(projectId) : QString();
        if (folder.isEmpty() || !flow->build)
            throw FixStopped(noRecipe);
        // The offer belongs to the "commit" step alone. A retry from a later step goes on with the
        // commit that was already agreed to and tested.
        if (fix->step == QLatin1String("commit")) {
            auto offering = _offer(flow);
            declined = !co_await std::move(offering);
        }
        if (!declined) {
            VersionLaunchSession *session = VersionRuns::session(flow->project, QStringLiteral("v") + QString::number(number));
            // This lambda is no coroutine itself: it hands flow to _accept(), whose own parameter
            // keeps the shared state alive while the task is suspended.
            auto testing = session->runAcceptance(
                [flow](std::function<void(QString)> setStatus) -> QCoro::Task<void> { return _accept(flow, std::move(setStatus)); });
            co_await std::move(testing);
            // After the platform fixed the version: the row, the kit's pins and the success text.
            fix->stage = QStringLiteral("fix");
            // The key must stay equal to the one _failed() reports under, as it names the same
            // journal row.
            journal.resolve(projectId, QStringLiteral("run/scenario"));
            AppSettings *current = AppSettings::instance();
            // If this throws, step is already "release", so the retry passes over all the steps in
            // _accept() and repeats only the work from here on.
            auto releasing = ExpressDelivery::releaseInputs(current ? current->syncDir(projectId) : QString(), number);
            co_await std::move(releasing);
            AttemptFinish done;
            done.expectedSha = fix->commit;
            done.workspaceSha = fix->workspace;
            journal.finishAttempt(fix->attempt, QStringLiteral("succeeded"), QStringLiteral("fix"), done);
            // Dropped only after everything above has succeeded; removing it earlier would lose
            // the place to resume from if releaseInputs failed.
            resumes().remove(projectId);
            if (flow->mounted())
                guard->operations().setSuccess(QStringLiteral("Финальный тест пройден. Версия v") + QString::number(number) + QStringLiteral(" зафиксирована."));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The acceptance copy goes however the flow ended; a failed removal changes nothing of the outcome.
    if (flow->build) {
        auto removing = bestEffort(flow->build->acceptance().discardAcceptanceCopy(), "express acceptance copy");
        co_await std::move(removing);
    }
    if (flow->mounted())
        guard->finalTest().setFixProgress(QString());
    // Declining is an outcome, not an error: the attempt ends as "cancelled" and no error text is
    // set. A run kept from an earlier failure stays kept.
    if (declined && !failure) {
        journal.finishAttempt(fix->attempt, QStringLiteral("cancelled"), fix->stage);
        co_return;
    }
    if (!failure)
        co_return;
    _failed(*flow, failure);
    // Passed on after the bookkeeping, so the operation that awaits this flow also ends with the
    // failure.
    std::rethrow_exception(failure);
}

// The journal's attempt, the retry's step and the user's text of a flow that stopped.
void ExpressFinalTest::_failed(const ExpressFixFlow &flow, std::exception_ptr failure)
{
    const ExpressFixRun &fix = *flow.fix;
    QString text;
    AttemptFinish finish;
    finish.reason = reasonOf(fix.stage);
    try {
        // Rethrowing makes the stored exception current again, so that it can be sorted by type.
        // An AcceptanceCommandError replaces the stage's reason with its own code and adds exit
        // code and port.
        std::rethrow_exception(failure);
    } catch (const AcceptanceCommandError &error) {
        text = error.message();
        finish.reason = error.code();
        finish.exitCode = error.exitCode();
        finish.port = error.port();
    } catch (...) {
        text = failureText();
    }
    finish.expectedSha = fix.confirmed;
    finish.workspaceSha = fix.workspace;
    ActionJournal &journal = ActionJournal::instance();
    journal.finishAttempt(fix.attempt, QStringLiteral("failed"), fix.stage, finish);
    // Done even when the tab has closed, so a reopened tab can resume. The copy holds the step
    // that did not finish.
    resumes().insert(flow.project.id, fix);
    if (flow.mounted())
        flow.guard->finalTest().setFinalTestError(text);
    journal.report(flow.project, QStringLiteral("run/scenario"), QStringLiteral("Проверить снова"), text,
                   QStringLiteral("Локальная приёмка не завершена"), flow.number);
}

// The commit to test and the user's confirmation; false when the user declined or left the tab.
QCoro::Task<bool> ExpressFinalTest::_offer(std::shared_ptr<ExpressFixFlow> flow)
{
    const std::shared_ptr<ExpressFixRun> fix = flow->fix;
    const QString projectId = flow->project.id;
    const int number = flow->number;
    AppSettings *settings = AppSettings::instance();
    const QString folder = settings ? settings->syncDir(projectId) : QString();
    // A repeated "commit" step may carry the commit the platform named last time; it is dropped
    // here and worked out anew below.
    fix->confirmed = fix->recorded;
    // Without a recorded commit the project folder is the only source of a recipe, so run.json has
    // to exist there. The lookup touches the disk and therefore runs on a worker.
    if (fix->recorded.isEmpty()) {
        auto looking = onWorker([folder] { return QFileInfo::exists(ExpressPaths::existing(folder, QStringLiteral("run.json"))); });
        const bool recipe = co_await std::move(looking);
        if (!recipe)
            throw FixStopped(noRecipe);
    }
    if (!fix->recorded.isEmpty()) {
        if (!flow->build)
            throw FixStopped(noRecipe);
        auto heading = flow->build->workspaceHead();
        fix->workspace = co_await std::move(heading);
        if (!flow->build)
            throw FixStopped(noRecipe);
    }
    const Json body{{"revision", json::str(fix->revision)}, {"attempt_id", json::str(fix->attemptId)}, {"recorded_sha", json::str(fix->recorded)}};
    const Json &buildMap = flow->buildMap;
    // The recorded commit is checked only for a finished build with a known revision. If its
    // result does not match, the platform is asked for the right one: with recorded a1 and the
    // answer b2, confirmed becomes b2.
    if (!fix->recorded.isEmpty() && !fix->revision.isEmpty() && json::string(buildMap, "state") == QLatin1String("done")) {
        auto matching = flow->build->reports().matchesBuildResult(fix->recorded, number, buildMap, json::string(flow->version, "report_md"),
                                                        json::string(buildMap, "plan_md"), json::string(buildMap, "plan_path"));
        const bool matches = co_await std::move(matching);
        if (!matches) {
            auto asking = TrelkApi::expressOperation(projectId, number, QStringLiteral("release-commit"), body);
            const Json reply = co_await std::move(asking);
            fix->confirmed = fixText(reply, "commit_sha");
            if (fix->confirmed.isEmpty())
                throw FixStopped(QStringLiteral("Не удалось определить итоговый коммит сборки."));
        }
    }
    if (!flow->build)
        throw FixStopped(noRecipe);
    auto reading = flow->build->acceptance().acceptanceRecipe(fix->confirmed);
    flow->recipe = co_await std::move(reading);
    if (!flow->mounted())
        co_return false;
    ExpressFixOffer offer;
    offer.version = number;
    offer.recorded = fix->recorded;
    offer.confirmed = fix->confirmed;
    offer.workspace = fix->workspace;
    offer.scenario = flow->recipe.scenario;
    offer.commands = flow->recipe.description();
    offer.isolated = flow->recipe.isolated;
    // The optional carries two answers: no value means the user declined, while the bool inside is
    // the choice of isolation. So false still goes ahead, only not isolated. With no dialog
    // installed it stays empty and counts as declined.
    std::optional<bool> answer;
    if (flow->guard->links().dialogs().confirmFix) {
        auto asking = flow->guard->links().dialogs().confirmFix(offer);
        answer = co_await std::move(asking);
    }
    if (!answer || !flow->mounted())
        co_return false;
    flow->isolated = *answer;
    co_return true;
}

// The steps inside the version's launch session, from the one the run stands at.
QCoro::Task<void> ExpressFinalTest::_accept(std::shared_ptr<ExpressFixFlow> flow, std::function<void(QString)> setStatus)
{
    const QPointer<ExpressScreenState> guard = flow->guard;
    flow->progress = [guard, setStatus](const QString &text) {
        if (setStatus)
            setStatus(text);
        if (guard && guard->mounted())
            guard->finalTest().setFixProgress(text);
    };
    if (!flow->build)
        throw FixStopped(noRecipe);
    // A reference, so each test below sees the step the previous one has just set. Starting at
    // "tag", the first three are skipped, _tag() sets "fix", and _fixate() follows in the same
    // pass.
    const ExpressFixRun &fix = *flow->fix;
    if (fix.step == QLatin1String("commit")) {
        auto verifying = _verify(flow);
        co_await std::move(verifying);
    }
    if (fix.step == QLatin1String("confirm")) {
        auto confirming = _confirm(flow);
        co_await std::move(confirming);
    }
    if (fix.step == QLatin1String("review")) {
        auto reviewing = _review(flow);
        co_await std::move(reviewing);
    }
    if (fix.step == QLatin1String("tag")) {
        auto tagging = _tag(flow);
        co_await std::move(tagging);
    }
    if (fix.step == QLatin1String("fix")) {
        auto fixing = _fixate(flow);
        co_await std::move(fixing);
    }
}

// The local acceptance of the confirmed commit.
QCoro::Task<void> ExpressFinalTest::_verify(std::shared_ptr<ExpressFixFlow> flow)
{
    const std::shared_ptr<ExpressFixRun> fix = flow->fix;
    const QPointer<ExpressScreenState> asker = flow->guard;
    ExpressBuildAcceptance::DeviceChooser chooser = [asker](QString name, QList<RunDevice> devices) -> QCoro::Task<std::optional<QString>> {
        if (!asker)
            co_return std::nullopt;
        auto choosing = asker->finalTest().chooseDevice(std::move(name), std::move(devices));
        co_return co_await std::move(choosing);
    };
    // The stage callback writes into the shared run, so a failure in the middle of the test is
    // journalled under the stage it had reached.
    auto verifying = flow->build->acceptance().verifyLocal(flow->recipe, chooser, fix->confirmed, fix->revision, flow->isolated,
                                              [fix](QString stage) { fix->stage = stage; }, flow->progress);
    fix->result = co_await std::move(verifying);
    // Moved on last: if verifyLocal throws, the step is still "commit" and the retry makes the
    // offer and the test again.
    fix->step = QStringLiteral("confirm");
}

// The platform takes the tested commit in place of the recorded one.
QCoro::Task<void> ExpressFinalTest::_confirm(std::shared_ptr<ExpressFixFlow> flow)
{
    const std::shared_ptr<ExpressFixRun> fix = flow->fix;
    // Equal commits, including two empty ones, need no request. Otherwise the operation _offer()
    // used to ask for the commit is sent again, now with confirm_sha.
    if (fix->recorded != fix->confirmed) {
        flow->progress(QStringLiteral("Подтверждаю коммит с проверенным итогом сборки…"));
        const Json body{{"revision", json::str(fix->revision)},
                        {"attempt_id", json::str(fix->attemptId)},
                        {"recorded_sha", json::str(fix->recorded)},
                        {"confirm_sha", json::str(fix->confirmed)}};
        auto confirming = TrelkApi::expressOperation(flow->project.id, flow->number, QStringLiteral("release-commit"), body);
        co_await std::move(confirming);
    }
    fix->step = QStringLiteral("review");
}

// The independent review of the release; a required one that does not pass stops the flow unless the
// user may override it and gives a reason.
QCoro::Task<void> ExpressFinalTest::_review(std::shared_ptr<ExpressFixFlow> flow)
{
    const std::shared_ptr<ExpressFixRun> fix = flow->fix;
    const QPointer<ExpressScreenState> guard = flow->guard;
    const int number = flow->number;
    // Set before the hook is tested, so that a missing hook is journalled as review_failed too.
    fix->stage = QStringLiteral("review");
    ExpressScreenState::Hooks &hooks = ExpressScreenState::hooks();
    if (!hooks.independentReview.installed())
        throw FixStopped(QStringLiteral("Независимая проверка выпуска недоступна в этой версии Helper, поэтому версия не "
                                        "зафиксирована. Обновите Helper и повторите финальный тест."));
    AppSettings *settings = AppSettings::instance();
    const QString folder = settings ? settings->syncDir(flow->project.id) : QString();
    auto reviewing = hooks.independentReview(folder, flow->progress, flow->project.id, QString::number(number), QStringLiteral("release"),
                                             fixText(fix->result, "commit_sha"), !fix->confirmed.isEmpty());
    const Json review = co_await std::move(reviewing);
    const Json *reviewRun = json::field(review, "run");
    if (reviewRun && reviewRun->is_object() && guard && guard->mounted())
        guard->finalTest().setReleaseReview(number, *reviewRun);
    const QString runState = reviewRun && reviewRun->is_object() ? json::string(*reviewRun, "state") : QString();
    QString reason;
    // Only the "required" mode can stop the flow. A reply without a run leaves runState empty,
    // which is not "pass" and not one of the two states that may be overridden, so it stops
    // without asking.
    if (json::string(review, "mode") == QLatin1String("required") && runState != QLatin1String("pass")) {
        if (guard && guard->mounted() && flow->canOverride
            && (runState == QLatin1String("changes_requested") || runState == QLatin1String("not_verified")) && hooks.reviewOverride.installed()) {
            auto asking = hooks.reviewOverride(guard.data());
            const std::optional<QString> given = co_await std::move(asking);
            reason = given.value_or(QString());
        }
        // A reason of spaces alone counts as none. Closing the override dialog without an answer
        // ends here as well.
        if (reason.trimmed().isEmpty())
            throw FixStopped(QStringLiteral("Финальный сценарий прошёл, но независимый критик не подтвердил этот коммит. "
                                            "Откройте результат проверки."));
    }
    fix->reason = reason;
    fix->step = QStringLiteral("tag");
}

QCoro::Task<void> ExpressFinalTest::_tag(std::shared_ptr<ExpressFixFlow> flow)
{
    const std::shared_ptr<ExpressFixRun> fix = flow->fix;
    fix->stage = QStringLiteral("tag");
    flow->progress(QStringLiteral("Создаю и проверяю метку версии…"));
    if (!flow->build)
        throw FixStopped(noRecipe);
    auto tagging = flow->build->acceptance().tagVersion(flow->number, fix->revision);
    const ExpressBuildAcceptance::VersionTag tagged = co_await std::move(tagging);
    // The sha is kept as the measure for _fixate(), and the tag so that a retry from "fix" can
    // send it without tagging again.
    fix->commit = tagged.sha;
    fix->tag = tagged.tag;
    fix->step = QStringLiteral("fix");
}

// The platform's fixation of the tagged commit.
QCoro::Task<void> ExpressFinalTest::_fixate(std::shared_ptr<ExpressFixFlow> flow)
{
    const std::shared_ptr<ExpressFixRun> fix = flow->fix;
    fix->stage = QStringLiteral("fix");
    flow->progress(QStringLiteral("Фиксирую отчёт и результат приёмки…"));
    auto fixing = TrelkApi::expressFix(flow->project.id, flow->number, fix->result, fix->reason, fix->commit, fix->tag);
    const Json reply = co_await std::move(fixing);
    // A reply counts only if it says "fixed" and names the very commit that was tagged. Otherwise
    // the step stays "fix", and the retry sends the same request again.
    if (json::string(reply, "state") != QLatin1String("fixed") || fixText(reply, "commit_sha") != fix->commit)
        throw FixStopped(QStringLiteral("Сервер не подтвердил фиксацию проверенного коммита."));
    fix->step = QStringLiteral("release");
}
