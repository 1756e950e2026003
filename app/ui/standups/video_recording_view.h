#pragma once

#include "core/json.h"

#include <QWidget>

class QLabel;
class QPushButton;
class VideoRecordingState;

// One server video: watch it in the browser, save a copy, keep it longer; or the line that it is gone.
class VideoRecordingView : public QWidget {
    Q_OBJECT
public:
    explicit VideoRecordingView(Json record, QWidget *parent = nullptr);
    // Shows a state that lives elsewhere, so a copy being saved outlives a rebuilt page.
    explicit VideoRecordingView(VideoRecordingState *state, QWidget *parent = nullptr);

    VideoRecordingState *state() const { return _state; }

private:
    void _refresh();
    void _open();

    VideoRecordingState *_state;
    QLabel *_keeping = nullptr;
    QPushButton *_save = nullptr;
    QLabel *_saving = nullptr;
    QPushButton *_reset = nullptr;
};
