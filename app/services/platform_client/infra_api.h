/*
 * Declares the calls that read and change a project's server side through static methods, with no
 * fields of its own, so callers need no instance. Most results come back as raw Json for the
 * caller to interpret. Strings and Json are taken by value, so a method written as a coroutine can
 * still read them after it suspends, when the caller's own variables may be gone.
 */
#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

// A project's server infrastructure: jobs with their runs and logs, services, domains, the
// deployment manifest, builds and server errors.
class StreamStop;

struct InfraApi : EndpointForms {
    static QCoro::Task<Json> jobs(QString project);
    // Replies with a list, while jobs() gives a single Json value, so the two results can't be
    // handled by the same code.
    static QCoro::Task<QList<Json>> saveJobs(QString project, Json jobs);
    static QCoro::Task<Json> runJob(QString project, QString job, QString env);
    static QCoro::Task<Json> stopJob(QString project, QString run);
    // The run's log in pieces as they arrive; the request starts when the stream is first read.
    static QCoro::AsyncGenerator<QString> jobLogs(QString project, QString run, std::shared_ptr<StreamStop> stop = {});
    static QCoro::Task<QList<Json>> services(QString project, QString env);
    static QCoro::Task<Json> saveServices(QString project, Json services);
    static QCoro::Task<Json> dumpService(QString project, QString service, QString env);
    static QCoro::Task<Json> rotateService(QString project, QString service, QString env);
    static QCoro::Task<Json> domains(QString project);
    // Component and environment are given only here; checkDomain and removeDomain take just the
    // project and the host.
    static QCoro::Task<Json> addDomain(QString project, QString component, QString env, QString host);
    static QCoro::Task<Json> checkDomain(QString project, QString host);
    static QCoro::Task<Json> removeDomain(QString project, QString host);
    static QCoro::Task<Json> deploy(QString project);
    static QCoro::Task<Json> saveDeploy(QString project, Json manifest, QString sourceDoc);
    static QCoro::Task<Json> builds(QString project);
    static QCoro::Task<Json> runBuild(QString project, QString build);
    static QCoro::Task<Json> serverErrors(QString project);
    static QCoro::Task<Json> componentLog(QString project, QString env, QString component);
    static QCoro::Task<void> serverErrorsSeen(QString project, QString env);
    static QCoro::Task<Json> createInfra(QString project);
};
