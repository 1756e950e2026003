#pragma once

#include "models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class InterviewScreenState;

// The recorder card: the whole recording, one answer track per asked question, the end. The jobs go to
// the recording's own project, whichever project's tab finishes them.
class InterviewRecording {
public:
    explicit InterviewRecording(InterviewScreenState &state) : _state(state) {}

    // An answer track is being opened.
    bool opening() const { return _opening; }
    // Whether the recorder records for another project than this one: then the tab only offers the end.
    bool recordingElsewhere() const;
    // The recording's project, or this one when the recorder names none.
    QString recordingProject() const;

    QCoro::Task<void> _start();
    QCoro::Task<void> _askPressed();
    QCoro::Task<void> pauseOrResume();
    QCoro::Task<void> _answerDone();
    QCoro::Task<void> _finish();

private:
    InterviewScreenState &_state;
    bool _opening = false;
};
