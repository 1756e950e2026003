#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// A project's video conferences.
struct ConferenceApi : EndpointForms {
    static QCoro::Task<QList<Json>> conferences(QString project);
    static QCoro::Task<QString> createConference(QString project, QString title);
    static QCoro::Task<Json> joinConference(QString project, QString conference);
    static QCoro::Task<Json> leaveConference(QString project, QString conference);
    static QCoro::Task<Json> endConference(QString project, QString conference);
    static QCoro::Task<Json> startConferenceVideo(QString project, QString conference);
    static QCoro::Task<Json> stopConferenceVideo(QString project, QString conference);
    static QCoro::Task<Json> inviteYulvi(QString project, QString conference);
    static QCoro::Task<Json> dismissYulvi(QString project, QString conference);
};
