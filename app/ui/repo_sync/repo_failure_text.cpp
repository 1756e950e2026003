/*
 * Picks the text by the failure's dynamic type: ApiError is tried first, then GitSyncException,
 * and whatever else arrives gets the general wording without its prefix.
 */
#include "ui/repo_sync/repo_failure_text.h"

#include "core/app_error.h"
#include "services/platform_client/api_error.h"
#include "services/repo_sync/git_sync_exception.h"

QString repoFailureText(const std::exception &failure)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&failure))
        return api->toString();
    if (const auto *git = dynamic_cast<const GitSyncException *>(&failure))
        return git->message();
    return withoutExceptionPrefix(failureText(failure));
}
