#pragma once

#include "core/json.h"
#include "core/serial_queue.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressLanes;

// The team's state that must survive a restart: "lanes.json" of the build's folder, read once on a
// worker and written in turn.
class ExpressLanesStore {
public:
    explicit ExpressLanesStore(ExpressLanes &lanes) : _lanes(lanes) {}

    // Saves the team's state in lanes.json, queued (settled() awaits the writes queued so far).
    void save();
    QCoro::Task<void> settled();
    QByteArray _stateBytes() const;
    void _loadFrom(const std::optional<Json> &saved);
    QString _stateFile() const;
    static qint64 savedAgents(const QString &folder, qint64 version);
    // Reads the saved state once, on a worker.
    QCoro::Task<void> _loadOnce();

    bool loaded = false;

private:
    ExpressLanes &_lanes;
    SerialQueue _saves; // one write of lanes.json at a time, in order
};
