/*
 * Carries messages and plan changes to the coding agent of a build, and holds a change that cannot
 * go out yet in the receipt under queued_change. say, askAgent and instruct check the build's
 * state, choose a chat and send, while decideChange stores an "apply" decision that
 * applyQueuedChange later posts between agent turns. Messages refused through _refused leave their
 * reason in the build's error, whereas decideChange and retryQueuedChange throw. The build and the
 * coding service can go away separately during a wait, so guarded pointers to them are tested
 * before they are used again.
 */
#include "core/dates.h"
#include "services/express/express_build_changes.h"

#include "services/express/express_build.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_file_turn.h"
#include "services/express/express_paths.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/folder_queues.h"
#include "services/projects/project_layout.h"
#include "services/repo_sync/git_sync.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// An absent field reads as an empty string, which callers compare like any other value.
QString changeReceiptText(const Json &receipt, const char *key)
{
    const Json *value = json::field(receipt, key);
    return value ? json::textForm(*value) : QString();
}

// Two decision bodies are the same with the same keys and values, whatever the order of the keys.
bool sameDecision(const Json &one, const Json &other) { return nlohmann::json::parse(one.dump()) == nlohmann::json::parse(other.dump()); }

} // namespace

// Returns false so that a coroutine can record the reason, tell the listeners and end in one
// statement.
bool ExpressBuildChanges::_refused(const QString &error)
{
    _build._error = error;
    _build.notifyListeners();
    return false;
}

// Clearing writes null under the key, so a value that is not an object counts as no change. The
// result is a copy, because the pointer refers into the local receipt.
std::optional<Json> ExpressBuildChanges::queuedChange() const
{
    if (_build.dir().isEmpty() || _build._version <= 0)
        return std::nullopt;
    const Json receipt = _build.receipt().state();
    const Json *change = json::field(receipt, "queued_change");
    if (!change || !change->is_object())
        return std::nullopt;
    return *change;
}

// Both halves are needed: the queue entry is cleared before the planning turn begins, while the
// phase lasts until applyQueuedChange ends.
bool ExpressBuildChanges::waitingForChange() const { return _build._phase.applyingChange() || queuedChange().has_value(); }

// The checks go from immediate ones to those that wait: pause, an installation under way, the
// phase, the confirmed plan, then ownership. A paused build returns false without touching the
// error; the later refusals made here explain themselves through it.
QCoro::Task<bool> ExpressBuildChanges::say(QString text, QString lane)
{
    if (_build.pause().paused())
        co_return false;
    const QPointer<ExpressBuild> self(&_build);
    const QString message = text.trimmed();
    const QString toLane = lane;
    if (_build.receipt().delivery().installing())
        co_return _refused(QStringLiteral("Восстановите комплект кнопкой «Продолжить» перед сообщением агенту."));
    _build._error.clear();
    const QString folder = _build.dir();
    const QString phase = folder.isEmpty() ? QString() : json::string(_build.receipt().state(), "phase");
    if (phase == QLatin1String("launching"))
        co_return _refused(QStringLiteral("Дождитесь подтверждения запуска или повторите запуск утверждённого плана."));
    if (phase == QLatin1String("planning")) {
        const bool busy = _build.coding().chatSession().busy();
        // During planning a message starts another planning turn: "add login" with no lane and an
        // idle agent goes to planPrepared. Empty text, a named lane or a busy agent is refused.
        if (toLane.isEmpty() && !message.isEmpty() && !busy) {
            auto planning = _build._plan.planPrepared(message);
            const bool planned = co_await std::move(planning);
            co_return planned;
        }
        co_return _refused(busy ? QStringLiteral("Агент составляет план") : QStringLiteral("Проверьте план и нажмите «Начать сборку»."));
    }
    if (!_build.receipt().confirmed())
        co_return _refused(QStringLiteral("Откройте текущий этап и получите подтверждённый план перед запуском агента."));
    auto verifying = _build.ownership()._verifyManualOwner(false);
    const bool owner = co_await std::move(verifying);
    if (!self || !owner)
        co_return false;
    // A team build hands the message and its lane over here, so the answers.md entry and the
    // single chat below belong to a build without a team.
    if (_build.mode().team()) {
        auto saying = _build.mode().lanesTeam().say(_build, toLane, message);
        const bool said = co_await std::move(saying);
        co_return said;
    }
    const QPointer<CodingService> service(&_build.coding());
    auto loading = service->load();
    co_await std::move(loading);
    if (!self || !service)
        co_return false;
    // Asked after load has finished, because an answer taken before the wait could be out of date
    // by now.
    if (service->chatSession().busy())
        co_return _refused(QStringLiteral("Агент сейчас работает — дождитесь конца хода"));
    try {
        // A stopped build goes through the launch and Git preparation first; a running one has no
        // need of it.
        if (!_build._running) {
            auto preparing = _build.launch()._prepared();
            co_await std::move(preparing);
            if (!self)
                co_return false;
            auto preparingGit = GitSync::prepareExpressGit(folder);
            co_await std::move(preparingGit);
            if (!self)
                co_return false;
        }
        // The message is written down before anything is sent, so it stays in answers.md even if
        // the sending fails. An empty message means "continue" and adds no entry.
        if (!message.isEmpty()) {
            const QString file = ExpressPaths::path(folder, QStringLiteral("answers.md"));
            const QString entry = QStringLiteral("- ") + CodingService::now().toLocalTime().toString(dates::isoMinute)
                                  + QStringLiteral(" — Сообщение команды\n  → ") + message + QLatin1Char('\n');
            // Reading, appending and replacing belong in one turn: split apart, two writers could
            // start from the same old text and the later one would drop the other's entry.
            auto writing = expressFileTurn(folder, [file, entry] {
                if (!files::makeFolder(QFileInfo(file).absolutePath()))
                    throw FileError::notWritten(file);
                // A refused answers file (a link, past its cap) fails the write rather than being replaced by one entry.
                const QString text = QString::fromUtf8(files::readIfAny(file, files::Cap::answers).value_or(QByteArray()));
                files::replaceOrThrow(file, (text + entry).toUtf8());
            });
            co_await std::move(writing);
            if (!self || !service)
                co_return false;
        }
    } catch (...) {
        if (!self)
            co_return false;
        // failureText takes no argument, so it has to be called inside the handler, while the
        // exception is still the current one.
        co_return _refused(failureText());
    }
    _build._tick.restartClock();
    // Talking to a stopped build sets it running again. The tick is armed only on that change, so
    // a running build is not armed twice.
    if (!_build._running) {
        _build._running = true;
        _build._tick.arm();
    }
    auto choosing = _build.chats().chat();
    const ChatPtr chat = co_await std::move(choosing);
    if (!self || !service)
        co_return false;
    // Without a chat nothing is sent here; the build stays running and the result depends on the
    // error alone.
    if (chat) {
        auto switching = service->switchTo(chat->id);
        co_await std::move(switching);
        if (!self || !service)
            co_return false;
        CodingSendOptions options;
        // sendNext receives the message only as part of this label; the full text for the agent is
        // the entry written to answers.md above.
        options.label = message.isEmpty() ? _build.chats().title() + QStringLiteral(": продолжить") : QStringLiteral("Вы: ") + message;
        auto sending = _build._tick.sendNext(false, std::move(options));
        const bool sent = co_await std::move(sending);
        if (!self || !sent)
            co_return false;
    }
    _build.notifyListeners();
    // The error was cleared near the start, so any text in it now was set by one of the steps
    // since and makes the result false.
    co_return _build._error.isEmpty();
}

// Sends the given text itself as a task to the build's chat. Unlike say, it writes nothing to
// answers.md and neither sets the build running nor arms the tick.
QCoro::Task<bool> ExpressBuildChanges::askAgent(QString text, QString label)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString message = text;
    const QString called = label;
    if (!_build.receipt().confirmed())
        co_return _refused(QStringLiteral("Сначала утвердите план сборки."));
    auto verifying = _build.ownership()._verifyManualOwner(true);
    const bool owner = co_await std::move(verifying);
    if (!self || !owner)
        co_return false;
    // Cleared only after ownership is confirmed, so a refusal above returns with the error that
    // was left there.
    _build._error.clear();
    if (_build._version <= 0)
        co_return _refused(QStringLiteral("Версия сборки не известна — откройте вкладку «Экспресс» ещё раз"));
    const QPointer<CodingService> service(&_build.coding());
    if (service->chatSession().busy())
        co_return _refused(QStringLiteral("Агент сейчас работает — дождитесь конца хода и повторите"));
    auto choosing = _build.chats().chat();
    const ChatPtr chat = co_await std::move(choosing);
    if (!self || !service || !chat)
        co_return false;
    // _sendTask writes to the service's current session, so the chosen chat has to be made current
    // first.
    auto switching = service->switchTo(chat->id);
    co_await std::move(switching);
    if (!self || !service)
        co_return false;
    CodingSendOptions options;
    options.label = called;
    auto sending = _sendTask(message, std::move(options));
    co_return co_await std::move(sending);
}

// Returns false without setting an error when the build may not dispatch or the agent is busy, so
// a caller gets no reason from here. It also moves to a fresh chat once the context has grown to
// its limit.
QCoro::Task<bool> ExpressBuildChanges::instruct(QString text, QString label)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString message = text;
    const QString called = label;
    const QPointer<CodingService> service(&_build.coding());
    if (!_build.canDispatch() || service->chatSession().busy())
        co_return false;
    const AppSettings *settings = AppSettings::instance();
    // The setting counts thousands of tokens: 250, also the value used without settings, gives
    // 250000. Widening to qint64 comes before the multiplication.
    const qint64 limit = qint64(settings ? settings->expressContextK() : 250) * 1000;
    ChatPtr chat;
    // Without a live session the context size is not considered and the build's chat is used. With
    // a limit of 250000, a live session at 249999 tokens stays in its chat and one at 250000 gets
    // a fresh one.
    if (!service->chatSession().hasLiveSession() || service->chatSession().contextTokens() < limit) {
        auto choosing = _build.chats().chat();
        chat = co_await std::move(choosing);
    } else {
        auto making = _build._tick.freshChat();
        chat = co_await std::move(making);
    }
    if (!self || !service || !chat)
        co_return false;
    auto switching = service->switchTo(chat->id);
    co_await std::move(switching);
    // Permission to dispatch is asked again, because it may have been withdrawn while the chat was
    // being chosen and switched.
    if (!self || !service || !_build.canDispatch())
        co_return false;
    _build._tick.touch();
    CodingSendOptions options;
    options.label = called;
    // confirm is called now; what it returns becomes the delivery callback.
    options.onDelivered = _build.launch().confirm();
    auto sending = _sendTask(message, std::move(options));
    co_return co_await std::move(sending);
}

// Expects the caller to have switched to the right chat. The send itself gives no result here, so
// the outcome is read from the service's status, where any text means failure and becomes the
// build's error.
QCoro::Task<bool> ExpressBuildChanges::_sendTask(QString text, CodingSendOptions options)
{
    const QPointer<ExpressBuild> self(&_build);
    const QPointer<CodingService> service(&_build.coding());
    auto sending = service->chatSession().send(ExpressPaths::taskText(_build.dir(), text), std::move(options));
    co_await std::move(sending);
    if (!self || !service)
        co_return false;
    if (!service->status().isEmpty())
        co_return _refused(service->status());
    co_return true;
}

// Only "apply" goes through the queue; any other disposition is posted to the platform at once. In
// both cases the caller's revision and attempt, and this machine's id, must match the receipt.
QCoro::Task<void> ExpressBuildChanges::decideChange(QString turnId, QString disposition, QStringList affectedTasks, QString reason, QString attemptId,
                                             QString revision)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString turn = turnId;
    const Json receipt = _build.receipt().state();
    AppSettings *settings = AppSettings::instance();
    const QString device = settings ? settings->deviceId() : QString();
    // An empty revision is refused on its own, since it would otherwise equal the empty text of a
    // receipt that has no revision.
    if (revision.isEmpty() || revision != changeReceiptText(receipt, "revision") || attemptId != changeReceiptText(receipt, "attempt_id")
        || changeReceiptText(receipt, "device_id") != device)
        throw ExpressBuildException(QStringLiteral("Изменились редакция или машина сборки. Обновите проект."));
    Json body = Json::object();
    // The values are copied from the receipt rather than from the text arguments, so they keep
    // their JSON types; an absent one becomes null.
    for (const char *key : {"attempt_id", "device_id", "revision"}) {
        const Json *value = json::field(receipt, key);
        body[key] = value ? *value : Json();
    }
    body["disposition"] = json::str(disposition);
    Json tasks = Json::array();
    for (const QString &task : affectedTasks)
        tasks.push_back(json::str(task));
    body["affected_tasks"] = tasks;
    body["reason"] = json::str(reason);

    if (disposition == QLatin1String("apply")) {
        // Repeating the same decision is allowed, replacing it is not. With turn t1 queued, t1
        // with an equal body passes, while t1 with another reason, or turn t2, throws.
        if (const std::optional<Json> queued = queuedChange();
            queued && (json::text(*queued, "turn_id") != turn || !sameDecision(json::object(*queued, "data"), body)))
            throw ExpressBuildException(QStringLiteral("Дождитесь применения предыдущего уточнения или снимите его с ожидания."));
        Json change = Json::object();
        change["turn_id"] = json::str(turn);
        change["data"] = body;
        // Stored before any attempt to apply it, so a postponed or failed attempt leaves the
        // change in the receipt for a later one.
        auto queuing = _build.receipt().delivery().update(Json{{"queued_change", change}});
        co_await std::move(queuing);
        if (!self)
            co_return;
        _build.notifyListeners();
        // If a tick check is under way, the change only stays queued and this call does not apply
        // it.
        if (!_build._tick.checking()) {
            auto applying = retryQueuedChange();
            co_await std::move(applying);
        }
        co_return;
    }
    // For turn t1 the path is changes/t1/decide. The post comes before the queue is touched, so if
    // it fails, a waiting change for that turn stays where it was.
    auto posting = TrelkApi::expressOperation(_build._project.id, int(_build._version), QStringLiteral("changes/") + turn + QStringLiteral("/decide"), body);
    co_await std::move(posting);
    if (!self)
        co_return;
    // The turn now has another decision, so a queued "apply" for the same turn is withdrawn; one
    // queued for a different turn is left alone.
    if (const std::optional<Json> queued = queuedChange(); queued && json::text(*queued, "turn_id") == turn) {
        auto cancelling = cancelQueuedChange();
        co_await std::move(cancelling);
    }
}

// Once applying has begun the change can no longer be withdrawn here, because the platform may
// already have taken it; the call then returns without an error.
QCoro::Task<void> ExpressBuildChanges::cancelQueuedChange()
{
    if (_build._phase.applyingChange())
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    auto clearing = _build.receipt().delivery().update(Json{{"queued_change", nullptr}});
    co_await std::move(clearing);
    if (!self)
        co_return;
    // Settles the entry that a failed applyQueuedChange leaves behind, so the journal does not go
    // on offering a retry for a dropped change.
    ActionJournal::instance().resolve(_build._project.id, QStringLiteral("change/apply"));
    _build.notifyListeners();
    // Detached, so the caller does not wait for the whole check to finish.
    if (_build._running)
        runDetached(_build._tick.check(), "express tick after a dropped change");
}

// applyQueuedChange keeps its failures to itself, so they are turned back into an exception here.
// It takes both a change that is still queued and a pending journal entry; a change merely waiting
// for reports, with no such entry, returns quietly.
QCoro::Task<void> ExpressBuildChanges::retryQueuedChange()
{
    if (!queuedChange())
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    auto applying = applyQueuedChange();
    co_await std::move(applying);
    if (self && queuedChange() && ActionJournal::instance().pending(_build._project.id, QStringLiteral("change/apply")))
        throw ExpressBuildException(_build._error);
}

// Works only between turns and returns quietly when nothing is queued, a change is already being
// applied, or the agent or a team lane is working. It delivers outstanding reports, posts the
// change, stops the agent, installs the new task, clears the queue and starts planning. The queue
// is cleared only after the platform's reply, so an interruption before that leaves the change in
// place.
QCoro::Task<void> ExpressBuildChanges::applyQueuedChange()
{
    const std::optional<Json> queued = queuedChange();
    const QPointer<CodingService> service(&_build.coding());
    if (!queued || _build._phase.applyingChange() || service->chatSession().busy() || (_build.mode().team() && _build.mode().lanesTeam().working(_build) > 0))
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    // The guard below is created only after this succeeds, so a call that is turned away cannot
    // end a change that another call started.
    if (!_build._phase.startChange())
        co_return;
    // Ended on every way out, the tab's engine closing mid-way included; a planning turn it started goes on.
    const auto applyingEnds = qScopeGuard([self] {
        if (self) {
            self->_phase.endChange();
            self->notifyListeners();
        }
    });
    const QString turn = json::text(*queued, "turn_id");
    try {
        // A loop that runs once, so that break can postpone the change: it stays queued, no
        // failure is reported, and the guard still ends the phase.
        do {
            auto delivering = _build._reports.retryReports();
            co_await std::move(delivering);
            if (!self)
                co_return;
            // Reports still on their way: the change waits for the next boundary.
            auto looking = _build._reports.pendingReportsNow();
            const bool reportsQueued = co_await std::move(looking);
            if (!self)
                co_return;
            if (_build._reports.running() || reportsQueued)
                break;
            auto heading = _build.workspaceHead();
            const QString head = co_await std::move(heading);
            if (!self)
                co_return;
            // Only a change without a turn id, made while building, needs the platform's view of
            // the commit compared with the local HEAD.
            if (turn.isEmpty() && json::string(_build.receipt().state(), "phase") == QLatin1String("building")) {
                auto asking = TrelkApi::express(_build._project.id);
                const Json state = co_await std::move(asking);
                if (!self)
                    co_return;
                const Json version = json::object(state, "version");
                // The commit the platform knows is the build's own, or the plan's when no build
                // commit has been recorded.
                QString commit = json::string(json::object(version, "build"), "commit_sha");
                if (commit.isEmpty())
                    commit = json::string(version, "plan_sha");
                const Json receipt = _build.receipt().state();
                // A checkpoint is posted only for the same revision and attempt: with a1 on the
                // platform and b2 as HEAD it is sent, with a1 on both sides it is not.
                if (json::text(version, "revision") == _build.receipt().activeRevision() && json::text(version, "attempt_id") == changeReceiptText(receipt, "attempt_id")
                    && !head.isEmpty() && commit != head) {
                    // The platform first hears of the local state the change starts from.
                    auto reporting = _build._reports.postLocalCheckpoint(head);
                    co_await std::move(reporting);
                    if (!self)
                        co_return;
                    auto lookingAgain = _build._reports.pendingReportsNow();
                    const bool stillQueued = co_await std::move(lookingAgain);
                    if (!self)
                        co_return;
                    // The checkpoint itself may have ended up in the queue. The change then waits
                    // too, since it would otherwise name a source commit the platform has not
                    // heard of.
                    if (stillQueued)
                        break;
                }
            }
            Json body = json::object(*queued, "data");
            // Added now rather than at queuing, because HEAD can move while the change waits. Only
            // this copy gets the field, so the stored body still compares equal to a repeated
            // decision.
            body["source_sha"] = json::str(head);
            // With turn t1 the operation is changes/t1/decide; without a turn it is plan-change.
            const QString operation = turn.isEmpty() ? QStringLiteral("plan-change") : QStringLiteral("changes/") + turn + QStringLiteral("/decide");
            auto posting = TrelkApi::expressOperation(_build._project.id, int(_build._version), operation, body);
            const Json reply = co_await std::move(posting);
            if (!self)
                co_return;
            if (!service) {
                // The platform took the change though the engine went with the tab: it leaves the queue,
                // and the next start takes the platform's new task.
                _build._running = false;
                _build._tick.stop();
                auto dropping = _build.receipt().delivery().update(Json{{"queued_change", nullptr}});
                co_await std::move(dropping);
                if (self)
                    ActionJournal::instance().resolve(_build._project.id, QStringLiteral("change/apply"));
                co_return;
            }
            // The build is marked as not running and the tick stopped before the wait on the
            // agent, so that no tick hands out further work from the old task meanwhile.
            _build._running = false;
            _build._tick.stop();
            auto stopping = service->chatSession().stop(true);
            co_await std::move(stopping);
            if (!self)
                co_return;
            const Json *task = json::field(reply, "task");
            // A reply without a task object goes to the handler below, and the change is still
            // queued at that point.
            if (!task || !task->is_object())
                throw JsonTypeError(QStringLiteral("task"));
            auto installing = _build.launch()._install(*task);
            co_await std::move(installing);
            if (!self)
                co_return;
            // Cleared only after the installation: in the opposite order, a failed installation
            // would lose the change without its task being in place.
            auto clearing = _build.receipt().delivery().update(Json{{"queued_change", nullptr}});
            co_await std::move(clearing);
            if (!self)
                co_return;
            ActionJournal::instance().resolve(_build._project.id, QStringLiteral("change/apply"));
            ActionJournal::instance().resolve(_build._project.id, QStringLiteral("build/incomplete"));
            auto planning = _build._plan.planPrepared();
            const bool planned = co_await std::move(planning);
            if (!self)
                co_return;
            // The change is applied and off the queue by now, so failed planning is reported as a
            // matter of the build stage and not as a change to apply again.
            if (!planned)
                ActionJournal::instance().report(_build._project, QStringLiteral("stage/build"), QStringLiteral("Повторить"), _build._error,
                                                 QStringLiteral("Подготовьте новую редакцию плана"), int(_build._version));
        } while (false);
    } catch (...) {
        if (!self)
            co_return;
        // Failures end here instead of reaching the caller. The journal entry lets
        // retryQueuedChange recognise one and throw this error text; a later success or a
        // cancellation resolves the entry.
        _build._error = failureText();
        ActionJournal::instance().report(_build._project, QStringLiteral("change/apply"), QStringLiteral("Проверить снова"), _build._error,
                                         QStringLiteral("Проверьте применение уточнения"), int(_build._version));
    }
}
