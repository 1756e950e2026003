#pragma once

#include "services/meetings/whisper.h"
#include "core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

// What the settings screen shows of the local recogniser, from its presence and installation fields.
struct RecogniserStatus {
    enum class Shown { ready, working, offer };
    Shown shown = Shown::offer;
    QString text;
    bool failed = false; // with `offer`: the text is the failure, in the error colour
    double progress = -1; // with `working`: below 0 runs without a value
    QString log;          // cut to 10 lines while working, whole after a failure
};
RecogniserStatus recogniserStatus(bool installed, WhisperPhase phase, double progress, const QString &message,
                                  const QString &log);

// The recogniser block's state: follows `Whisper` and looks for the program and the model once made.
class RecogniserSettingsState : public Notifier {
    Q_OBJECT
public:
    explicit RecogniserSettingsState(QObject *parent = nullptr);

    RecogniserStatus status() const;
    QCoro::Task<void> install();

private:
    QCoro::Task<void> _look();
};
