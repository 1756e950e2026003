#include "services/coding_chats/coding_service.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"

namespace {

[[maybe_unused]] const bool codingStep = StartUp::program().add(StartUpStep::CodingChats, [] {
    ProjectWork::hooks().codingBusy.install(CodingService::busyFor);
    ProjectWork::hooks().codingStatus.install(CodingService::statusFor);
    ProjectWork::hooks().codingUnread.install(CodingService::unreadFor);
    ProjectWork::changedSomewhere();
    QObject::connect(&CodingService::activity(), &CodingActivity::changed, &ProjectWork::instance(),
                     [] { ProjectWork::changedSomewhere(); });
    ExitGuard::addWork(20, QStringLiteral("coding chats"), [] { return CodingService::workingNow(); });
    ExitGuard::addStop(20, QStringLiteral("coding chats"), [] { return CodingService::stopAll(); });
});

} // namespace
