#include "services/coding_chats/coding_service.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_log.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"

namespace {

QString codingEngineId()
{
    if (AgentEngines::viaRemote())
        return QStringLiteral("remote");
    if (AgentEngines::viaKimi())
        return QStringLiteral("kimi");
    if (AgentEngines::viaCodex())
        return QStringLiteral("codex");
    if (AgentEngines::viaCli())
        return QStringLiteral("cli");
    if (AgentEngines::viaServer())
        return QStringLiteral("claude-server");
    return QStringLiteral("claude");
}

// The row goes to the journal once its checkpoint is read.
QCoro::Task<void> reportWithCheckpoint(ExpressActionReport report, QString lane)
{
    auto checking = CodingService::hooks().retryCheckpoint(report.project.id, lane);
    report.checkpoint = co_await std::move(checking);
    CodingService::hooks().reportExpressAction(report);
}

} // namespace

QString CodingService::actionSource() const
{
    return QStringLiteral("agent/") + laneName();
}

void CodingService::reportExpressAction(const QString &title, const QString &command, const QString &detail)
{
    ExpressActionReport report;
    report.project = _project;
    report.source = actionSource();
    report.command = command;
    report.detail = detail;
    report.title = title;
    report.version = hooks().expressVersion(_project.id);
    if (hooks().retryCheckpoint.installed())
        runDetached(reportWithCheckpoint(std::move(report), _lane), "express action report");
    else
        hooks().reportExpressAction(report);
}

QString CodingService::expressEngine()
{
    const QString engine = AiRouting::agentFor(QStringLiteral("express_build"));
    return engine == QStringLiteral("claude-server") ? QStringLiteral("claude") : engine;
}

QString CodingService::expressAgentLabel()
{
    const QString engine = expressEngine();
    const QString work = QStringLiteral("express_build");
    if (engine == QStringLiteral("claude")) {
        const QString agent = AgentEngines::engine() == QStringLiteral("claude-server") ? QStringLiteral("claude-server")
                                                                                         : QStringLiteral("claude");
        return AgentTune::of(work, agent).label();
    }
    if (engine == QStringLiteral("kimi") || engine == QStringLiteral("codex"))
        return AgentTune::of(work, engine).label();
    if (engine == QStringLiteral("remote"))
        return RemoteConn::settings().label();
    if (engine == QStringLiteral("cli")) {
        const AppSettings *settings = AppSettings::instance();
        const QStringList words = TerminalAgentSession::splitCommand(settings ? settings->agentCli() : QString());
        if (words.isEmpty())
            return QStringLiteral("своя программа");
        // The program's file name: its folder says nothing to the user and crowds the line.
        QString program = words.first();
        return program.replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    }
    return AgentEngines::label(engine);
}

QString CodingService::engineFor(const QString &projectId, bool express)
{
    if (express)
        return hooks().expressTune(projectId).value_or(AgentTune::of(QStringLiteral("express_build"))).agent;
    return codingEngineId();
}
