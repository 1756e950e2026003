#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

// Answers to a version's task questions, answered ones included.
struct ExpressAnswerDelivery {
    bool duringBuild = false; // the platform takes answers while the version builds
    QList<Json> rows;
};

// The express build of a product version: state, operations, status reports, the action journal,
// task questions, audit, the accepted result and the deployment.
struct ExpressApi : EndpointForms {
    static QCoro::Task<Json> express(QString project);
    static QCoro::Task<QList<Json>> expressActions(QString project);
    static QCoro::Task<Json> expressOperation(QString project, int version, QString operation, Json body);
    static QCoro::Task<Json> expressBuildStatus(QString project, int version, Json status, QString reportMd);
    static QCoro::Task<void> recordExpressAction(QString project, Json record, bool attempt = false);
    static QCoro::Task<ExpressAnswerDelivery> expressTaskAnswerDelivery(QString project, int version);
    static QCoro::Task<QList<Json>> expressTaskQuestions(QString project, int version);
    static QCoro::Task<Json> expressJournal(QString project, int version, int offset);
    static QCoro::Task<Json> expressBuildTask(QString project, int version);
    static QCoro::Task<Json> expressAuditTask(QString project);
    static QCoro::Task<Json> expressBrief(QString project, QString content = {});
    static QCoro::Task<Json> expressRevision(QString project, int version, QString revision);
    static QCoro::Task<Json> answerExpressTask(QString project, int version, Json question, QString answer);
    static QCoro::Task<Json> expressFix(QString project, int version, Json acceptance, QString reviewOverride,
                                        QString commitSha, QString gitTag);
    static QCoro::Task<Json> expressToClassic(QString project);
    static QCoro::Task<Json> expressDeploy(QString project);
    static QCoro::Task<Json> expressNextVersion(QString project, QString changes);
    static QCoro::Task<Json> expressAddChanges(QString project, int version, QString changes);
    static QCoro::Task<Json> expressTechAudit(QString project, int version);
    static QCoro::Task<Json> expressDecideAudit(QString project, int version, Json decisions);
    static QCoro::Task<Json> expressDrafts(QString project);

    // Its waits; tests shorten them and put them back with `limits() = {}`. An action record that has
    // not been answered within `recordAction` counts as failed.
    struct Limits {
        std::chrono::milliseconds recordAction{15000};
    };
    static Limits &limits();
};
