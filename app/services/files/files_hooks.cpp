#include "services/files/files_hooks.h"

#include "services/code_docs/docs_channel.h"
#include "services/repo_sync/git_sync.h"

namespace {

[[maybe_unused]] const bool filesHooksInstalled = (FilesHooks::install(), true);

} // namespace

void FilesHooks::install()
{
    // A folder sync ends by mirroring the platform's documents into the folder; the files screen shows
    // what that brought in.
    GitSync::hooks().docsSync.install([](QString projectId, QString folder) { return DocsChannel::sync(std::move(projectId), std::move(folder)); });
    // "ищу новые файлы в папке" offers the user's own files under docs for upload too.
    GitSync::hooks().newOwnFiles.install(
        [](QString projectId, QString folder) { return DocsChannel::newOwnFiles(std::move(projectId), std::move(folder)); });
}

void FilesHooks::remove()
{
    GitSync::hooks().docsSync.remove();
    GitSync::hooks().newOwnFiles.remove();
}
