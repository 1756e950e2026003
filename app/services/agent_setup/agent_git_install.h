#pragma once

#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

class AgentSetup;

// Git for Windows beside the agent: whether it is on the PATH, and its install in a console window
// with the wait until it shows up there.
class AgentGitInstall {
public:
    explicit AgentGitInstall(AgentSetup &setup);

    // Looks for git on the PATH; a full check of the setup does it.
    QCoro::Task<void> detect();
    QCoro::Task<void> install();
    void stop() { _timer.stop(); }

    bool found() const { return _found; }
    bool installing() const { return _installing; }
    const QString &status() const { return _status; }

private:
    AgentSetup &_setup;
    bool _found = true;
    bool _installing = false;
    QString _status;
    QTimer _timer;
    bool _ticking = false;
};
