#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Code documentation of an existing code base and the independent code review.
struct CodeReviewApi : EndpointForms {
    static QCoro::Task<Json> codeDocsTask(QString project);
    static QCoro::Task<Json> saveCodeDocs(QString project, Json docs, Json questions, Json origin, Json components,
                                          Json tokens);
    // A platform without code reviews answers 404: the review is off there.
    static QCoro::Task<Json> codeReviewPolicy(QString project);
    static QCoro::Task<Json> setCodeReviewMode(QString project, QString mode);
    static QCoro::Task<Json> latestCodeReview(QString project, QString target, QString subject);
    static QCoro::Task<Json> startCodeReview(QString project, QString target, QString subject, QString ref,
                                             QString commit);
    static QCoro::Task<Json> finishCodeReview(QString project, QString run, Json result);
};
