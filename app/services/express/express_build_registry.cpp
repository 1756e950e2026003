/*
 * Keeps the live builds in one map keyed by project id and walks it to stop them, to list those at
 * work or to describe one. The map and the activity counter are function statics, created at the
 * first call and shared by the whole process. `of` adds builds while `find` only looks, and
 * statusFor goes through `find`, so asking for a status creates no build.
 */
#include "services/express/express_build_registry.h"

#include "core/json.h"
#include "services/agents/agent_engines.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_run.h"

#include <QHash>

namespace {

QHash<QString, ExpressBuild *> &buildsByProject()
{
    static QHash<QString, ExpressBuild *> builds;
    return builds;
}

} // namespace

CodingActivity &ExpressBuildRegistry::activity()
{
    static CodingActivity counter;
    return counter;
}

ExpressBuild &ExpressBuildRegistry::of(const Project &project)
{
    // operator[] inserts a null pointer for a new id, and the reference lets the next lines fill
    // that slot. For a known id the build keeps the Project it was made with.
    ExpressBuild *&build = buildsByProject()[project.id];
    if (!build)
        build = new ExpressBuild(project);
    return *build;
}

ExpressBuild *ExpressBuildRegistry::find(const QString &projectId) { return buildsByProject().value(projectId); }

QCoro::Task<void> ExpressBuildRegistry::stopAll()
{
    for (ExpressBuild *build : std::as_const(buildsByProject())) {
        // The loop has no co_await, so all builds are stopped in one pass before the wait for the
        // apps begins.
        build->_reports.stopRetry();
        build->_tick.stop();
        build->_running = false;
    }
    auto stopping = ExpressRun::stopAllApps();
    co_await std::move(stopping);
}

QStringList ExpressBuildRegistry::workingNow()
{
    QStringList lines;
    for (const ExpressBuild *build : std::as_const(buildsByProject()))
        if (build->running())
            lines << QStringLiteral("Экспресс «") + build->project().name + QStringLiteral("»: сборка v") + QString::number(build->version());
    return lines;
}

QString ExpressBuildRegistry::statusFor(const QString &projectId)
{
    const ExpressBuild *build = find(projectId);
    if (!build)
        return {};
    // A stage text wins over the progress line, even while the build is not running.
    if (!build->stage().isEmpty())
        return build->stage();
    if (!build->running())
        return {};
    const Json &status = build->agentStatus().json();
    const ExpressBuildMode &mode = build->mode();
    const QString head = QStringLiteral("сборка v") + QString::number(build->version());
    if (json::string(status, "state") == QLatin1String("blocked") || (mode.team() && !mode.lanesTeam().blockedReason(*build).isEmpty()))
        return head + QStringLiteral(" заблокирована");
    QString line = head;
    const Json *total = json::field(status, "total");
    // With done 3 and total 8 in version 2 the line reads «сборка v2: 3 из 8»; a total that is
    // absent, not a number or zero leaves the count out.
    if (total && total->is_number() && total->get<double>() > 0)
        line += QStringLiteral(": ") + json::text(status, "done") + QStringLiteral(" из ") + json::textForm(*total);
    if (const int working = mode.lanesTeam().working(*build); working > 0)
        line += QStringLiteral(" · помощников за работой: ") + QString::number(working);
    const CodingService *service = CodingRegistry::find(projectId);
    if (service) {
        if (!service->usageLimits().limitNote().isEmpty()) {
            const QString agent = service->chatSession().tune() ? service->chatSession().tune()->agent : build->receipt().agentTune().agent;
            line += QStringLiteral(" · лимит ") + AgentEngines::label(agent);
        }
        if (!service->chatHalt().loginExpired().isEmpty())
            line += QStringLiteral(" · вход в ") + service->chatHalt().loginWho() + QStringLiteral(" истёк");
        if (service->chatHalt().stoppedByHand())
            line += QStringLiteral(" · агент остановлен вручную");
    }
    return line;
}
