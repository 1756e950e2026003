#include "services/coding_chats/coding_service.h"

#include "core/app_settings.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_log.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"

void CodingService::logTickPhase(const QString &phase, std::optional<std::chrono::microseconds> elapsed,
                                 const QString &detail)
{
    if (_tickId.isEmpty())
        return;
    Json body = Json::object();
    body["tick_id"] = json::str(_tickId);
    if (elapsed)
        body["ms"] = qint64(elapsed->count() / 1000);
    if (!detail.isEmpty())
        body["detail"] = json::str(detail);
    AiLog::instance().add(QStringLiteral("Helper"), AiLogKind::info, phase, QString::fromUtf8(json::dump(body)),
                          {.context = _project.name + QStringLiteral(" · ") + (_sessionChat ? _sessionChat->title : QString())});
}

void CodingService::logTickChecks(const Json &status)
{
    const Json *checks = json::field(status, "checks");
    if (_tickId.isEmpty() || !checks || !checks->is_array())
        return;
    static const char *const kept[] = {"command", "ms", "reason", "result", "evidence"};
    for (const Json &check : *checks) {
        if (!check.is_object())
            continue;
        Json detail = Json::object();
        for (const char *key : kept)
            if (const Json *value = json::field(check, key))
                detail[key] = *value;
        logTickPhase(QStringLiteral("Проверка пункта"), std::nullopt, QString::fromUtf8(json::dump(detail)));
    }
}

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
        report.checkpoint = hooks().retryCheckpoint(_project.id, _lane);
    hooks().reportExpressAction(report);
}

bool CodingService::hasLiveSession() const
{
    return _session && _session->alive();
}

std::optional<qint64> CodingService::sessionPid() const
{
    return hasLiveSession() ? _session->pid() : std::nullopt;
}

bool CodingService::canResumeExpressContext() const
{
    return hasLiveSession() && _sessionParts.kind == SessionKind::codex && _sessionParts.threadId
           && !_sessionParts.threadId().isEmpty();
}

bool CodingService::tickedByHelper() const
{
    if (_session && _sessionParts.kind != SessionKind::claude)
        return true;
    return isExpressChat(_sessionChat) && hooks().usesHelperTicks(_project.id);
}

QString CodingService::loginWho() const
{
    return _loginAgent == QStringLiteral("codex") ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
}

QString CodingService::agentActivityLabel() const
{
    return _tune ? _tune->activityLabel() : QStringLiteral("Агент");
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
        return words.isEmpty() ? QStringLiteral("своя программа") : words.first();
    }
    return AgentEngines::label(engine);
}
