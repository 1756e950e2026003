#pragma once

#include "core/notifier.h"

#include <QString>

#include <functional>

// What the later subsystems tell about work under way in a project (prototype, design and promotion
// builds, coding turns). Each installs its own answer when it lands; until then nothing runs.
class ProjectWork : public Notifier {
    Q_OBJECT
public:
    using Flag = std::function<bool(const QString &projectId)>;
    using Text = std::function<QString(const QString &projectId)>;
    using Count = std::function<int(const QString &projectId)>;

    // Notifies whenever one of the sources says its work may have changed.
    static ProjectWork &instance();
    static void changedSomewhere() { Q_EMIT instance().changed(); }

    // Prototype builds (MockupService.buildingFor, stageFor).
    static void setPrototypeBuilding(Flag flag, Text stage = {});
    static bool prototypeBuilding(const QString &projectId);
    static QString prototypeStage(const QString &projectId);
    // Design variant builds (DesignService.buildingFor, stageFor).
    static void setDesignBuilding(Flag flag, Text stage = {});
    static bool designBuilding(const QString &projectId);
    static QString designStage(const QString &projectId);
    // Coding turns in the project or its lanes (CodingService.busyFor, statusFor, unreadFor).
    static void setCoding(Flag busy, Text status = {}, Count unread = {});
    static bool codingBusy(const QString &projectId);
    static QString codingStatus(const QString &projectId);
    static int codingUnread(const QString &projectId);
    // Promotion builds (PromoService.statusFor).
    static void setPromoStatus(Text status);
    static QString promoStatus(const QString &projectId);

    // Live meetings and interview recordings (ConferenceService, SfuConference, InterviewRecorder).
    static void setConferenceLive(Flag flag);
    static bool conferenceLive(const QString &projectId);
    static void setInterviewRecording(Flag flag);
    static bool interviewRecording(const QString &projectId);

private:
    using Notifier::Notifier;
};
