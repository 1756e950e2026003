#pragma once

#include "services/local_run/version_launch_session.h"
#include "services/express/express_run.h"

#include <QString>

// What the version launch panel shows, worked out afresh from its session and that session's run on
// every repaint; the panel keeps nothing of its own.
struct VersionLaunchView {
    int components = 0;
    int runningCount = 0;
    bool allRunning = false;
    bool waitingForDevice = false;
    bool onlyDevicesLeft = false;
    bool inProgress = false;
    bool failedBefore = false;
    bool busy = false;
    bool launching = false;   // the run is launching some component
    bool anyRunning = false;  // a component runs or starts
    bool hasRun = false;
    bool offersRecovery = false;

    static VersionLaunchView of(const VersionLaunchSession &session);

    bool showsStart() const { return busy || !(allRunning || onlyDevicesLeft); }
    bool canStart(const VersionLaunchTarget &target) const { return !busy && !inProgress && target.canStart(); }
    bool showsStop() const { return anyRunning || waitingForDevice; }
    bool canStop() const { return !busy && !launching; }
    // "Запуск выполняется…", "Повторить запуск" or the host's label.
    QString startLabel(const QString &hostLabel) const;
};
