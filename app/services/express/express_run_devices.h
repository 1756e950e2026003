#pragma once

#include "services/express/express_component.h"
#include "services/local_run/local_run.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class ExpressRun;

// Where a device application runs: the devices that fit it, the toolkit's Android emulators and their
// launch, and the services' ports passed through to an Android device. Tests stand in for the emulators.
class ExpressRunDevices {
public:
    explicit ExpressRunDevices(ExpressRun &run) : _run(run) {}
    virtual ~ExpressRunDevices() = default;

    QCoro::Task<QList<RunDevice>> devicesFor(ExpressComponent component);
    virtual QCoro::Task<QList<RunDevice>> emulators();
    // True once an Android device appeared after the emulator started.
    virtual QCoro::Task<bool> launchEmulator(QString emulatorId, ExpressComponent component);
    // The services' ports reach the device as its own local ports ("adb reverse").
    QCoro::Task<void> reversePorts(QString device);

private:
    ExpressRun &_run;
};
