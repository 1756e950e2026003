#include "core/app_settings.h"
#include "services/repo_sync/git_sync.h"
#include "services/repo_sync/git_sync_exception.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_sections.h"
#include "ui/repo_sync/repo_panel.h"

#include <QFileInfo>

// Until the project files screen takes the files tab, the tab shows the repository panel; its sync
// runs the project folder's sync, after the automatic one when that is at work (the folder's turn).
namespace {

QCoro::Task<void> syncProjectFolder(Project project)
{
    AppSettings *settings = AppSettings::instance();
    const QString dir = settings ? settings->syncDir(project.id) : QString();
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        throw GitSyncException(QStringLiteral("Папка проекта на этом компьютере не выбрана"));
    // A failure goes to the panel, which shows it.
    auto syncing = GitSync::sync(project, dir);
    co_await std::move(syncing);
}

[[maybe_unused]] const bool installed = (ProjectSections::add(ProjectTab::files,
                                                              [](const ProjectSectionContext &context) -> QWidget * {
                                                                  const Project project = context.project;
                                                                  return new RepoPanel(project, [project] { return syncProjectFolder(project); },
                                                                                       appNavigator());
                                                              }),
                                         true);

} // namespace
