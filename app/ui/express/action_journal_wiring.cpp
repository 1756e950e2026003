#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "core/detached.h"
#include "ui/projects/projects_state.h"
#include "ui/repo_sync/repo_panel_state.h"

namespace {

// The rows that the coding chats and the repository panel open and close, and the push that the
// project list starts, all go to the one journal of the account.
[[maybe_unused]] const bool actionJournalWired = [] {
    CodingService::Hooks &coding = CodingService::hooks();
    coding.reportExpressAction.install([](const ExpressActionReport &row) {
        ActionJournal::instance().report(row.project, row.source, row.command, row.detail, row.title, row.version, row.checkpoint);
    });
    coding.resolveExpressAction.install(
        [](const QString &projectId, const QString &source) { ActionJournal::instance().resolve(projectId, source); });
    RepoPanelState::hooks().resolveExpressAction.install(
        [](QString projectId, QString source) { ActionJournal::instance().resolve(projectId, source); });
    ProjectsState::hooks().flushExpressActions.install(
        [] { runDetached(ActionJournal::instance().flush(), "express action journal push"); });
    return true;
}();

} // namespace
