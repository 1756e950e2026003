#pragma once

#include "core/hook.h"
#include "core/notifier.h"

#include <QString>

// What the later subsystems tell about work under way in a project (prototype, design and promotion
// builds, coding turns). Each installs its answers into hooks() when it lands and then calls
// changedSomewhere(); until then nothing runs.
class ProjectWork : public Notifier {
    Q_OBJECT
public:
    struct Hooks {
        // Prototype builds (MockupService.buildingFor, stageFor).
        Hook<bool(const QString &projectId)> prototypeBuilding;
        Hook<QString(const QString &projectId)> prototypeStage;
        // Design variant builds (DesignService.buildingFor, stageFor).
        Hook<bool(const QString &projectId)> designBuilding;
        Hook<QString(const QString &projectId)> designStage;
        // Coding turns in the project or its lanes (CodingService.busyFor, statusFor, unreadFor).
        Hook<bool(const QString &projectId)> codingBusy;
        Hook<QString(const QString &projectId)> codingStatus;
        Hook<int(const QString &projectId)> codingUnread;
        // Promotion builds (PromoService.statusFor).
        Hook<QString(const QString &projectId)> promoStatus;
        // Live meetings and interview recordings (ConferenceService, SfuConference, InterviewRecorder).
        Hook<bool(const QString &projectId)> conferenceLive;
        Hook<bool(const QString &projectId)> interviewRecording;
    };
    static Hooks &hooks();

    // Notifies whenever one of the sources says its work may have changed.
    static ProjectWork &instance();
    static void changedSomewhere() { Q_EMIT instance().changed(); }

    static bool prototypeBuilding(const QString &projectId) { return hooks().prototypeBuilding(projectId); }
    static QString prototypeStage(const QString &projectId) { return hooks().prototypeStage(projectId); }
    static bool designBuilding(const QString &projectId) { return hooks().designBuilding(projectId); }
    static QString designStage(const QString &projectId) { return hooks().designStage(projectId); }
    static bool codingBusy(const QString &projectId) { return hooks().codingBusy(projectId); }
    static QString codingStatus(const QString &projectId) { return hooks().codingStatus(projectId); }
    static int codingUnread(const QString &projectId) { return hooks().codingUnread(projectId); }
    static QString promoStatus(const QString &projectId) { return hooks().promoStatus(projectId); }
    static bool conferenceLive(const QString &projectId) { return hooks().conferenceLive(projectId); }
    static bool interviewRecording(const QString &projectId) { return hooks().interviewRecording(projectId); }

private:
    using Notifier::Notifier;
};
