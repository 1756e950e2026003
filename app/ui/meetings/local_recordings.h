#pragma once

#include "services/meetings/meeting_video.h"

#include <QWidget>

class ConfRecordButtonState;
class ConfRecordingsState;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Starts and stops the local recording of the meeting in progress; the host passes whether the user
// is sharing the screen, and a change of it switches the source.
class ConfRecordButton : public QWidget {
    Q_OBJECT
public:
    ConfRecordButton(QString projectId, QString conferenceId, QString title, bool wholeScreen, QWidget *parent = nullptr);

    // The host's new title and source.
    void update(QString title, bool wholeScreen);
    ConfRecordButtonState *state() const { return _state; }
    QPushButton *button() const { return _button; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _onChange();

    ConfRecordButtonState *_state;
    QPushButton *_button;
};

// The project's finished local recordings, grouped by day: open one, delete one.
class ConfRecordingsList : public QWidget {
    Q_OBJECT
public:
    explicit ConfRecordingsList(QString projectId, QWidget *parent = nullptr);

    ConfRecordingsState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _rebuild();
    QWidget *_tile(const ConfRecording &recording);

    ConfRecordingsState *_state;
    QVBoxLayout *_days;
    QList<ConfRecording> _shown;
};

// Opens a recording in the system's player; failures in a snack bar of `context`.
void playRecording(QWidget *context, const ConfRecording &recording);
