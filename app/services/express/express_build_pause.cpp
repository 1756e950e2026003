/*
 * Setting a pause writes the project's setting first and then stops the build and its lanes.
 * paused() already answers true through _pausing while that runs.
 */
#include "services/express/express_build_pause.h"

#include "core/app_settings.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"

#include <QPointer>

#include <exception>
#include <vector>

bool ExpressBuildPause::paused() const
{
    const AppSettings *settings = AppSettings::instance();
    return _pausing || (settings && settings->developmentPaused(_build.project().id));
}

QCoro::Task<void> ExpressBuildPause::setPaused(bool pause)
{
    if (_changing)
        co_return;
    // Both are taken before the first wait, because _build may be destroyed during it.
    const QPointer<ExpressBuild> self(&_build);
    const QString projectId = _build.project().id;
    _changing = true;
    _pausing = pause;
    if (pause)
        _build.notifyListeners();
    std::exception_ptr failure;
    try {
        AppSettings *settings = AppSettings::instance();
        if (settings) {
            auto writing = settings->setDevelopmentPaused(projectId, pause);
            co_await std::move(writing);
        }
        if (self && pause) {
            _build.coding().autoDev().stopAuto();
            auto stopping = _build.stop();
            co_await std::move(stopping);
            if (self) {
                // Listed after the build has stopped. QCoro tasks start when called, so the lanes
                // stop side by side and are awaited afterwards.
                const QList<CodingService *> lanes = CodingRegistry::lanesOf(projectId);
                std::vector<QCoro::Task<void>> stops;
                for (CodingService *lane : lanes)
                    stops.push_back(lane->chatSession().stop());
                for (QCoro::Task<void> &laneStop : stops)
                    co_await std::move(laneStop);
            }
        }
    } catch (...) {
        // Held until the flags are reset: a leftover _changing would refuse later calls.
        failure = std::current_exception();
    }
    // With the build gone, its flags and listeners are too, so a held failure is dropped.
    if (!self)
        co_return;
    _pausing = false;
    _changing = false;
    _build.notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}
