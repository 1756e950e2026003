/*
 * Gathers what the build screen shows into plain structs and passes the user's actions on to the
 * build. The screen's reads and actions first look in one shared Source: a set field takes over
 * the whole call, an unset one goes to the build or the local journal. By default a read walks the
 * build, its team if there is one and the open questions, then adds the local files from the
 * screen state. The result is a snapshot, so later changes show only after another read.
 */
#include "ui/express/express_frame_facts.h"

#include "core/detached.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "ui/express/express_screen_state.h"

namespace expressframe {

// read calls this for the build's own service, the team's main service and each lane's, so a field
// filled here reaches all three.
AgentFacts AgentFacts::of(const CodingService &service)
{
    AgentFacts facts;
    facts.busy = service.chatSession().busy();
    // The last tool is read only while the session is busy; an idle agent gets an empty label, not
    // a stale one.
    facts.activity = service.chatSession().busy() ? service.chatSession().lastTool() : QString();
    facts.asking = service.permissions().permission().has_value() || service.permissions().pendingQuestions().has_value();
    facts.source = service.actionSource();
    facts.live = service.chatSession().hasLiveSession();
    facts.activityLabel = service.chatSession().agentActivityLabel();
    facts.lastEvent = service.chatSession().lastActivity();
    facts.contextTokens = service.chatSession().contextTokens();
    facts.limitText = service.usageLimits().limitNote();
    facts.limitAgent = service.usageLimits().limitAgent();
    facts.failure = service.chatSession().failure();
    facts.retryAfter = service.usageLimits().retryAfter();
    facts.stoppedByHand = service.chatHalt().stoppedByHand();
    return facts;
}

QString laneLine(const ExpressLanes &team, const LaneAgent &agent)
{
    QString line = team.status().laneLine(agent);
    // Without items the team's line goes back unchanged, so no "0 из 0" tail appears.
    const QList<LaneItem> items = team.plan.of(agent.id);
    if (items.isEmpty())
        return line;
    int done = 0;
    for (const LaneItem &item : items)
        if (item.state != QLatin1String("todo") || agent.done.contains(item.number))
            ++done;
    return line + QStringLiteral(" · сделано ") + QString::number(done) + QStringLiteral(" из ") + QString::number(items.size());
}

BuildFacts read(ExpressBuild &build)
{
    BuildFacts facts;
    facts.running = build.running();
    facts.stage = build.stage();
    facts.statusText = build.error();
    facts.activeRevision = build.receipt().activeRevision();
    facts.pendingReports = build.reports().pendingReports();
    facts.agents = build.mode().agents();
    facts.chats = int(build.chats().versionChats().size());
    facts.sessionNumber = build.chats().sessionNumber();
    facts.waitingForLimit = build.usageLimits().waitingForLimit(QString());
    facts.status = build.agentStatus().json();
    facts.main = AgentFacts::of(build.coding());
    // A null team leaves facts.team unset, so the optional itself says whether there is a team to
    // show.
    if (const ExpressLanes *team = ExpressLanes::of(&build)) {
        TeamFacts shown;
        shown.state = team->state;
        shown.mainLine = team->status().mainLine();
        shown.main = AgentFacts::of(team->main());
        for (const auto &agent : team->laneAgents())
            shown.lanes.push_back(LaneFacts{agent->id, agent->title, laneLine(*team, *agent), agent->state, AgentFacts::of(*agent->service),
                                            agent->questions});
        shown.active = team->status().activeItems();
        shown.ready = team->status().readyItems();
        facts.team = std::move(shown);
    }
    for (const Json &question : build.questions().questions()) {
        const QString text = json::string(question, "text");
        facts.questions.push_back(QuestionFacts{question, build.questions().answering(text), build.questions().canAnswer(text)});
    }
    facts.questionScope = build.questions().questionScope();
    facts.questionNote = build.questions().answerSyncNote();
    return facts;
}

Source &source()
{
    // Built on first use and handed out by mutable reference, so a field set once stays in force
    // for later calls until it is reset.
    static Source installed;
    return installed;
}

BuildFacts facts(ExpressScreenState *state)
{
    if (source().facts)
        return source().facts(state);
    // read leaves plan and localError empty; they come from the state's local files in the next
    // two lines.
    BuildFacts shown = read(state->_build());
    shown.plan = state->loads().localFiles().plan;
    shown.localError = state->loads().localFiles().error();
    return shown;
}

QCoro::Task<bool> say(ExpressScreenState *state, QString text, QString lane)
{
    // There is no co_await here, so this is a plain function that hands back the callee's own
    // task. With an override the state pointer is only passed on, not dereferenced. The calls
    // below follow the same pattern.
    if (source().say)
        return source().say(state, std::move(text), std::move(lane));
    return state->_build().changes().say(std::move(text), std::move(lane));
}

QCoro::Task<void> clarify(ExpressScreenState *state, QString text)
{
    if (source().clarify)
        return source().clarify(state, std::move(text));
    return state->_build().questions().submitClarification(std::move(text));
}

QCoro::Task<void> retryTurn(ExpressScreenState *state, Json row)
{
    if (source().retryTurn)
        return source().retryTurn(state, std::move(row));
    return state->_build().usageLimits().retryFailedTurn(std::move(row));
}

QCoro::Task<void> answer(ExpressScreenState *state, QString question, QString answer)
{
    if (source().answer)
        return source().answer(state, std::move(question), std::move(answer));
    return state->_build().questions().answer(std::move(question), std::move(answer));
}

QCoro::Task<void> retryReports(ExpressScreenState *state)
{
    if (source().retryReports)
        return source().retryReports(state);
    return state->_build().reports().retryReports();
}

QCoro::Task<void> refreshQuestions(ExpressScreenState *state)
{
    if (source().refreshQuestions)
        return source().refreshQuestions(state);
    return state->_build().questions().refreshTaskQuestions();
}

QCoro::Task<void> resume(ExpressScreenState *state, int version)
{
    if (source().resume)
        return source().resume(state, version);
    return state->_build().launch().resume(version);
}

QList<Json> journal()
{
    if (source().journal)
        return source().journal();
    return ActionJournal::instance().local();
}

} // namespace expressframe
