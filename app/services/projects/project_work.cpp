#include "services/projects/project_work.h"

namespace {

struct Hooks {
    ProjectWork::Flag prototypeBuilding;
    ProjectWork::Text prototypeStage;
    ProjectWork::Flag designBuilding;
    ProjectWork::Text designStage;
    ProjectWork::Flag codingBusy;
    ProjectWork::Text codingStatus;
    ProjectWork::Count codingUnread;
    ProjectWork::Text promoStatus;
    ProjectWork::Flag conferenceLive;
    ProjectWork::Flag interviewRecording;
};

Hooks &hooks()
{
    static Hooks installed;
    return installed;
}

template<typename F, typename R>
R ask(const F &hook, const QString &projectId, R none)
{
    return hook ? hook(projectId) : none;
}

} // namespace

ProjectWork &ProjectWork::instance()
{
    static ProjectWork *work = new ProjectWork;
    return *work;
}

void ProjectWork::setPrototypeBuilding(Flag flag, Text stage)
{
    hooks().prototypeBuilding = std::move(flag);
    hooks().prototypeStage = std::move(stage);
    changedSomewhere();
}

bool ProjectWork::prototypeBuilding(const QString &projectId) { return ask(hooks().prototypeBuilding, projectId, false); }
QString ProjectWork::prototypeStage(const QString &projectId) { return ask(hooks().prototypeStage, projectId, QString()); }

void ProjectWork::setDesignBuilding(Flag flag, Text stage)
{
    hooks().designBuilding = std::move(flag);
    hooks().designStage = std::move(stage);
    changedSomewhere();
}

bool ProjectWork::designBuilding(const QString &projectId) { return ask(hooks().designBuilding, projectId, false); }
QString ProjectWork::designStage(const QString &projectId) { return ask(hooks().designStage, projectId, QString()); }

void ProjectWork::setCoding(Flag busy, Text status, Count unread)
{
    hooks().codingBusy = std::move(busy);
    hooks().codingStatus = std::move(status);
    hooks().codingUnread = std::move(unread);
    changedSomewhere();
}

bool ProjectWork::codingBusy(const QString &projectId) { return ask(hooks().codingBusy, projectId, false); }
QString ProjectWork::codingStatus(const QString &projectId) { return ask(hooks().codingStatus, projectId, QString()); }
int ProjectWork::codingUnread(const QString &projectId) { return ask(hooks().codingUnread, projectId, 0); }

void ProjectWork::setPromoStatus(Text status)
{
    hooks().promoStatus = std::move(status);
    changedSomewhere();
}

QString ProjectWork::promoStatus(const QString &projectId) { return ask(hooks().promoStatus, projectId, QString()); }

void ProjectWork::setConferenceLive(Flag flag)
{
    hooks().conferenceLive = std::move(flag);
    changedSomewhere();
}

bool ProjectWork::conferenceLive(const QString &projectId) { return ask(hooks().conferenceLive, projectId, false); }

void ProjectWork::setInterviewRecording(Flag flag)
{
    hooks().interviewRecording = std::move(flag);
    changedSomewhere();
}

bool ProjectWork::interviewRecording(const QString &projectId) { return ask(hooks().interviewRecording, projectId, false); }
