#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class InterviewScreenState;

// The side column: the scenario, the digest and the platform's recordings of the project.
class InterviewSideColumn {
public:
    explicit InterviewSideColumn(InterviewScreenState &state) : _state(state) {}

    const std::optional<QList<Json>> &recordings() const { return _recordings; }

    QCoro::Task<void> _pickScenario(QString id);
    QCoro::Task<void> _openDigest();
    QCoro::Task<void> rebuildDigest();
    QCoro::Task<void> retryRecording(QString recordingId);
    QCoro::Task<void> _loadRecordings();

private:
    InterviewScreenState &_state;
    std::optional<QList<Json>> _recordings;
    // Overlapping loads: the number of each, and that of the newest shown.
    int _recordingLoads = 0;
    int _recordingsShown = 0;
};
