#pragma once

#include "core/json.h"

#include <QMap>
#include <QString>

class ExpressLanes;
class LaneAgent;

// Who works on one plan item.
struct LaneWork {
    QString title;
    QString state;
    bool moving() const;
};

// The status lines and views of the team; they only read.
class ExpressLanesStatus {
public:
    explicit ExpressLanesStatus(const ExpressLanes &lanes) : _lanes(lanes) {}

    Json summary() const;
    QString mainItem() const;
    QString mainLine() const;
    QString laneLine(const LaneAgent &agent) const;
    QString blockedReason() const;
    QMap<QString, LaneWork> activeItems() const;
    QMap<QString, QString> readyItems() const;
    // How many lane agents have a turn running.
    int busyLanes() const;
    // The line of the main agent's assignment while it works on it.
    QString _taskLine() const;
    QString _planTitle(const QString &number) const;

private:
    const ExpressLanes &_lanes;
};
