#pragma once

#include "services/agents/agent_failure.h"
#include "core/json.h"
#include "services/express/express_lanes.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CodingService;
class ExpressBuild;
class ExpressScreenState;

// What the build step's team panel, status cards and question cards read of the build, its agent
// team and their chat engines, taken at one rebuild; and what they ask of them. The tab reads the
// project's real services; tests give their own facts and record the calls.
namespace expressframe {

// One agent's chat engine.
struct AgentFacts {
    bool busy = false;
    QString activity;      // the label of the last tool call
    bool asking = false;   // a permission request or agent questions wait
    QString source;        // the journal source: "agent/" and the lane, or "agent/main"
    bool live = false;     // a live session exists
    QString activityLabel; // what runs the agent
    QDateTime lastEvent;
    qint64 contextTokens = 0;
    QString limitText;
    QString limitAgent;
    AgentFailure failure = AgentFailure::other;
    std::optional<QDateTime> retryAfter;
    bool stoppedByHand = false;

    static AgentFacts of(const CodingService &service);
};

struct LaneFacts {
    QString id;
    QString title;
    QString line; // the team's lane line with what is done of the lane's items
    QString state;
    AgentFacts agent;
    QList<Json> questions;
};

// The agent team of a team-mode build.
struct TeamFacts {
    QString state; // the main agent's
    QString mainLine;
    AgentFacts main;
    QList<LaneFacts> lanes;
    QMap<QString, LaneWork> active;
    QMap<QString, QString> ready;
};

// One open question of the main build.
struct QuestionFacts {
    Json question;
    bool answering = false;
    bool answerable = false;
};

struct BuildFacts {
    bool running = false;
    QString stage;
    QString statusText;
    QString activeRevision;
    QString plan;       // the project folder's PLAN.md, as last read on a worker
    QString localError; // why PLAN.md or status.json was refused, "" when read
    bool pendingReports = false;
    qint64 agents = 1;
    int chats = 0; // build chats of the version
    int sessionNumber = 0;
    bool waitingForLimit = false; // an automatic continuation waits for the main agent
    Json status = Json::object();
    AgentFacts main;
    std::optional<TeamFacts> team;
    QList<QuestionFacts> questions;
    QString questionScope;
    QString questionNote;
};

// The team's lane line of the agent followed by what is done of its items.
QString laneLine(const ExpressLanes &team, const LaneAgent &agent);
// All but the local files, which the state reads on a worker.
BuildFacts read(ExpressBuild &build);

// The calls the blocks make; each unset one goes to the project's build.
struct Source {
    std::function<BuildFacts(ExpressScreenState *state)> facts;
    std::function<QCoro::Task<bool>(ExpressScreenState *state, QString text, QString lane)> say;
    std::function<QCoro::Task<void>(ExpressScreenState *state, QString text)> clarify;
    std::function<QCoro::Task<void>(ExpressScreenState *state, Json row)> retryTurn;
    std::function<QCoro::Task<void>(ExpressScreenState *state, QString question, QString answer)> answer;
    std::function<QCoro::Task<void>(ExpressScreenState *state)> retryReports;
    std::function<QCoro::Task<void>(ExpressScreenState *state)> refreshQuestions;
    std::function<QCoro::Task<void>(ExpressScreenState *state, int version)> resume;
    // The open rows of the local action journal.
    std::function<QList<Json>()> journal;
};
Source &source();

// The reads and calls through the source.
BuildFacts facts(ExpressScreenState *state);
QCoro::Task<bool> say(ExpressScreenState *state, QString text, QString lane);
QCoro::Task<void> clarify(ExpressScreenState *state, QString text);
QCoro::Task<void> retryTurn(ExpressScreenState *state, Json row);
QCoro::Task<void> answer(ExpressScreenState *state, QString question, QString answer);
QCoro::Task<void> retryReports(ExpressScreenState *state);
QCoro::Task<void> refreshQuestions(ExpressScreenState *state);
QCoro::Task<void> resume(ExpressScreenState *state, int version);
QList<Json> journal();

} // namespace expressframe
