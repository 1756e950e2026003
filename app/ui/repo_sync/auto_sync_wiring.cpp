/*
 * Forwards the project screen's automatic sync hooks to the AutoSync singleton, wired up by a
 * static initialiser.
 */
#include "services/projects/project_work.h"
#include "services/repo_sync/auto_sync.h"
#include "ui/projects/project_screen_state.h"

namespace {

// The project screen starts, stops and pokes the automatic sync and shows its state.
[[maybe_unused]] const bool autoSyncWired = [] {
    ProjectScreenState::Hooks &hooks = ProjectScreenState::hooks();
    hooks.autoSyncWatch.install([](const Project &project) {
        // A function-local static is initialised once, so the connection is made at the first
        // watch and not again for later ones; a plain connect here would add another announcement
        // per change with each watch.
        static const bool announced = [] {
            QObject::connect(&AutoSync::instance(), &Notifier::changed, &ProjectWork::instance(), [] { ProjectWork::changedSomewhere(); });
            return true;
        }();
        Q_UNUSED(announced);
        AutoSync::instance().watch(project);
    });
    hooks.autoSyncUnwatch.install([](const QString &projectId) { AutoSync::instance().unwatch(projectId); });
    hooks.autoSyncPoke.install([](const QString &projectId) { AutoSync::instance().poke(projectId); });
    hooks.autoSyncState.install([](const QString &projectId) { return AutoSync::stateName(AutoSync::instance().stateFor(projectId)); });
    hooks.autoSyncError.install([](const QString &projectId) { return AutoSync::instance().errorFor(projectId); });
    return true;
}();

} // namespace
