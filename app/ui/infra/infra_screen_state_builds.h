#pragma once

#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class InfraScreenState;
class Poller;

// The builds card: the builds record, starting a build, and the poll that follows a running one.
class InfraBuilds {
public:
    static constexpr std::chrono::seconds buildPollInterval{5};

    explicit InfraBuilds(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    bool canRunBuild(const QString &env) const;
    QCoro::Task<void> runBuild();
    bool polling() const;

private:
    friend class InfraScreenState;

    // Polls while a build runs, and stops once none does.
    void _watchBuilds();
    QCoro::Task<void> _pollBuilds();
    void _stopPoll();

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
    Poller *_buildTimer = nullptr;
    bool _buildPolling = false;
};

// Whether any environment of a builds record has a build under way.
bool buildsActive(const Json &record);
// "собирается 42%", "собирается", "в очереди" or "" for the environment's builds.
QString buildPhaseOf(const Json &record, const QString &env);
// The deployed version of an environment, as the builds card says it; "" when there is none.
QString deployedVersionText(const Json &version);
