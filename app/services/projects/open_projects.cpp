/*
 * Keeps the ordered list of open project tabs and the number of the shown one, and stores the ids
 * and that number when they change. load() has to come first: it reads the saved ids into
 * _pending, and restore() turns them into tabs once a project list is there to match them against.
 * _active counts tabs from 1, with 0 for the projects list, while _tabs counts from 0, hence the
 * +1 and -1 throughout.
 */
#include "services/projects/open_projects.h"

#include "core/app_settings.h"
#include "core/detached.h"

#include <QHash>
#include <QSet>

#include <algorithm>

OpenProjects &OpenProjects::instance()
{
    static OpenProjects *shared = new OpenProjects;
    return *shared;
}

int OpenProjects::indexOf(const QString &projectId) const
{
    for (int i = 0; i < _tabs.size(); ++i)
        if (_tabs.at(i).id == projectId)
            return i;
    return -1;
}

int OpenProjects::activeIndex() const
{
    // Between load() and restore() the saved number can point past the tabs: with _active 3 and no
    // tabs yet this gives 0, the projects list.
    return std::clamp(_active, 0, int(_tabs.size()));
}

std::optional<Project> OpenProjects::activeProject() const
{
    const int index = activeIndex();
    return index == 0 ? std::nullopt : std::optional<Project>(_tabs.at(index - 1));
}

void OpenProjects::persist()
{
    if (!_settings)
        return;
    QStringList ids;
    for (const Project &project : std::as_const(_tabs))
        ids << project.id;
    runDetached(_settings->setOpenProjectIds(ids), "storing the open tabs");
    runDetached(_settings->setActiveProjectTab(_active), "storing the active tab");
}

void OpenProjects::load(AppSettings *settings)
{
    _settings = settings;
    const QString scope = settings ? settings->tabsScope() : QString();
    // Tabs and known projects of one scope must not carry over into another; a reload within the
    // same scope keeps them.
    if (scope != _scope) {
        _tabs.clear();
        _known.clear();
        _scope = scope;
    }
    _pending = settings ? settings->openProjectIds() : QStringList();
    _active = settings ? settings->activeProjectTab() : 0;
    notifyChanged();
}

void OpenProjects::restore(const QList<Project> &projects)
{
    _known = projects;
    QHash<QString, Project> byId;
    for (const Project &project : projects)
        byId.insert(project.id, project);
    for (Project &tab : _tabs)
        if (byId.contains(tab.id))
            tab = byId.value(tab.id);
    // Taken before pruning, because removal shifts positions and the shown tab is found again by
    // id. With A, B, C open and C shown (3), losing A gives 2, while losing C gives 0.
    const std::optional<Project> shown = activeProject();
    const qsizetype before = _tabs.size();
    _tabs.removeIf([&](const Project &tab) { return !byId.contains(tab.id); });
    if (_tabs.size() != before) {
        const int at = shown ? indexOf(shown->id) : -1;
        _active = at < 0 ? 0 : at + 1;
        persist();
    }
    if (!_pending.isEmpty()) {
        // The saved order is kept; ids absent from the list or already open are skipped.
        for (const QString &id : std::as_const(_pending))
            if (byId.contains(id) && indexOf(id) < 0)
                _tabs.append(byId.value(id));
        _pending.clear();
        _active = activeIndex();
        persist();
    }
    notifyChanged();
}

void OpenProjects::open(const Project &project)
{
    const int at = indexOf(project.id);
    if (at < 0) {
        _tabs.append(project);
        _active = int(_tabs.size());
        persist();
        notifyChanged();
        return;
    }
    _tabs[at] = project;
    setActive(at + 1);
}

void OpenProjects::close(const QString &projectId)
{
    const int at = indexOf(projectId);
    if (at < 0)
        return;
    _tabs.removeAt(at);
    // Closing the shown tab or one to its left lowers the number: with 2 shown, closing the first
    // or second gives 1, closing the third leaves 2.
    if (at + 1 <= _active)
        --_active;
    _active = activeIndex();
    persist();
    notifyChanged();
}

void OpenProjects::rename(const QString &projectId, const QString &name)
{
    const int at = indexOf(projectId);
    if (at < 0)
        return;
    // Nothing to persist here, since only ids and the tab number are stored.
    _tabs[at].name = name;
    notifyChanged();
}

void OpenProjects::reorder(int from, int to)
{
    if (from < 0 || from >= _tabs.size())
        return;
    to = std::clamp(to, 0, int(_tabs.size()) - 1);
    if (to == from)
        return;
    const std::optional<Project> shown = activeProject();
    _tabs.move(from, to);
    if (shown)
        _active = indexOf(shown->id) + 1;
    persist();
    notifyChanged();
}

void OpenProjects::setActive(int index)
{
    index = std::clamp(index, 0, int(_tabs.size()));
    if (index == _active)
        return;
    _active = index;
    persist();
    notifyChanged();
}

std::optional<Project> OpenProjects::find(const QString &idOrSlug) const
{
    if (idOrSlug.isEmpty())
        return std::nullopt;
    // Open tabs are searched before the last loaded list, so a tab's renamed copy wins.
    for (const QList<Project> *list : {&_tabs, &_known})
        for (const Project &project : *list)
            if (project.id == idOrSlug || project.slug == idOrSlug)
                return project;
    return std::nullopt;
}

bool OpenProjects::isOpen(const QString &projectId) const { return indexOf(projectId) >= 0; }
