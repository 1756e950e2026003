/*
 * Replaces the launch, port and device actions of an express run with ones that lead into a single
 * private coroutine, `_wait`, which notes the call and then holds it back while the test wants
 * that. Port actions go through `_port`, which adds the chosen failure once the wait is over. The
 * nested classes keep a reference to the run and share its public fields, so a test steers and
 * reads everything through one object.
 */
#pragma once

#include "core/app_error.h"
#include "services/express/express_run.h"

#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

// An express run whose actions only record what they were asked and answer what the test set; while
// `held`, each waits until the test lets it go, so a test sees the panel while an action runs however
// slow the machine. A non-empty `failure` makes the port actions fail with it.
class FakeExpressRun : public ExpressRun {
public:
    FakeExpressRun(Project project, QString version, QString dir) : ExpressRun(std::move(project), std::move(version), std::move(dir))
    {
        standIn(std::make_unique<Launches>(*this), std::make_unique<Ports>(*this), std::make_unique<Devices>(*this));
    }

    QStringList calls;
    bool held = false;
    QString failure;
    QList<RunDevice> emulatorList;
    bool emulatorAppears = true;
    int emulatorLookups = 0;

    // Finishes at once and leaves no entry in `calls`, even while `held` is set.
    QCoro::Task<void> load() override { co_return; }
    QCoro::Task<void> startAll() override { return _wait(QStringLiteral("start all")); }
    QCoro::Task<void> stopAll() override { return _wait(QStringLiteral("stop all")); }

    // A component with a plan of that kind.
    static ExpressComponent component(const QString &name, const QString &kind, int port = 0, const QString &url = {},
                                      const QString &cwd = {})
    {
        RunPlan plan(kind, cwd);
        plan.port = port;
        plan.url = url;
        return {name, {}, plan};
    }

private:
    class Launches : public ExpressRunLaunches {
    public:
        explicit Launches(FakeExpressRun &run) : ExpressRunLaunches(run), _fake(run) {}
        QCoro::Task<void> launch(ExpressComponent component, QString device) override
        {
            // With "web" and no device the entry is "launch web"; with device "pixel" it is
            // "launch web pixel".
            auto waiting = _fake._wait(QStringLiteral("launch ") + component.name + (device.isEmpty() ? QString() : QLatin1Char(' ') + device));
            co_await std::move(waiting);
        }
        QCoro::Task<void> stopOne(ExpressComponent component) override { return _fake._wait(QStringLiteral("stop ") + component.name); }

    private:
        FakeExpressRun &_fake;
    };

    class Ports : public ExpressRunPorts {
    public:
        explicit Ports(FakeExpressRun &run) : ExpressRunPorts(run), _fake(run) {}
        QCoro::Task<void> useRunning(QString name) override { return _fake._port(QStringLiteral("use-running ") + name); }
        QCoro::Task<void> restartFresh(QString name) override { return _fake._port(QStringLiteral("restart ") + name); }
        QCoro::Task<void> freeAndRetry(QString name) override { return _fake._port(QStringLiteral("free ") + name); }

    private:
        FakeExpressRun &_fake;
    };

    class Devices : public ExpressRunDevices {
    public:
        explicit Devices(FakeExpressRun &run) : ExpressRunDevices(run), _fake(run) {}
        QCoro::Task<QList<RunDevice>> emulators() override
        {
            ++_fake.emulatorLookups;
            auto waiting = _fake._wait(QStringLiteral("emulators"));
            co_await std::move(waiting);
            // Read after the wait, so a test can still change the list while the lookup is held.
            co_return _fake.emulatorList;
        }
        QCoro::Task<bool> launchEmulator(QString emulatorId, ExpressComponent component) override
        {
            auto waiting = _fake._wait(QStringLiteral("emulator ") + emulatorId + QLatin1Char(' ') + component.name);
            co_await std::move(waiting);
            co_return _fake.emulatorAppears;
        }

    private:
        FakeExpressRun &_fake;
    };

    QCoro::Task<void> _wait(QString call)
    {
        // Noted before the first suspension, so a held action already shows in `calls`.
        calls << call;
        // `held` is read again about every 5 ms, so clearing it releases all waiting actions; if
        // it is false from the start, the action completes without suspending.
        while (held) {
            auto sleeping = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(sleeping);
        }
    }
    QCoro::Task<void> _port(QString call)
    {
        auto waiting = _wait(call);
        co_await std::move(waiting);
        // Checked after the wait, so a failure set while the action is held still counts. The
        // exception reaches whoever awaits the port action.
        if (!failure.isEmpty())
            throw AppError(failure);
    }
};
