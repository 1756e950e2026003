/*
 * Reads the state of a build into one snapshot, picks the view of the build step that fits it and
 * fills a column with that view. buildStep takes the snapshot and passes it to buildStepView,
 * which tests for a pause, another device, a plan awaiting approval and planning, in that order;
 * otherwise it adds a shared head and notices and then the building, ready or finished view.
 * Several of these conditions can hold at once, so the order of the tests decides what the user
 * sees. Handlers reach the screen state through a QPointer and start their work with runDetached,
 * so a click returns without waiting for the result.
 */
#include "ui/express/express_build_facts.h"
#include "ui/express/express_build_parts.h"
#include "ui/express/express_step_parts.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agents/ai_routing.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_lanes.h"
#include "ui/agent_sessions/claude_login_card.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/agents/agent_continuation_card.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_frame_facts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_versions_step.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The build step: which of its views applies, and what each holds.

ExpressBuildFacts ExpressBuildFacts::of(ExpressScreenState *state)
{
    // Gathers the values at one moment, so the choice of view and the texts inside it rest on the
    // same reading of the build.
    ExpressBuildFacts facts;
    ExpressBuild &build = state->_build();
    facts.paused = build.pause().paused();
    facts.running = build.running();
    facts.planning = build.phase().planning();
    facts.awaitingApproval = build.plan().awaitingPlanApproval();
    facts.hasPlanningTask = build.plan().hasPlanningTask();
    facts.queuedChange = build.changes().queuedChange().has_value();
    facts.foreignAgents = !build.launch().foreignAgents().isEmpty();
    facts.stage = build.stage();
    facts.status = build.error();
    const Json own = build.agentStatus().json();
    // The status kept by this machine's build wins if it is a non-empty object. Otherwise the
    // "build" object stored in the version is used, so progress can still be shown when nothing is
    // known locally: an own status of {} falls through to the version.
    facts.statusMap = own.is_object() && !own.empty() ? own : json::object(state->_version(), "build");
    facts.reconcileMessage = build.launch().reconcileMessage();
    facts.sourceCommit = build.launch().sourceSha();
    facts.agentLabel = build.receipt().agentTune().activityLabel();
    facts.review = build.plan().planReview();
    facts.questions = int(build.questions().questions().size());
    // Without lanes both fields keep their initial values, and the views take the build as having
    // no team block.
    if (const ExpressLanes *lanes = ExpressLanes::of(&build)) {
        facts.blockedReason = lanes->status().blockedReason();
        facts.teamStuck = expressframe::teamStuck(expressframe::facts(state));
    }
    const CodingService &coding = build.coding();
    facts.codingBusy = coding.chatSession().busy();
    facts.limitText = coding.usageLimits().limitNote();
    facts.stoppedByHand = coding.chatHalt().stoppedByHand();
    const QString projectId = state->project().id;
    const int number = state->_number();
    // Looks for a failed start of this very project and version. The first matching row wins, so
    // the order of the journal decides between several, and the search ends there even if its
    // detail is empty.
    for (const Json &row : ActionJournal::instance().local()) {
        if (json::asText(json::field(row, "project")) == projectId && json::integer(row, "version") == number
            && json::string(row, "source") == QLatin1String("environment/start-build")) {
            facts.startError = json::string(row, "detail");
            break;
        }
    }
    // With no settings object the device id and the folder stay empty. An empty folder makes
    // readyView ask for one and withhold the plan button.
    if (AppSettings *settings = AppSettings::instance()) {
        facts.deviceId = settings->deviceId();
        facts.folder = settings->syncDir(projectId);
    }
    // The agent set for express builds in general, named in the intro before a plan exists;
    // agentLabel above comes from the receipt of this build.
    facts.expressAgent = CodingEngines::expressAgentLabel();
    facts.localError = state->loads().localFiles().error();
    return facts;
}

namespace expresssteps {

namespace {

using buildparts::warningLine;

// The error text of the plan approval: the build's status, the failed start's row, an invalid review.
QString approvalError(const ExpressBuildFacts &facts)
{
    // The sources are ranked: the build's current error hides the failed start from the journal,
    // and that one hides the message of the review.
    if (!facts.status.isEmpty())
        return facts.status;
    if (!facts.startError.isEmpty())
        return facts.startError;
    // An invalid review that can be repaired is not reported as an error, because the approval
    // view offers the repair card for it. Just a review that is invalid and beyond repair yields
    // its message.
    if (facts.review && !facts.review->valid() && !facts.review->repair())
        return facts.review->message();
    return {};
}

// For blocks whose factory returns null when they don't apply. Qt would print a warning if a null
// widget were added to a layout.
void addIfAny(QVBoxLayout *column, QWidget *block)
{
    if (block)
        column->addWidget(block);
}

// Shared by the paused and planning views and by the head of the remaining ones. The card is tied
// to the project alone; the other two selectors are left empty.
QWidget *continuationCard(ExpressScreenState *state, QWidget *parent)
{
    auto *card = new AgentContinuationCard(state->project().id, std::nullopt, QString(), parent);
    card->setObjectName(QStringLiteral("express.build.continuations"));
    return card;
}

// View 1: paused.
void pausedView(ExpressScreenState *state, QVBoxLayout *column, QWidget *step)
{
    column->addWidget(buildparts::stepText(QStringLiteral("Разработка на паузе. Главный агент и дорожки не получают поручения."), step));
    column->addWidget(continuationCard(state, step));
    const QPointer<ExpressScreenState> guard(state);
    // Lifting the pause goes through buildActions(), while the pause buttons of the other views
    // call the build's own pause() directly.
    column->addWidget(expressversions::operationButton(QStringLiteral("Снять паузу"), QStringLiteral("express.build.unpause"),
                                                       TrelkIcon::PlayCircle, [guard] {
                                                           if (guard)
                                                               runDetached(guard->buildActions().unpause(), "express unpause");
                                                       }, step, "filled"),
                      0, Qt::AlignLeft);
}

// View 2: executed on another machine.
void elsewhereView(ExpressScreenState *state, QVBoxLayout *column, QWidget *step)
{
    addIfAny(column, scopeNotice(state, step));
    const Json version = state->_version();
    // The restore point is the newest stage that has been published: the build's commit, else the
    // plan's commit, else the source commit. If the version has a plan commit but no build commit
    // yet, the plan commit is shown and taken over.
    QString point = json::string(json::object(version, "build"), "commit_sha");
    if (point.isEmpty())
        point = json::string(version, "plan_sha");
    if (point.isEmpty())
        point = json::string(version, "source_sha");
    QLabel *text = buildparts::stepText(QStringLiteral("Исполнитель на другой машине. Опубликованная точка восстановления: ")
                                + (point.isEmpty() ? QStringLiteral("ожидается") : point) + QLatin1Char('.'),
                            step);
    text->setObjectName(QStringLiteral("express.build.elsewhere"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    const QPointer<ExpressScreenState> guard(state);
    std::function<void()> take;
    // Taking over needs an idle screen and a known point. The point is captured by value, so the
    // click continues from the commit shown in the text above, even if a newer one has been
    // published since.
    if (state->operations().busy().isEmpty() && !point.isEmpty())
        take = [guard, point] {
            if (guard)
                runDetached(guard->buildActions().takeOver(point), "express take-over");
        };
    // The button keeps its place while the point is still awaited; it then has no action, and the
    // text above says that the point is expected.
    column->addWidget(expressversions::operationButton(QStringLiteral("Продолжить на этой машине"), QStringLiteral("express.build.takeover"),
                                                       TrelkIcon::Computer, std::move(take), step, nullptr,
                                                       state->operations().busy() == QLatin1String("takeover")),
                      0, Qt::AlignLeft);
}

// View 4: the plan waits for approval.
void approvalView(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step)
{
    // An error and a repair can be present together, for example after a failed start of a plan
    // whose review can be repaired. Both the banner and the repair card are then shown.
    const QString error = approvalError(facts);
    const std::optional<ExpressPlanRepair> repair = facts.review ? facts.review->repair() : std::nullopt;
    addIfAny(column, planTile(state, step));
    column->addWidget(buildparts::stepText(QStringLiteral("Исполнитель: ") + facts.agentLabel, step));
    column->addWidget(buildparts::stepText(QStringLiteral("Helper проверит доступ к Git и при необходимости сохранит план в локальном коммите."), step));
    if (!error.isEmpty())
        column->addWidget(messageBanner(error, TrelkTokens::danger(), step, "express.build.error"));
    if (repair)
        column->addWidget(buildparts::repairCard(repair->formattedLine(), step));
    // True just while this plan is being approved. Another operation takes the action away further
    // down but does not mark this button as working.
    const bool busy = state->operations().busy() == QLatin1String("plan");
    // A repair takes precedence over an error: with both present the button offers to fix the plan
    // and start, not to repeat the start.
    QString label = repair ? QStringLiteral("Исправить план и начать сборку")
                           : (!error.isEmpty() ? QStringLiteral("Повторить запуск") : QStringLiteral("Начать сборку"));
    // While the approval runs, the button tells the current stage in place of its label. An empty
    // stage leaves the label as it was.
    if (busy && !facts.stage.isEmpty())
        label = facts.stage;
    const QPointer<ExpressScreenState> guard(state);
    // The handler captures the flag and not the repair itself, so approvePlan learns whether the
    // user clicked the button that promised a repair.
    const bool repaired = repair.has_value();
    std::function<void()> start;
    if (state->operations().busy().isEmpty())
        start = [guard, repaired] {
            if (guard)
                runDetached(guard->buildActions().approvePlan(repaired), "express plan approval");
        };
    QPushButton *button = expressversions::operationButton(label, repaired ? QStringLiteral("express.plan.repair") : QStringLiteral("express.plan.start"),
                                                           repaired ? TrelkIcon::Sparkle : TrelkIcon::PlayCircle, std::move(start), step,
                                                           "filled", busy);
    // The id passed above differs between repair and start, but the object name stays the same for
    // both.
    button->setObjectName(QStringLiteral("express.plan.start"));
    column->addWidget(button, 0, Qt::AlignLeft);
}

// View 5: the agent writes the plan.
void planningView(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step)
{
    // Offers no way to start the build: that button belongs to the approval view, which takes this
    // one's place once the plan waits for approval.
    column->addWidget(runparts::busyBar(step));
    column->addWidget(buildparts::stepText(QStringLiteral("Агент готовит план v") + QString::number(state->_number()) + QStringLiteral(" · ") + facts.agentLabel,
                               step));
    column->addWidget(buildparts::stepText(QStringLiteral("Начать сборку можно будет после того, как агент сохранит план."), step));
    column->addWidget(continuationCard(state, step));
    const QPointer<ExpressScreenState> guard(state);
    // The build is fetched from the state on the click, so the handler holds no reference to the
    // one that existed when the view was drawn.
    QPushButton *pause = expressversions::operationButton(QStringLiteral("Пауза"), QStringLiteral("express.build.pause"), TrelkIcon::PauseCircle,
                                                          [guard] {
                                                              if (guard)
                                                                  runDetached(guard->_build().pause().setPaused(true), "express pause");
                                                          }, step, "text");
    QPushButton *chat = expressversions::operationButton(QStringLiteral("Открыть чат сборки"), QStringLiteral("express.build.chat"),
                                                         TrelkIcon::Terminal, [guard] {
                                                             if (guard)
                                                                 guard->_openAgentChat(QString());
                                                         }, step, "text");
    column->addWidget(flowRow({pause, chat}, step));
}

// The head of the remaining views: an earlier run to reconcile, the continuations, a waiting change.
void head(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step)
{
    const QPointer<ExpressScreenState> guard(state);
    // An empty message means there is no earlier run to check, and the row is left out.
    if (!facts.reconcileMessage.isEmpty()) {
        std::function<void()> reconcile;
        // While an operation runs the row stays visible but its button has no action, so two
        // reconciliations can't be started from here at once.
        if (state->operations().busy().isEmpty())
            reconcile = [guard] {
                if (guard)
                    runDetached(guard->buildActions().reconcile(), "express reconcile");
            };
        // The message and the local commit share the subtitle, which listRow makes selectable, so
        // the hash can be copied for comparison.
        column->addWidget(buildparts::listRow(TrelkIcon::Warning, QString(), QStringLiteral("Сверьте предыдущий запуск"),
                                              facts.reconcileMessage + QStringLiteral("\nЛокальный коммит: ") + facts.sourceCommit,
                                              expressversions::operationButton(QStringLiteral("Бриф и коммит сверены"),
                                                                               QStringLiteral("express.build.reconcile"), TrelkIcon::Check,
                                                                               std::move(reconcile), step, "text",
                                                                               state->operations().busy() == QLatin1String("reconcile")),
                                              step, "express.build.reconcileRow"));
    }
    column->addWidget(continuationCard(state, step));
    if (facts.queuedChange) {
        // Created under the step; listRow moves it into its row and owns it from then on.
        QPushButton *cancel = expressversions::operationButton(QStringLiteral("Отменить ожидание"), QStringLiteral("express.build.cancel-queued"),
                                                               TrelkIcon::Close, [guard] {
                                                                   if (guard)
                                                                       runDetached(guard->_build().changes().cancelQueuedChange(), "express queued change");
                                                               }, step, "text");
        // The build's status text, when there is one, replaces the general explanation of what
        // happens after the current turn.
        column->addWidget(buildparts::listRow(TrelkIcon::Hourglass, QStringLiteral("Уточнение применится после текущего хода"),
                                              QStringLiteral("Уточнение ожидает границы хода"),
                                              facts.status.isEmpty()
                                                  ? QStringLiteral("После сохранения результата Helper сверит редакцию и обновит план.")
                                                  : facts.status,
                                              cancel, step, "express.build.queuedRow"));
    }
}

// Item 6: the stage, the build's error or the missing agent, and a foreign agent in the folder.
void notices(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step)
{
    // An empty stage means there is nothing to wait for, so no spinner is shown.
    if (!facts.stage.isEmpty()) {
        auto *row = new QWidget(step);
        row->setObjectName(QStringLiteral("express.build.stage"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(runparts::spinner(row), 0, Qt::AlignVCenter);
        line->addWidget(buildparts::stepText(facts.stage, row), 1);
        column->addWidget(row);
    }
    // If the error text names a missing agent, the red banner is held back and the banner below
    // takes its place, so the same problem is not reported twice. Any other error goes to the red
    // banner as it is.
    const QString missing = AiRouting::missingAgentIn(facts.status);
    if (!facts.status.isEmpty() && missing.isEmpty())
        column->addWidget(messageBanner(facts.status, TrelkTokens::danger(), step, "express.build.error"));
    const QString versionState = json::string(state->_version(), "state");
    // The banner is added for an unfinished version or a running build even when no error speaks
    // of a missing agent. The second argument is true just when the error names "claude".
    if (versionState == QLatin1String("interview") || versionState == QLatin1String("building") || facts.running || !missing.isEmpty()) {
        auto *banner = new ClaudeMissingBanner({QStringLiteral("express_build")}, missing == QLatin1String("claude"), step);
        banner->setObjectName(QStringLiteral("express.build.claudeMissing"));
        column->addWidget(banner);
    }
    // The button asks the launch part of the build to stop agents at work in the folder that it
    // lists as foreign. It doesn't depend on a running operation, unlike the actions for the plan
    // and the take-over.
    if (facts.foreignAgents) {
        const QPointer<ExpressScreenState> guard(state);
        column->addWidget(expressversions::operationButton(QStringLiteral("Остановить агента в папке"), QStringLiteral("express.build.stop-foreign"),
                                                           TrelkIcon::Warning, [guard] {
                                                               if (guard)
                                                                   runDetached(guard->_build().launch().stopForeign(), "express foreign agent");
                                                           }, step, "dangerOutlined"),
                          0, Qt::AlignLeft);
    }
}

// View 10: built.
void finishedView(ExpressScreenState *state, QVBoxLayout *column, QWidget *step)
{
    const QString number = QString::number(state->_number());
    // Two wordings: a "fixed" version is reported as built and fixed, any other state that gets
    // here just as built. The caller has already dealt with "interview", "building" and a running
    // build, so those don't reach this view.
    const bool fixed = json::string(state->_version(), "state") == QLatin1String("fixed");
    column->addWidget(buildparts::stepText(QStringLiteral("Версия ") + number + (fixed ? QStringLiteral(" собрана и зафиксирована.") : QStringLiteral(" собрана.")),
                               step));
    addIfAny(column, planTile(state, step));
}

} // namespace

// Works from facts the caller has already read, so a screen that needs them elsewhere can show the
// same snapshot here. `planStage` is true for the planning part of the step and false for the part
// that follows the build.
QWidget *buildStepView(ExpressScreenState *state, const ExpressBuildFacts &facts, QWidget *parent, bool planStage)
{
    // Filled in by stepColumn through the reference; the code below relies on it being set.
    QVBoxLayout *column = nullptr;
    QWidget *step = stepColumn(parent, "express.build", column);
    // Outside the planning stage there is nothing to follow until the version is at "building" and
    // its plan has been accepted. This early return leaves the "view" property unset, as none of
    // the views is shown.
    if (!planStage && (state->_next() != QLatin1String("building") || facts.awaitingApproval)) {
        column->addWidget(stepNote(QStringLiteral("Ход сборки виден после принятия плана."), step));
        return step;
    }
    const Json version = state->_version();
    const QString versionState = json::string(version, "state");
    const QString device = json::string(version, "device_id");
    // Just a version still in "interview" or "building" can belong to another machine. Once it is
    // past these states its device id no longer matters, and the finished view appears on any
    // computer.
    const bool live = versionState == QLatin1String("interview") || versionState == QLatin1String("building");
    // Stands above whichever view follows and does not replace it.
    if (!facts.localError.isEmpty())
        column->addWidget(messageBanner(facts.localError, TrelkTokens::warning(), step, "express.build.localError"));
    // Tested first, so a pause hides the other views, even for a version that runs on another
    // machine.
    if (facts.paused) {
        step->setProperty("view", QStringLiteral("paused"));
        pausedView(state, column, step);
    } else if (live && !device.isEmpty() && device != facts.deviceId) {
        // Needs a device id that differs from this one. An empty id counts as not taken by anyone,
        // so the version is handled as local.
        step->setProperty("view", QStringLiteral("elsewhere"));
        elsewhereView(state, column, step);
    } else if (facts.awaitingApproval) {
        // Approval is tested before planning: should both flags be set, the user gets the button
        // that starts the build.
        step->setProperty("view", QStringLiteral("approval"));
        approvalView(state, facts, column, step);
    } else if (facts.planning) {
        step->setProperty("view", QStringLiteral("planning"));
        planningView(state, facts, column, step);
    } else {
        // Added ahead of the choice below, so a run to reconcile, a queued change or an error
        // shows at the top of the building, ready and finished views alike.
        head(state, facts, column, step);
        notices(state, facts, column, step);
        // A running build counts even if the version's state lags behind: with the state still at
        // "interview" and the build running, this shows the progress and not the offer to prepare
        // a plan.
        if (versionState == QLatin1String("building") || facts.running) {
            step->setProperty("view", QStringLiteral("building"));
            buildparts::buildingView(state, facts, column, step);
        } else if (versionState == QLatin1String("interview")) {
            step->setProperty("view", QStringLiteral("ready"));
            buildparts::readyView(state, facts, column, step);
        } else {
            // Takes the states that no test above has claimed, an empty or unknown one included.
            step->setProperty("view", QStringLiteral("finished"));
            finishedView(state, column, step);
        }
    }
    // Takes up the spare height, so the content stays at the top of the step.
    column->addStretch(0);
    return step;
}

// Takes a fresh snapshot on each call, for callers that have no facts of their own at hand.
QWidget *buildStep(ExpressScreenState *state, QWidget *parent, bool planStage)
{
    return buildStepView(state, ExpressBuildFacts::of(state), parent, planStage);
}

} // namespace expresssteps
