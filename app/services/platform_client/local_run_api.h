#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// What runs a project's components locally: the development environment, public demo tunnels,
// saved and suggested local-run settings, the toolchain and the components with a starter Dockerfile.
struct LocalRunApi : EndpointForms {
    static QCoro::Task<Json> devEnvironment(QString project);
    static QCoro::Task<Json> demoOverview(QString project);
    static QCoro::Task<Json> demoStart(QString project, QString component, QString device, int localPort);
    static QCoro::Task<Json> demoStop(QString project, QString component);
    static QCoro::Task<QList<Json>> demoHosts(QString project, QStringList components);
    static QCoro::Task<Json> saveLocalRun(QString project, QString component, Json settings);
    static QCoro::Task<Json> suggestLocalRun(QString project, QString component, QString path);
    static QCoro::Task<QList<Json>> toolchain(QString project);
    static QCoro::Task<Json> components(QString project);
    static QCoro::Task<Json> saveComponents(QString project, Json components);
    static QCoro::Task<Json> starterDockerfile(QString project, QString component);
};
