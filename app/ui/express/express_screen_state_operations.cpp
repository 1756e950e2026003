/*
 * Runs the tab's operations one way from start to finish and leads the user from a row of the
 * actions panel to the place where it can be settled. The runner sets a busy mark, waits for the
 * work, records the result in the journal, reloads the tab on success and then clears the mark.
 * Failed operations are reported under "stage/" plus their key, and the row mapping reads those
 * same prefixes to find the step. Keys are thus shared by the runner, the journal, the panel and
 * the button spinners, and have to be changed in all of them together.
 */
#include "ui/express/express_operations.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_build_exception.h"
#include "services/local_run/version_launch_session.h"
#include "services/local_run/version_runs.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

// The tab's operations: one runner for all of them and the rows the actions panel follows.

namespace {

// A key without the separator comes back whole, so "build" and "component:7" can be handled alike:
// they give "build" and "component".
QString firstSegment(const QString &key, QChar separator) { return key.section(separator, 0, 0); }

// The text shown for a failed operation: a refused build operation's own message, else the usual text.
QString operationFailureText()
{
    // Rethrows the exception being handled in order to sort it by type. It must therefore be
    // called from inside a catch block; with no active exception a bare throw ends the program.
    try {
        throw;
    } catch (const ExpressBuildException &refused) {
        return refused.message();
    } catch (...) {
        return failureText();
    }
}

} // namespace

// Gives the heading used in failure reports. Only the part before the colon counts, so "drop:7" is
// named like "components"; a key not listed, such as "clarify", gets the general project heading.
QString ExpressOperations::operationName(const QString &key)
{
    const QString head = firstSegment(key, QLatin1Char(':'));
    const auto in = [&head](std::initializer_list<const char *> keys) {
        for (const char *one : keys)
            if (head == QLatin1String(one))
                return true;
        return false;
    };
    if (in({"components", "component", "keep", "drop"}))
        return QStringLiteral("Состав компонентов");
    if (in({"accept", "choose", "ds"}))
        return QStringLiteral("Выбор дизайна");
    if (in({"audit", "decide"}))
        return QStringLiteral("Решение по аудиту");
    if (in({"critic"}))
        return QStringLiteral("Проверка брифа");
    if (in({"build"}))
        return QStringLiteral("Подготовить план");
    if (in({"plan"}))
        return QStringLiteral("Начать сборку");
    if (in({"fix"}))
        return QStringLiteral("Зафиксировать версию");
    if (in({"deploy"}))
        return QStringLiteral("Развернуть версию");
    if (in({"changes", "iterate"}))
        return QStringLiteral("Изменения версии");
    if (in({"brief"}))
        return QStringLiteral("Обновить бриф");
    return QStringLiteral("Обновить проект");
}

// The work function is a by-value parameter, so it lives in this coroutine's frame. That matters
// because callers pass lambdas that are coroutines themselves: their captures must outlast the
// wait.
QCoro::Task<void> ExpressOperations::act(QString key, std::function<QCoro::Task<void>()> work, QString componentId, QString done)
{
    // This part lives inside the tab: after a wait it is reached through the guard only.
    const QPointer<ExpressScreenState> guard(&_tab);
    // A second operation on a component that is already busy is dropped without a message.
    // Tab-wide operations are not turned away here; focusAction looks at _busy before starting its
    // own.
    if (!componentId.isEmpty() && _busyComponents.contains(componentId))
        co_return;
    if (componentId.isEmpty()) {
        _busy = key;
        _tab._error.clear();
    } else {
        _busyComponents.insert(componentId);
        _componentErrors.remove(componentId);
    }
    _success.clear();
    _tab.notifyChanged();

    // Copied before the wait, because the journal has to be written for the right project and
    // version even when the tab is gone by then.
    const QString projectId = _tab._project.id;
    const Project project = _tab._project;
    const int number = _tab._number();
    ActionJournal &journal = ActionJournal::instance();
    std::optional<qint64> attempt;
    QString stage;
    if (key == QLatin1String("build") || key == QLatin1String("plan")) {
        // The keys run one stage ahead of the words: "build" prepares the plan and is journalled
        // as stage "plan", while "plan" starts the build and is journalled as "start". For other
        // keys no attempt is begun.
        const bool plan = key == QLatin1String("build");
        stage = plan ? QStringLiteral("plan") : QStringLiteral("start");
        attempt = journal.beginAttempt(projectId, number, plan ? QStringLiteral("prepare_plan") : QStringLiteral("start_build"), stage);
    }
    // Clears just the mark this call has set and redraws the tab. It captures the guard and not
    // this, so it does nothing once the tab is closed.
    const auto settle = [guard, componentId] {
        if (!guard || guard->_disposed)
            return;
        ExpressOperations &operations = guard->_operations;
        if (componentId.isEmpty())
            operations._busy.clear();
        else
            operations._busyComponents.remove(componentId);
        guard->notifyChanged();
    };

    // The first try covers the work alone, so its failure becomes a text to report. An exception
    // from the bookkeeping below is treated differently: it is passed on to the caller.
    std::optional<QString> failure;
    try {
        auto running = work();
        co_await std::move(running);
    } catch (...) {
        failure = operationFailureText();
    }
    try {
        if (!failure) {
            if (key == QLatin1String("build")) {
                // The attempt ends with the planning turn, which only the build sees.
                ExpressBuildRegistry::of(project).plan().recordPlanResult(attempt, number);
            } else {
                // A finished operation also resolves its earlier failure row. "fix" is left out,
                // matching the failure branch, which reports no row for it.
                journal.finishAttempt(attempt, QStringLiteral("succeeded"), stage);
                if (key != QLatin1String("fix"))
                    journal.resolve(projectId, QStringLiteral("stage/") + key);
            }
            if (guard && !guard->_disposed && !done.isEmpty())
                guard->_operations._success = done;
            // The reload happens while the busy mark is still set, so the mark goes only after the
            // load has ended.
            if (guard && !guard->_disposed) {
                auto reloading = guard->loads().load();
                co_await std::move(reloading);
            }
        } else {
            AttemptFinish finish;
            finish.reason = key == QLatin1String("build") ? QStringLiteral("plan_failed") : QStringLiteral("start_failed");
            journal.finishAttempt(attempt, QStringLiteral("failed"), stage, finish);
            if (guard && !guard->_disposed) {
                // No second row is added when the journal already holds a pending one for the same
                // trouble, the environment for "plan" or the plan for "build". Quiet concerns the
                // journal only: the error is still shown in the tab or beside the component.
                const bool quiet = key == QLatin1String("fix")
                                   || (key == QLatin1String("plan") && journal.pending(projectId, QStringLiteral("environment/start-build")))
                                   || (key == QLatin1String("build") && journal.pending(projectId, QStringLiteral("plan")));
                if (!quiet)
                    journal.report(project, QStringLiteral("stage/") + key, QStringLiteral("Открыть этап"), *failure,
                                   QStringLiteral("Не удалось завершить действие «") + operationName(key) + QStringLiteral("»"), number);
                if (componentId.isEmpty())
                    guard->_error = *failure;
                else
                    guard->_operations._componentErrors.insert(componentId, *failure);
            }
        }
    } catch (...) {
        // Without this the busy mark would stay set after a failed reload or journal call, and the
        // component would refuse further operations.
        settle();
        throw;
    }
    settle();
}

// Maps a row key to a step from 1 to 5. The order matters: the particular "stage/" prefixes are
// tried before the general one, so "stage/choose:7" gives 2, "stage/build" 3 and "stage/deploy" 5,
// while "stage/clarify" falls to 1. Anything unmatched, such as "build/incomplete", belongs to
// step 4.
int ExpressOperations::stepOfRow(const QString &rowKey)
{
    const QString head = firstSegment(rowKey, QLatin1Char('/'));
    if (head == QLatin1String("critic") || head == QLatin1String("audit") || head == QLatin1String("load"))
        return 1;
    if (head == QLatin1String("design") || head == QLatin1String("mockup"))
        return 2;
    if (head == QLatin1String("plan") || head == QLatin1String("environment"))
        return 3;
    if (head == QLatin1String("run"))
        return 5;
    static const QRegularExpression lookStage(QStringLiteral("^stage/(?:choose|accept|component|ds|keep|drop)"));
    if (lookStage.match(rowKey).hasMatch())
        return 2;
    if (rowKey.startsWith(QLatin1String("stage/build")) || rowKey.startsWith(QLatin1String("stage/plan")))
        return 3;
    if (rowKey.startsWith(QLatin1String("stage/iterate")) || rowKey.startsWith(QLatin1String("stage/deploy")))
        return 5;
    if (rowKey.startsWith(QLatin1String("stage/")))
        return 1;
    return 4;
}

// Some rows can be acted on at once, and those branches return early. The rest open their step
// first and then, for a few keys, start a follow-up.
void ExpressOperations::focusAction(const QString &rowKey)
{
    AppSettings *settings = AppSettings::instance();
    // Missing settings count as no folder; the branches that need one then open the files section
    // instead of starting.
    const bool folder = settings && !settings->syncDir(_tab._project.id).isEmpty();
    const QString state = json::string(_tab._version(), "state");
    const auto openFiles = [this] {
        if (_tab.links().navigation().openFiles)
            _tab.links().navigation().openFiles();
    };
    if (rowKey == QLatin1String("build/incomplete") && _tab._plan.canReviewScope() && _tab._plan.scopeDifference()) {
        runDetached(_tab._buildActions.reviewPlanScope(), "express plan scope review");
        return;
    }
    if (rowKey == QLatin1String("run/scenario") && state == QLatin1String("ready")) {
        if (!_busy.isEmpty())
            return;
        if (!folder)
            openFiles();
        else
            runDetached(_tab._finalTest.fix(), "express final test");
        return;
    }
    ExpressBuild &build = _tab._build();
    if ((rowKey == QLatin1String("stage/build") || rowKey == QLatin1String("plan")) && _tab._next() == QLatin1String("build")
        && !build.plan().awaitingPlanApproval() && !ActionJournal::completed(rowKey, _tab._version())) {
        // While something is running the click is swallowed, without even moving to the step, so
        // the plan is not started twice.
        if (!_busy.isEmpty() || build.phase().planning())
            return;
        if (!folder)
            openFiles();
        else if (build.plan().hasPlanningTask())
            runDetached(_tab._buildActions.retryPlan(), "express plan retry");
        else
            runDetached(_tab._buildActions.startBuild(), "express build start");
        return;
    }
    const int step = stepOfRow(rowKey);
    _tab._marks.toggleStep(step, true);
    Q_EMIT _tab.stepFocusRequested(step);
    const QPointer<ExpressScreenState> guard(&_tab);
    const QString row = rowKey;
    // The follow-up waits for the next turn of the event loop, after the step has been opened and
    // the focus signal sent. The tab is the timer's context, so the call is dropped if the tab is
    // destroyed first.
    QTimer::singleShot(0, &_tab, [guard, row] {
        if (!guard || guard->_disposed)
            return;
        ExpressScreenState *self = guard.data();
        if (row.startsWith(QLatin1String("setup/"))) {
            // This lambda has no captures on purpose of lifetime: it is a temporary, and a
            // coroutine would lose them at its first suspension. Parameters are kept in the
            // coroutine's frame. The text after the six characters of "setup/" is the task, so
            // "setup/design" checks "design".
            runDetached([](QPointer<ExpressScreenState> state, QString task) -> QCoro::Task<void> {
                auto checking = state->_agentReady(std::move(task));
                co_await std::move(checking);
            }(guard, row.mid(6)),
                        "express agent check");
        } else if (row == QLatin1String("critic")) {
            if (const std::optional<Json> critic = self->_critic())
                runDetached(self->_openCritic(*critic), "express critic");
        } else if (row == QLatin1String("load")) {
            runDetached(self->loads().load(), "express load");
        } else if (row == QLatin1String("run/environment")) {
            const QString state = json::string(self->_version(), "state");
            // A local run starts only for a ready or fixed version with no tab-wide operation
            // under way, and only if a session is returned; version 3 is looked up as "v3".
            if (self->_operations._busy.isEmpty() && (state == QLatin1String("ready") || state == QLatin1String("fixed")))
                if (VersionLaunchSession *session = VersionRuns::session(self->project(), QStringLiteral("v") + QString::number(self->_number())))
                    runDetached(session->start(expressframe::launchTarget(self->_version())), "express local run");
        }
    });
}

void ExpressOperations::spinnerOr(QPushButton *button, const QString &key, TrelkIcon icon) const
{
    const QColor colour = TrelkTokens::of(button->palette()).legible(runparts::blue);
    // An empty key must be excluded, since _busy is also empty when the tab is idle and the two
    // would match. Only tab-wide operations spin a button here; busy components are kept in a
    // separate set.
    if (!key.isEmpty() && _busy == key) {
        runparts::spinIcon(button, colour);
        return;
    }
    button->setIcon(trelkIcon(icon, colour, 18));
    button->setIconSize(QSize(18, 18));
}
