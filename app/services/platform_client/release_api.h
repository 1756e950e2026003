#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QString>

#include <qcoro/qcorotask.h>

// A project's releases: listing, creating and shipping.
struct ReleaseApi : EndpointForms {
    static QCoro::Task<Json> releases(QString project);
    static QCoro::Task<Json> createRelease(QString project);
    // Merges "dev" into "prod", tags it, writes the notes and starts the prod build.
    static QCoro::Task<Json> shipRelease(QString project, QString release);
};
