#pragma once

#include "ui/projects/project_screen.h"
#include "core/hook.h"
#include "models.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class ProjectsScreen;
class ProjectTabStrip;
class QStackedWidget;

// The signed-in home: the projects list tab, one tab per open project, the shown tab's content.
// Project screens are built when their tab is first shown and live until it closes.
class ProjectTabsView : public QWidget {
    Q_OBJECT
public:
    // Calls into subsystems built later; each installs its part when it lands.
    struct Hooks {
        Hook<void()> hydrateDeveloperSkills;
        // Loads the project's (or lane's) chats and selects that chat.
        Hook<QCoro::Task<void>(Project project, QString lane, QString chatId)> openCodingChat;
        Hook<void(const QString &link)> openStandupLink;
        // Installs (or with an empty callback removes) the standup-call handler.
        Hook<void(std::function<void(const QString &id)>)> setStandupCallHandler;
        Hook<void(const QString &id)> openStandupCall;
    };
    static Hooks &hooks();

    explicit ProjectTabsView(QWidget *parent = nullptr);
    ~ProjectTabsView() override;

    ProjectsScreen *projectsScreen() const { return _projects; }
    ProjectScreen *screenOf(const QString &projectId) const { return _screens.value(projectId); }
    int builtScreens() const { return int(_screens.size()); }
    ProjectTabStrip *strip() const { return _strip; }

    // The closing dialog of a project tab; closes the tab only on "Закрыть".
    QCoro::Task<void> askToClose(Project project);
    // The dialog's text for what runs in the project now.
    static QString closeText(const QString &liveText, const QString &workText, bool workStopsWithTab);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start();
    void tabsChanged();
    void showActive();
    void reportActive();
    QCoro::Task<void> openCodingChat(QString projectId, QString lane, QString chatId);

    ProjectTabStrip *_strip;
    QStackedWidget *_content;
    ProjectsScreen *_projects;
    QHash<QString, QPointer<ProjectScreen>> _screens;
    bool _started = false;
};
