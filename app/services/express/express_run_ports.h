#pragma once

#include "services/express/express_component.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ExpressBuild;
class ExpressRun;

// A port another program holds, and the services the applications reach: the held port's ways out
// (use what runs, restart afresh, free it, have the build agent move ours), the stacks found running on
// the working commit, and the backend address an application is given. Tests stand in for the held
// port's actions.
class ExpressRunPorts {
public:
    // Hands the build agent a task with a label; false when the agent cannot be asked now (the build's
    // error then says why). The build's own agent unless one is set (tests stand in here).
    using AskAgent = std::function<QCoro::Task<bool>(ExpressBuild *build, QString label, QString message)>;

    explicit ExpressRunPorts(ExpressRun &run) : _run(run) {}
    virtual ~ExpressRunPorts() = default;

    virtual QCoro::Task<void> useRunning(QString name);
    virtual QCoro::Task<void> restartFresh(QString name);
    virtual QCoro::Task<void> freeAndRetry(QString name);
    // "" when the build agent was asked, else why not.
    QCoro::Task<QString> moveToFreePort(QString name, ExpressBuild *build);
    void setAskAgent(AskAgent ask) { _askAgent = std::move(ask); }

    // Reads the run file again and takes over the compose stacks that run on the working commit.
    QCoro::Task<void> refresh();
    std::optional<ExpressComponent> backendComponent(std::optional<ExpressComponent> component = std::nullopt) const;
    // The backend's address for the applications: its demo address while it is shown online.
    QString backendForApps(const ExpressComponent &component) const;
    // The run's backend address: the first service's with one; "" when none has.
    QString backendOf() const;

private:
    // After a held port was freed: the component's own stack goes and it starts again.
    QCoro::Task<void> _startClean(ExpressComponent component);
    QCoro::Task<void> _demoAddresses();

    ExpressRun &_run;
    AskAgent _askAgent;
};
