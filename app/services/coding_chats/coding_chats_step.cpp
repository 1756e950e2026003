/*
 * Connects the coding chats to the rest of the program from a start-up step, registered while the
 * namespace constant is initialised. The callback installs the answers about project work first,
 * then announces a change, and repeats that announcement whenever coding activity changes.
 */
#include "services/coding_chats/coding_service.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"

namespace {

[[maybe_unused]] const bool codingStep = StartUp::program().add(StartUpStep::CodingChats, [] {
    ProjectWork::hooks().codingBusy.install(CodingRegistry::busyFor);
    ProjectWork::hooks().codingStatus.install(CodingRegistry::statusFor);
    ProjectWork::hooks().codingUnread.install(CodingRegistry::unreadFor);
    ProjectWork::changedSomewhere();
    // Passing the ProjectWork instance as context ends the connection when that object is
    // destroyed.
    QObject::connect(&CodingService::activity(), &CodingActivity::changed, &ProjectWork::instance(),
                     [] { ProjectWork::changedSomewhere(); });
    AgentResume::hooks().deliver.install(CodingUsageLimits::deliver);
    ExitGuard::addWork(20, QStringLiteral("coding chats"), [] { return CodingRegistry::workingNow(); });
    ExitGuard::addStop(20, QStringLiteral("coding chats"), [] { return CodingRegistry::stopAll(); });
});

} // namespace
