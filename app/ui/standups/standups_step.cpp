/*
 * Connects the standups to screens and services that reach them through hooks. A static
 * initialiser gives the start-up program a step, and running that step installs the callbacks: the
 * standups screen for the projects, the check of server notices, and the handlers for links, calls
 * and recordings. Links from notices and from the project tabs both end in openStandupLink, which
 * picks a page by the route found.
 */
#include "ui/standups/standups_step.h"

#include "core/detached.h"
#include "services/platform_client/server_notices.h"
#include "services/shell/notices.h"
#include "services/shell/start_up.h"
#include "services/standups/standup_links.h"
#include "ui/common/navigator.h"
#include "ui/meetings/conference_screen_state.h"
#include "ui/projects/project_tabs_view.h"
#include "ui/projects/projects_screen.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/standups_screen.h"
#include "ui/standups/team_standup_screen.h"
#include "ui/standups/team_task_screen.h"
#include "ui/standups/video_recordings_dialog.h"

using namespace standups;

void openStandupLink(const QString &link)
{
    const StandupLink found = routeOf(link);
    switch (found.route) {
    case StandupRoute::meetingInBrowser:
        openMeetingInBrowser(found.id);
        return;
    case StandupRoute::task:
        // _push completes when the page is gone, and nothing here waits for that, so the task is
        // left to run detached.
        runDetached(_push(new TeamTaskScreen(found.id), QStringLiteral("standups/task")), "standup link");
        return;
    case StandupRoute::team:
        runDetached(_push(new TeamStandupScreen(found.id), QStringLiteral("standups/team")), "standup link");
        return;
    case StandupRoute::list:
        runDetached(_push(new StandupsScreen, QStringLiteral("standups")), "standup link");
        return;
    case StandupRoute::none:
        return;
    }
}

QCoro::Task<void> openStandupCall(QString) { co_return; }

namespace {

// The standups serve the screens and services built before them through their hooks.
[[maybe_unused]] const bool standupsStep = StartUp::program().add(StartUpStep::Standups, [] {
    ProjectsScreen::hooks().standupsScreen.install([]() -> QWidget * { return new StandupsScreen; });
    ServerNotices::hooks().onStandupCheck.install([](const QList<Json> &notifications) { StandupCalls::instance().check(notifications); });
    Notices::instance().hooks().onOpenStandupLink.install([](const QString &link) { openStandupLink(link); });
    ProjectTabsView::Hooks &tabs = ProjectTabsView::hooks();
    tabs.openStandupLink.install([](const QString &link) { openStandupLink(link); });
    // The handler is assigned, not added to a list, so a later one takes the place of the earlier.
    tabs.setStandupCallHandler.install([](std::function<void(const QString &id)> handler) { StandupCalls::instance().onCall = std::move(handler); });
    tabs.openStandupCall.install([](const QString &id) { runDetached(openStandupCall(id), "standup call"); });
    // The widget passed in is left unused; the dialog gets the application's navigator instead.
    ConferenceScreenState::hooks().showVideoRecordings.install(
        [](QWidget *, const QString &title, const Json &videos) { showVideoRecordings(appNavigator(), title, videos); });
});

} // namespace
