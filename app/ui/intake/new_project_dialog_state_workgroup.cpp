/*
 * Loads the workgroups, then the teams and the copyable projects of the chosen one, and answers
 * what is validly chosen. Each load takes a number from a shared counter, and a reply whose number
 * is no longer the latest is dropped. Lists and choices both remember the workgroup they belong
 * to, so old lists can stay visible while new ones load without an old choice leaking out.
 */
#include "ui/intake/new_project_dialog_state_workgroup.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/intake/new_project_dialog_state.h"

#include <QPointer>

#include <algorithm>

namespace {

QString ideaFieldText(const Json &record, const char *key)
{
    return json::scalarText(record, key);
}

// An empty id matches nothing, not even a record without an id.
bool lists(const QList<Json> &items, const QString &id)
{
    return !id.isEmpty() && std::any_of(items.cbegin(), items.cend(), [&id](const Json &item) { return ideaFieldText(item, "id") == id; });
}

} // namespace

NewProjectDialogWorkgroup::NewProjectDialogWorkgroup(NewProjectDialogState &owner) : _owner(owner)
{
}

QCoro::Task<void> NewProjectDialogWorkgroup::loadGroups()
{
    const QPointer<NewProjectDialogState> self(&_owner);
    try {
        auto loading = TrelkApi::workgroups();
        const QList<Json> groups = co_await std::move(loading);
        if (!self)
            co_return;
        _groups = groups;
        _groupId = groups.isEmpty() ? QString() : ideaFieldText(groups.first(), "id");
        _owner.notifyChanged();
        // Awaited here, so a failure to fetch the teams lands in the same catch and shows in the
        // error line.
        if (!_groupId.isEmpty()) {
            auto teams = _loadTeams();
            co_await std::move(teams);
        }
    } catch (...) {
        if (!self)
            co_return;
        _owner._error = failureText();
        _owner.notifyChanged();
    }
}

QCoro::Task<void> NewProjectDialogWorkgroup::_loadTeams()
{
    const QPointer<NewProjectDialogState> self(&_owner);
    // Choosing A takes 1 and then B takes 2; when A's reply arrives, 1 no longer equals 2 and it
    // is dropped.
    const quint64 load = ++_groupLoad;
    const QString groupId = _groupId;
    const auto current = [&self, load] { return self && self->workgroup()._groupLoad == load; };
    auto fetching = TrelkApi::teams(groupId);
    const QList<Json> teams = co_await std::move(fetching);
    if (!current())
        co_return;
    // The teams are shown before the projects are fetched. Until those arrive _sourcesOf still
    // names the earlier workgroup, so sourceId() stays empty after a switch.
    _teams = teams;
    _teamsOf = groupId;
    _owner.notifyChanged();
    QList<Json> sources;
    if (canClone()) {
        try {
            auto listing = TrelkApi::workgroupProjects(groupId);
            sources = co_await std::move(listing);
        } catch (...) {
            // Without this list only copying is lost; the teams stay usable, and the sources
            // become an empty list.
            logSwallowed("workgroup projects to copy");
        }
        if (!current())
            co_return;
    }
    _sources = sources;
    _sourcesOf = groupId;
    _owner.notifyChanged();
}

bool NewProjectDialogWorkgroup::canClone() const
{
    // A group without a role counts as one that can be copied from; an unknown group id does not.
    for (const Json &group : _groups)
        if (ideaFieldText(group, "id") == _groupId)
            return ideaFieldText(group, "role") != QLatin1String("guest");
    return false;
}

QString NewProjectDialogWorkgroup::teamId() const
{
    // Three conditions: the choice came from this workgroup's lists, those lists are the ones held
    // now, and the id is still among them. A team picked from A's list after switching to B yields
    // an empty text.
    return _teamFrom == _groupId && _teamsOf == _groupId && lists(_teams, _teamId) ? _teamId : QString();
}

QString NewProjectDialogWorkgroup::sourceId() const
{
    return canClone() && _sourceFrom == _groupId && _sourcesOf == _groupId && lists(_sources, _sourceId) ? _sourceId : QString();
}

QString NewProjectDialogWorkgroup::sourceName() const
{
    const QString id = sourceId();
    for (const Json &source : _sources)
        if (!id.isEmpty() && ideaFieldText(source, "id") == id)
            return ideaFieldText(source, "name");
    return {};
}

void NewProjectDialogWorkgroup::chooseGroup(const QString &groupId)
{
    if (groupId == _groupId)
        return;
    _groupId = groupId;
    _teamId.clear();
    _sourceId.clear();
    _owner.notifyChanged();
    if (_groupId.isEmpty()) {
        // No load starts for an empty choice, so the counter is raised by hand to drop replies
        // still on their way.
        ++_groupLoad;
        return;
    }
    runDetached(_loadTeams(), "new project teams");
}

void NewProjectDialogWorkgroup::chooseTeam(const QString &teamId)
{
    // The same id picked again from a newer list is no repeat: _teamFrom has to move on, or
    // teamId() would stay empty.
    if (teamId == _teamId && _teamFrom == _teamsOf)
        return;
    _teamId = teamId;
    _teamFrom = _teamsOf;
    _owner.notifyChanged();
}

void NewProjectDialogWorkgroup::chooseSource(const QString &sourceId)
{
    if (sourceId == _sourceId && _sourceFrom == _sourcesOf)
        return;
    _sourceId = sourceId;
    _sourceFrom = _sourcesOf;
    _owner.notifyChanged();
}
