#pragma once

#include "services/express/express_component.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class ExpressRun;

// Starting and stopping the run's components: the start of all of them and of one with what it needs
// first, their processes, and the stops, which overtake a start that is still under way. The panels'
// start, launch and stop come here; tests stand in for the launch and the stop.
class ExpressRunLaunches {
public:
    using BeforeStart = std::function<QCoro::Task<void>()>;
    // The hook's table: name -> compose project, read after the hook ran.
    using ComposeProjects = std::shared_ptr<QMap<QString, QString>>;

    explicit ExpressRunLaunches(ExpressRun &run) : _run(run) {}
    virtual ~ExpressRunLaunches() = default;

    QProcess *process(const QString &name) const { return _processes.value(name).process; }

    // The hook runs after the environment check.
    QCoro::Task<void> startAll(BeforeStart beforeStart, ComposeProjects composeProjects);
    QCoro::Task<void> startOne(ExpressComponent component, QString device = {}, QString composeProject = {});
    // The component with the components it needs; nothing while it is being launched already.
    virtual QCoro::Task<void> launch(ExpressComponent component, QString device = {});
    virtual QCoro::Task<void> stopOne(ExpressComponent component);
    QCoro::Task<void> stopAll();
    // The component's process ends and, unless told otherwise, its service; its demo show stays.
    QCoro::Task<void> takeDown(ExpressComponent component, bool stopService = true);
    // The compose projects of the component's file left over from earlier starts go.
    QCoro::Task<void> removeLeftovers(ExpressComponent component);
    // At exit: ends the applications' processes; Docker services go on.
    void stopApps();
    // The same without the kill: the ids of the application processes that still ran, for the caller to end.
    QList<qint64> takeApps();

private:
    // A started process and the start it belongs to: a later start or a stop replaces or removes it.
    struct RunProcess {
        QPointer<QProcess> process;
        quint64 serial = 0;
    };

    // Runs `work` for a component the caller marked as launching; the mark and its step line go when
    // it ends, however it ends (unless the run itself is gone).
    QCoro::Task<void> _whileLaunching(QString name, std::function<QCoro::Task<void>()> work);
    bool _holds(const QString &name, quint64 serial) const;
    // Takes the component's process out of the table; it goes once it has ended.
    RunProcess _takeProcess(const QString &name);
    QCoro::Task<void> _startStep(ExpressComponent component, QSet<QString> *visited, QSet<QString> *visiting, bool hooked,
                                 ComposeProjects composeProjects);
    // `stops`: the component's stop count when its start began; a stop since then ends the start.
    QCoro::Task<void> _startProcess(ExpressComponent component, RunPlan plan, QString composeProject, quint64 stops);
    QCoro::Task<bool> _adoptCompose(ExpressComponent component, QString composeProject);
    QCoro::Task<void> _waitForLocalUrl(ExpressComponent component, quint64 serial);
    QCoro::Task<void> _diagnose(ExpressComponent component);
    void _exited(ExpressComponent component, quint64 serial, int code);
    QCoro::Task<void> _stopShow(ExpressComponent component);
    QCoro::Task<void> _stopAndHide(ExpressComponent component);
    QCoro::Task<void> _launchWithDependencies(ExpressComponent component, QString device);

    ExpressRun &_run;
    QHash<QString, RunProcess> _processes;
    quint64 _serial = 0;
    // Stops so far, per component and of the whole run: a start overtaken by one ends what it began.
    QHash<QString, quint64> _stops;
    quint64 _allStops = 0;
};
