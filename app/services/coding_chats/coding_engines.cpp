/*
 * Decides which agent engine a coding chat uses and what name the user sees for it. Ordinary chats
 * follow the program-wide choice, tested in a fixed order, while express chats have their own
 * routing and tuning. The label is worked out from the express route and, for a terminal command,
 * from the program it starts.
 */
#include "services/coding_chats/coding_engines.h"

#include "core/app_settings.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_tune.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/coding_chats/coding_service.h"

namespace {

QString codingEngineId()
{
    // The first match wins, so the order matters: a remote connection goes ahead of the local
    // engines, and "claude" is left when no test holds.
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

} // namespace

bool CodingEngines::isExpressChat(const ChatPtr &chat)
{
    // A null chat is simply not express, so callers need no test of their own.
    return chat && chat->kind == QStringLiteral("express");
}

QString CodingEngines::expressEngine()
{
    const QString engine = AiRouting::agentFor(QStringLiteral("express_build"));
    // Both Claude variants are reported as "claude" here; expressAgentLabel() looks at the
    // program-wide engine to tell them apart again.
    return engine == QStringLiteral("claude-server") ? QStringLiteral("claude") : engine;
}

QString CodingEngines::expressAgentLabel()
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
        // Missing settings give an empty command, which ends in the same general label as a
        // command left blank.
        const QStringList words = TerminalAgentSession::splitCommand(settings ? settings->agentCli() : QString());
        if (words.isEmpty())
            return QStringLiteral("своя программа");
        // The program's file name: its folder says nothing to the user and crowds the line.
        QString program = words.first();
        // A first word of C:\Tools\agent.exe becomes C:/Tools/agent.exe and then agent.exe; a word
        // without a slash is shown whole.
        return program.replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    }
    return AgentEngines::label(engine);
}

QString CodingEngines::engineFor(const QString &projectId, bool express)
{
    // The project's own express tune decides if the hook returns one, otherwise the general
    // express tune does. projectId plays no part for ordinary chats.
    if (express)
        return CodingService::hooks().expressTune(projectId).value_or(AgentTune::of(QStringLiteral("express_build"))).agent;
    return codingEngineId();
}
