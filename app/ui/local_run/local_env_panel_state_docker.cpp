// Docker's side of the local environment panel: the probe and the watch while Docker is not running.
#include "ui/local_run/local_env_panel_state_docker.h"

#include "core/detached.h"
#include "core/poller.h"
#include "services/local_run/local_env.h"
#include "ui/local_run/local_env_panel_state.h"

#include <QPointer>

LocalEnvDocker::Limits &LocalEnvDocker::limits()
{
    // One mutable instance is shared by all panels; _watch reads it when it makes a poller, so a
    // change does not reach a watch already running.
    static Limits all;
    return all;
}

bool LocalEnvDocker::watching() const { return _poller && _poller->active(); }

void LocalEnvDocker::_stopWatch()
{
    if (_poller) {
        _poller->stop();
        _poller->deleteLater();
        // Clearing the pointer makes watching() false and lets a tick that resumes later skip its
        // own stop.
        _poller = nullptr;
    }
}

QCoro::Task<void> LocalEnvDocker::_probe()
{
    QPointer<LocalEnvPanelState> self(&_state);
    auto probing = LocalEnv::dockerProbe();
    const DockerProbe probe = co_await std::move(probing);
    if (!self)
        co_return;
    _docker = probe.state;
    _detail = probe.detail;
}

void LocalEnvDocker::_watch()
{
    // A previous watch is dropped first, so there is at most one poller and the tick count starts
    // over.
    _stopWatch();
    if (_docker == QLatin1String("running"))
        return;
    _ticks = 0;
    _poller = new Poller(limits().dockerWatch, [this] { runDetached(_tick(), "Docker watch"); }, &_state);
    _poller->start();
}

QCoro::Task<void> LocalEnvDocker::_tick()
{
    QPointer<LocalEnvPanelState> self(&_state);
    // The 121st tick still probes; none after it.
    if (++_ticks > watchTicks && _poller)
        _poller->stop();
    // A tick during a named action skips the probe but has already been counted. At the default
    // five seconds, 120 ticks last about ten minutes, busy time included.
    if (!_state._busy.isEmpty())
        co_return;
    auto probing = _probe();
    co_await std::move(probing);
    if (!self)
        co_return;
    if (_docker != QLatin1String("running")) {
        _state.notifyChanged();
        co_return;
    }
    // Stopped before the listing, so no further ticks start while the containers are being read.
    if (_poller)
        _poller->stop();
    auto listing = _state._listContainers();
    co_await std::move(listing);
    if (!self)
        co_return;
    _state._note = QStringLiteral("Docker запущен");
    _state.notifyChanged();
}
