#pragma once

#include "models.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class ProjectScreenState;

// Which tab of the rail is shown and how: the flow the rail is laid out for, the tab selected and the
// one last shown, the chats section, prototype or design, and the last label the notices were told.
class ProjectScreenSelection : public QObject {
    Q_OBJECT
public:
    explicit ProjectScreenSelection(ProjectScreenState &owner);

    const QString &flow() const { return _flow; }
    // The shown tab stays selected when the new flow's rail still has it, else the first one is.
    void setFlow(const QString &flow);

    QList<ProjectTab> tabs() const;
    int selected() const;
    ProjectTab selectedTab() const;
    void select(int index);
    // Nothing when the tab is not on this user's rail; a section is given for the chats tab only.
    void selectTab(ProjectTab tab, std::optional<ChatsSection> section = {});
    // The account's flags may have changed the rail: the tab last shown stays selected where it still is.
    void keepLastShown();

    ChatsSection chatsShown() const { return _chatsSection; }
    void setChatsSection(ChatsSection section);
    bool designMode() const { return _designMode; }
    void setDesignMode(bool on);

    // The telemetry screen of the selected tab, and the label the notices know it by.
    QString screenReport() const;
    QString noticeLabel() const;
    // Tells the notices which tab is shown, after the frame, when it changed.
    void reportShown();

Q_SIGNALS:
    // For the chats section, connected as the screen's other asks are (ProjectScreenEvents).
    void chatsSectionRequested(ChatsSection section);

private:
    ProjectScreenState &_owner;
    QString _flow;
    int _selected = 0;
    std::optional<ProjectTab> _lastShownTab;
    QString _lastReported;
    ChatsSection _chatsSection = ChatsSection::ai;
    bool _designMode = false;
};
