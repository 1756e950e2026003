#pragma once

#include "ui/interviews/interview_screen_state.h"
#include "models.h"

#include <QWidget>

#include <functional>

class ErrorNotice;
class InterviewQuestionsPanel;
class InterviewSidePanel;
class InterviewThinkingCard;
class MicSilentBar;
class Navigator;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class ZeroIdeaCard;

// The project's "Интервью" tab over InterviewScreenState: the header with the recording's time, the
// silence bar, and the two columns (questions three fifths, the side two fifths) once the interview is
// loaded; before that a spinner, or the error block with the idea and thinking cards above it.
class InterviewScreen : public QWidget {
    Q_OBJECT
public:
    InterviewScreen(Project project, std::function<void()> onDocuments, bool express, Navigator *navigator,
                    QWidget *parent = nullptr, InterviewScreenState::Services services = InterviewScreenState::Services::global());

    InterviewScreenState *state() const { return _state; }
    InterviewQuestionsPanel *questions() const { return _questions; }
    InterviewSidePanel *side() const { return _side; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();
    InterviewScreenState::Ui _dialogs(Navigator *navigator);

    InterviewScreenState *_state;
    QLabel *_dot;
    QLabel *_title;
    MicSilentBar *_silent;
    QStackedWidget *_body;
    QWidget *_errorPage;
    QVBoxLayout *_errorIdea;
    ZeroIdeaCard *_idea = nullptr;
    InterviewThinkingCard *_errorThinking;
    ErrorNotice *_error;
    InterviewQuestionsPanel *_questions;
    InterviewSidePanel *_side;
};
