#include "core/dates.h"
#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/critic/critic_summary.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"
#include "services/platform_client/trelk_api.h"

// The build step's operations and the time of the version's last change list.

QCoro::Task<void> ExpressScreenState::_unpause()
{
    ExpressBuild *build = &_build();
    const QPointer<ExpressBuild> alive(build);
    const QPointer<ExpressScreenState> guard(this);
    const int number = _number();
    const bool building = json::string(_version(), "state") == QLatin1String("building");
    auto lifting = build->setPaused(false);
    co_await std::move(lifting);
    if (!alive || !guard || !building)
        co_return;
    bool pending = false;
    for (const ContinuationPtr &continuation : AgentResume::instance().forProject(_project.id))
        pending = pending || continuation->express();
    if (pending)
        co_return;
    auto resuming = alive->resume(number);
    co_await std::move(resuming);
}

QCoro::Task<void> ExpressScreenState::_takeOver(QString restorePoint)
{
    const QPointer<ExpressScreenState> guard(this);
    if (!_stepDialogs.confirm || restorePoint.isEmpty())
        co_return;
    auto asking = _stepDialogs.confirm(QStringLiteral("takeover"), QStringLiteral("Передать исполнение этой машине?"),
                                       QStringLiteral("Сохраните и опубликуйте изменения на прежней машине. После передачи её отчёты "
                                                      "больше не обновят сборку."),
                                       QStringLiteral("Передать"));
    const bool yes = co_await std::move(asking);
    if (!yes || !guard || _disposed)
        co_return;
    const QPointer<ExpressBuild> build(&_build());
    const int number = _number();
    const QString attempt = json::string(_version(), "attempt_id");
    auto acting = _act(QStringLiteral("takeover"), [build, number, attempt, restorePoint]() -> QCoro::Task<void> {
        if (!build)
            co_return;
        auto taking = build->takeOver(number, attempt, restorePoint);
        co_await std::move(taking);
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::_reconcile()
{
    const QPointer<ExpressBuild> build(&_build());
    auto acting = _act(QStringLiteral("reconcile"), [build]() -> QCoro::Task<void> {
        if (!build)
            co_return;
        auto reconciling = build->reconcileLegacy();
        co_await std::move(reconciling);
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::_approvePlan(bool repaired)
{
    const QPointer<ExpressBuild> build(&_build());
    std::optional<ExpressPlanRepair> repair;
    if (const std::optional<ExpressPlanReview> review = build->plan().planReview(); review && repaired)
        repair = review->repair();
    auto acting = _act(QStringLiteral("plan"), [build, repair]() -> QCoro::Task<void> {
        if (!build)
            co_return;
        auto approving = build->plan().approvePlan(repair);
        const bool started = co_await std::move(approving);
        if (!started)
            throw ExpressBuildException(build && !build->error().isEmpty()
                                            ? build->error()
                                            : QStringLiteral("Попытка сборки изменилась. Обновите Экспресс и начните сборку снова."));
    });
    co_await std::move(acting);
}

std::optional<QDateTime> ExpressScreenState::_lastChangesAt() const
{
    if (!_state)
        return std::nullopt;
    const Json lists = json::array(json::object(*_state, "changes"), "lists");
    if (lists.empty() || !lists.back().is_object())
        return std::nullopt;
    const QDateTime at = dates::parseIso(json::string(lists.back(), "created_at"));
    if (!at.isValid())
        return std::nullopt;
    return at;
}

QString ExpressScreenState::_hhmm(const std::optional<QDateTime> &time)
{
    if (!time)
        return {};
    return time->toLocalTime().toString(dates::clock);
}
