#pragma once

#include "services/express/express_lanes.h"
#include "core/json.h"
#include "models.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ExpressRun;
class VersionLaunchSession;
struct VersionLaunchTarget;
class ExpressScreenState;
class QWidget;

// The build step's blocks below their entry points of express_step_parts.h; each reads the facts of
// express_frame_facts.h once per rebuild.
namespace expressframe {

struct AgentFacts;
struct BuildFacts;
struct LaneFacts;
struct QuestionFacts;

// Who works on each plan item (item number → work), or nothing without a team.
std::optional<QMap<QString, LaneWork>> teamWork(const BuildFacts &facts, const Json &build);
// The now-line's suffix of the progress line.
QString nowLine(const BuildFacts &facts, const Json &status, const Json &build);
// The words of an agent state.
QString stopWord(const QString &state);
bool halted(const QString &state);

QWidget *planTile(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent);
QWidget *scopeNotice(ExpressScreenState *state, QWidget *parent);

// The team panel of a team-mode build, or the team as the platform reports it.
QWidget *teamPanel(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent);
QWidget *remoteTeam(const Json &entries, QWidget *parent);
bool teamStuck(const BuildFacts &facts);
QWidget *agentRow(ExpressScreenState *state, const QString &id, const QString &line, const QString &agentState, const AgentFacts &agent,
                  const QString &title, const QList<Json> &questions, bool nested, QWidget *parent);
// The message dialog to one agent ("" for the main one); a continue request or no active revision
// sends it to the agent, anything else becomes a clarification of the version.
QCoro::Task<void> sayTo(ExpressScreenState *state, QString lane, QString title, bool halted);
// Whether the text asks the agent to go on.
bool continueRequest(const QString &text);
// Retries the failed turn of the agent with that journal source through its open journal row.
QCoro::Task<void> retryAgent(ExpressScreenState *state, QString source);

// The status cards: the current turn, the agent's and the mode's line, a limit, a stop by hand.
QWidget *currentTurn(ExpressScreenState *state, const BuildFacts &facts, const Json &status, const Json &build, QWidget *parent);
QCoro::Task<void> openEvidence(ExpressScreenState *state, QString folder, QString commit, QString path);
// The revision that `git show` reads: the commit when it is one, else "HEAD".
QString evidenceRevision(const QString &commit);
bool evidencePath(const QString &path);
QString agentLine(ExpressScreenState *state, const BuildFacts &facts);
QWidget *modeLine(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent);
QWidget *limitCard(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent);
QWidget *stoppedCard(ExpressScreenState *state, QWidget *parent);
// Follows the agent programs found here; nothing for Claude Code, which has its own banner.
QWidget *agentMissing(ExpressScreenState *state, const QStringList &tasks, const QString &force, QWidget *parent);

QString questionKey(ExpressScreenState *state, const BuildFacts &facts, const QString &text);
QWidget *questionCard(ExpressScreenState *state, const BuildFacts &facts, const QuestionFacts &question, QWidget *parent);
QCoro::Task<void> submitAnswer(ExpressScreenState *state, QString key, QString text, QString answer);

// Step 5 above the versions: the launch of the built version and what to show next.
QWidget *showStep(ExpressScreenState *state, QWidget *parent);
QWidget *nextHint(ExpressScreenState *state, ExpressRun *run, QWidget *parent);
// The port callback of a launch in the project folder: the run's move of the component to a free port,
// "Запуск не найден" without a run.
std::function<QCoro::Task<QString>(QString name)> portMover(const Project &project, VersionLaunchSession *session);
// What the local launch of a built version starts: its device, its build's commit, its tag.
VersionLaunchTarget launchTarget(const Json &version);

} // namespace expressframe
