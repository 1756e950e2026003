#include "ui/code_docs/code_docs_hooks.h"

#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/code_docs/docs_channel.h"
#include "core/detached.h"
#include "ui/code_docs/code_docs_wizard.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen_state.h"
#include "ui/projects/project_screen_state.h"

namespace {

[[maybe_unused]] const bool codeDocsHooksInstalled = (CodeDocsHooks::install(), true);

} // namespace

void CodeDocsHooks::install()
{
    // Until the files screen takes the documents refresh, the project screen mirrors them itself; the
    // changes are not shown anywhere yet.
    ProjectScreenState::hooks().docsSync.install([](QString projectId, QString folder) -> QCoro::Task<void> {
        auto syncing = DocsChannel::sync(std::move(projectId), std::move(folder));
        co_await std::move(syncing);
    });
    // The banner of a run opens the wizard over that run's folder; where its result leads comes with
    // the offers of the files section.
    FilesScreenState::hooks().openCodeDocsWizard.install([](QString projectId) {
        const QString folder = CodeDocsRuns::of(projectId).folder();
        runDetached([](QString project, QString runFolder) -> QCoro::Task<void> {
            auto showing = showCodeDocsWizard(appNavigator(), std::move(project), std::move(runFolder));
            co_await std::move(showing);
        }(std::move(projectId), folder), "code documentation wizard");
    });
}

void CodeDocsHooks::remove()
{
    ProjectScreenState::hooks().docsSync.remove();
    FilesScreenState::hooks().openCodeDocsWizard.remove();
}
