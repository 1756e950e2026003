/*
 * Declares the calls on merge requests as static methods that return tasks of raw Json, where a
 * single request is addressed by its project and an integer number.
 */
#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Merge requests of a project's repository.
struct MergeRequestApi : EndpointForms {
    static QCoro::Task<Json> mergeInfo(QString project);
    static QCoro::Task<Json> mergeRequest(QString project, int number);
    static QCoro::Task<Json> openMergeRequest(QString project, QString sourceBranch, QString title);
    static QCoro::Task<Json> decideMergeRequest(QString project, int number, QString decision, QString comment);
    static QCoro::Task<Json> commentMergeRequest(QString project, int number, QString text);
};
