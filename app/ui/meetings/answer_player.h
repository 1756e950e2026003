#pragma once

#include <QWidget>

class AnswerPlayerState;
class QLabel;
class QProgressBar;
class QToolButton;
class SmallSpinner;
class TranscribeQueue;

// The play and stop control of the recorded answer to an interview question: compact (the button and,
// while playing, the time) or full (with a progress bar).
class AnswerPlayer : public QWidget {
    Q_OBJECT
public:
    AnswerPlayer(QString projectId, QString questionId, bool compact, QWidget *parent = nullptr, TranscribeQueue *queue = nullptr);

    AnswerPlayerState &state() const { return *_state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();

    AnswerPlayerState *_state;
    bool _compact;
    SmallSpinner *_spinner;
    QToolButton *_button;
    QProgressBar *_progress = nullptr;
    QLabel *_time;
};
