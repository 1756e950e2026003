// The section "Интерактивное интервью" and the project screen's label of a running voice interview.
#include "services/interviews/yulvi_interview_call.h"
#include "services/projects/project_work.h"
#include "ui/interviews/yulvi_interview_screen.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

namespace {

[[maybe_unused]] const bool yulviSection = [] {
    ProjectSections::add(ProjectTab::interviewYulvi,
                         [](const ProjectSectionContext &context) -> QWidget * { return new YulviInterviewScreen(context.project); });
    ProjectScreenState::hooks().voiceInterviewLive.install([](const QString &projectId) { return YulviInterviewCall::instance().activeFor(projectId); });
    return true;
}();

} // namespace
