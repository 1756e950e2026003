#include "ui/code_docs/code_docs_hooks.h"

#include "services/code_docs/docs_channel.h"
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
}

void CodeDocsHooks::remove()
{
    ProjectScreenState::hooks().docsSync.remove();
}
