// The project screen's "Интервью" tab, the answer dialog for the express actions' questions and the
// dialog of a coding agent's questions.
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/common/navigator.h"
#include "ui/express/express_actions_state.h"
#include "ui/interviews/interview_answer_dialog.h"
#include "ui/interviews/interview_screen.h"
#include "ui/interviews/questions_dialog.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

#include <QPointer>

namespace {

// The lambda runs during static initialisation, and the constant exists only to trigger it, hence
// maybe_unused.
[[maybe_unused]] const bool interviewsInstalled = [] {
    ProjectSections::add(ProjectTab::interview, [](const ProjectSectionContext &context) -> QWidget * {
        // The project screen may be destroyed before the callback runs; QPointer then turns null
        // where a raw pointer would dangle.
        const QPointer<ProjectScreenState> project(context.screen);
        std::function<void()> onDocuments;
        if (project)
            onDocuments = [project] {
                // Checked again at call time, since the check above only covers the moment the tab
                // is built.
                if (project)
                    project->navigation().openDocuments();
            };
        // Without a project screen, `onDocuments` is passed empty and the express flag is false.
        return new InterviewScreen(context.project, std::move(onDocuments), project && project->express(), appNavigator());
    });
    ExpressActionsPanelState::hooks().showInterviewAnswer.install(
        [](Navigator *navigator, QString projectId, QString questionId, QString text) {
            return showInterviewAnswer(navigator, std::move(projectId), std::move(questionId), std::move(text));
        });
    // The dialog is reached through a hook, so the coding screen's state need not depend on the
    // interview widgets.
    CodingScreenState::hooks().questionsDialog.install([](QWidget *over, QList<AgentQuestion> questions) {
        return showQuestionsDialog(over, std::move(questions));
    });
    return true;
}();

} // namespace
