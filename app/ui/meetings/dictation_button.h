#pragma once

#include "ui/meetings/dictation_state.h"

#include <QWidget>

class MicSilentBar;
class QLabel;
class QProgressBar;
class QPushButton;
class SmallSpinner;

// The button with which a user speaks instead of typing, for any text field: record, stop, and the
// recognised text goes to `onText` (or, when the platform transcribes and the host takes audio, the
// file goes to `onAudio`).
class DictationButton : public QWidget {
    Q_OBJECT
public:
    DictationButton(DictationState::OnText onText, QString label, DictationState::OnAudio onAudio = {},
                    DictationState::OnRecording onRecording = {}, QWidget *parent = nullptr);

    DictationState &state() const { return *_state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();

    DictationState *_state;
    QString _label;
    QPushButton *_start;
    QPushButton *_stop;
    QProgressBar *_level;
    SmallSpinner *_spinner;
    QLabel *_progress;
    MicSilentBar *_silent;
    QPushButton *_retry;
    QLabel *_error;
};
