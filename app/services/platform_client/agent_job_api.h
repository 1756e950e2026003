#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// AI work crossing between the platform and this computer: agent jobs for this device, the
// platform's AI log of this device, the platform model check and the promotion material.
struct AgentJobApi : EndpointForms {
    static QCoro::Task<QList<Json>> agentJobs(QString device);
    static QCoro::Task<Json> claimAgentJob(QString job);
    static QCoro::Task<Json> agentJobResult(QString job, QString error, QString text = {});
    static QCoro::Task<QList<Json>> aiLog(qint64 after, int limit);
    static QCoro::Task<Json> probeModel();
    // Never fails: "" when the platform has no prompt or cannot be asked; the caller keeps its default.
    static QCoro::Task<QString> promoPrompt(QString kind);
    static QCoro::Task<Json> promoTask(QString project, QString versionId, QString kind, QString orientation,
                                       QString purpose);
};
