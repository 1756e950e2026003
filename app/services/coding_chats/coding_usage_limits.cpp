/*
 * Notes a usage limit that stops an agent, schedules a continuation for the reset time and later
 * delivers it to the chat. A limit arrives either as live text or as the failure that ended a
 * turn; both paths store the note, agent and retry time, then start a detached coroutine, but only
 * live text leads to a notice. Delivery checks the project, chat, settings and engine again, since
 * they may have changed in the meantime, and answers sent, wait or gone. This object is part of
 * its service and can vanish with it during an await, so the coroutines hold a guarded pointer and
 * test it before using the service again.
 */
#include "services/coding_chats/coding_usage_limits.h"

#include "core/dates.h"
#include "core/detached.h"
#include "services/coding_chats/coding_limits.h"
#include "services/coding_chats/coding_service.h"

#include "core/app_settings.h"
#include "services/agent_setup/usage_polling.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/notices.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &limitPattern()
{
    // The two literals join into one expression, and the bar that ends the first separates its
    // last alternative from the next. "Weekly limit reached" and "hit your limit" both match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(usage limit reached|hit your (?:usage )?limit|limit reached\s*[·∙•|-]?\s*resets|)"
                       R"((?:session|weekly|5-hour|opus) limit (?:reached|exceeded)|out of (?:extra )?usage)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Also a marker: deliver compares message labels with it to tell its own messages from the user's.
// If the text changes, messages stored with the old label count as the user's.
const QString continuationLabel = QStringLiteral("Автопродолжение после лимита");

QString usageAgentLabel(const QString &agent)
{
    if (agent == QStringLiteral("codex"))
        return QStringLiteral("Codex");
    if (agent == QStringLiteral("kimi"))
        return QStringLiteral("Kimi Code");
    return QStringLiteral("Claude Code");
}

bool hasUserMessage(const CodingChat &chat)
{
    return std::any_of(chat.messages.cbegin(), chat.messages.cend(), [](const CodingMsg &msg) { return msg.role == QStringLiteral("user"); });
}

} // namespace

bool isLimitMessage(const QString &text)
{
    // The length bound keeps a long answer that merely talks about limits from counting as one;
    // text of 400 characters or more never matches.
    return text.size() < 400 && limitPattern().match(text).hasMatch();
}

QString limitText(const QString &text, const QTimeZone &zone)
{
    // Takes a bar followed by exactly ten digits as seconds since the epoch: "|1700000000" is
    // 22:13:20 UTC, then shown in the given zone. Eleven digits fail the word boundary, and text
    // without a stamp comes back trimmed.
    static const QRegularExpression stamp(QStringLiteral(R"(\|(\d{10})\b)"));
    const QRegularExpressionMatch found = stamp.match(text);
    if (!found.hasMatch())
        return text.trimmed();
    const QDateTime at = QDateTime::fromSecsSinceEpoch(found.captured(1).toLongLong(), QTimeZone::utc()).toTimeZone(zone);
    return QStringLiteral("Лимит Claude исчерпан, сброс в ") + at.toString(dates::clockDayMonth);
}

// Both claude engines share one usage agent. An empty result means the engine has no limits
// tracked here, and callers then schedule or deliver nothing.
QString usageAgentOf(const QString &engine)
{
    if (engine == QStringLiteral("codex"))
        return QStringLiteral("codex");
    if (engine == QStringLiteral("claude") || engine == QStringLiteral("claude-server"))
        return QStringLiteral("claude");
    if (engine == QStringLiteral("kimi"))
        return QStringLiteral("kimi");
    return {};
}

void CodingUsageLimits::onLimitText(const QString &text)
{
    // A note that is still set marks the limit as already handled; clearNote opens the way for the
    // next one.
    if (!_limitNote.isEmpty())
        return;
    const CodingChatSession &live = _service._live;
    _limitNote = limitText(text);
    _limitAgent = usageAgentLabel(usageAgentOf(live._tune ? live._tune->agent : QString()));
    _retryAfter = agentLimitReset(text, CodingService::now());
    // Started last, because the coroutine reads the note, agent and retry time set above.
    runDetached(_limitReached(live._sessionChat, text), "usage limit");
}

// Unlike onLimitText, this overwrites an earlier note and posts no notice; it only tries to
// schedule the continuation.
void CodingUsageLimits::onExitLimit(const ChatPtr &chat, const QString &agent, const QString &note, const QString &failureText)
{
    _limitAgent = agent;
    _limitNote = note;
    _retryAfter = agentLimitReset(failureText, CodingService::now());
    runDetached(_scheduleContinuation(chat, failureText), "usage limit");
}

QCoro::Task<void> CodingUsageLimits::_limitReached(ChatPtr chat, QString text)
{
    const QPointer<CodingService> service(&_service);
    // The note as the limit set it: a new turn may clear it while the checkpoint is read.
    const QString note = _limitNote;
    const QString agent = _limitAgent;
    if (chat) {
        auto scheduling = _scheduleContinuation(chat, text);
        co_await std::move(scheduling);
        if (!service)
            co_return;
        if (CodingEngines::isExpressChat(chat))
            _service.reportExpressAction(QStringLiteral("Лимит ") + agent, QStringLiteral("Повторить"), note);
    }
    const QString subject = _service._isLane ? QString(QStringLiteral("Помощник «") + _service._laneTitle + QStringLiteral("»")) : QStringLiteral("Агент");
    // Looked up after scheduling has finished, so the notice can show the countdown; when nothing
    // was scheduled, it asks the user to write instead.
    const ContinuationPtr pending = chat ? AgentResume::instance().forChat(_service._project.id, _service._lane, chat->id) : nullptr;
    const QString body = pending ? QString(note + QStringLiteral(". ") + pending->countdown(CodingService::now()))
                                 : QString(note + QStringLiteral(". Напишите ему, когда продолжать."));
    Notices::instance().post(_service._project.id, _service._project.name, NoticeKind::coding, subject + QStringLiteral(" упёрся в лимит ") + agent,
                             NoticeOptions{body, Notices::codingChatLink(_service._isLane ? _service._lane : QString(), chat ? chat->id : QString()), true});
    _service.notifyListeners();
}

QCoro::Task<void> CodingUsageLimits::_scheduleContinuation(ChatPtr chat, QString text)
{
    if (!chat || !AgentResume::instance().enabled() || _service.developmentPaused())
        co_return;
    // A session with no tune, or with an agent outside the tracked ones, gets no continuation, and
    // neither does a chat the user never wrote in.
    const QString agent = usageAgentOf(_service._live._tune ? _service._live._tune->agent : QString());
    if (agent.isEmpty() || !hasUserMessage(*chat))
        co_return;
    const QDateTime current = CodingService::now();
    // Sources in order: the time stored with the limit, the time read from this text, then the
    // polled usage data.
    std::optional<QDateTime> at = _retryAfter ? _retryAfter : agentLimitReset(text, current);
    if (!at)
        at = AgentUsagePolling::instance().resetTime(agent, current);
    // Too stale a reset is a misread; too far ahead one is not worth holding the chat for.
    if (!at || current.secsTo(*at) < -60 || current.secsTo(*at) > qint64(35) * 86400)
        co_return;
    Json checkpoint = Json::object();
    if (CodingEngines::isExpressChat(chat)) {
        // An express chat is continued only from a non-empty checkpoint object, so without the
        // hook that reads one nothing is scheduled.
        if (!CodingService::hooks().limitCheckpoint.installed())
            co_return;
        const QPointer<CodingService> service(&_service);
        auto checking = CodingService::hooks().limitCheckpoint(_service._project.id, _service._lane);
        checkpoint = co_await std::move(checking);
        if (!service || !checkpoint.is_object() || checkpoint.empty())
            co_return;
    }
    AgentContinuation continuation;
    continuation.project = _service._project.id;
    continuation.chat = chat->id;
    continuation.lane = _service._lane;
    continuation.agent = agent;
    // The margin keeps the message from going out right on the boundary: a reset at 14:00:00 is
    // due at 14:00:03.
    continuation.at = at->addSecs(3);
    continuation.created = current;
    continuation.checkpoint = checkpoint;
    const CodingChatSession &live = _service._live;
    // Only some session kinds fill this reader, and calling an empty std::function throws.
    if (live._session && live._sessionParts.interruptedSubagents)
        continuation.subagents = live._sessionParts.interruptedSubagents();
    AgentResume::instance().schedule(std::move(continuation));
}

// Answers wait when the obstacle may pass, such as a busy chat, and gone when the continuation no
// longer applies.
QCoro::Task<ResumeDelivery> CodingUsageLimits::deliver(ContinuationPtr continuation)
{
    const auto scope = [] {
        const AppSettings *settings = AppSettings::instance();
        return settings ? settings->agentScope() : QString();
    };
    // Remembered so that a change of the settings' scope during an await is noticed; it is
    // compared after the project lookup and again before sending.
    const QString scopeAtStart = scope();
    std::optional<Project> project;
    // A service already registered gives its project at once; otherwise the list is fetched.
    if (const CodingService *main = CodingRegistry::find(continuation->project))
        project = main->project();
    if (!project) {
        auto fetching = TrelkApi::projects();
        const QList<Project> projects = co_await std::move(fetching);
        const auto found = std::find_if(projects.cbegin(), projects.cend(),
                                        [&](const Project &p) { return p.id == continuation->project; });
        if (found != projects.cend())
            project = *found;
    }
    if (!project || scope() != scopeAtStart)
        co_return ResumeDelivery::gone;
    QPointer<CodingService> service = continuation->lane.isEmpty() ? &CodingRegistry::of(*project) : &CodingRegistry::forLane(*project, continuation->lane);
    if (service->developmentPaused() || service->chatSession().busy())
        co_return ResumeDelivery::wait;
    const bool express = continuation->express();
    if (express && CodingService::hooks().prepareLimitContinuation.installed()) {
        auto preparing = CodingService::hooks().prepareLimitContinuation(continuation);
        const ResumeDelivery prepared = co_await std::move(preparing);
        // From this hook, sent only means that preparation succeeded and delivery may go on; any
        // other answer is passed back as it is.
        if (prepared != ResumeDelivery::sent)
            co_return prepared;
        if (!service)
            co_return ResumeDelivery::wait;
    }
    if (!service->_store.loaded()) {
        auto loading = service->load();
        co_await std::move(loading);
        if (!service)
            co_return ResumeDelivery::wait;
    }
    const ChatPtr chat = service->store().chat(continuation->chat);
    if (!chat)
        co_return ResumeDelivery::gone;
    // With a limit at 10:00, a user message at 10:05 cancels the continuation, while one at 9:58
    // does not. Messages under the continuation label are not counted.
    const bool wroteSince = std::any_of(chat->messages.cbegin(), chat->messages.cend(), [&](const CodingMsg &msg) {
        return msg.role == QStringLiteral("user") && msg.at > continuation->created && msg.label != continuationLabel;
    });
    if (wroteSince)
        co_return ResumeDelivery::gone;
    // Asked again because a turn may have begun during the awaits above.
    if (service->chatSession().busy() || service->_permissions.waiting() || !service->chatHalt().loginExpired().isEmpty()) {
        continuation->status = QStringLiteral("Продолжение ждёт, пока освободится чат и будут решены вопросы агента.");
        co_return ResumeDelivery::wait;
    }
    const AppSettings *settings = AppSettings::instance();
    if (scope() != scopeAtStart || !settings || !settings->autoContinueLimits() || !AgentResume::instance().current(continuation))
        co_return ResumeDelivery::gone;
    // If the project now runs on another engine, the old engine's reset no longer matters.
    const QString agent = usageAgentOf(CodingEngines::engineFor(project->id, express));
    if (agent.isEmpty() || agent != continuation->agent)
        co_return ResumeDelivery::gone;
    auto switching = service->switchTo(chat->id);
    co_await std::move(switching);
    if (!service)
        co_return ResumeDelivery::wait;
    bool delivered = false;
    CodingSendOptions options;
    options.continuation = continuation;
    options.label = continuationLabel;
    options.wakeReason = QStringLiteral("сброс лимита");
    // Captures a local by reference, which holds only because this coroutine waits for send to
    // finish; the callback must not be called after that.
    options.onDelivered = [&delivered] { delivered = true; };
    auto sending = service->chatSession().send(continuation->message(), std::move(options));
    co_await std::move(sending);
    // The end of send alone does not prove delivery; only the callback does.
    if (!delivered)
        co_return ResumeDelivery::wait;
    Notices::instance().post(project->id, project->name, NoticeKind::coding, QStringLiteral("Агенту отправлено «Продолжай»"),
                             NoticeOptions{chat->title, {}, false});
    co_return ResumeDelivery::sent;
}
