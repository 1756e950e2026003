/*
 * Drives a running build by a timer and by the ends of agent turns. Both lead to one check at a
 * time, which reads the status file and the workspace's head commit, and stores and posts what
 * changed. A build without progress goes on to the team's tick or, with a single agent, to a nudge
 * that rotates the session, wakes the agent or gives up after too many wakes. Wakes and rotations
 * send a message composed from the plan. The build or the coding service may be destroyed during
 * an await, so both are tested again before use.
 */
#include "services/express/express_build_tick.h"

#include "services/express/express_build.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/plural.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_paths.h"
#include "services/express/express_plan.h"
#include "services/shell/notices.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

// Opens both helper-tick messages, the short and the full one: the agent does one tick and ends
// its turn, because the next tick comes from here.
const QString tickOpening = QStringLiteral("Выполни один тик по .trelk/express/BUILD.md. Цикла `/loop` нет: тики даёт Trelk Helper — сделай "
                                           "этот тик и закончи ход, следующий не планируй.");

// The steady clock does not jump when the system time is changed, so the logged durations hold.
std::chrono::microseconds tickElapsedSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// Text that is no JSON object, such as an empty or half-written file or "[1]", becomes an empty
// object, so callers can look up keys without a type check.
Json tickStatusOf(const QString &raw)
{
    const std::optional<Json> parsed = json::parse(raw.toUtf8());
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

} // namespace

// The clock starts at construction, so a new build is not taken for one that has long stood still.
ExpressBuildTick::ExpressBuildTick(ExpressBuild &build) : _build(build), _lastProgress(CodingService::now()) {}

// Either the agent's tune or the setting to continue after limits is enough; without a settings
// object the tune alone decides.
bool ExpressBuildTick::usesHelperTicks() const
{
    const AppSettings *settings = AppSettings::instance();
    return _build.receipt().agentTune().helperTicks() || (settings && settings->autoContinueLimits());
}

// The setting counts thousands of tokens: 250, also the value without settings, gives 250000.
qint64 ExpressBuildTick::contextLimit() const
{
    const AppSettings *settings = AppSettings::instance();
    return qint64(settings ? settings->expressContextK() : 250) * 1000;
}

// Ends the timer only. A check already under way goes on until it next sees that the build no
// longer runs.
void ExpressBuildTick::stop()
{
    if (_timer)
        _timer->stop();
    _timer.reset();
}

// Stopping first leaves a single timer with a full period however often this is called. The build
// is the connection's context object, so the slot is not called once the build is destroyed.
void ExpressBuildTick::arm()
{
    stop();
    _timer = std::make_unique<QTimer>();
    QObject::connect(_timer.get(), &QTimer::timeout, &_build, [this] { runDetached(check(), "express tick"); });
    _timer->start(ExpressBuild::limits().tickPeriod);
}

// Makes the next check treat the status and head it finds as new. The wake count and the clock are
// left to restartClock.
void ExpressBuildTick::forgetAttempt()
{
    _turnDoneChat.reset();
    _recheck = false;
    _lastStatusText.clear();
    // The stamp and the text go together: with the stamp kept, an unchanged file would not be read
    // again and the emptied text would stay.
    _statusStamp = {};
    _statusRead.clear();
    _lastHead.clear();
}

void ExpressBuildTick::restartClock()
{
    _wakes = 0;
    touch();
}

void ExpressBuildTick::touch() { _lastProgress = CodingService::now(); }

QCoro::Task<void> ExpressBuildTick::check()
{
    // A call during a running check returns at once; turnDone sets its flags first, so the loop
    // below picks them up.
    if (_checking || !_build.receipt().confirmed())
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    _checking = true;
    try {
        do {
            _recheck = false;
            // The reason is taken out before the pass starts, so a turn that ends during the pass
            // leaves a new one and causes another round.
            const std::optional<QString> reason = std::exchange(_turnDoneChat, std::nullopt);
            auto ticking = _check(reason);
            co_await std::move(ticking);
            if (!self)
                co_return;
        } while (_build._running && (_turnDoneChat || _recheck));
    } catch (...) {
        // Without this reset a failed pass would leave the flag set and turn away all later ticks.
        // If the build is gone, no member may be touched.
        if (self)
            _checking = false;
        throw;
    }
    _checking = false;
}

// With a team, the end of a lane's turn or of a turn in one of this version's chats asks for a
// plain recheck. A single agent's chat id is kept as well, because _nudge compares it with the
// session's chat.
void ExpressBuildTick::turnDone(const QString &chatId, const QString &lane)
{
    if (!_build._running)
        return;
    const QList<ChatPtr> chats = _build.chats().versionChats();
    const bool ours = std::any_of(chats.begin(), chats.end(), [&chatId](const ChatPtr &chat) { return chat->id == chatId; });
    if (_build.mode().team()) {
        if (!lane.isEmpty() || ours) {
            _recheck = true;
            runDetached(check(), "express tick after a lane's turn");
        }
        return;
    }
    if (ours) {
        _turnDoneChat = chatId;
        runDetached(check(), "express tick after a turn");
    }
}

// One pass. The status, plan and head are read first; then progress, a queued change, the team's
// tick and the nudge follow in that order, and several of these steps end the pass.
QCoro::Task<void> ExpressBuildTick::_check(std::optional<QString> wakeReason)
{
    const QString folder = _build.dir();
    if (!_build._running || _build.pause().paused() || folder.isEmpty() || _build.receipt().delivery().installing())
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    const QPointer<CodingService> service(&_build.coding());
    auto warming = _build.receipt().warm(_build._version);
    co_await std::move(warming);
    if (!self || !service)
        co_return;
    auto readingStatus = _readStatus(folder);
    co_await std::move(readingStatus);
    if (!self || !service)
        co_return;
    auto planning = _build._plan.refreshPlan();
    co_await std::move(planning);
    if (!self || !service)
        co_return;
    const QString raw = _statusRead;
    const auto headStarted = std::chrono::steady_clock::now();
    auto heading = _build.workspaceHead();
    const QString head = co_await std::move(heading);
    if (!self || !service)
        co_return;
    service->chatSession().logTickPhase(QStringLiteral("git rev-parse HEAD"), tickElapsedSince(headStarted), head);
    // The build may have been stopped while the reads ran.
    if (!_build._running)
        co_return;

    // Either a changed status text or a new head is enough: the same status with the head moved
    // from a1 to b2 is progress. Both old values are replaced only after a successful post.
    bool progress = raw != _lastStatusText || head != _lastHead;
    const Json parsed = tickStatusOf(raw);
    if (progress && _build.agentStatus().foreign(parsed)) {
        // Another version's status is no progress of this one: say so once, and let the stall rules run.
        if (raw != _foreignStatusText) {
            _foreignStatusText = raw;
            service->chatSession().logTickPhase(QStringLiteral("status.json другой версии"), std::nullopt,
                                 QStringLiteral("версия ") + json::text(parsed, "version") + QStringLiteral(" вместо ") + QString::number(_build._version));
        }
        // A new commit seen in the same pass is held back too. _lastHead keeps its old value, so
        // the commit counts once the status belongs to this version.
        progress = false;
    }
    if (progress) {
        auto taking = _takeProgress(folder, raw, parsed, head, wakeReason.has_value(), service);
        const bool goOn = co_await std::move(taking);
        if (!goOn)
            co_return;
    }

    // A queued change ends the pass here, ahead of the team's tick and the nudge, so neither sends
    // the agent on with the old task first.
    if (_build._changes.waitingForChange()) {
        auto applying = _build._changes.applyQueuedChange();
        co_await std::move(applying);
        co_return;
    }
    if (!_build._running)
        co_return;
    if (!_build.questions().questions().isEmpty() && !_build.receipt().activeRevision().isEmpty()) {
        auto refreshing = _build.questions().refreshTaskQuestions();
        co_await std::move(refreshing);
        if (!self || !service)
            co_return;
    }
    if (_build.mode().team()) {
        auto lanes = _build.mode().lanesTeam().tick(_build);
        co_await std::move(lanes);
        co_return;
    }
    auto nudging = _nudge(wakeReason, service);
    co_await std::move(nudging);
}

QCoro::Task<void> ExpressBuildTick::_readStatus(QString folder)
{
    const QPointer<ExpressBuild> self(&_build);
    struct StatusRead {
        files::Stamp stamp;
        std::optional<QString> text; // none: unchanged
    };
    // The worker gets copies of the folder and the stamp, since the build may be gone before the
    // read ends. Members are written back only after that has been checked.
    const files::Stamp seen = _statusStamp;
    auto fileWork = onWorker([folder, seen] {
        StatusRead out{seen, std::nullopt};
        try {
            if (const std::optional<QByteArray> bytes =
                    files::readIfChanged(ExpressPaths::existing(folder, QStringLiteral("status.json")), files::Cap::status, out.stamp))
                out.text = QString::fromUtf8(*bytes);
        } catch (const FileError &failure) {
            // Refused (a link, a pipe, past its cap): no status, as an unreadable one; read again next tick.
            qWarning("%s", qPrintable(failure.text()));
            out.stamp = {};
            out.text = QString();
        }
        return out;
    });
    const StatusRead fresh = co_await std::move(fileWork);
    if (!self)
        co_return;
    _statusStamp = fresh.stamp;
    // An unchanged file brings no text, and the text of the earlier read stays, so _check has the
    // whole status to compare on each tick.
    if (fresh.text)
        _statusRead = *fresh.text;
}

// Stores and posts a changed status or head. The result says whether _check should go on with this
// pass.
QCoro::Task<bool> ExpressBuildTick::_takeProgress(QString folder, QString raw, Json parsed, QString head, bool woken, QPointer<CodingService> service)
{
    const QPointer<ExpressBuild> self(&_build);
    _foreignStatusText.clear();
    const QString previousHead = _lastHead;
    _lastProgress = CodingService::now();
    _wakes = 0;
    // Worked out before _lastStatusText is overwritten below. It is true for the first status
    // after a reset and when questions were already open, so a list that has become empty since is
    // still refreshed once.
    const bool reloadQuestions = _lastStatusText.isEmpty() || !_build.questions().questions().isEmpty();
    _build.agentStatus().take(parsed);
    service->chatSession().logTickChecks(_build.agentStatus().json());
    const QString state = json::string(_build.agentStatus().json(), "state");
    const bool done = state == QLatin1String("done");
    // The report is read before the post, so it is already in place when the finished turn is
    // posted.
    if (done) {
        auto fileWork2 = onWorker([folder] {
            return files::readTextOrEmpty(ExpressPaths::existing(folder, QStringLiteral("REPORT.md")), files::Cap::evidence);
        });
        const QString report = co_await std::move(fileWork2);
        if (!self || !service)
            co_return false;
        _build.agentStatus().setReport(report);
    }
    const auto saveStarted = std::chrono::steady_clock::now();
    try {
        auto posting = _build._reports.post(head, previousHead);
        const bool queued = co_await std::move(posting);
        if (!self || !service || !queued)
            co_return false;
    } catch (const FileError &failure) {
        if (!self || !service)
            co_return false;
        // The build keeps running after a failed save, and the next tick tries again.
        _build._error = QStringLiteral("Ход пока не сохранён локально. Проверьте свободное место и доступ к папке: ") + failure.text();
        ActionJournal::instance().report(_build._project, QStringLiteral("sync/report"), QStringLiteral("Проверить снова"), _build._error,
                                         QStringLiteral("Сохраните ход на этой машине"), int(_build._version));
        _build.notifyListeners();
        co_return false;
    }
    // Remembered only now that the post is queued. After a failed post the old values stay, so the
    // next tick sees the same change as progress and posts it again.
    _lastHead = head;
    _lastStatusText = raw;
    const QList<Json> open = _build.questions().questions();
    if (!_build.receipt().activeRevision().isEmpty() && (reloadQuestions || !open.isEmpty()))
        runDetached(_build.questions().refreshTaskQuestions(), "express task questions");
    service->chatSession().logTickPhase(QStringLiteral("сохранение статуса"), tickElapsedSince(saveStarted));
    const bool blocked = state == QLatin1String("blocked");
    // Once nothing is blocked or asked, the last notice is forgotten, so the same question is
    // announced again if it comes back later.
    if (!blocked && open.isEmpty())
        _lastNotice.reset();
    if (done) {
        stop();
        _build._running = false;
        if (_build.mode().team())
            _build.mode().lanesTeam().finish(_build);
    } else if (blocked || !open.isEmpty()) {
        _tellBlocked(open);
    }
    // A due change skips the team's tick, which would hand out work from the old task. It is still
    // applied when the status says done.
    const bool changeDue = _build._changes.waitingForChange();
    if (!done && _build.mode().team() && !changeDue) {
        auto lanes = _build.mode().lanesTeam().tick(_build);
        co_await std::move(lanes);
        if (!self || !service)
            co_return false;
    }
    _build.notifyListeners();
    if (changeDue) {
        auto applying = _build._changes.applyQueuedChange();
        co_await std::move(applying);
        // The change has been dealt with, so _check must not go on and apply it a second time.
        co_return false;
    }
    // On a timer tick progress ends the pass, as an agent that has just moved needs no nudge.
    // After a single agent's finished turn the pass goes on, because the agent may now need its
    // next message.
    co_return woken && !_build.mode().team() && !done;
}

void ExpressBuildTick::_tellBlocked(const QList<Json> &open)
{
    Notice notice{_build._version, _build.receipt().activeRevision(), json::string(_build.agentStatus().json(), "current"), std::nullopt};
    if (!open.isEmpty())
        notice.question = json::string(open.first(), "text");
    // Repeated ticks with the same block post nothing new. The comparison covers version,
    // revision, the status's "current" and the first open question, so the same question under
    // another "current" is posted again.
    if (notice != _lastNotice) {
        _lastNotice = notice;
        if (notice.question)
            Notices::instance().post(_build._project.id, _build._project.name, NoticeKind::express, QStringLiteral("Агенту нужен ответ"),
                                     {.text = *notice.question});
        else
            Notices::instance().post(_build._project.id, _build._project.name, NoticeKind::express, QStringLiteral("Сборка заблокирована"),
                                     {.text = json::string(_build.agentStatus().json(), "note").trimmed().isEmpty() ? notice.state
                                                                                                 : json::string(_build.agentStatus().json(), "note").trimmed(),
                                      .error = true});
    }
}

// Handles a build with a single agent. The tests run in order: something else holds the agent, it
// is blocked, its context is full, there is an occasion to wake it, and last, the wakes are used
// up.
QCoro::Task<void> ExpressBuildTick::_nudge(std::optional<QString> wakeReason, QPointer<CodingService> service)
{
    // A continuation after a usage limit, or a retry of the failed turn, holds the agent now.
    if (_build.usageLimits().waitingForLimit(QString()) || _build.usageLimits().retryingLane(QString()) || !service->usageLimits().limitNote().isEmpty() || service->chatHalt().halted())
        co_return;
    const bool turnRunning = service->chatSession().busy();
    const bool blocked = json::string(_build.agentStatus().json(), "state") == QLatin1String("blocked");
    // A blocked agent is left alone until an answer has been recorded and its turn has ended.
    if (blocked && !(_answerRecorded && !turnRunning))
        co_return;
    // Idle time counts from the later of the last progress and the last session activity: with
    // progress at 10:00 and activity at 10:12 it starts at 10:12.
    QDateTime reference = _lastProgress;
    if (service->chatSession().lastActivity().isValid() && service->chatSession().lastActivity() > reference)
        reference = service->chatSession().lastActivity();
    const bool alive = service->chatSession().hasLiveSession();
    // A full context is rotated between turns only, and this does not use up a wake. The recorded
    // answer can be cleared, because the new session is told to read the answers.
    if (!turnRunning && alive && service->chatSession().contextTokens() >= contextLimit()) {
        _answerRecorded = false;
        auto rotating = rotate();
        co_await std::move(rotating);
        co_return;
    }
    const qint64 since = reference.msecsTo(CodingService::now());
    // The finished turn must belong to the chat the session holds now; the end of a turn in
    // another chat is no signal.
    const bool signal = wakeReason && service->chatSession().sessionChat() && *wakeReason == service->chatSession().sessionChat()->id && !turnRunning;
    const std::chrono::milliseconds idleLimit = service->chatSession().tickedByHelper() ? ExpressBuild::limits().apiTickPause : ExpressBuild::limits().idle;
    // An occasion is an answered block, a finished turn, a dead session, a turn without activity
    // past the stall limit, or a live session idle past its limit.
    const bool occasion = blocked || signal || (!alive && !turnRunning) || (turnRunning && since > ExpressBuild::limits().stall.count())
                          || (alive && !turnRunning && since > idleLimit.count());
    if (!occasion)
        co_return;
    if (_wakes < wakesAllowed) {
        _answerRecorded = false;
        // Counted before the wake, so one that gives up halfway counts too. Resetting the clock
        // gives the agent a full idle or stall period before the next wake.
        ++_wakes;
        _lastProgress = CodingService::now();
        auto waking = wake(signal ? QStringLiteral("сигнал") : QStringLiteral("таймер"));
        co_await std::move(waking);
        co_return;
    }
    // The wakes are spent without progress in between. If three were allowed, the fourth occasion
    // ends here and the message reports 4, since _wakes is still 3.
    stop();
    _build._running = false;
    _build._error = QStringLiteral("Сборка встала: ") + plural::counted(_wakes + 1, QStringLiteral("раз"), QStringLiteral("раза"), QStringLiteral("раз")) + QStringLiteral(" подряд без нового пункта. Откройте чат «")
             + _build.chats().title() + QStringLiteral("» в «Чатах» → «С ИИ» — что мешает агенту — и продолжите кнопкой.");
    service->reportExpressAction(QStringLiteral("Задача осталась незавершённой"), QStringLiteral("Повторить"), _build._error);
    Notices::instance().post(_build._project.id, _build._project.name, NoticeKind::coding, QStringLiteral("Экспресс: сборка встала"),
                             {.text = _build._error, .error = true});
    _build.notifyListeners();
}

// Ends a turn that hangs, settles on the chat and sends the next message. The conditions are
// tested again after the awaits, because a pause, a stop or a new turn may come in between.
QCoro::Task<void> ExpressBuildTick::wake(QString reason)
{
    if (!_build.receipt().confirmed() || !_build._running || _build.pause().paused() || _build.usageLimits().waitingForLimit(QString()) || _build.usageLimits().retryingLane(QString()))
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    const QString why = reason;
    const QPointer<CodingService> service(&_build.coding());
    if (service->chatSession().busy()) {
        auto interrupting = service->chatSession().interrupt();
        co_await std::move(interrupting);
        if (!self || !service)
            co_return;
        // Waiting 10 s with a poll of 250 ms gives 40 looks. The inner minimum prevents a division
        // by zero, the outer one allows one look even if the wait is shorter than the poll.
        const qint64 looks = std::max<qint64>(1, ExpressBuild::limits().interruptWait.count() / std::max<qint64>(1, ExpressBuild::limits().interruptPoll.count()));
        for (qint64 look = 0; look < looks && service->chatSession().busy(); ++look) {
            co_await QCoro::sleepFor(ExpressBuild::limits().interruptPoll);
            if (!self || !service)
                co_return;
        }
        // The session is stopped only if the interrupt did not end the turn in time.
        if (service->chatSession().busy()) {
            auto stopping = service->chatSession().stop();
            co_await std::move(stopping);
            if (!self || !service)
                co_return;
        }
    }
    // Asked after the interrupt or stop above, which can change the answer. When it is false, the
    // agent gets the full message instead of the short one.
    const bool reuse = service->chatSession().canResumeExpressContext();
    if (usesHelperTicks() && !reuse && !service->chatSession().busy()) {
        auto stopping = service->chatSession().stop(true);
        co_await std::move(stopping);
        if (!self || !service)
            co_return;
    }
    if (!_build._running || !service->chatHalt().loginExpired().isEmpty() || service->chatHalt().stoppedByHand())
        co_return;
    auto choosing = _build.chats().chat();
    const ChatPtr chat = co_await std::move(choosing);
    if (!self || !service || !chat)
        co_return;
    auto switching = service->switchTo(chat->id);
    co_await std::move(switching);
    if (!self || !service)
        co_return;
    // The switch took time; a message must not go into a session that has since been halted or
    // become busy.
    if (!_build.receipt().confirmed() || !_build._running || service->chatHalt().halted() || service->chatSession().busy())
        co_return;
    CodingSendOptions options;
    options.label = _build.chats().title() + QStringLiteral(": продолжить");
    options.wakeReason = why;
    auto sending = sendNext(reuse, std::move(options));
    const bool sent = co_await std::move(sending);
    if (!self || !sent)
        co_return;
    _build.notifyListeners();
}

// True means that the send came back with the build and the service still alive, not that it
// succeeded: a status text left by the service becomes the build's error.
QCoro::Task<bool> ExpressBuildTick::sendNext(bool reuse, CodingSendOptions options)
{
    const QPointer<ExpressBuild> self(&_build);
    const QPointer<CodingService> service(&_build.coding());
    auto composing = composeNext(reuse);
    const QString message = co_await std::move(composing);
    if (!self || !service)
        co_return false;
    auto sending = service->chatSession().send(message, std::move(options));
    co_await std::move(sending);
    if (!self || !service)
        co_return false;
    if (!service->status().isEmpty())
        _build._error = service->status();
    co_return true;
}

QCoro::Task<QString> ExpressBuildTick::composeNext(bool reuse)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString folder = _build.dir();
    const QString active = _build.receipt().activeRevision();
    // The /loop message needs neither file, so nothing is read for it. Should the setting change
    // before _nextMessage asks again, the empty revision leads to the full message.
    const bool reads = usesHelperTicks();
    auto fileWork3 = onWorker([folder, active, reads] {
        return reads ? std::pair{ExpressPaths::taskRevision(folder, active), ExpressPaths::readPlan(folder)} : std::pair<QString, QString>{};
    });
    const std::pair<QString, QString> read = co_await std::move(fileWork3);
    if (!self)
        co_return QString();
    co_return _nextMessage(reuse, read.first, read.second);
}

QString ExpressBuildTick::_nextMessage(bool reuse, const QString &revision, const QString &plan)
{
    const QString folder = _build.dir();
    if (!usesHelperTicks())
        return ExpressPaths::taskText(folder, QStringLiteral("/loop Выполни один тик по .trelk/express/BUILD.md"));
    // Short only for a resumed session that already got this revision: r7 after r7 is short, while
    // r8 or a new session gets the full text. The remembered revision must be replaced after this
    // test.
    const bool brief = reuse && !revision.isEmpty() && revision == _lastSentRevision;
    _lastSentRevision = revision;
    // Takes the head as it was at the previous message and stores the current one for the next,
    // also when the full message is sent.
    const QString formerHead = std::exchange(_lastSentHead, _lastHead);
    if (!brief)
        return ExpressPaths::taskText(folder, tickOpening + QStringLiteral(" Новая сессия или редакция: прочитай весь комплект, текущие решения, "
                                                                           "ответы, план и состояние версии ")
                                                  + QString::number(_build._version) + QStringLiteral("."));
    QStringList lines{ExpressPaths::taskText(folder, tickOpening),
                      QStringLiteral("Версия ") + QString::number(_build._version) + QStringLiteral(", редакция задания ") + revision + QStringLiteral(".")};
    const LanePlan lanePlan = parseLanePlan(plan, int(_build._version));
    const QList<PlanItem> items = parsePlan(plan, int(_build._version));
    qsizetype openAt = -1;
    bool anyTodo = false;
    for (qsizetype i = 0; i < lanePlan.items.size(); ++i) {
        const LaneItem &item = lanePlan.items.at(i);
        if (item.state != QLatin1String("todo"))
            continue;
        anyTodo = true;
        if (lanePlan.unmet(item).isEmpty()) {
            openAt = i;
            break;
        }
    }
    if (openAt < 0 && anyTodo)
        lines << QStringLiteral("Все оставшиеся пункты ждут зависимостей. Сохрани причину блокировки и закончи ход.");
    if (openAt >= 0) {
        const LaneItem &open = lanePlan.items.at(openAt);
        // Both lists come from the same plan but from separate parsers, so the index is checked
        // before it is used in the other list.
        if (openAt < items.size())
            lines << QStringLiteral("Следующий открытый пункт ") + open.number + QStringLiteral(": ") + items.at(openAt).title
                         + QStringLiteral(". Проверка: ") + items.at(openAt).check + QStringLiteral(".");
        if (!open.after.isEmpty())
            lines << QStringLiteral("Зависит от: ") + open.after.join(QStringLiteral(", ")) + QStringLiteral(".");
    }
    // With the last message sent at a1 and the head now at b2, the agent is pointed to a1..HEAD. A
    // first message or an unmoved head adds no line.
    if (!formerHead.isEmpty() && formerHead != _lastHead)
        lines << QStringLiteral("Изменения: git diff --stat ") + formerHead + QStringLiteral("..HEAD.");
    lines << QStringLiteral("Проверь новые ответы и изменения решений рядом с ") + ExpressPaths::gitPath(folder, QStringLiteral("BUILD.md"))
                 + QStringLiteral(". Полный план и договорённости доступны там же.");
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<ChatPtr> ExpressBuildTick::freshChat()
{
    const QPointer<ExpressBuild> self(&_build);
    const QPointer<CodingService> service(&_build.coding());
    auto loading = service->load();
    co_await std::move(loading);
    if (!self || !service)
        co_return ChatPtr();
    // Counted after loading and before the new chat is made: with two chats of this version, the
    // new title ends in 3.
    const qsizetype sessions = _build.chats().versionChats().size();
    auto stopping = service->chatSession().stop();
    co_await std::move(stopping);
    if (!self || !service)
        co_return ChatPtr();
    auto making = service->newChat({}, QStringLiteral("express"), _build.chats().title() + QStringLiteral(" · ") + QString::number(sessions + 1));
    ChatPtr made = co_await std::move(making);
    co_return made;
}

// Moves the build to a new chat. freshChat stops the current session without an interrupt first,
// so call this between turns, as _nudge does.
QCoro::Task<void> ExpressBuildTick::rotate()
{
    if (!_build.receipt().confirmed() || !_build._running)
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    const QPointer<CodingService> service(&_build.coding());
    auto making = freshChat();
    const ChatPtr chat = co_await std::move(making);
    if (!self || !service || !chat)
        co_return;
    auto switching = service->switchTo(chat->id);
    co_await std::move(switching);
    if (!self || !service)
        co_return;
    // The new session gets a full idle period from here, before its first message goes out.
    _lastProgress = CodingService::now();
    if (!_build.receipt().confirmed() || !_build._running)
        co_return;
    CodingSendOptions options;
    options.label = _build.chats().title() + QStringLiteral(": новая сессия");
    // The new session has no earlier context, so it is sent the full message.
    auto sending = sendNext(false, std::move(options));
    const bool sent = co_await std::move(sending);
    if (!self || !sent)
        co_return;
    _build.notifyListeners();
}
