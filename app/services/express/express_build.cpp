/*
 * Ties the parts of one build together: stage changes pass through notifyListeners(), which
 * signals this object's listeners and then bumps the registry's activity, and stop() ends the run
 * in its own state before it waits for any agent.
 */
#include "services/express/express_build.h"

#include "core/app_settings.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build_registry.h"

ExpressBuild::Limits &ExpressBuild::limits()
{
    static Limits all;
    return all;
}

ExpressBuild::ExpressBuild(Project project) : _project(std::move(project)) {}

void ExpressBuild::notifyListeners()
{
    notifyChanged();
    ExpressBuildRegistry::activity().bump();
}

void ExpressBuild::_setStage(const QString &stage)
{
    _stage = stage;
    notifyListeners();
}

CodingService &ExpressBuild::coding() const { return CodingRegistry::of(_project); }

QString ExpressBuild::dir() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
}

bool ExpressBuild::canDispatch() const { return !_pause.paused() && (_receipt.confirmed() || (_running && _launch.confirmSet())); }

QCoro::Task<void> ExpressBuild::stop()
{
    const QPointer<ExpressBuild> self(this);
    // The state is cleared before the first wait, so whatever runs meanwhile already sees a
    // stopped build and a newer generation.
    ++_generation;
    _launch.setConfirm(nullptr);
    _tick.stop();
    _running = false;
    auto stopping = coding().chatSession().stop();
    co_await std::move(stopping);
    // The build may be gone after a wait, so the guard is checked before any member is touched.
    if (!self)
        co_return;
    if (_mode.team()) {
        auto stoppingLanes = _mode.lanesTeam().stop(*this);
        co_await std::move(stoppingLanes);
        if (!self)
            co_return;
    }
    notifyListeners();
}

void ExpressBuild::setIdleVersion(qint64 version)
{
    if (!_running)
        _version = version;
}
