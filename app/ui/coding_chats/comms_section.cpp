/*
 * Registers the builder of the project screen's chats tab as the program starts. The builder joins
 * two sides: the tab's widget reports section changes to the project screen's selection, and
 * requests from the selection and navigation come back to the widget as signals. Its callbacks
 * hold the screen state through a QPointer and check it at each call, because the tab may outlive
 * that state.
 */
#include "ui/coding_chats/comms_section.h"

#include "ui/coding_chats/coding_screen.h"
#include "ui/coding_chats/comms_screen.h"
#include "ui/coding_chats/team_chat_view.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

#include <QPointer>

namespace {

// The comma expression runs install() during static initialisation; the constant itself carries
// nothing.
[[maybe_unused]] const bool commsSectionInstalled = (CommsSection::install(), true);

} // namespace

void CommsSection::install()
{
    ProjectSections::add(ProjectTab::chats, [](const ProjectSectionContext &context) -> QWidget * {
        const QPointer<ProjectScreenState> screen = context.screen;
        const Project project = context.project;
        // A shared box, filled when buildAi runs and read by the auto-start handler. The QPointer
        // inside turns null when the coding screen is destroyed, so a request arriving then does
        // nothing.
        auto coding = std::make_shared<QPointer<CodingScreen>>();
        const auto buildAi = [screen, project, coding](QWidget *parent) -> QWidget * {
            CodingScreenHost host;
            host.project = project;
            if (screen) {
                host.express = screen->express();
                host.onOpenFiles = [screen] {
                    if (screen)
                        screen->navigation().openFiles();
                };
                // Without this permission both callbacks stay empty.
                if (screen->infraAllowed()) {
                    host.onOpenLocal = [screen] {
                        if (screen)
                            screen->navigation().openLocal();
                    };
                    host.onOpenInfra = [screen] {
                        if (screen)
                            screen->navigation().openInfra();
                    };
                }
            }
            *coding = new CodingScreen(std::move(host), parent);
            return coding->data();
        };
        std::optional<ChatsSection> section;
        if (screen)
            section = screen->selection().chatsShown();
        const auto buildTeam = [project, screen](QWidget *parent) -> QWidget * { return new TeamChatView(project, screen, parent); };
        auto *comms = new CommsScreen(project, buildAi, buildTeam, section, [screen](ChatsSection shown) {
            if (screen)
                screen->selection().setChatsSection(shown);
        });
        if (screen) {
            // With comms as the context object the connection ends with the widget, which keeps
            // the raw pointer captured here valid.
            QObject::connect(&screen->selection(), &ProjectScreenSelection::chatsSectionRequested, comms,
                             [comms](ChatsSection shown) { comms->state()->openSection(shown); });
            QObject::connect(&screen->navigation(), &ProjectScreenNavigation::codingAutoStartRequested, comms, [coding] {
                if (*coding)
                    (*coding)->state()->startAuto();
            });
        }
        return comms;
    });
}

void CommsSection::remove() { ProjectSections::remove(ProjectTab::chats); }
