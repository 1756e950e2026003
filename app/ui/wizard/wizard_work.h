#pragma once

#include <QString>
#include <QStringList>

class WizardScreenState;

// The wizard's view of the project's running jobs: the text of what runs now per stage, and the watch
// that redraws the grid when the jobs change and reloads when the set of running jobs does.
class WizardWork {
public:
    explicit WizardWork(WizardScreenState &state) : _state(state) {}

    // Listens to the running jobs from now on.
    void watch();
    void unwatch();
    // What runs now for the stage of that number, from the running jobs and the preparation.
    QStringList _workingAt(const QString &stageNumber) const;

private:
    void _onBusy();
    QString joinedBusyKeys() const;

    WizardScreenState &_state;
    QString _busyKeys;
};
