/*
 * Flattens a launch session and its current run into one snapshot, so the panel's questions about
 * buttons and labels read plain fields. One pass over the runnable components gathers the counts,
 * and the summary flags are derived from them afterwards.
 */
#include "ui/version_launch/version_launch_panel_state.h"

VersionLaunchView VersionLaunchView::of(const VersionLaunchSession &session)
{
    VersionLaunchView view;
    view.busy = session.busy();
    view.failedBefore = !session.error().isEmpty();
    // With no run, or a run of another type, only busy and the session's own error are reported.
    const ExpressRun *run = qobject_cast<const ExpressRun *>(session.run());
    if (!run)
        return view;
    view.hasRun = true;
    view.offersRecovery = run->recovery().has_value();
    view.launching = run->starting();
    view.anyRunning = run->running();
    view.waitingForDevice = run->waitsForDevice();
    view.failedBefore = view.failedBefore || !run->error().isEmpty();
    bool devicesOrRunning = true;
    bool anyStarting = false;
    for (const ExpressComponent &component : run->runnable()) {
        const QString state = run->status().state(component.name);
        ++view.components;
        if (state == QLatin1String("running"))
            ++view.runningCount;
        else if (state != QLatin1String("needs_device"))
            devicesOrRunning = false;
        anyStarting = anyStarting || state == QLatin1String("starting");
        view.failedBefore = view.failedBefore || state == QLatin1String("failed");
    }
    // The first test keeps a run without components from counting as fully running.
    view.allRunning = view.components > 0 && view.runningCount == view.components;
    // One component "running" and one "needs_device" set this while allRunning stays false (1 of
    // 2); a "starting" one clears it.
    view.onlyDevicesLeft = view.waitingForDevice && devicesOrRunning;
    view.inProgress = view.launching || anyStarting;
    return view;
}

QString VersionLaunchView::startLabel(const QString &hostLabel) const
{
    if (busy || inProgress)
        return QStringLiteral("Запуск выполняется…");
    if (failedBefore)
        return QStringLiteral("Повторить запуск");
    return hostLabel;
}
