/*
 * Keeps "go on" messages for agent chats that hit a usage limit and delivers each one once its
 * reset time has come. agentLimitReset() finds that time in a limit text; schedule() puts a
 * continuation in the list, one per key, and _changed() saves the list to the settings. While the
 * list has entries a timer calls tick(), which starts _fire() for the due ones; _fire() calls the
 * deliver hook and then removes or postpones the entry. _sending holds the keys under delivery,
 * and _scope names the account scope the list was read from, which may change while a delivery
 * waits.
 */
#include "services/agents/agent_resume.h"

#include "core/app_settings.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agents/agent_failure.h"
#include "services/agents/agent_limit_time.h"
#include "services/agents/subagent_tracker.h"
#include "services/projects/project_paths.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

// The readers go from the strictest form to the loosest and the first match wins. Exactly ten
// digits count as epoch seconds: "resets_at=1700000000" matches, while a 13-digit number does not,
// because the lookahead refuses an eleventh digit.
std::optional<QDateTime> agentLimitReset(const QString &text, const QDateTime &now)
{
    // Claude Code's limit line ends in a vertical bar and the reset time in epoch seconds.
    static const QRegularExpression epoch(QStringLiteral("(?:\\||resets[_ ]?at[\\s:=]+)(\\d{10})(?!\\d)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression iso(
        QStringLiteral("\\b\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d(?::\\d\\d(?:\\.\\d+)?)?(?:Z|[+-]\\d\\d:\\d\\d)\\b"));

    if (const QRegularExpressionMatch match = epoch.match(text); match.hasMatch())
        return QDateTime::fromSecsSinceEpoch(match.captured(1).toLongLong(), Qt::UTC);
    // Any log line may carry an ISO time, so one counts only when "reset" occurs somewhere in the
    // text.
    if (const QRegularExpressionMatch match = iso.match(text);
        match.hasMatch() && text.toLower().contains(QLatin1String("reset"))) {
        const QDateTime stamp = dates::parseIso(match.captured(0));
        // A stamp that has the right shape but is no real time ends the search; the looser readers
        // below are not asked.
        if (!stamp.isValid())
            return std::nullopt;
        return stamp;
    }
    if (std::optional<QDateTime> retry = providerRetryAt(text, now))
        return retry;
    return parseSessionResetAt(text, now);
}

namespace {

QString stamp(const QDateTime &at)
{
    return dates::isoUtc(at);
}

std::optional<QDateTime> parseStamp(const Json &value)
{
    const QString text = json::textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime at = dates::parseIso(text);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

// Besides being stored, this form is what updateSubagents() compares, so only the description and
// the agent id decide whether a list has changed.
Json subagentsJson(const QList<QMap<QString, QString>> &subagents)
{
    Json list = Json::array();
    for (const auto &entry : subagents)
        list.push_back({{"description", entry.value(QStringLiteral("description")).toStdString()},
                        {"agentId", entry.value(QStringLiteral("agentId")).toStdString()}});
    return list;
}

} // namespace

// The status and the retry time are left out: they belong to the running program, and after a
// restart `at` alone decides when the continuation is due.
Json AgentContinuation::toJson() const
{
    return {{"project", project.toStdString()}, {"chat", chat.toStdString()},   {"lane", lane.toStdString()},
            {"agent", agent.toStdString()},     {"at", stamp(at).toStdString()}, {"created", stamp(created).toStdString()},
            {"checkpoint", checkpoint},         {"subagents", subagentsJson(subagents)}};
}

// Refuses the whole entry when the project, the chat or either time is missing or unreadable,
// since without them it could be neither matched to a chat nor timed.
std::optional<AgentContinuation> AgentContinuation::fromJson(const Json &value)
{
    const Json *project = json::field(value, "project");
    const Json *chat = json::field(value, "chat");
    if (!project || !chat || !project->is_string() || !chat->is_string())
        return std::nullopt;
    const Json *atValue = json::field(value, "at");
    const Json *createdValue = json::field(value, "created");
    const std::optional<QDateTime> at = atValue ? parseStamp(*atValue) : std::nullopt;
    const std::optional<QDateTime> created = createdValue ? parseStamp(*createdValue) : std::nullopt;
    if (!at || !created)
        return std::nullopt;
    AgentContinuation continuation;
    continuation.project = json::toQString(*project);
    continuation.chat = json::toQString(*chat);
    continuation.lane = json::text(value, "lane");
    continuation.agent = json::text(value, "agent");
    continuation.at = *at;
    continuation.created = *created;
    // Absent and null both leave the checkpoint at its default; a value of another type refuses
    // the entry. The subagent list below follows the same rule, except that elements in it that
    // are not objects are merely skipped.
    if (const Json *checkpoint = json::field(value, "checkpoint"); checkpoint && !checkpoint->is_null()) {
        if (!checkpoint->is_object())
            return std::nullopt;
        continuation.checkpoint = *checkpoint;
    }
    if (const Json *subagents = json::field(value, "subagents"); subagents && !subagents->is_null()) {
        if (!subagents->is_array())
            return std::nullopt;
        for (const Json &entry : *subagents)
            if (entry.is_object())
                continuation.subagents << QMap<QString, QString>{
                    {QStringLiteral("description"), json::text(entry, "description")},
                    {QStringLiteral("agentId"), json::text(entry, "agentId")}};
    }
    return continuation;
}

// Codex gets its unfinished subagent tasks listed by description and id; for other agents, and for
// Codex without subagents, subagentResumeNote() decides, and an empty note leaves only the general
// instruction.
QString AgentContinuation::message() const
{
    QString note;
    if (agent == QLatin1String("codex") && !subagents.isEmpty()) {
        QStringList lines;
        for (const auto &entry : subagents)
            lines << QStringLiteral("- ") + entry.value(QStringLiteral("description")) + QStringLiteral(" (")
                    + entry.value(QStringLiteral("agentId")) + QLatin1Char(')');
        note = QStringLiteral("Продолжи и незавершённые субагентские задачи из прежней сессии. Используй существующие ветки, "
                              "если они доступны, и сверяй уже сделанное.\n")
            + lines.join(QLatin1Char('\n'));
    } else {
        note = subagentResumeNote(subagents);
    }
    const QString first = QStringLiteral("Продолжай с места остановки. Сначала проверь уже выполненную работу. Если использовал "
                                         "субагентов, верни в работу только незавершённые поручения.");
    return note.isEmpty() ? first : first + QStringLiteral("\n\n") + note;
}

// True only when the checkpoint has a "version" stored as a whole number: 1 qualifies, while "1"
// and 1.0 do not.
bool AgentContinuation::express() const
{
    const Json *version = json::field(checkpoint, "version");
    return version && version->is_number_integer();
}

QString AgentContinuation::countdown(const QDateTime &now) const
{
    // A status set by _fire() or the deliver hook takes the place of the countdown until it is
    // cleared.
    if (!status.isEmpty())
        return status;
    // Whole seconds, rounded towards zero, so the last 999 ms already count as due. 3725 s gives 1
    // h and 2 min with the 5 s dropped, and 125 s gives 2 min and 5 s.
    const qint64 s = now.msecsTo(at) / 1000;
    if (s <= 0)
        return QStringLiteral("Лимит должен сброситься. Проверяю, можно ли отправить «Продолжай».");
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    QString span;
    if (h >= 1)
        span = QStringLiteral("%1 ч %2 мин").arg(h).arg(m);
    else if (m >= 1)
        span = QStringLiteral("%1 мин %2 с").arg(m).arg(s % 60);
    else
        span = QStringLiteral("%1 с").arg(s);
    return QStringLiteral("Через ") + span + QStringLiteral(" отправлю «Продолжай»")
        + (subagents.isEmpty() ? QString() : QStringLiteral(" и попрошу возобновить субагентов")) + QLatin1Char('.');
}

AgentResume::Hooks &AgentResume::hooks()
{
    static Hooks all;
    return all;
}

AgentResume &AgentResume::instance()
{
    // Never deleted, so no destructor of the service runs during static destruction when the
    // program ends.
    static AgentResume *service = new AgentResume;
    return *service;
}

AgentResume::AgentResume()
    : _timer(std::chrono::seconds(checkEverySeconds), [this] {
        // The notification follows every tick, even one that delivers nothing, so that a shown
        // countdown keeps moving.
        runDetached(tick(), "continuation check");
        notifyChanged();
    })
{
}

void AgentResume::useSettings(AppSettings *settings)
{
    if (_listening)
        disconnect(_listening);
    _settings = settings;
    // An empty scope differs from every real one, even "", so the read below cannot take its early
    // return and loads the list afresh.
    _scope.reset();
    if (settings)
        _listening = connect(settings, &AppSettings::changed, this, [this] { _readSettings(); });
    _readSettings();
}

void AgentResume::_readSettings()
{
    if (!_settings)
        return;
    const bool on = _settings->autoContinueLimits() && !_settings->token().isEmpty();
    const QString scope = _settings->agentScope();
    // Other settings changes must not reload the list: a reload makes new entry objects, which
    // loses their status and retry time and cuts a running delivery off from its entry.
    if (_scope == scope && on == _enabled)
        return;
    _scope = scope;
    _enabled = on;
    _continuations.clear();
    if (on) {
        const QDateTime now = this->now();
        const std::optional<Json> stored = json::parse(_settings->agentResumeJobs().toUtf8());
        if (stored && stored->is_array()) {
            for (const Json &element : *stored) {
                // One unreadable entry is skipped; the others load and the next write keeps them.
                std::optional<AgentContinuation> continuation = AgentContinuation::fromJson(element);
                // An entry whose reset time passed dropAfterSeconds ago or earlier is not loaded,
                // as its message would come too late; _fire() applies the same limit to entries
                // already in the list.
                if (!continuation || continuation->at.secsTo(now) >= dropAfterSeconds)
                    continue;
                auto entry = std::make_shared<AgentContinuation>(std::move(*continuation));
                // The key stays unique in the list: of two stored entries with one key the later
                // wins, in the place of the earlier.
                if (const qsizetype at = _indexOf(entry->key()); at >= 0)
                    _continuations[at] = entry;
                else
                    _continuations << entry;
            }
        }
    } else if (!_settings->autoContinueLimits() && !_settings->agentResumeJobs().isEmpty()) {
        // Switched off: the stored list goes too. Signing out alone keeps it for the next sign-in.
        runDetached(_settings->setAgentResumeJobs(QString()), "continuations cleared");
    }
    _syncTimer();
    notifyChanged();
}

qsizetype AgentResume::_indexOf(const QString &key) const
{
    for (qsizetype i = 0; i < _continuations.size(); ++i)
        if (_continuations[i]->key() == key)
            return i;
    return -1;
}

// Compares the pointer as well as the key. An entry that schedule() replaced or a reload built
// anew has the same key but is another object, so a coroutine holding the old one cannot remove or
// alter its successor.
bool AgentResume::_isEntry(const ContinuationPtr &continuation) const
{
    if (!continuation)
        return false;
    const qsizetype at = _indexOf(continuation->key());
    return at >= 0 && _continuations[at] == continuation;
}

// Runs after a change of the list. The timer and the listeners are brought up to date before the
// write is awaited, so they do not wait for the save.
QCoro::Task<void> AgentResume::_changed()
{
    _syncTimer();
    notifyChanged();
    if (!_settings)
        co_return;
    Json list = Json::array();
    for (const ContinuationPtr &continuation : std::as_const(_continuations))
        list.push_back(continuation->toJson());
    // Taken now: writes queue in call order, so the last one holds the latest list.
    auto writing = _settings->setAgentResumeJobs(QString::fromUtf8(json::dump(list)));
    co_await std::move(writing);
}

void AgentResume::_syncTimer()
{
    // The timer runs only while there is something to wait for, and never after suspend().
    if (_continuations.isEmpty() || _suspended)
        _timer.stop();
    else if (!_timer.active())
        _timer.start();
}

// True only when the continuation entered the list; the save then still runs in the background.
// False when the service is off or suspended, or when the chat's known entry stays.
bool AgentResume::schedule(AgentContinuation continuation)
{
    if (!_enabled || _suspended)
        return false;
    const qsizetype existing = _indexOf(continuation.key());
    if (existing >= 0) {
        const ContinuationPtr known = _continuations[existing];
        // The same limit is often reported more than once, so a known entry normally stays and
        // only takes over the subagents. While it is being sent, a reset time later by more than
        // replaceWhileSendingSeconds counts as a new limit and gets an entry of its own. The
        // running _fire() then no longer finds its pointer in the list and leaves the new entry
        // alone.
        const bool replace = _sending.contains(known->key())
            && known->at.msecsTo(continuation.at) > replaceWhileSendingSeconds * 1000;
        if (!replace) {
            updateSubagents(known, continuation.subagents);
            return false;
        }
        _continuations[existing] = std::make_shared<AgentContinuation>(std::move(continuation));
    } else {
        _continuations << std::make_shared<AgentContinuation>(std::move(continuation));
    }
    runDetached(_changed(), "continuations saved");
    return true;
}

QCoro::Task<void> AgentResume::_remove(ContinuationPtr continuation)
{
    // The entry may have been removed or replaced since the caller took its pointer; then there is
    // nothing to remove or save. Otherwise it leaves the list before the first wait, so current()
    // is false for it at once.
    if (!_isEntry(continuation))
        co_return;
    _continuations.removeAt(_indexOf(continuation->key()));
    auto saving = _changed();
    co_await std::move(saving);
}

void AgentResume::cancel(const ContinuationPtr &continuation)
{
    runDetached(_remove(continuation), "continuation cancelled");
}

// Turns false as soon as the entry is removed or replaced, the service is switched off or
// suspend() has run, so a delivery can ask again after each wait.
bool AgentResume::current(const ContinuationPtr &continuation) const
{
    return _enabled && !_suspended && _isEntry(continuation);
}

bool AgentResume::sending(const ContinuationPtr &continuation) const
{
    // Goes by key, so it also holds for an entry that replaced the one being sent.
    return continuation && _sending.contains(continuation->key());
}

ContinuationPtr AgentResume::forChat(const QString &project, const QString &lane, const QString &chat) const
{
    // The parts must be joined just as key() joins them, otherwise no entry is found.
    const qsizetype at = _indexOf(project + QLatin1Char('/') + lane + QLatin1Char('/') + chat);
    return at >= 0 ? _continuations[at] : nullptr;
}

QList<ContinuationPtr> AgentResume::forProject(const QString &project) const
{
    QList<ContinuationPtr> out;
    for (const ContinuationPtr &continuation : _continuations)
        if (continuation->project == project)
            out << continuation;
    // Ordered by reset time, not by retry time, so a postponed entry keeps its place; equal times
    // keep the order of the list.
    std::stable_sort(out.begin(), out.end(), [](const ContinuationPtr &a, const ContinuationPtr &b) { return a->at < b->at; });
    return out;
}

void AgentResume::updateSubagents(const ContinuationPtr &continuation, QList<QMap<QString, QString>> subagents)
{
    // An unchanged list causes no write and no notification. A changed one is set in the same
    // object, so a delivery under way still finds its entry.
    if (!_isEntry(continuation) || json::dump(subagentsJson(continuation->subagents)) == json::dump(subagentsJson(subagents)))
        return;
    continuation->subagents = std::move(subagents);
    runDetached(_changed(), "continuations saved");
}

// Starts all due deliveries before it waits for any, so a slow one does not hold up the others.
// Without an installed deliver hook the entries simply stay.
QCoro::Task<void> AgentResume::tick()
{
    if (!_enabled || _suspended || !hooks().deliver.installed())
        co_return;
    // Taken before the deliveries start: afterwards _fire() compares it with the current scope to
    // see whether the account changed while it waited.
    const std::optional<QString> scope = _scope;
    const QDateTime now = this->now();
    std::vector<QCoro::Task<void>> fired;
    // Iterates over a copy, because _fire() may take an entry out of the list before its first
    // wait.
    for (const ContinuationPtr &continuation : QList<ContinuationPtr>(_continuations)) {
        const QDateTime due = continuation->retryTime.value_or(continuation->at);
        if (now < due || _sending.contains(continuation->key()))
            continue;
        // Marked before the delivery starts, so that the next tick, which may come while this one
        // still waits, does not send the entry again.
        _sending.insert(continuation->key());
        fired.push_back(_fire(continuation, scope));
    }
    for (QCoro::Task<void> &firing : fired)
        co_await std::move(firing);
}

// Takes the pointer and the scope by value, since both must outlive the waits, during which the
// list, the account or the service itself may change.
QCoro::Task<void> AgentResume::_fire(ContinuationPtr continuation, std::optional<QString> scope)
{
    QPointer<AgentResume> self(this);
    const QString key = continuation->key();
    const QDateTime now = this->now();
    // Asked before the age, so a paused project keeps even a long overdue continuation here
    // instead of dropping it.
    if (_settings && _settings->developmentPaused(continuation->project)) {
        continuation->status = QStringLiteral("Автопродолжение ждёт снятия паузы.");
        continuation->retryTime = now.addSecs(pausedRetrySeconds);
    } else if (continuation->at.secsTo(now) >= dropAfterSeconds) {
        auto removing = _remove(continuation);
        co_await std::move(removing);
    } else {
        // Even two copies of the program on one profile deliver a continuation once: only the copy that
        // holds the claim delivers, and only what the store still holds; the claim is let go once the
        // delivered continuation has left the store.
        auto locating = ProjectPaths::support();
        const QString support = co_await std::move(locating);
        if (!self)
            co_return;
        // The key contains slashes and cannot name a file, so 16 hex digits of its hash do; equal
        // keys give the same name in every copy of the program.
        const QByteArray claimName = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        QLockFile claim(QDir(support).filePath(QStringLiteral("agent-resume-") + QString::fromLatin1(claimName)
                                               + QStringLiteral(".lock")));
        // Zero keeps a claim from expiring by age, as a delivery may take longer than the default
        // stale time of QLockFile.
        claim.setStaleLockTime(0);
        // Does not wait for the lock, which would block the thread.
        if (!claim.tryLock(0)) {
            // Another copy delivers now; the next tick looks again.
            _sending.remove(key);
            co_return;
        }
        // Asked only under the claim: before that, another copy could still deliver the entry
        // between the check and the send. The entry then goes from memory alone, since the store
        // no longer has it.
        if (!_stillStored(continuation, scope)) {
            // Another copy delivered it since this one read the store.
            if (_isEntry(continuation))
                _continuations.removeAt(_indexOf(key));
            _sending.remove(key);
            _syncTimer();
            notifyChanged();
            co_return;
        }
        // Cleared first, so that a status found after the delivery is one the hook set; the
        // default text for waiting is used only when the hook left none.
        continuation->status.clear();
        std::optional<ResumeDelivery> answer;
        bool failed = false;
        try {
            auto delivering = hooks().deliver(continuation);
            answer = co_await std::move(delivering);
        } catch (...) {
            logSwallowed("continuation delivery");
            failed = true;
        }
        if (!self)
            co_return;
        // The message is out, but its entry is no longer the listed one: the scope changed, the
        // list was reloaded or schedule() replaced it. _forgetSent() clears whatever stored copy
        // remains.
        if (!failed && answer == ResumeDelivery::sent && !(_scope == scope && _isEntry(continuation))) {
            auto forgetting = _forgetSent(continuation, scope);
            co_await std::move(forgetting);
            if (!self)
                co_return;
        }
        // After a change of scope or a replacement the outcome no longer concerns the listed
        // entry, so neither its status nor its retry time is touched.
        if (_scope == scope && _isEntry(continuation)) {
            if (failed) {
                continuation->status = QStringLiteral("Пока не удалось проверить готовность к продолжению. Попробую снова.");
                continuation->retryTime = this->now().addSecs(waitRetrySeconds);
            } else if (answer == ResumeDelivery::wait) {
                if (continuation->status.isEmpty())
                    continuation->status = QStringLiteral("Автопродолжение отложено. Повторю проверку через 30 секунд.");
                // Only the retry time moves; `at` stays, because it identifies the stored entry
                // and the age limit counts from it.
                continuation->retryTime = this->now().addSecs(waitRetrySeconds);
            } else {
                // Out of the store before the key may be looked at again, so a restart never sends it twice.
                auto removing = _remove(continuation);
                co_await std::move(removing);
                if (!self)
                    co_return;
            }
        }
    }
    // Every path that leaves earlier with the service still alive frees the key itself; a key left
    // behind would keep its chat from ever being sent again.
    _sending.remove(key);
    notifyChanged();
}

// Without settings or a scope there is no store to ask, so the delivery may go on. A store that
// does not read as a list counts as not holding the entry.
bool AgentResume::_stillStored(const ContinuationPtr &continuation, const std::optional<QString> &scope) const
{
    if (!_settings || !scope)
        return true;
    const std::optional<Json> stored = json::parse(_settings->agentResumeJobsStoredIn(*scope).toUtf8());
    if (!stored || !stored->is_array())
        return false;
    for (const Json &element : *stored) {
        const std::optional<AgentContinuation> other = AgentContinuation::fromJson(element);
        // The key alone is not enough: a newer continuation of the same chat has the same key but
        // other times, and must not pass for this one.
        if (other && other->key() == continuation->key() && other->at == continuation->at
            && other->created == continuation->created)
            return true;
    }
    return false;
}

// A message that went out while the account changed (or the list was reloaded) is still stored under the
// scope it was read from; it leaves that list too, so that it is never sent a second time.
QCoro::Task<void> AgentResume::_forgetSent(ContinuationPtr sent, std::optional<QString> scope)
{
    const auto same = [&](const AgentContinuation &other) {
        return other.key() == sent->key() && other.at == sent->at && other.created == sent->created;
    };
    // In the same scope the list in memory leads, so the entry is removed there and saved from
    // there. A reloaded copy is equal in key and times and goes; a replacement has another time
    // and stays.
    if (_scope == scope) {
        const ContinuationPtr entry = forChat(sent->project, sent->lane, sent->chat);
        if (entry && same(*entry)) {
            auto removing = _remove(entry);
            co_await std::move(removing);
        }
        co_return;
    }
    if (!_settings || !scope)
        co_return;
    const std::optional<Json> stored = json::parse(_settings->agentResumeJobsIn(*scope).toUtf8());
    if (!stored || !stored->is_array())
        co_return;
    Json kept = Json::array();
    for (const Json &element : *stored) {
        const std::optional<AgentContinuation> other = AgentContinuation::fromJson(element);
        // Entries that do not read are kept as they stand, so that removing one message loses
        // nothing else.
        if (!other || !same(*other))
            kept.push_back(element);
    }
    // Nothing matched, so the other scope's list is not written again.
    if (kept.size() == stored->size())
        co_return;
    auto writing = _settings->setAgentResumeJobsIn(*scope, QString::fromUtf8(json::dump(kept)));
    co_await std::move(writing);
}

// Final until reset(): schedule(), tick() and current() refuse from now on. The list is neither
// cleared nor saved, so the stored continuations wait for the next start.
void AgentResume::suspend()
{
    _suspended = true;
    _timer.stop();
}

void AgentResume::dispose()
{
    _timer.stop();
    if (_listening)
        disconnect(_listening);
    // Emptied, so that a second call, or useSettings() later, does not disconnect it again.
    _listening = {};
}

// Brings the service back to a state without settings, entries or suspension; the installed hooks
// stay, as they are kept outside the instance.
void AgentResume::reset()
{
    dispose();
    _settings = nullptr;
    _scope.reset();
    _continuations.clear();
    _sending.clear();
    _enabled = false;
    _suspended = false;
    _limits = {};
}

namespace {

// The initialiser runs for its side effect of registering the step; the service is created and
// reads the settings only when that step runs.
[[maybe_unused]] const bool resumeStep = StartUp::program().add(StartUpStep::AgentResume, [] {
    AgentResume::instance().useSettings(AppSettings::instance());
});

// Continuations stop first when the program closes, so that a delivery under way abandons its send.
[[maybe_unused]] const bool resumeStop = [] {
    ExitGuard::addStop(0, QStringLiteral("agent resume"), []() -> QCoro::Task<void> {
        AgentResume::instance().suspend();
        co_return;
    });
    return true;
}();

} // namespace
