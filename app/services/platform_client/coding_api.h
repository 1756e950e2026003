#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The skip-coding switch and the coding flow with its commands and epic reviews.
struct CodingApi : EndpointForms {
    static QCoro::Task<Json> skipCodingCheck(QString project);
    static QCoro::Task<Json> skipCoding(QString project);
    static QCoro::Task<Json> codingFlow(QString project);
    static QCoro::Task<Json> codingCommand(QString project, QString name, QString epic);
    static QCoro::Task<Json> submitEpicReview(QString project, QString epic, Json review);
};
