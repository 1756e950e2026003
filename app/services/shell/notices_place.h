#pragma once

#include "services/shell/notice_kind.h"

#include <QHash>
#include <QString>

#include <optional>

class Notices;

// Where the user is: the window's focus, the open project and the tab and section shown in each;
// a notice of what is in view counts as read.
class NoticesPlace {
public:
    explicit NoticesPlace(Notices &notices) : _notices(notices) {}

    void setFocused(bool focused);
    void setActiveProject(const QString &projectId);
    void setTab(const QString &projectId, ProjectTab tab, std::optional<ChatsSection> section);
    bool focused() const { return _focused; }
    const QString &activeProject() const { return _activeProject; }

    bool seen(const QString &projectId, NoticeKind kind) const;
    bool viewing(const QString &projectId, NoticeKind kind) const;

private:
    void readCurrent();
    void readSeen(const QString &projectId);

    Notices &_notices;
    QString _activeProject;
    bool _focused = true;
    QHash<QString, ProjectTab> _tabs;
    QHash<QString, std::optional<ChatsSection>> _sections;
};
