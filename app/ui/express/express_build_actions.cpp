/*
 * Runs the user's build commands: each method gathers what it needs from the tab, asks or checks
 * where necessary, then calls the project's build object. Except for unpause(), the commands do
 * the final call inside the tab's operations().act() under a name such as "build" or "takeover".
 * The class keeps only a reference to the tab, so a method that resumes after a wait tests a weak
 * pointer before touching the tab again. Where a build call reports failure by returning false,
 * the operation throws with the build's own error text, or a fixed message if there is none.
 */
#include "ui/express/express_build_actions.h"

#include "ui/express/express_screen_state.h"

#include "core/app_settings.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_resume.h"
#include "services/agents/ai_routing.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"
#include "services/platform_client/account.h"
#include "ui/express/express_change_dialog.h"

// Order matters and duplicates are dropped: a tune with agent "codex" gives codex, claude, kimi,
// and an empty agent adds nothing. The remaining engines follow only if this machine or account
// meets their condition.
QStringList ExpressBuildActions::engineChoices(const AgentTune &tune)
{
    QStringList engines;
    const auto offer = [&engines](const QString &engine) {
        if (!engine.isEmpty() && !engines.contains(engine))
            engines << engine;
    };
    offer(tune.agent);
    offer(QStringLiteral("claude"));
    offer(QStringLiteral("codex"));
    offer(QStringLiteral("kimi"));
    const AppSettings *settings = AppSettings::instance();
    if (settings && !settings->agentServerModel().isEmpty())
        offer(QStringLiteral("claude-server"));
    if (settings && !settings->agentCli().isEmpty())
        offer(QStringLiteral("cli"));
    if (AgentRunner::instance().hasAgent(QStringLiteral("remote")))
        offer(QStringLiteral("remote"));
    // Offered only when both hold: the account's express() is false and routing sends
    // "express_build" to trelk.
    if (!Account::instance().express() && AiRouting::trelk(QStringLiteral("express_build")))
        offer(QStringLiteral("trelk"));
    return engines;
}

QCoro::Task<void> ExpressBuildActions::startBuild()
{
    // Every wait below can outlast the tab. The guard is tested first in each check, because
    // reading _tab._disposed through a dead reference would be undefined behaviour.
    const QPointer<ExpressScreenState> guard(&_tab);
    if (!_tab.links().dialogs().startBuild)
        co_return;
    AppSettings *settings = AppSettings::instance();
    ExpressStartOffer offer;
    offer.version = _tab._number();
    offer.folder = settings ? settings->syncDir(_tab._project.id) : QString();
    offer.branch = _tab._state ? json::string(*_tab._state, "branch") : QString();
    offer.agents = agentsPick();
    // The worker gets its own copy of the path and so touches neither the tab nor the offer from
    // another thread.
    const QString folder = offer.folder;
    auto granting = onWorker([folder] { return ExpressPaths::permissionsGranted(folder); });
    // Known before the dialog opens, since the offer shows it and the grant below depends on it.
    offer.granted = co_await std::move(granting);
    if (!guard || _tab._disposed)
        co_return;
    offer.tune = AgentTune::of(QStringLiteral("express_build"));
    offer.engines = engineChoices(offer.tune);
    auto asking = _tab.links().dialogs().startBuild(offer);
    const std::optional<ExpressStartChoice> choice = co_await std::move(asking);
    if (!guard || _tab._disposed || !choice)
        co_return;
    // Checks the engine picked in the dialog, which may differ from the one the offer started
    // with.
    auto checking = _tab._agentReady(QStringLiteral("express_build"), choice->tune.agent);
    const bool ready = co_await std::move(checking);
    if (!guard || _tab._disposed || !ready)
        co_return;
    ExpressBuild *build = &_tab._build();
    // Agents and version come from the offer, so the build starts with the values the dialog was
    // given even if the tab has moved on meanwhile.
    const int agents = offer.agents;
    // True only for a permission newly allowed: if the folder already had it, allow makes no
    // difference and this stays false.
    const bool grant = choice->allow && !offer.granted;
    const int version = offer.version;
    const AgentTune tune = choice->tune;
    auto acting = _tab.operations().act(QStringLiteral("build"), [build, agents, grant, version, tune]() -> QCoro::Task<void> {
        // start() is awaited, so the build is looked at again through a weak pointer before its
        // error text is read.
        const QPointer<ExpressBuild> alive(build);
        auto starting = build->launch().start(agents, grant, version, tune);
        const bool started = co_await std::move(starting);
        if (!started)
            throw ExpressBuildException(alive && !alive->error().isEmpty()
                                            ? alive->error()
                                            : QStringLiteral("Не удалось передать задание агенту. Проверьте чат сборки."));
    });
    co_await std::move(acting);
}

// Asks no questions: the agent to check comes from the build's receipt, not from the current tune,
// and planPrepared() runs only if that agent is ready.
QCoro::Task<void> ExpressBuildActions::retryPlan()
{
    const QPointer<ExpressScreenState> guard(&_tab);
    ExpressBuild *build = &_tab._build();
    auto checking = _tab._agentReady(QStringLiteral("express_build"), build->receipt().agentTune().agent);
    const bool ready = co_await std::move(checking);
    if (!guard || _tab._disposed || !ready)
        co_return;
    auto acting = _tab.operations().act(QStringLiteral("build"), [build]() -> QCoro::Task<void> {
        const QPointer<ExpressBuild> alive(build);
        auto preparing = build->plan().planPrepared();
        const bool prepared = co_await std::move(preparing);
        if (!prepared)
            throw ExpressBuildException(alive && !alive->error().isEmpty()
                                            ? alive->error()
                                            : QStringLiteral("Не удалось повторить подготовку плана. Проверьте чат сборки."));
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressBuildActions::reviewPlanScope()
{
    // Does nothing when there is no scope to review or another operation is still running.
    if (!_tab.plan().canReviewScope() || !_tab.operations().busy().isEmpty())
        co_return;
    const std::optional<ExpressScopeDifference> difference = _tab.plan().scopeDifference();
    // Copied out before the operation starts; without a difference the list is empty.
    const QStringList missing = difference ? difference->missing : QStringList();
    const QPointer<ExpressScreenState> guard(&_tab);
    auto acting = _tab.operations().act(QStringLiteral("review-plan-scope"), [guard, missing]() -> QCoro::Task<void> {
        if (!guard)
            co_return;
        auto deciding = decideExpressChange(guard->links().navigator(), &guard->_build(), Json::object(), guard->_version(), missing);
        co_await std::move(deciding);
    });
    co_await std::move(acting);
}

// Lifts the pause outside operations().act(), so an exception from either build call reaches the
// caller directly. Resuming is a second step, taken only for a version that was in state
// "building".
QCoro::Task<void> ExpressBuildActions::unpause()
{
    ExpressBuild *build = &_tab._build();
    const QPointer<ExpressBuild> alive(build);
    const QPointer<ExpressScreenState> guard(&_tab);
    // Number and state are read before the pause is lifted, so the decision to resume rests on the
    // version as it was when the command came.
    const int number = _tab._number();
    const bool building = json::string(_tab._version(), "state") == QLatin1String("building");
    auto lifting = build->pause().setPaused(false);
    co_await std::move(lifting);
    if (!alive || !guard || !building)
        co_return;
    // One express continuation of this project is enough to skip resume(); later entries cannot
    // clear the flag.
    bool pending = false;
    for (const ContinuationPtr &continuation : AgentResume::instance().forProject(_tab._project.id))
        pending = pending || continuation->express();
    if (pending)
        co_return;
    auto resuming = alive->launch().resume(number);
    co_await std::move(resuming);
}

// An empty restore point, or no confirm dialog to ask with, ends the command before anything
// happens.
QCoro::Task<void> ExpressBuildActions::takeOver(QString restorePoint)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    if (!_tab.links().stepDialogs().confirm || restorePoint.isEmpty())
        co_return;
    auto asking = _tab.links().stepDialogs().confirm(QStringLiteral("takeover"), QStringLiteral("Передать исполнение этой машине?"),
                                       QStringLiteral("Сохраните и опубликуйте изменения на прежней машине. После передачи её отчёты "
                                                      "больше не обновят сборку."),
                                       QStringLiteral("Передать"));
    const bool yes = co_await std::move(asking);
    if (!yes || !guard || _tab._disposed)
        co_return;
    // Read after the answer, so the take-over names the version and attempt current at
    // confirmation, not those from when the question appeared.
    const QPointer<ExpressBuild> build(&_tab._build());
    const int number = _tab._number();
    const QString attempt = json::string(_tab._version(), "attempt_id");
    auto acting = _tab.operations().act(QStringLiteral("takeover"), [build, number, attempt, restorePoint]() -> QCoro::Task<void> {
        if (!build)
            co_return;
        auto taking = build->launch().takeOver(number, attempt, restorePoint);
        co_await std::move(taking);
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressBuildActions::reconcile()
{
    // The weak pointer lets the operation end quietly if the build is gone by the time it runs.
    const QPointer<ExpressBuild> build(&_tab._build());
    auto acting = _tab.operations().act(QStringLiteral("reconcile"), [build]() -> QCoro::Task<void> {
        if (!build)
            co_return;
        auto reconciling = build->launch().reconcileLegacy();
        co_await std::move(reconciling);
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressBuildActions::approvePlan(bool repaired)
{
    const QPointer<ExpressBuild> build(&_tab._build());
    std::optional<ExpressPlanRepair> repair;
    // A repair is passed on only if it was asked for and a review exists; otherwise approvePlan()
    // receives nullopt.
    if (const std::optional<ExpressPlanReview> review = build->plan().planReview(); review && repaired)
        repair = review->repair();
    auto acting = _tab.operations().act(QStringLiteral("plan"), [build, repair]() -> QCoro::Task<void> {
        if (!build)
            co_return;
        auto approving = build->plan().approvePlan(repair);
        const bool started = co_await std::move(approving);
        // False means the approval did not start a build, and throwing makes the operation fail
        // instead of ending as if it had worked.
        if (!started)
            throw ExpressBuildException(build && !build->error().isEmpty()
                                            ? build->error()
                                            : QStringLiteral("Попытка сборки изменилась. Обновите Экспресс и начните сборку снова."));
    });
    co_await std::move(acting);
}

// A missing state, a missing field and a non-numeric "agents" all fall through to 1. A fractional
// number is cut toward zero, so 2.7 gives 2.
int ExpressBuildActions::agentsPick() const
{
    if (const std::optional<int> chosen = _tab._marks.agentsPickSet())
        return *chosen;
    const Json *agents = _tab._state ? json::field(*_tab._state, "agents") : nullptr;
    if (agents && agents->is_number())
        return int(agents->get<double>());
    return 1;
}
