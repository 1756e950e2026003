/*
 * Joins the tab strip to the content below it and keeps both in step with OpenProjects. A click, a
 * notice or a link changes OpenProjects, whose signal runs tabsChanged(): screens of closed tabs
 * are ended, the strip is rebuilt and the active tab's content is shown. The constructor makes
 * widgets alone; start(), on the first show, loads the saved tabs and connects the services, and
 * the destructor undoes most of that. Handlers that may outlive the view hold a QPointer to it.
 */
#include "ui/common/divider.h"
#include "ui/projects/project_tabs_view.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/server_notices.h"
#include "services/platform_client/telemetry.h"
#include "services/projects/open_projects.h"
#include "services/projects/project_activity.h"
#include "services/shell/notices.h"
#include "services/shell/side_panels.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_tab_strip.h"
#include "ui/projects/projects_screen.h"
#include "ui/shell/signed_in_root.h"

#include <QFrame>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

ProjectTabsView::Hooks &ProjectTabsView::hooks()
{
    // A function-local static is built on the first call, so hooks can be installed before any
    // view exists, even during static initialisation. All views share this one set.
    static Hooks installed;
    return installed;
}

QString ProjectTabsView::closeText(const QString &liveText, const QString &workText, bool workStopsWithTab)
{
    // A live text comes first: when the project has both live activity and coding work, the
    // question speaks of the live one.
    if (!liveText.isEmpty())
        return liveText + QStringLiteral(" — она продолжится: вкладка лишь уходит с глаз, и проект открывается снова из плитки.");
    // The project's coding services stop with its screen, so coding work must not be promised to go on.
    if (!workText.isEmpty() && workStopsWithTab)
        return workText + QStringLiteral(" — работа агента остановится вместе с вкладкой. Проект, его файлы и переписка "
                                         "останутся на месте.");
    if (!workText.isEmpty())
        return workText + QStringLiteral(" — работа ПРОДОЛЖИТСЯ: вкладка лишь уходит с глаз, и проект открывается снова из плитки.");
    return QStringLiteral("Вкладка закроется. Проект, его файлы и переписка останутся на месте.");
}

ProjectTabsView::ProjectTabsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tabs.view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _strip = new ProjectTabStrip(this);
    // Set before the first rebuild(), because each tab copies the callback when it is built.
    // askToClose() is a coroutine and is left running on its own.
    _strip->setOnClose([this](const Project &project) { runDetached(askToClose(project), "close tab"); });
    column->addWidget(_strip);
    column->addWidget(new Divider(Qt::Horizontal, this));
    _content = new QStackedWidget(this);
    column->addWidget(_content, 1);
    _projects = new ProjectsScreen([](const Project &project) { OpenProjects::instance().open(project); }, _content);
    _content->addWidget(_projects);
}

ProjectTabsView::~ProjectTabsView()
{
    // A view that was never shown has installed nothing, and the hooks and services may be in use
    // by another.
    if (!_started)
        return;
    ServerNotices::instance().stop();
    NoticesPanel::hooks().onOpen.remove();
    Notices::instance().hooks().onOpenStandupLink.remove();
    Notices::instance().hooks().onOpenCodingChat.remove();
    hooks().setStandupCallHandler({});
    // The base class would disconnect too, but later, when this class's members are already gone;
    // until then a change could still call tabsChanged().
    disconnect(&OpenProjects::instance(), nullptr, this, nullptr);
}

void ProjectTabsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget is shown again after each hide, so the flag keeps the services from being started
    // twice.
    if (!_started)
        start();
}

void ProjectTabsView::start()
{
    _started = true;
    hooks().hydrateDeveloperSkills();
    OpenProjects &tabs = OpenProjects::instance();
    // Loaded before the signal is connected, so loading does not run tabsChanged(); the call at
    // the end of start() builds the strip and content once, when the rest is in place.
    tabs.load(AppSettings::instance());
    connect(&tabs, &Notifier::changed, this, &ProjectTabsView::tabsChanged);

    // The notice handlers can be called after the view is gone, so they test this pointer first.
    QPointer<ProjectTabsView> self(this);
    Notices::instance().hooks().onOpen.install([self](const QString &projectId, NoticeKind kind) {
        const std::optional<Project> project = OpenProjects::instance().find(projectId);
        // A notice about a project that OpenProjects cannot find is ignored.
        if (!project || !self)
            return;
        OpenProjects::instance().open(*project);
        const QString id = project->id;
        // A kind without a tab of its own just opens the project. Otherwise the tab is chosen on
        // the next turn of the event loop, after open() has returned, and not at all if the view
        // is gone by then.
        if (const std::optional<ProjectTab> tab = noticeKindTab(kind))
            QTimer::singleShot(0, self, [id, tab = *tab, kind] { ProjectScreenState::showTab(id, tab, noticeKindSection(kind)); });
    });
    Notices::instance().hooks().onOpenCodingChat.install([self](const QString &projectId, const QString &lane, const QString &chatId) {
        if (self)
            runDetached(self->openCodingChat(projectId, lane, chatId), "coding chat link");
    });
    reportActive();
    // Links are passed on if a provider is installed at this moment; without one the notices get
    // no handler.
    if (hooks().openStandupLink.installed())
        Notices::instance().hooks().onOpenStandupLink.install([](const QString &link) { hooks().openStandupLink(link); });
    if (hooks().openStandupCall.installed())
        hooks().setStandupCallHandler([](const QString &id) { hooks().openStandupCall(id); });
    // Takes an id or a slug and returns the project's id and name, or nothing if it is not found.
    // It is in place before ServerNotices starts below.
    ServerNotices::hooks().projectLookup.install([](const QString &idOrSlug) -> std::optional<NoticeProject> {
        const std::optional<Project> project = OpenProjects::instance().find(idOrSlug);
        return project ? std::optional<NoticeProject>(NoticeProject{project->id, project->name}) : std::nullopt;
    });
    ServerNotices::instance().start();
    NoticesPanel::hooks().onOpen.install([] { runDetached(ServerNotices::instance().refresh(), "server notices"); });
    _projects->start();
    tabsChanged();
}

// The arguments are taken by value, because a coroutine can outlast the strings its caller passed.
QCoro::Task<void> ProjectTabsView::openCodingChat(QString projectId, QString lane, QString chatId)
{
    QPointer<ProjectTabsView> self(this);
    const std::optional<Project> project = OpenProjects::instance().find(projectId);
    if (!project)
        co_return;
    // The chat is loaded and selected before the project is brought forward. Without a provider
    // the project still opens, on its chats tab.
    if (hooks().openCodingChat.installed()) {
        auto opening = bestEffort(hooks().openCodingChat(*project, lane, chatId), "coding chat link");
        co_await std::move(opening);
    }
    // The view may have been destroyed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    OpenProjects::instance().open(*project);
    const QString id = project->id;
    QTimer::singleShot(0, this, [id] { ProjectScreenState::showTab(id, ProjectTab::chats, ChatsSection::ai); });
}

void ProjectTabsView::reportActive()
{
    // The active project is read when the timer fires, so several changes within one turn all
    // report the final state. An empty id stands for the projects list.
    QTimer::singleShot(0, this, [] {
        const std::optional<Project> active = OpenProjects::instance().activeProject();
        Notices::instance().place().setActiveProject(active ? active->id : QString());
    });
}

void ProjectTabsView::tabsChanged()
{
    const OpenProjects &tabs = OpenProjects::instance();
    for (auto it = _screens.begin(); it != _screens.end();) {
        // An entry goes when its tab is closed or when its screen was deleted elsewhere and the
        // QPointer has become null.
        if (!tabs.isOpen(it.key()) || !it.value()) {
            if (ProjectScreen *screen = it.value()) {
                // The close may come from inside the screen (its administration section deleting the
                // project): it is ended now and freed once that call has returned.
                screen->state()->dispose();
                _content->removeWidget(screen);
                screen->hide();
                screen->deleteLater();
            }
            // erase() returns the next entry, so the iterator moves on by ++ in the other branch
            // alone.
            it = _screens.erase(it);
        } else {
            ++it;
        }
    }
    reportActive();
    _strip->rebuild();
    // Comes last: the closed screens have left the stack by now, and this picks the page that
    // replaces them.
    showActive();
}

void ProjectTabsView::showActive()
{
    const std::optional<Project> active = OpenProjects::instance().activeProject();
    if (!active) {
        _content->setCurrentWidget(_projects);
        return;
    }
    ProjectScreen *screen = _screens.value(active->id);
    // The first time a tab is active its screen is built; later visits find it in _screens with
    // its state intact.
    if (!screen) {
        const QString id = active->id;
        QPointer<ProjectTabsView> self(this);
        const QString userId = AppSettings::instance() ? AppSettings::instance()->userId() : QString();
        screen = new ProjectScreen(
            *active, userId, [id](const QString &name) { OpenProjects::instance().rename(id, name); },
            [id, self] {
                // Closing can end this very screen through tabsChanged(), so the lambda works with
                // its own copies of the id and the view pointer. The project list is loaded again
                // afterwards.
                OpenProjects::instance().close(id);
                if (self)
                    runDetached(self->_projects->state()->load(), "projects load");
            },
            _content);
        _screens.insert(id, screen);
        _content->addWidget(screen);
    }
    _content->setCurrentWidget(screen);
}

QCoro::Task<void> ProjectTabsView::askToClose(Project project)
{
    // Both texts are read once, before the dialog opens, and do not change while it is up.
    const QString live = ProjectActivity::instance().liveFor(project.id);
    const QString work = ProjectActivity::instance().workingFor(project.id);
    auto asking = showConfirmDialog(appNavigator(), QStringLiteral("close-tab"),
                                    QStringLiteral("Закрыть «") + project.name + QStringLiteral("»?"),
                                    closeText(live, work, ProjectActivity::instance().workStopsWithTab(project.id)),
                                    QStringLiteral("Закрыть"));
    const bool yes = co_await std::move(asking);
    // Nothing of the view is used after the wait, so it may be gone by the time the answer comes.
    // The project was passed by value, because the tab it came from can be rebuilt meanwhile.
    if (yes)
        OpenProjects::instance().close(project.id);
}

namespace {

// The signed-in home of the shell is this view.
[[maybe_unused]] const bool installed = (setSignedInRootFactory([] { return new ProjectTabsView; }), true);

} // namespace
