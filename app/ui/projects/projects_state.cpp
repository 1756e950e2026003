/*
 * Loads the user's projects, filters and sorts them for display, and opens one through a callback.
 * A load first publishes the list to listeners, then hands the same list to the tab service.
 * Creating a project runs the installed dialog, awaits a reload and looks the new project up in
 * the result. Both coroutines hold a guarded pointer, since the object can be destroyed while a
 * request or dialog is pending.
 */
#include "ui/projects/projects_state.h"

#include "services/platform_client/trelk_api.h"
#include "services/projects/open_projects.h"

#include <QPointer>

#include <algorithm>

ProjectsState::Services ProjectsState::Services::global()
{
    return {[](const QList<Project> &projects) { OpenProjects::instance().restore(projects); }};
}

ProjectsState::ProjectsState(OpenCallback onOpen, Services services, QObject *parent)
    : Notifier(parent), _onOpen(std::move(onOpen)), _services(std::move(services))
{
}

ProjectsState::Hooks &ProjectsState::hooks()
{
    static Hooks installed;
    return installed;
}

QList<Project> ProjectsState::visible(const QList<Project> &projects)
{
    QList<Project> out;
    for (const Project &project : projects)
        if (!project.isClient())
            out << project;
    std::stable_sort(out.begin(), out.end(), [](const Project &a, const Project &b) {
        // Dated projects precede undated ones, which go by name: created on day 2, undated,
        // created on day 5 comes out as day 5, day 2, undated.
        if (a.createdAt.has_value() != b.createdAt.has_value())
            return a.createdAt.has_value();
        if (a.createdAt)
            return *a.createdAt > *b.createdAt;
        return a.name < b.name;
    });
    return out;
}

QCoro::Task<void> ProjectsState::load()
{
    QPointer<ProjectsState> self(this);
    // Overlapping loads each take a number: if load 1 answers after load 2 began, 1 no longer
    // matches and its list or error is dropped.
    const int generation = ++_generation;
    if (!_error.isEmpty()) {
        _error = {};
        notifyChanged();
    }
    try {
        const QList<Project> loaded = co_await TrelkApi::projects();
        if (!self || generation != self->_generation)
            co_return;
        const QList<Project> shown = visible(loaded);
        _projects = shown;
        // An account with no projects at all is not customer-only, so both lists are checked.
        _customerOnly = !loaded.isEmpty() && shown.isEmpty();
        notifyChanged();
        _services.restoreTabs(shown);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || generation != self->_generation)
            co_return;
        // The last loaded list stays in place beside the error.
        _error = ErrorSubject::fromException(failure);
        notifyChanged();
    }
}

QCoro::Task<void> ProjectsState::createProject()
{
    if (!canCreate())
        co_return;
    QPointer<ProjectsState> self(this);
    const std::optional<QString> created = co_await hooks().newProjectDialog();
    if (!self || !created)
        co_return;
    co_await load();
    // An empty id: made, but the platform did not say which it is; the reloaded list shows it.
    if (!self || !_projects || created->isEmpty())
        co_return;
    for (const Project &project : std::as_const(*_projects))
        if (project.id == *created || project.slug == *created) {
            open(project);
            co_return;
        }
}

void ProjectsState::open(const Project &project)
{
    if (_onOpen)
        _onOpen(project);
}
