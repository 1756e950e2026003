#pragma once

#include "models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class CodingService;

// The coding services of the open projects: one per project and one per lane of an express team
// build (keyed by the project id, "#" and the lane), kept in creation order until their project closes,
// and what the project screens ask of all of a project's services at once.
class CodingRegistry {
public:
    static CodingService &of(const Project &project);
    static CodingService &forLane(const Project &project, const QString &lane);
    // The project's main service when one is registered.
    static CodingService *find(const QString &projectId);
    static QList<CodingService *> lanesOf(const QString &projectId);
    // Registers the lanes found in the project's chats folder and loads their chats.
    static QCoro::Task<QList<CodingService *>> loadLanes(Project project);

    static bool busyFor(const QString &projectId);
    static QString statusFor(const QString &projectId);
    static int unreadFor(const QString &projectId);
    // A line per service at work, for the exit's question.
    static QStringList workingNow();
    // Whether the main service's agent works or a command is being prepared.
    static bool writingFor(const QString &projectId);
    // Loads the main service's flow again when it has one.
    static QCoro::Task<void> refreshFlow(QString projectId);

    // Stops and forgets the project's services.
    static QCoro::Task<void> closeProject(QString projectId);
    // Stops every service at exit; a failure of one does not keep the others running.
    static QCoro::Task<void> stopAll();
};
