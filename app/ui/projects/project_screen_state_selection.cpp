/*
 * Keeps the selected tab as an index into a rail that is recomputed on every tabs() call from the
 * user's rights and the project's kind. As the same index can mean another tab once the rail
 * changes, the tab itself is remembered too and looked up again afterwards. Changes are announced
 * through the owner's notifyChanged(), and reportShown() passes the result on to the notices.
 */
#include "ui/projects/project_screen_state_selection.h"

#include "services/platform_client/account.h"
#include "services/shell/notices.h"
#include "ui/projects/project_screen_state.h"

// The flow is read from the owner's project here, so that project must be initialised before this
// object.
ProjectScreenSelection::ProjectScreenSelection(ProjectScreenState &owner) : _owner(owner), _flow(owner._project.flow) {}

QList<ProjectTab> ProjectScreenSelection::tabs() const
{
    return projectTabs({_owner.client(), _owner.express(), Account::instance().platformAdmin(), _owner.infraAllowed()});
}

int ProjectScreenSelection::selected() const
{
    // The rail may have shrunk since the index was stored: index 9 on a rail of 6 tabs reads as 0,
    // while _selected itself is left alone.
    return _selected < tabs().size() ? _selected : 0;
}

ProjectTab ProjectScreenSelection::selectedTab() const { return tabs().value(selected()); }

void ProjectScreenSelection::select(int index)
{
    if (index < 0 || index >= tabs().size() || index == _selected)
        return;
    _selected = index;
    _lastShownTab = selectedTab();
    _owner.notifyChanged();
}

void ProjectScreenSelection::selectTab(ProjectTab tab, std::optional<ChatsSection> section)
{
    if (_owner._disposed)
        return;
    const int at = int(tabs().indexOf(tab));
    if (at < 0)
        return;
    // The section is stored and announced before notifyChanged(), so listeners to that change
    // already see the new section.
    if (tab == ProjectTab::chats && section) {
        _chatsSection = *section;
        Q_EMIT chatsSectionRequested(*section);
    }
    _selected = at;
    _lastShownTab = tab;
    _owner.notifyChanged();
}

void ProjectScreenSelection::keepLastShown()
{
    // Searched by tab, not index: if a tab appears ahead of the shown one, the selection moves
    // from 3 to 4 and the same section stays.
    const int at = _lastShownTab ? int(tabs().indexOf(*_lastShownTab)) : -1;
    _selected = at < 0 ? 0 : at;
    _owner.notifyChanged();
}

void ProjectScreenSelection::setFlow(const QString &flow)
{
    if (flow == _flow || _owner._disposed)
        return;
    // Read before the new flow is stored, while the old index still refers to the old rail.
    const ProjectTab shown = selectedTab();
    _flow = flow;
    const int at = int(tabs().indexOf(shown));
    _selected = at < 0 ? 0 : at;
    _lastShownTab = selectedTab();
    _owner.notifyChanged();
}

void ProjectScreenSelection::setDesignMode(bool on)
{
    if (on == _designMode)
        return;
    _designMode = on;
    _owner.notifyChanged();
}

void ProjectScreenSelection::setChatsSection(ChatsSection section)
{
    _chatsSection = section;
    _owner.notifyChanged();
}

QString ProjectScreenSelection::screenReport() const
{
    const ProjectTab tab = selectedTab();
    if (tab == ProjectTab::chats)
        return QStringLiteral("project/chats/")
               + (_chatsSection == ChatsSection::team ? QStringLiteral("team") : QStringLiteral("ai"));
    if (tab == ProjectTab::mockups && !_owner.client())
        return QStringLiteral("project/mockups/") + (_designMode ? QStringLiteral("design") : QStringLiteral("prototype"));
    return QStringLiteral("project/") + projectTabKey(tab);
}

QString ProjectScreenSelection::noticeLabel() const
{
    const ProjectTab tab = selectedTab();
    return tab == ProjectTab::chats ? projectTabTitle(tab) + QStringLiteral(" · ") + chatsSectionTitle(_chatsSection)
                                    : projectTabTitle(tab);
}

void ProjectScreenSelection::reportShown()
{
    _lastShownTab = selectedTab();
    const QString label = noticeLabel();
    // The label includes the chats section's title, so moving between chats sections can be
    // reported although the tab is the same.
    if (label == _lastReported)
        return;
    _lastReported = label;
    const ProjectTab tab = selectedTab();
    const std::optional<ChatsSection> section = tab == ProjectTab::chats ? std::optional(_chatsSection) : std::nullopt;
    const QString id = _owner._project.id;
    // The lambda holds copies and not this object, so it reports the tab of this moment even if
    // the selection changes or goes before it runs.
    _owner.afterFrame([id, tab, section] { Notices::instance().place().setTab(id, tab, section); });
}
