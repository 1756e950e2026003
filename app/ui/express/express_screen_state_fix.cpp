/*
 * Drives a version's fixation as one long coroutine over a shared ExpressFixRun. _fix() builds the
 * run or takes up the kept one, and _fixFlow() settles the commit with the user, then hands the
 * remaining steps to the launch session as a lambda. The run's step field decides which blocks
 * execute and moves on only at the end of a block, which makes a stored run resumable. Success,
 * refusal and failure all pass through the same cleanup before the journal attempt is closed.
 */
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

// The final test and fixation of a version: the build's final commit, the local acceptance in the
// version's launch session, the independent review, the tag and the platform's fixation. Every step
// that fails stops the flow with its own text; the retry goes on from that step.

// What one fixation carries from step to step; kept per project between a failure and its retry.
struct ExpressFixRun {
    // The version number, with the next two fields and recorded, identifies the run; a kept run is
    // taken up only if all four are the same.
    int version = 0;
    QString revision;
    QString attemptId;
    QString recorded;
    // The commit under test. It equals recorded unless the platform named another one for this
    // build.
    QString confirmed;
    // Head of the workspace, read only when a commit is recorded. It decides nothing here; it goes
    // into the offer and the journal.
    QString workspace;
    QString step = QStringLiteral("commit"); // commit, confirm, review, tag, fix, release
    // Name of the phase for the journal and for reasonOf(). It is finer than step, since
    // verifyLocal changes it through a callback while step stands still.
    QString stage = QStringLiteral("commit");
    // Result of the local test, kept because the review and the fixation use it even when a retry
    // skips the test.
    Json result;
    QString reason;
    // Sha and tag name come from tagVersion together. They are stored so that a failed fixation
    // can be repeated without tagging anew.
    QString commit;
    QString tag;
    std::optional<qint64> attempt;
};

namespace {

const QString noRecipe =
    QStringLiteral("Не найден рецепт запуска. Проверьте папку проекта во вкладке «Файлы» и наличие run.json в собранной версии.");

// One slot per project, in memory only: a later failure in the same project overwrites it, and
// ending the process loses it.
QHash<QString, ExpressFixRun> &resumes()
{
    static QHash<QString, ExpressFixRun> all;
    return all;
}

QString fixText(const Json &object, const char *key)
{
    const Json *value = json::field(object, key);
    // Null is treated like an absent key, so both give an empty string and not some text for null.
    return value && !value->is_null() ? json::textForm(*value) : QString();
}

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
    // Reached for "commit" and for any stage without a line above, such as one newly reported by
    // verifyLocal.
    return QStringLiteral("commit_unavailable");
}

// Stops the flow where it is; the text is the user's.
class FixStopped : public AppError {
public:
    using AppError::AppError;
};

} // namespace

// Gives the step a retry would begin with, or an empty string when the project has no stopped run.
QString ExpressScreenState::fixResumeStep(const QString &projectId)
{
    const auto found = resumes().constFind(projectId);
    return found == resumes().constEnd() ? QString() : found->step;
}

// After this the next fixation of the project starts from the offer and the local test.
void ExpressScreenState::forgetFixResume(const QString &projectId) { resumes().remove(projectId); }

QCoro::Task<std::optional<QString>> ExpressScreenState::_chooseDevice(QString component, QList<RunDevice> devices)
{
    if (!_mounted() || !_dialogs.chooseDevice)
        co_return std::nullopt;
    // Taken before the await, because this may be destroyed while the dialog is open and must not
    // be read afterwards.
    const QPointer<ExpressScreenState> guard(this);
    auto choosing = _dialogs.chooseDevice(std::move(component), std::move(devices));
    std::optional<QString> chosen = co_await std::move(choosing);
    if (!guard || guard->_disposed)
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<void> ExpressScreenState::_fix()
{
    const Json version = _version();
    auto run = std::make_shared<ExpressFixRun>();
    run->version = _number();
    run->revision = fixText(version, "revision");
    run->attemptId = fixText(version, "attempt_id");
    run->recorded = fixText(json::object(version, "build"), "commit_sha");
    // The two start equal, and as long as they stay so the "confirm" step sends nothing.
    run->confirmed = run->recorded;
    // A retry of the same attempt on the same commit goes on from the step that failed.
    const auto kept = resumes().constFind(_project.id);
    // Example: a run of v5 stopped at "review" resumes there if the build still records the same
    // commit. A new attempt_id alone is enough to discard it, because the stored test result
    // belongs to the old attempt.
    if (kept != resumes().constEnd() && kept->version == run->version && kept->revision == run->revision && kept->attemptId == run->attemptId
        && kept->recorded == run->recorded)
        *run = *kept;
    else
        resumes().remove(_project.id);
    const QPointer<ExpressScreenState> guard(this);
    // The run is captured by shared pointer, so the coroutine goes on writing to it whatever
    // becomes of the tab.
    auto acting = _act(QStringLiteral("fix"), [guard, run]() -> QCoro::Task<void> {
        if (!guard)
            co_return;
        auto flowing = guard->_fixFlow(run);
        co_await std::move(flowing);
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::_fixFlow(std::shared_ptr<ExpressFixRun> run)
{
    const QPointer<ExpressScreenState> guard(this);
    const std::shared_ptr<ExpressFixRun> fix = run;
    // Copied into the coroutine, as the lines after the awaits need the project even if the tab's
    // state has been destroyed.
    const Project project = _project;
    const QString projectId = project.id;
    const int number = fix->version;
    ActionJournal &journal = ActionJournal::instance();
    ExpressBuild &buildRef = _build();
    const QPointer<ExpressBuild> build(&buildRef);
    const Json version = _version();
    const Json buildMap = json::object(version, "build");
    const bool canOverride = _state && json::boolean(*_state, "can_override_code_review");
    // Only the "commit" step resets the stage; a stopped test may have left "scenario" there. A
    // run resumed further on keeps its stage until a block sets a new one.
    fix->stage = fix->step == QLatin1String("commit") ? QStringLiteral("commit") : fix->stage;
    fix->attempt = journal.beginAttempt(projectId, number, QStringLiteral("accept_release"), fix->stage);
    if (_mounted())
        setFinalTestError(QString());
    // Needs both tests: the object may be gone, or still exist but be disposed. It is used after
    // the awaits, where either may have happened.
    const auto mounted = [guard] { return guard && !guard->_disposed; };
    const auto cancelled = [fix, &journal] { journal.finishAttempt(fix->attempt, QStringLiteral("cancelled"), fix->stage); };

    // Stored instead of handled in place, since co_await is not allowed in a catch block and the
    // acceptance copy still has to be discarded.
    std::exception_ptr failure;
    bool declined = false;
    try {
        AppSettings *settings = AppSettings::instance();
        const QString folder = settings ? settings->syncDir(projectId) : QString();
        if (folder.isEmpty() || !build)
            throw FixStopped(noRecipe);
        LocalAcceptance recipe;
        bool isolated = false;
        if (fix->step == QLatin1String("commit")) {
            // Undoes what an earlier try may have left, so a commit the platform named before is
            // not tested unless it is named again.
            fix->confirmed = fix->recorded;
            if (fix->recorded.isEmpty()) {
                auto looking = onWorker([folder] { return QFileInfo::exists(ExpressPaths::existing(folder, QStringLiteral("run.json"))); });
                // This bool hides the outer recipe inside this block only; the recipe itself is
                // read further down.
                const bool recipe = co_await std::move(looking);
                if (!recipe)
                    throw FixStopped(noRecipe);
            }
            if (!fix->recorded.isEmpty()) {
                auto heading = build->workspaceHead();
                fix->workspace = co_await std::move(heading);
                if (!build)
                    throw FixStopped(noRecipe);
            }
            const Json body{{"revision", json::str(fix->revision)}, {"attempt_id", json::str(fix->attemptId)}, {"recorded_sha", json::str(fix->recorded)}};
            // Three conditions guard the comparison: a recorded commit, a known revision and a
            // build in state "done". If one fails, the recorded commit is tested as it stands.
            if (!fix->recorded.isEmpty() && !fix->revision.isEmpty() && json::string(buildMap, "state") == QLatin1String("done")) {
                auto matching = build->matchesBuildResult(fix->recorded, number, buildMap, json::string(version, "report_md"),
                                                          json::string(buildMap, "plan_md"), json::string(buildMap, "plan_path"));
                const bool matches = co_await std::move(matching);
                if (!matches) {
                    auto asking = TrelkApi::expressOperation(projectId, number, QStringLiteral("release-commit"), body);
                    const Json reply = co_await std::move(asking);
                    // With recorded a1 and the reply b2, b2 is tested. The platform is told so
                    // only in the "confirm" step, after the test has passed.
                    fix->confirmed = fixText(reply, "commit_sha");
                    if (fix->confirmed.isEmpty())
                        throw FixStopped(QStringLiteral("Не удалось определить итоговый коммит сборки."));
                }
            }
            if (!build)
                throw FixStopped(noRecipe);
            auto reading = build->acceptanceRecipe(fix->confirmed);
            recipe = co_await std::move(reading);
            // A tab closed by now counts as a refusal, as nobody is left to answer the offer.
            if (!mounted()) {
                declined = true;
            } else {
                ExpressFixOffer offer;
                offer.version = number;
                offer.recorded = fix->recorded;
                offer.confirmed = fix->confirmed;
                offer.workspace = fix->workspace;
                offer.scenario = recipe.scenario;
                offer.commands = recipe.description();
                offer.isolated = recipe.isolated;
                std::optional<bool> answer;
                if (guard->_dialogs.confirmFix) {
                    auto asking = guard->_dialogs.confirmFix(offer);
                    answer = co_await std::move(asking);
                }
                // Whether there is an answer is the consent; its value is only the isolation
                // choice. An answer of false therefore gives declined = false and isolated =
                // false, and the test runs.
                declined = !answer || !mounted();
                isolated = answer.value_or(false);
            }
        }

        if (!declined) {
            VersionLaunchSession *session = VersionRuns::session(project, QStringLiteral("v") + QString::number(number));
            // The captures are copies, but they live in the closure and not in the coroutine's
            // frame, so the closure has to exist until the task is done. The blocks are separate
            // ifs: each sees the step set by the one before, and "release" matches none of them.
            auto testing = session->runAcceptance([=](std::function<void(QString)> setStatus) -> QCoro::Task<void> {
                const std::function<void(QString)> status = setStatus;
                // Reports to two places: the session's status, if it gave a callback, and the tab,
                // if it is still there.
                const auto progress = [guard, status](const QString &text) {
                    if (status)
                        status(text);
                    if (guard && !guard->_disposed)
                        guard->setFixProgress(text);
                };
                if (!build)
                    throw FixStopped(noRecipe);
                if (fix->step == QLatin1String("commit")) {
                    const QPointer<ExpressScreenState> asker = guard;
                    ExpressBuild::DeviceChooser chooser = [asker](QString name, QList<RunDevice> devices) -> QCoro::Task<std::optional<QString>> {
                        if (!asker)
                            co_return std::nullopt;
                        auto choosing = asker->_chooseDevice(std::move(name), std::move(devices));
                        co_return co_await std::move(choosing);
                    };
                    // A failure is filed under the stage last reported here. The step itself
                    // changes only after the result is stored, so a failed test is offered and run
                    // again from the start.
                    auto verifying = build->verifyLocal(recipe, chooser, fix->confirmed, fix->revision, isolated,
                                                        [fix](QString stage) { fix->stage = stage; }, progress);
                    fix->result = co_await std::move(verifying);
                    fix->step = QStringLiteral("confirm");
                }
                if (fix->step == QLatin1String("confirm")) {
                    // Sent only when another commit was tested than the one recorded. If the
                    // request throws, step remains "confirm" and the retry repeats it without a
                    // new test.
                    if (fix->recorded != fix->confirmed) {
                        progress(QStringLiteral("Подтверждаю коммит с проверенным итогом сборки…"));
                        const Json body{{"revision", json::str(fix->revision)},
                                        {"attempt_id", json::str(fix->attemptId)},
                                        {"recorded_sha", json::str(fix->recorded)},
                                        {"confirm_sha", json::str(fix->confirmed)}};
                        auto confirming = TrelkApi::expressOperation(projectId, number, QStringLiteral("release-commit"), body);
                        co_await std::move(confirming);
                    }
                    fix->step = QStringLiteral("review");
                }
                if (fix->step == QLatin1String("review")) {
                    fix->stage = QStringLiteral("review");
                    // A missing review hook stops the version rather than letting it pass
                    // unreviewed. The test result is kept, so a retry comes straight back to this
                    // block.
                    if (!hooks().independentReview.installed())
                        throw FixStopped(QStringLiteral("Независимая проверка выпуска недоступна в этой версии Helper, поэтому версия не "
                                                        "зафиксирована. Обновите Helper и повторите финальный тест."));
                    AppSettings *settings = AppSettings::instance();
                    const QString folder = settings ? settings->syncDir(projectId) : QString();
                    auto reviewing = hooks().independentReview(folder, progress, projectId, QString::number(number), QStringLiteral("release"),
                                                               fixText(fix->result, "commit_sha"), !fix->confirmed.isEmpty());
                    const Json review = co_await std::move(reviewing);
                    const Json *reviewRun = json::field(review, "run");
                    if (reviewRun && reviewRun->is_object() && guard && !guard->_disposed)
                        guard->setReleaseReview(number, *reviewRun);
                    const QString runState = reviewRun && reviewRun->is_object() ? json::string(*reviewRun, "state") : QString();
                    QString reason;
                    // Under "required" anything but "pass" needs a reason from the user. That is
                    // asked for only in the states "changes_requested" and "not_verified", and
                    // only with the right to override; in other cases reason stays empty and the
                    // flow stops below.
                    if (json::string(review, "mode") == QLatin1String("required") && runState != QLatin1String("pass")) {
                        if (guard && !guard->_disposed && canOverride
                            && (runState == QLatin1String("changes_requested") || runState == QLatin1String("not_verified"))
                            && hooks().reviewOverride.installed()) {
                            auto asking = hooks().reviewOverride(guard.data());
                            const std::optional<QString> given = co_await std::move(asking);
                            reason = given.value_or(QString());
                        }
                        if (reason.trimmed().isEmpty())
                            throw FixStopped(QStringLiteral("Финальный сценарий прошёл, но независимый критик не подтвердил этот коммит. "
                                                            "Откройте результат проверки."));
                    }
                    // Empty when the review passed or was not required; expressFix receives it in
                    // either case.
                    fix->reason = reason;
                    fix->step = QStringLiteral("tag");
                }
                if (fix->step == QLatin1String("tag")) {
                    fix->stage = QStringLiteral("tag");
                    progress(QStringLiteral("Создаю и проверяю метку версии…"));
                    // The build may have gone during the review, which can wait on the user.
                    if (!build)
                        throw FixStopped(noRecipe);
                    auto tagging = build->tagVersion(number, fix->revision);
                    const ExpressBuild::VersionTag tagged = co_await std::move(tagging);
                    fix->commit = tagged.sha;
                    fix->tag = tagged.tag;
                    fix->step = QStringLiteral("fix");
                }
                if (fix->step == QLatin1String("fix")) {
                    fix->stage = QStringLiteral("fix");
                    progress(QStringLiteral("Фиксирую отчёт и результат приёмки…"));
                    auto fixing = TrelkApi::expressFix(projectId, number, fix->result, fix->reason, fix->commit, fix->tag);
                    const Json reply = co_await std::move(fixing);
                    // Both must hold: state "fixed" and the sha of the tag. An answer about
                    // another commit does not count as this fixation.
                    if (json::string(reply, "state") != QLatin1String("fixed") || fixText(reply, "commit_sha") != fix->commit)
                        throw FixStopped(QStringLiteral("Сервер не подтвердил фиксацию проверенного коммита."));
                    fix->step = QStringLiteral("release");
                }
            });
            co_await std::move(testing);
            // After the platform fixed the version: the row, the kit's pins and the success text.
            fix->stage = QStringLiteral("fix");
            journal.resolve(projectId, QStringLiteral("run/scenario"));
            AppSettings *settings = AppSettings::instance();
            auto releasing = ExpressDelivery::releaseInputs(settings ? settings->syncDir(projectId) : QString(), number);
            co_await std::move(releasing);
            AttemptFinish done;
            // Success records the tagged commit as expected; the failure path records the
            // confirmed one, since a tag may not exist yet.
            done.expectedSha = fix->commit;
            done.workspaceSha = fix->workspace;
            journal.finishAttempt(fix->attempt, QStringLiteral("succeeded"), QStringLiteral("fix"), done);
            // Comes after releaseInputs, so that a failure there can still be resumed.
            resumes().remove(projectId);
            if (mounted())
                guard->_success = QStringLiteral("Финальный тест пройден. Версия v") + QString::number(number) + QStringLiteral(" зафиксирована.");
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The acceptance copy goes however the flow ended; a failed removal changes nothing of the outcome.
    if (build) {
        auto removing = bestEffort(build->discardAcceptanceCopy(), "express acceptance copy");
        co_await std::move(removing);
    }
    if (mounted())
        guard->setFixProgress(QString());
    // A refusal closes the attempt without an error text, and the run is not stored.
    if (declined && !failure) {
        cancelled();
        co_return;
    }
    if (!failure)
        co_return;

    QString text;
    AttemptFinish finish;
    finish.reason = reasonOf(fix->stage);
    try {
        std::rethrow_exception(failure);
    } catch (const AcceptanceCommandError &error) {
        // This type knows more than the stage does: its code replaces the reason from reasonOf(),
        // and exit code and port are added.
        text = error.message();
        finish.reason = error.code();
        finish.exitCode = error.exitCode();
        finish.port = error.port();
    } catch (...) {
        text = failureText();
    }
    finish.expectedSha = fix->confirmed;
    finish.workspaceSha = fix->workspace;
    journal.finishAttempt(fix->attempt, QStringLiteral("failed"), fix->stage, finish);
    // Stored whether or not the tab is open. The entry takes the place of an earlier one and is
    // what _fix() compares with on the next try.
    resumes().insert(projectId, *fix);
    if (mounted())
        guard->setFinalTestError(text);
    journal.report(project, QStringLiteral("run/scenario"), QStringLiteral("Проверить снова"), text, QStringLiteral("Локальная приёмка не завершена"),
                   number);
    // The caller gets the original exception, after the journal, the kept run and the tab's text
    // are up to date.
    std::rethrow_exception(failure);
}
