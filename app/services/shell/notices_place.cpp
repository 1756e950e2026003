/*
 * Decides whether a notice's subject is on screen and marks notices read as the user moves. The
 * setters store the new place first and then call readCurrent(), which acts only with focus, an
 * open project and a known tab. readSeen() then updates the history and counters in Notices.
 */
#include "services/shell/notices_place.h"

#include "services/shell/notices.h"

// A chat notice needs the chats tab with the team section; with the ai section only coding is seen
// there. A project whose tab was never set, or a kind without a tab, is not seen.
bool NoticesPlace::seen(const QString &projectId, NoticeKind kind) const
{
    const auto tab = _tabs.constFind(projectId);
    if (tab == _tabs.constEnd() || noticeKindTab(kind) != *tab)
        return false;
    const std::optional<ChatsSection> section = noticeKindSection(kind);
    return !section || _sections.value(projectId) == section;
}

bool NoticesPlace::viewing(const QString &projectId, NoticeKind kind) const
{
    return _focused && projectId == _activeProject && seen(projectId, kind);
}

void NoticesPlace::setFocused(bool focused)
{
    if (focused == _focused)
        return;
    _focused = focused;
    if (!focused)
        return;
    // Live toasts are armed when focus returns; losing focus only changes the flag.
    for (const Notice &notice : std::as_const(_notices._toasts._live))
        _notices._toasts.arm(notice);
    readCurrent();
}

void NoticesPlace::setActiveProject(const QString &projectId)
{
    if (projectId == _activeProject)
        return;
    _activeProject = projectId;
    readCurrent();
}

void NoticesPlace::setTab(const QString &projectId, ProjectTab tab, std::optional<ChatsSection> section)
{
    // The contains() test matters, as value() gives a default tab for an unknown project and its
    // first report could pass for no change.
    if (_tabs.contains(projectId) && _tabs.value(projectId) == tab && _sections.value(projectId) == section)
        return;
    _tabs.insert(projectId, tab);
    _sections.insert(projectId, section);
    if (projectId == _activeProject)
        readCurrent();
}

void NoticesPlace::readCurrent()
{
    if (_focused && !_activeProject.isEmpty() && _tabs.contains(_activeProject))
        readSeen(_activeProject);
}

void NoticesPlace::readSeen(const QString &projectId)
{
    bool touched = false;
    for (NoticeEntry &entry : _notices._history) {
        if (!entry.read && entry.project == projectId && seen(projectId, entry.kind)) {
            entry.read = true;
            touched = true;
        }
    }
    // Counters are cleared separately from the read marks, since either can hold unread notices
    // without the other.
    const auto counters = _notices._counters.find(projectId);
    if (counters != _notices._counters.end()) {
        for (NoticeKind kind : allNoticeKinds())
            if (seen(projectId, kind) && counters->remove(kind) > 0)
                touched = true;
    }
    if (touched)
        _notices.changed_();
}
