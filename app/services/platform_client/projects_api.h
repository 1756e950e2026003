#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

struct Project;

// The values of a new project; empty texts are sent as they are.
struct NewProject {
    QString cloneFrom;
    QString flow;
    QString idea;
    QString name;
    QString slug;
    QString teamId;
};

// Filters of the project journal; each one left empty (or invalid) is not sent.
struct ActivityFilter {
    QString before;
    QStringList groups;
    QString q;
    QDateTime since;
    QDateTime until;
    QString user;
};

// Projects, workgroups, members and invitations, flow and journal of the platform.
struct ProjectsApi : EndpointForms {
    static QCoro::Task<QList<Project>> projects();
    static QCoro::Task<Json> project(QString projectId);
    static QCoro::Task<void> updateProject(QString projectId, QString description, QString name);
    static QCoro::Task<void> setStage(QString projectId, int stage);
    static QCoro::Task<Json> deleteProject(QString projectId, QString confirmation);
    static QCoro::Task<QList<Json>> projectBusy(QString projectId);

    static QCoro::Task<QList<Json>> workgroups();
    static QCoro::Task<QList<Json>> workgroupProjects(QString workgroupId);
    // Never fails: without teams the new-project dialog goes on with none.
    static QCoro::Task<QList<Json>> teams(QString workgroupId);
    static QCoro::Task<QList<Json>> workgroupMembers(QString workgroupId);
    static QCoro::Task<Json> createProject(QString workgroupId, NewProject values);

    static QCoro::Task<QList<Json>> members(QString projectId);
    static QCoro::Task<Json> setMember(QString projectId, QString func, QString permission, QString userId);
    // "USER_NOT_FOUND" and "NOT_IN_WORKGROUP" tell the caller to invite instead.
    static QCoro::Task<Json> attachMember(QString projectId, QString email, QString func);
    static QCoro::Task<Json> removeMember(QString projectId, QString userId);
    static QCoro::Task<QList<Json>> projectInvites(QString projectId);
    static QCoro::Task<Json> inviteMember(QString projectId, QString email, QString func);
    static QCoro::Task<Json> revokeInvite(QString projectId, QString inviteId);

    static QCoro::Task<Json> setFlow(QString projectId, QString flow);
    static QCoro::Task<Json> setExpressAgents(QString projectId, int agents);
    static QCoro::Task<QList<Json>> activity(QString projectId, ActivityFilter filter = {});
    // Never fails: reporting must not stop the work it reports.
    static QCoro::Task<void> appEvent(QString projectId, QString action, QString title = {});
    // The same event where the user is told whether it reached the platform: fails as the request does.
    static QCoro::Task<void> reportAppEvent(QString projectId, QString action, QString title = {});
};
