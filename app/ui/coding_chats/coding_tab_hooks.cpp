/*
 * Fills four hooks of the project screen, the tabs view and the merge request dialog with
 * functions that forward to CodingRegistry by project or project id. A static initialiser runs
 * install, and remove takes out the same four hooks, so a hook added to one belongs in the other.
 */
#include "ui/coding_chats/coding_tab_hooks.h"

#include "core/detached.h"
#include "services/coding_chats/coding_service.h"
#include "ui/projects/project_screen.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_tabs_view.h"
#include "ui/repo_sync/merge_request_dialog.h"

namespace {

// The tabs call these from their first screen on, so they are in place when the module loads.
[[maybe_unused]] const bool codingTabHooksInstalled = (CodingTabHooks::install(), true);

} // namespace

void CodingTabHooks::install()
{
    // This hook and the next return nothing to await, so their tasks are handed to runDetached
    // with a label.
    ProjectScreenState::hooks().codingCloseProject.install(
        [](const QString &projectId) { runDetached(CodingRegistry::closeProject(projectId), "coding chats of a closed tab"); });
    ProjectScreenState::hooks().codingRefreshFlow.install(
        [](const QString &projectId) { runDetached(CodingRegistry::refreshFlow(projectId), "coding flow"); });
    // Here the caller gets the task itself and can wait until the chat is open.
    ProjectTabsView::hooks().openCodingChat.install([](Project project, QString lane, QString chatId) -> QCoro::Task<void> {
        auto opening = CodingRegistry::of(project).openChat(std::move(lane), std::move(chatId));
        co_await std::move(opening);
    });
    MergeRequestDialogState::hooks().toCodingAgent.install([](Project project, QString instruction, QString label) -> QCoro::Task<bool> {
        CodingSendOptions options;
        options.label = std::move(label);
        auto sending = CodingRegistry::of(project).chatSession().send(std::move(instruction), std::move(options));
        // The answer goes back to the dialog, which learns whether the session took the
        // instruction.
        const bool taken = co_await std::move(sending);
        co_return taken;
    });
}

void CodingTabHooks::remove()
{
    ProjectScreenState::hooks().codingCloseProject.remove();
    ProjectScreenState::hooks().codingRefreshFlow.remove();
    ProjectTabsView::hooks().openCodingChat.remove();
    MergeRequestDialogState::hooks().toCodingAgent.remove();
}
