#pragma once

#include "models.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class CodingActivity;
class ExpressBuild;

// The program's express builds: one per project id, made on first use and kept until the program ends,
// what the exit and the project list ask of all of them, and the coding chats' hooks that reach them.
class ExpressBuildRegistry {
public:
    static ExpressBuild &of(const Project &project);
    static ExpressBuild *find(const QString &projectId);
    // Bumped after every notification of any build.
    static CodingActivity &activity();

    // The coding chats' express hooks (pause, tune, version, ticks, permissions, turn ends, resume,
    // limits); the start-up step installs them.
    static void installHooks();
    static QCoro::Task<void> stopAll();
    // A line per build at work, for the exit's question.
    static QStringList workingNow();
    // The project's build as one line: its stage, or its progress while it runs.
    static QString statusFor(const QString &projectId);
};
