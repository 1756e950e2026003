#pragma once

#include "ui/interviews/interview_widgets.h"

class InterviewScreenState;
class QLabel;
class QPushButton;
class SmallSpinner;

// The recorder card: start, "Я задал вопрос", the answer track's pause and end, the end of the
// interview. It shows the one recorder of the program, whichever screen started it; a recording of
// another project only offers its end here.
class InterviewRecorderCard : public InterviewCard {
    Q_OBJECT
public:
    InterviewRecorderCard(InterviewScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    InterviewScreenState *_state;
    QLabel *_error;
    QPushButton *_start;
    QLabel *_startNote;
    QLabel *_elsewhere;
    QLabel *_allClosed;
    QLabel *_currentTitle;
    QLabel *_current;
    QPushButton *_ask;
    SmallSpinner *_askSpinner;
    QWidget *_answerLine;
    QLabel *_wave;
    QLabel *_answerTime;
    QPushButton *_pause;
    QPushButton *_done;
    QLabel *_answerNote;
    QPushButton *_finish;
};
