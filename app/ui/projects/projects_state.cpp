#include "ui/projects/projects_state.h"

#include "services/platform_client/trelk_api.h"
#include "services/projects/open_projects.h"

#include <QPointer>

#include <algorithm>

namespace {

ProjectsState::NewProjectDialog &newProjectDialog()
{
    static ProjectsState::NewProjectDialog dialog;
    return dialog;
}

std::function<void()> &expressFlush()
{
    static std::function<void()> flush;
    return flush;
}

} // namespace

ProjectsState::ProjectsState(OpenCallback onOpen, QObject *parent) : Notifier(parent), _onOpen(std::move(onOpen)) {}

void ProjectsState::setNewProjectDialog(NewProjectDialog dialog) { newProjectDialog() = std::move(dialog); }
bool ProjectsState::canCreate() { return bool(newProjectDialog()); }
void ProjectsState::setExpressActionsFlush(std::function<void()> flush) { expressFlush() = std::move(flush); }

void ProjectsState::flushExpressActions()
{
    if (expressFlush())
        expressFlush()();
}

QList<Project> ProjectsState::visible(const QList<Project> &projects)
{
    QList<Project> out;
    for (const Project &project : projects)
        if (!project.isClient())
            out << project;
    std::stable_sort(out.begin(), out.end(), [](const Project &a, const Project &b) {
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
        _customerOnly = !loaded.isEmpty() && shown.isEmpty();
        notifyChanged();
        OpenProjects::instance().restore(shown);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || generation != self->_generation)
            co_return;
        _error = ErrorSubject::fromException(failure);
        notifyChanged();
    }
}

QCoro::Task<void> ProjectsState::createProject()
{
    if (!newProjectDialog())
        co_return;
    QPointer<ProjectsState> self(this);
    const std::optional<QString> created = co_await newProjectDialog()();
    if (!self || !created)
        co_return;
    co_await load();
    if (!self || !_projects)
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
