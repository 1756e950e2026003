/*
 * Builds the addresses and bodies of the agent-job, AI log, model check and promotion requests and
 * hands them to the inherited transport forms. Except for promoPrompt(), the operations are plain
 * functions returning the form's task, so errors reach whoever awaits it.
 */
#include "services/platform_client/agent_job_api.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"


QCoro::Task<QList<Json>> AgentJobApi::agentJobs(QString device)
{
    // _getItems() drops entries that are not objects, so the list may be shorter than the one in
    // the reply.
    return _getItems(QStringLiteral("/api/agent-jobs?device=") + EndpointForms::_q(device));
}

QCoro::Task<Json> AgentJobApi::claimAgentJob(QString job)
{
    return _postMap(QStringLiteral("/api/agent-jobs/") + EndpointForms::_seg(job) + QStringLiteral("/claim"));
}

// The error comes before the text, and both are QString, so swapped arguments still compile. Both
// keys are sent even when empty.
QCoro::Task<Json> AgentJobApi::agentJobResult(QString job, QString error, QString text)
{
    Json body = Json::object();
    body["text"] = json::str(text);
    body["error"] = json::str(error);
    const QString path = QStringLiteral("/api/agent-jobs/") + EndpointForms::_seg(job) + QStringLiteral("/result");
    return _post(path, std::move(body));
}

QCoro::Task<QList<Json>> AgentJobApi::aiLog(qint64 after, int limit)
{
    // The device is this computer's own id from the settings, unlike agentJobs(), where the caller
    // names it.
    const QString path = QStringLiteral("/api/ai-log?device=") + EndpointForms::_q(AppSettings::instance()->deviceId())
        + QStringLiteral("&after=") + QString::number(after) + QStringLiteral("&limit=") + QString::number(limit);
    return _getItems(path);
}

QCoro::Task<Json> AgentJobApi::probeModel()
{
    return _postMap(QStringLiteral("/api/diagnostics/llm"), Json::object(), Silence::None);
}

QCoro::Task<QString> AgentJobApi::promoPrompt(QString kind)
{
    const QString path = QStringLiteral("/api/promo/prompts/") + EndpointForms::_seg(kind);
    // Both an error status and a network failure end in the catch, which lets control reach the
    // empty result below.
    try {
        const Json reply = co_await EndpointForms::_getMap(path);
        co_return json::text(reply, "prompt");
    } catch (...) {
        logSwallowed("promo prompt");
    }
    co_return QString();
}

QCoro::Task<Json> AgentJobApi::promoTask(QString project, QString versionId, QString kind, QString orientation,
                                         QString purpose)
{
    // Each value is encoded on its own, so a kind "a&b" cannot start another query parameter.
    const QString path = EndpointForms::_project(project) + QStringLiteral("/promo/task?version_id=") + EndpointForms::_q(versionId)
        + QStringLiteral("&kind=") + EndpointForms::_q(kind) + QStringLiteral("&purpose=") + EndpointForms::_q(purpose)
        + QStringLiteral("&orientation=") + EndpointForms::_q(orientation);
    return _getMap(path);
}
