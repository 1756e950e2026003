/*
 * Connects the meeting services to the project screen, the settings screen and the exit guard
 * through their hooks, so those need not know the services. A static object registers the
 * installation as a start-up step.
 */
#include "ui/meetings/meetings_step.h"

#include "core/detached.h"
#include "services/meetings/conference_service.h"
#include "services/meetings/transcribe_queue.h"
#include "services/platform_client/project_sockets.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"
#include "ui/meetings/recogniser_settings.h"
#include "ui/meetings/recording_settings.h"
#include "ui/projects/project_screen_state.h"
#include "ui/shell/settings_screen.h"

void installMeetingsHooks()
{
    ProjectScreenState::hooks().transcribing.install([](const QString &projectId) { return TranscribeQueue::instance().pendingFor(projectId); });
    // The hooks are installed anew on each call, but a repeated connect() would add a second
    // connection and double each notification, so this part runs once per process.
    static bool wired = false;
    if (!wired) {
        wired = true;
        QObject::connect(&TranscribeQueue::instance(), &Notifier::changed, &ProjectWork::instance(), [] { ProjectWork::changedSomewhere(); });
        ExitGuard::addWork(55, QStringLiteral("transcription"), [] { return TranscribeQueue::instance().workingNow(); });
    }
    SettingsScreen::hooks().meetingsBlock.install([](SettingsScreen::MeetingsBlock block, QWidget *parent) -> QWidget * {
        if (block == SettingsScreen::MeetingsBlock::recording)
            return new RecordingSettings(parent);
        if (block == SettingsScreen::MeetingsBlock::recogniser)
            return new RecogniserSettings(parent);
        // A null widget tells that there is nothing here for the block asked for.
        return nullptr;
    });
    ProjectScreenState::hooks().conferenceSignal.install([](const QString &type, const Json &frame) {
        runDetached(ConferenceService::instance().onSignal(type, frame), "conference signal");
    });
    ProjectScreenState::hooks().installConferenceRelay.install([] {
        // The project is asked for at each send, not at installation, so a message goes to the
        // project that is current at that moment.
        ConferenceService::instance().setSendSignal([](const Json &message) { ProjectSockets::send(ConferenceService::instance().project(), message); });
    });
}

namespace {

// Only the initialiser matters, the value is not read: it runs during static initialisation and
// merely registers the lambda.
[[maybe_unused]] const bool meetingsStep = StartUp::program().add(StartUpStep::Meetings, [] { installMeetingsHooks(); });

} // namespace
