/*
 * Carries text to the main agent and the lane agents and moves their states between "idle",
 * "working" and "stuck" as it goes. People's messages enter through say() and retries through
 * kick(); a lane's text ends in _send(), which picks a chat, adds the context lines and sends,
 * while the main agent's goes through the host's instruct(). The team or an engine can be
 * destroyed while a coroutine is suspended, so QPointer guards are checked after an await before
 * members are touched again.
 */
#include "services/express/express_lanes.h"

#include "core/app_settings.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_paths.h"
#include "services/shell/notices.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace {

// The states a retry may turn back to "idle". Others, such as "working", "asking" or "limit", are
// left as they are.
bool laneFreeable(const QString &state)
{
    return state == QLatin1String("stuck") || state == QLatin1String("login") || state == QLatin1String("stopped");
}

qint64 laneContextLimit()
{
    const AppSettings *settings = AppSettings::instance();
    // The setting counts thousands of tokens: 250 gives 250000, which is also the limit when there
    // are no settings.
    return qint64(settings ? settings->expressContextK() : 250) * 1000;
}

} // namespace

QCoro::Task<void> ExpressLanes::_instruct(QString text, QString label)
{
    const QPointer<ExpressLanes> self(this);
    // Set before the await, so whoever reads the state meanwhile sees the main agent as taken.
    state = QStringLiteral("working");
    note.clear();
    auto instructing = _host->instruct(std::move(text), std::move(label));
    const bool delivered = co_await std::move(instructing);
    // An undelivered instruction alone doesn't make the main agent stuck; the build must also
    // report an error, which then becomes the note.
    if (!self || delivered || _host->error().isEmpty())
        co_return;
    state = QStringLiteral("stuck");
    note = _host->error();
    main().reportExpressAction(QStringLiteral("Поручение главного агента не выполнено"), QStringLiteral("Повторить"), note);
}

QCoro::Task<bool> ExpressLanes::_send(LaneAgent *agent, QString text, QString label)
{
    const QPointer<ExpressLanes> self(this);
    // The engine has a guard of its own because it can go while the team stays. The agent belongs
    // to the team, so it is touched only after self has been checked.
    const QPointer<CodingService> engine(agent->service);
    const QString message = text;
    const QString called = label;
    auto loading = engine->load();
    co_await std::move(loading);
    if (!self || !engine)
        co_return false;
    const QString version = QString::number(_host->version());
    const QString base = QStringLiteral("Сборка v") + version + QStringLiteral(" · ") + agent->title;
    QList<ChatPtr> chats;
    for (const ChatPtr &chat : engine->store().chats())
        if (chat->kind == QLatin1String("express") && (chat->title == base || chat->title.startsWith(base + QStringLiteral(" · "))))
            chats << chat;
    ChatPtr chosen;
    if (chats.isEmpty()) {
        auto making = engine->newChat({}, QStringLiteral("express"), base);
        // A live session at the limit is stopped before a fresh chat takes over, numbered after
        // those found: two chats make the next one " · 3". Without a live session the context size
        // isn't looked at and the first chat is reused.
        chosen = co_await std::move(making);
    } else if (engine->chatSession().hasLiveSession() && engine->chatSession().contextTokens() >= laneContextLimit()) {
        auto stopping = engine->chatSession().stop();
        co_await std::move(stopping);
        if (!self || !engine)
            co_return false;
        auto making = engine->newChat({}, QStringLiteral("express"), base + QStringLiteral(" · ") + QString::number(chats.size() + 1));
        chosen = co_await std::move(making);
    } else {
        chosen = chats.first();
    }
    // Also covers newChat() giving no chat, in which case nothing is sent.
    if (!self || !engine || !chosen)
        co_return false;
    auto switching = engine->switchTo(chosen->id);
    co_await std::move(switching);
    if (!self || !engine)
        co_return false;

    const QString revision = _host->activeRevision();
    // The agent still has its context only if the session is live and the last successful send was
    // for this revision in this chat. A new revision or another chat brings back the request to
    // load everything.
    const bool known = engine->chatSession().hasLiveSession() && agent->sentRevision == revision && agent->sentChat == chosen->id;
    QStringList lines{message};
    lines << QStringLiteral("Версия ") + version + (revision.isEmpty() ? QString() : QStringLiteral(", редакция ") + revision) + QLatin1Char('.');
    if (const LaneItem *current = agent->item.isEmpty() ? nullptr : plan.item(agent->item); current && !current->after.isEmpty())
        lines << QStringLiteral("Зависимости: ") + current->after.join(QStringLiteral(", ")) + QLatin1Char('.');
    lines << (known ? QStringLiteral("Сверь изменения от главной ветки, открытый пункт и новые ответы по .trelk/express/LANE.md.")
                    : QStringLiteral("Загрузи полный контекст дорожки по .trelk/express/LANE.md, включая текущий план и договорённости."));
    // Asked here and not at the start, because the build may have paused while the chat was being
    // opened. The chat stays switched, but no text goes out.
    if (!_host->canDispatch())
        co_return false;
    CodingSendOptions options;
    options.label = called;
    options.onDelivered = _host->launchConfirm();
    auto sending = engine->chatSession().send(ExpressPaths::taskText(_host->folder(), lines.join(QLatin1Char('\n'))), std::move(options));
    co_await std::move(sending);
    if (!self || !engine)
        co_return false;
    // Recorded only when the engine reports no problem, so a failed send doesn't count as having
    // given this chat its context.
    if (engine->status().isEmpty()) {
        agent->sentRevision = revision;
        agent->sentChat = chosen->id;
    }
    // A status text beside a running turn is no failure: the agent is working all the same.
    if (engine->status().isEmpty() || _turnRuns(*engine)) {
        agent->state = QStringLiteral("working");
        agent->note.clear();
    } else {
        _stuck(agent, engine->status());
    }
    // True says the send was tried, not that it worked; say() therefore looks at the agent's state
    // afterwards.
    co_return true;
}

// Changes the state and tells the user in the lane's chat and by a notice. It doesn't call the
// host's notify(); say() does that itself afterwards.
void ExpressLanes::_stuck(LaneAgent *agent, const QString &text)
{
    agent->state = QStringLiteral("stuck");
    agent->note = text;
    agent->service->reportExpressAction(QStringLiteral("Задача дорожки «") + agent->title + QStringLiteral("» не выполнена"),
                                        QStringLiteral("Повторить"), text);
    _notice(QStringLiteral("Помощник «") + agent->title + QStringLiteral("» встал"), text);
}

void ExpressLanes::_notice(const QString &title, const QString &text) const
{
    const Project project = _host->project();
    Notices::instance().post(project.id, project.name, NoticeKind::coding, QStringLiteral("Экспресс: ") + title, {.text = text, .error = true});
}

// Asks politely first: interrupts the turn, polls until the engine is no longer busy, and stops
// the session only if the turn outlasts the wait. Being static, it needs a guard for the engine
// alone, which must not be null on entry.
QCoro::Task<void> ExpressLanes::_unstick(CodingService *engine)
{
    const QPointer<CodingService> guard(engine);
    auto interrupting = guard->chatSession().interrupt();
    co_await std::move(interrupting);
    // A wait of 10 and a poll of 3 in the same unit give 3 looks. The lower bounds avoid dividing
    // by zero and leave at least one look.
    const qint64 looks = std::max<qint64>(1, ExpressBuild::limits().interruptWait.count() / std::max<qint64>(1, ExpressBuild::limits().interruptPoll.count()));
    for (qint64 look = 0; guard && guard->chatSession().busy() && look < looks; ++look)
        co_await QCoro::sleepFor(ExpressBuild::limits().interruptPoll);
    if (guard && guard->chatSession().busy()) {
        auto stopping = guard->chatSession().stop();
        co_await std::move(stopping);
    }
}

QCoro::Task<void> ExpressLanes::kick(bool retryBlocked)
{
    const QPointer<ExpressLanes> self(this);
    reminders = 0;
    // Halts and reminder counts are cleared before the tick below, so that it starts from the
    // freed states.
    main().chatHalt().clearHalt();
    if (laneFreeable(state))
        state = QStringLiteral("idle");
    for (const auto &agent : _laneAgents) {
        agent->reminders = 0;
        agent->service->chatHalt().clearHalt();
        if (laneFreeable(agent->state))
            agent->state = QStringLiteral("idle");
    }
    // The tick comes before the blocked check because it may start work itself, and
    // blockedReason() is empty while a turn runs or the main agent has a task.
    auto ticking = tick();
    co_await std::move(ticking);
    if (!self || !retryBlocked || _status.blockedReason().isEmpty() || _host->hasQuestions() || !_host->canDispatch())
        co_return;
    // Read after the tick, so the numbers come from the plan as it stands now, for example "2, 5".
    const QString items = plan.blockingItems().join(QStringLiteral(", "));
    auto instructing = _instruct(QStringLiteral("Проверь блокировку пунктов ") + items
                                     + QStringLiteral(" по `.trelk/express/PLAN.md` и `.trelk/express/status.json`. Сверь HEAD, коммиты дорожек и "
                                                      "доказательства передачи. Если блокировка снята, влей подтверждённые изменения и проверь "
                                                      "результат. Если работу можно продолжить в дорожке, верни её пункт в [ ] с пояснением. Если "
                                                      "причина осталась, оставь [!] и опиши, что ещё мешает. Не отмечай пункт готовым без проверки и "
                                                      "не обходи зависимости."),
                                 QStringLiteral("Перепроверить блокировку: ") + items);
    co_await std::move(instructing);
}

// An empty lane id means the main agent. A message to an agent whose turn is running is refused
// with false, not queued.
QCoro::Task<bool> ExpressLanes::say(QString laneId, QString text)
{
    const QPointer<ExpressLanes> self(this);
    const QString message = text.trimmed();
    const QString id = laneId;
    if (message.isEmpty())
        co_return false;
    // The saved state must be in place before the agent is looked up and its fields change.
    auto loading = _store._loadOnce();
    co_await std::move(loading);
    if (!self)
        co_return false;
    if (id.isEmpty()) {
        if (_turnRuns(main()))
            co_return false;
        state = QStringLiteral("working");
        reminders = 0;
        auto instructing = _host->instruct(message, QString());
        const bool delivered = co_await std::move(instructing);
        if (self)
            _host->notify();
        co_return delivered;
    }
    LaneAgent *agent = agentOf(id);
    if (!agent || _turnRuns(*agent->service))
        co_return false;
    agent->reminders = 0;
    if (agent->state == QLatin1String("stuck"))
        agent->state = QStringLiteral("idle");
    // The worktree must be ready before the text goes out; _prepare() answers with the reason of a
    // failure, or an empty text on success.
    auto preparing = _worktrees._prepare(agent);
    const QString failed = co_await std::move(preparing);
    if (!self)
        co_return false;
    if (!failed.isEmpty()) {
        _stuck(agent, failed);
        _host->notify();
        co_return false;
    }
    auto sending = _send(agent, message);
    co_await std::move(sending);
    if (!self)
        co_return false;
    _host->notify();
    // The answer comes from the state because _send() also returns true after marking the agent
    // stuck.
    co_return agent->state == QLatin1String("working");
}

// Sends nothing: it checks that the lane still holds the item and prepares its worktree. An empty
// item accepts whatever the lane holds, while asking for "3" when the lane has moved on to "4"
// gives false.
QCoro::Task<bool> ExpressLanes::readyForContinuation(QString laneId, QString item)
{
    const QPointer<ExpressLanes> self(this);
    auto loading = _store._loadOnce();
    co_await std::move(loading);
    if (!self)
        co_return false;
    LaneAgent *agent = agentOf(laneId);
    if (!agent || (!item.isEmpty() && item != agent->item))
        co_return false;
    auto preparing = _worktrees._prepare(agent);
    const QString failed = co_await std::move(preparing);
    co_return self && failed.isEmpty();
}
