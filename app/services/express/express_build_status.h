#pragma once

#include "core/json.h"

#include <QString>

#include <utility>

class ExpressBuild;

// The agent's status of one build as the build last took it (from a tick, a report or, while no agent
// runs, from the screen) and the agent's REPORT.md once it is done.
class ExpressBuildStatus {
public:
    explicit ExpressBuildStatus(ExpressBuild &build) : _build(build) {}

    const Json &json() const { return _status; }
    const QString &report() const { return _report; }
    void take(Json status) { _status = std::move(status); }
    void setReport(const QString &report) { _report = report; }
    // While no agent runs, the screen tells the build the status the platform shows.
    void setIdle(Json status);
    // A status that another version's agent wrote.
    bool foreign(const Json &status) const;

private:
    ExpressBuild &_build;
    Json _status = Json::object();
    QString _report;
};
