/*
 * Coroutines that wait for an agent search, a dialog or a request and then act on the answer. The
 * tab can be closed during such a wait, so a `QPointer` guard and `_disposed` are tested before
 * the state is used again. `_agentReady` is the gate that agent work passes first, and `editBrief`
 * hands its request to `_operations`.
 */
#include "ui/express/express_screen_state.h"

#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/ai_routing.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/platform_client/trelk_api.h"

// The tab's agent check, the critic and build chat, the brief's edit and the journal; the runner of
// the operations is in express_screen_state_operations.cpp.

QCoro::Task<bool> ExpressScreenState::_agentReady(QString task, QString agent)
{
    const QPointer<ExpressScreenState> guard(this);
    // An agent named by the caller overrides the routing. When the result is empty the task needs
    // no agent, the search is skipped and the answer is true.
    const QString engine = agent.isEmpty() ? AiRouting::needsAgent(task) : agent;
    // A copy, because the journal calls below may run after this object is gone.
    const Project project = _project;
    if (!engine.isEmpty()) {
        auto finding = AgentRunner::instance().agentFound(engine);
        const bool found = co_await std::move(finding);
        if (!found) {
            // Reported ahead of the guard check, so a missing agent is journaled even if the tab
            // was closed during the search; the version number is then 0.
            ActionJournal::instance().report(project, QStringLiteral("setup/") + task, QStringLiteral("Настроить агента"),
                                             AiRouting::missingText(engine), QStringLiteral("Требуется подключение агента"),
                                             guard ? _number() : 0);
            if (!guard || _disposed)
                co_return false;
            static const QStringList wizardAgents{QStringLiteral("claude"), QStringLiteral("claude-server"), QStringLiteral("codex"),
                                                  QStringLiteral("kimi")};
            if (wizardAgents.contains(engine) && _links.dialogs().agentSetup) {
                // "claude-server" shares the setup dialog of "claude". The answer stays false
                // after the dialog, so the operation has to be started again, which repeats the
                // search.
                auto setting = _links.dialogs().agentSetup(engine == QLatin1String("claude-server") ? QStringLiteral("claude") : engine);
                co_await std::move(setting);
            } else if (!wizardAgents.contains(engine)) {
                _error = AiRouting::missingText(engine);
                notifyChanged();
            }
            co_return false;
        }
    }
    // Uses the same key as the report above, for example "setup/design", so a found agent settles
    // the earlier entry.
    ActionJournal::instance().resolve(project.id, QStringLiteral("setup/") + task);
    co_return true;
}

QCoro::Task<void> ExpressScreenState::_openCritic(Json summary, QString focus)
{
    const QPointer<ExpressScreenState> guard(this);
    // Cleared before the hook is checked, so an old error disappears even when no critic is
    // installed.
    _criticError.clear();
    notifyChanged();
    if (!hooks().showCritic.installed())
        co_return;
    auto showing = hooks().showCritic(_links.navigator(), _project.id, std::move(summary), std::move(focus));
    const bool changed = co_await std::move(showing);
    // The guard has to come before `_disposed`, which is a member of an object that may no longer
    // exist.
    if (changed && guard && !_disposed) {
        auto reloading = _loads.load();
        co_await std::move(reloading);
    }
}

void ExpressScreenState::_openAgentChat(const QString &lane)
{
    ExpressBuild &build = _build();
    CodingService &coding = lane.isEmpty() ? CodingRegistry::of(_project) : CodingRegistry::forLane(_project, lane);
    // An empty lane means the version's own chats, otherwise the chats of that lane. The first one
    // is opened, and with none the coding tab is still shown.
    const QList<ChatPtr> chats = lane.isEmpty() ? build.chats().versionChats() : coding.store().chats();
    if (!chats.isEmpty())
        runDetached(CodingRegistry::of(_project).openChat(lane, chats.first()->id), "express build chat");
    if (_links.navigation().openCoding)
        _links.navigation().openCoding(false);
}

QCoro::Task<void> ExpressScreenState::editBrief()
{
    const QPointer<ExpressScreenState> guard(this);
    if (!_links.dialogs().editBrief || !_state)
        co_return;
    const QString content = json::string(json::object(*_state, "brief"), "content_md");
    auto editing = _links.dialogs().editBrief(content);
    const std::optional<QString> edited = co_await std::move(editing);
    // Cancelled, blank and unchanged texts are not saved. Only the blank test trims: a change of
    // one trailing space still makes a new version.
    if (!guard || _disposed || !edited || edited->trimmed().isEmpty() || *edited == content)
        co_return;
    const QString projectId = _project.id;
    const QString text = *edited;
    auto acting = _operations.act(
        QStringLiteral("brief"),
        [projectId, text]() -> QCoro::Task<void> {
            auto saving = TrelkApi::expressBrief(projectId, text);
            co_await std::move(saving);
        },
        {}, QStringLiteral("Бриф сохранён новой версией"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::openJournal(int version)
{
    if (!_links.dialogs().journal)
        co_return;
    // Nothing of this object is used after the wait, so no guard is needed.
    auto showing = _links.dialogs().journal(version);
    co_await std::move(showing);
}
