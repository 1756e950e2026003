/*
 * Turns a best-effort platform read into a Project, so a read that fails still gives the caller
 * something to work with.
 */
#include "services/projects/project_record.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"

#include <optional>

QCoro::Task<Project> projectRecord(QString projectId, const char *what)
{
    auto loading = bestEffort(TrelkApi::project(projectId), what);
    const std::optional<Json> record = co_await std::move(loading);
    Project project = record ? Project::fromJson(*record) : Project{};
    // Covers both a missing record and one that came without an id.
    if (project.id.isEmpty())
        project.id = projectId;
    co_return project;
}
