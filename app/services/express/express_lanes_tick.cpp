/*
 * Moves the team one step forward per tick: it reads the plan, gives each lane in it a turn, then
 * the main agent, and saves the state. Lanes work through their items and collect finished ones
 * with a commit and failed ones with a reason; the main agent is told to merge both, and an item
 * leaves those collections once the plan shows it closed. Both kinds of agent first pass through
 * the same classification, which decides whether they may be given work at all. Almost every step
 * waits on a worker, git or an agent, so guards are checked after the waits and a flag keeps ticks
 * from overlapping.
 */
#include "services/express/express_lanes.h"

#include "core/files.h"
#include "core/json.h"
#include "core/plural.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_paths.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>

namespace {

const QString laneStatusName = QStringLiteral("lane-status.json");
const QString laneGaveUpReason = QStringLiteral("помощник не справился");

QString laneItemList(const QStringList &items) { return items.join(QStringLiteral(", ")); }

QString mergingNote(const LaneAgent &agent)
{
    return QStringLiteral("ждёт слияния: ") + laneItemList(agent.ready.keys() + agent.blocked.keys());
}

} // namespace

// Items the lane itself has finished count as met for it before they are merged, since its own
// branch already holds them. If 2 needs 1 and both belong to this lane, 2 can start once 1 is in
// done; an item of another lane gets no such credit here.
QStringList ExpressLanes::_unmet(const LaneItem &lane) const
{
    const LaneAgent *agent = agentOf(lane.lane);
    QSet<QString> localDone;
    if (agent)
        for (const QString &number : agent->done)
            localDone.insert(number);
    return plan.unmet(lane, localDone);
}

namespace {

// What a stamped read gives: the new stamp, and the bytes when they changed (empty when refused).
struct LaneRead {
    files::Stamp stamp;
    std::optional<QByteArray> bytes;
};

LaneRead laneReadIfChanged(const QString &path, files::Cap cap, files::Stamp seen)
{
    // Starts with the old stamp and no bytes, which is the answer for an unchanged file.
    LaneRead out{seen, std::nullopt};
    try {
        out.bytes = files::readIfChanged(path, cap, out.stamp);
    } catch (const FileError &failure) {
        // A link, a pipe or a file past its cap reads as none, and again on the next tick.
        qWarning("%s", qPrintable(failure.text()));
        // Empty bytes, unlike nullopt, count as a change, so the caller drops the content it kept
        // instead of going on with it.
        out = LaneRead{{}, QByteArray()};
    }
    return out;
}

} // namespace

// Gives the lane's status object, parsing the file only when it changed and otherwise answering
// from the copy kept per lane. A caller gets an empty object, never an error, when there is
// nothing usable.
QCoro::Task<Json> ExpressLanes::_laneStatus(QString id)
{
    const QPointer<ExpressLanes> self(this);
    const QString path = ExpressPaths::path(laneDir(id), laneStatusName);
    const files::Stamp seen = _laneStatuses.value(id).first;
    auto fileWork = onWorker([path, seen] { return laneReadIfChanged(path, files::Cap::status, seen); });
    const LaneRead read = co_await std::move(fileWork);
    if (!self)
        co_return Json::object();
    // Looked up only after the wait, so no reference into the map is held while other code may
    // change it.
    auto &kept = _laneStatuses[id];
    kept.first = read.stamp;
    if (read.bytes) {
        const std::optional<Json> parsed = json::parse(*read.bytes);
        // Content that is not an object replaces the kept one with an empty object; otherwise an
        // old "done" would go on being read from a broken file.
        kept.second = parsed && parsed->is_object() ? *parsed : Json::object();
    }
    co_return kept.second.is_object() ? kept.second : Json::object();
}

QCoro::Task<QString> ExpressLanes::_readPlan()
{
    const QPointer<ExpressLanes> self(this);
    const QString folder = _host->folder();
    if (folder.isEmpty())
        co_return QString();
    // The stamp is copied for the worker, and the members are updated only back here after the
    // guard check.
    const files::Stamp seen = _planRead.first;
    auto fileWork2 = onWorker(
        [folder, seen] { return laneReadIfChanged(ExpressPaths::existing(folder, QStringLiteral("PLAN.md")), files::Cap::plan, seen); });
    const LaneRead read = co_await std::move(fileWork2);
    if (!self)
        co_return QString();
    _planRead.first = read.stamp;
    if (read.bytes)
        _planRead.second = ExpressPaths::planText(*read.bytes);
    // A copy: QCoro's co_return moves out of a member given to it as it is.
    co_return QString(_planRead.second);
}

QCoro::Task<void> ExpressLanes::tick()
{
    // A tick that arrives while another is waiting returns at once and is not queued; the running
    // one holds the flag across all its waits.
    if (ticking || !_host->canDispatch())
        co_return;
    const QPointer<ExpressLanes> self(this);
    ticking = true;
    // Taken before anything changes, to be compared at the end: the host is asked to post only
    // when the summary differs, while notify() comes after every tick that gets this far.
    const QByteArray before = json::dump(_status.summary());
    try {
        auto loading = _store._loadOnce();
        co_await std::move(loading);
        if (!self)
            co_return;
        // Has to come before the plan is read and lanes are prepared; skipped once the flag shows
        // it was done.
        if (!_worktrees.excluded) {
            auto excluding = _worktrees.prepareForPlan();
            co_await std::move(excluding);
            if (!self)
                co_return;
        }
        auto reading = _readPlan();
        const QString planText = co_await std::move(reading);
        if (!self)
            co_return;
        // Parsed on every tick even if the text was kept, because the result depends on the
        // version as well.
        plan = parseLanePlan(planText, int(_host->version()));
        // A lane named twice in the plan gets one agent and one turn per tick, with the title of
        // its first mention.
        QStringList order;
        for (const LaneInfo &lane : plan.lanes)
            if (!order.contains(lane.id)) {
                _agent(lane.id, lane.title);
                order << lane.id;
            }
        // The loop keeps ids instead of pointers and looks each agent up afresh, as agents may
        // change during the waits; _tickLane() accepts null for one that is gone.
        for (const QString &id : std::as_const(order)) {
            // This local hides the member flag of the same name, which stays true throughout the
            // loop.
            auto ticking = _tickLane(agentOf(id));
            co_await std::move(ticking);
            if (!self)
                co_return;
        }
        // The main agent comes last so that items the lanes finished in this very tick can already
        // go into its merge.
        auto mainTick = _tickMain();
        co_await std::move(mainTick);
        if (!self)
            co_return;
        _store.save();
    } catch (...) {
        // Without this reset, one exception would leave the flag set and every later tick would
        // return at its first line.
        if (self) {
            ticking = false;
            _host->notify();
        }
        throw;
    }
    ticking = false;
    _host->notify();
    if (json::dump(_status.summary()) != before) {
        auto posting = _host->post();
        co_await std::move(posting);
    }
}

// Decides whether an agent must be left alone. True means that state and note describe what it is
// doing or waiting for, and the caller ends its turn; false means that it is idle and may be given
// work. The order matters: a running turn hides an old limit or halt, and a permission request
// goes before the running turn that waits for it. An empty lane id stands for the main agent.
QCoro::Task<bool> ExpressLanes::_classify(CodingService *engine, const QString &lane, QString &state, QString &note)
{
    const bool isMain = lane.isEmpty();
    const bool runs = _turnRuns(*engine);
    if (isMain && !runs && _host->hasQuestions()) {
        state = QStringLiteral("asking");
        note = QStringLiteral("ждёт ответа на шаге «Сборка»");
        co_return true;
    }
    if (engine->permissions().waiting()) {
        state = QStringLiteral("asking");
        note = isMain ? QStringLiteral("спрашивает разрешения — откройте чат сборки") : QStringLiteral("спрашивает разрешения — откройте его чат");
        co_return true;
    }
    if (runs) {
        state = QStringLiteral("working");
        // A lane's old note, such as the item it waited for, would be wrong while it works; the
        // main agent's note is left as it is.
        if (!isMain)
            note.clear();
        const QDateTime last = engine->chatSession().lastActivity();
        if (last.isValid() && last.msecsTo(CodingService::now()) > ExpressBuild::limits().stall.count()) {
            // Nothing touches state or note after this wait, as they refer to members of an agent
            // or team that may be gone by then.
            auto unsticking = _unstick(engine);
            co_await std::move(unsticking);
        }
        co_return true;
    }
    if (!engine->usageLimits().limitNote().isEmpty() || _host->waitingForLimit(lane)) {
        state = QStringLiteral("limit");
        // The engine's own note is preferred; the general text covers the case where only the host
        // knows of the wait.
        note = engine->usageLimits().limitNote().isEmpty() ? QStringLiteral("Ждёт автопродолжения после лимита") : engine->usageLimits().limitNote();
        co_return true;
    }
    if (!engine->chatHalt().loginExpired().isEmpty()) {
        state = QStringLiteral("login");
        note = QStringLiteral("вход в ") + engine->chatHalt().loginWho() + QStringLiteral(" истёк");
        co_return true;
    }
    if (engine->chatHalt().stoppedByHand()) {
        state = QStringLiteral("stopped");
        note = QStringLiteral("остановлен вручную");
        co_return true;
    }
    // "stuck" holds from tick to tick, as nothing above has replaced it; any other state lets the
    // agent be given work.
    co_return state == QLatin1String("stuck");
}

// A lane that says its item is done hands over a commit past the build's branch; else the item is blocked.
QCoro::Task<void> ExpressLanes::_takeLaneDone(LaneAgent *agent, QString item)
{
    const QPointer<ExpressLanes> self(this);
    const QPointer<CodingService> engine(agent->service);
    const QString lane = laneDir(agent->id);
    // The full ref after the options: a tag, a file or an option of the branch's name counts nothing else.
    auto counting = _worktrees._run(lane, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("--end-of-options"),
                                QStringLiteral("refs/heads/") + _host->branch() + QStringLiteral("..HEAD"), QStringLiteral("--")});
    // Counts the commits the lane has and the build's branch lacks, so a word of "done" alone is
    // not enough.
    const LaneRun count = co_await std::move(counting);
    if (!self)
        co_return;
    auto heading = _worktrees._run(lane, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const LaneRun head = co_await std::move(heading);
    if (!self || !engine)
        co_return;
    bool number = false;
    // A failed command or output that is no number gives 0 and blocks the item. Output "2" passes,
    // "0" does not, since there would be nothing to merge.
    const int ahead = count.ok ? count.out.toInt(&number) : 0;
    if (number && ahead > 0 && head.ok && !head.out.isEmpty()) {
        agent->addDone(item);
        // The commit is fixed at this moment and later named in the merge instruction, whatever
        // the lane commits afterwards.
        agent->ready.set(item, head.out);
    } else {
        agent->blocked.set(item, QStringLiteral("Дорожка отметила пункт готовым, но не передала новый коммит в ") + branchOf(agent->id)
                                     + QLatin1Char('.'));
    }
}

// One turn of a lane: drop what the plan has closed, leave a busy or halted agent alone, settle
// the item in hand, then take the next one. An item in hand that is not settled ends the turn; a
// settled one lets the same tick go on to the next item.
QCoro::Task<void> ExpressLanes::_tickLane(LaneAgent *agent)
{
    if (!agent || _host->retryingLane(agent->id))
        co_return;
    const QPointer<ExpressLanes> self(this);
    // A closed item needs no merge any more. Left here, it would keep the lane in "merging" for
    // good.
    for (const QString &number : agent->ready.keys())
        if (plan.closed(number))
            agent->ready.remove(number);
    for (const QString &number : agent->blocked.keys())
        if (plan.closed(number))
            agent->blocked.remove(number);
    const QPointer<CodingService> engine(agent->service);
    auto classifying = _classify(engine.data(), agent->id, agent->state, agent->note);
    const bool decided = co_await std::move(classifying);
    if (!self || !engine || decided)
        co_return;

    if (!agent->item.isEmpty()) {
        const QString item = agent->item;
        const QString laneId = agent->id;
        auto reading = _laneStatus(laneId);
        const Json status = co_await std::move(reading);
        // The agent is a plain pointer, so before its members are used the lookup has to show that
        // this id still leads to the same object.
        if (!self || !engine || agentOf(laneId) != agent)
            co_return;
        const Json *said = json::field(status, "item");
        // The status file may still speak of the previous item: with 4 in hand, a "done" for 3
        // must not settle 4.
        const bool speaks = said && json::scalarText(*said) == item;
        const QString word = json::string(status, "state");
        const bool settled = speaks && (word == QLatin1String("done") || word == QLatin1String("blocked"));
        if (settled)
            engine->chatSession().logTickChecks(status);
        // Rebuilt each time, so a question that left the status file disappears here too.
        agent->questions.clear();
        if (const Json *asked = json::field(status, "questions"); asked && asked->is_array())
            for (const Json &entry : *asked)
                if (entry.is_object())
                    agent->questions << entry;
        if (settled && word == QLatin1String("done")) {
            auto taking = _takeLaneDone(agent, item);
            co_await std::move(taking);
            if (!self || !engine)
                co_return;
        } else if (settled) {
            const QString reason = json::string(status, "note").trimmed();
            agent->blocked.set(item, reason.isEmpty() ? laneGaveUpReason : reason);
        } else {
            // The idle lane gets two reminders for an item. The counter goes from 0 to 1 and from
            // 1 to 2, and the third idle tick finds 2 and reports the lane as stuck.
            if (agent->reminders < 2) {
                ++agent->reminders;
                auto sending = _send(agent, QStringLiteral("Пункт ") + item + QStringLiteral(" ещё не отмечен в `.trelk/express/lane-status.json`. "
                                                                                               "Продолжи его по `.trelk/express/LANE.md` и отметь."),
                                     QStringLiteral("Продолжить пункт ") + item);
                co_await std::move(sending);
            } else {
                QString why = QStringLiteral("пункт ") + item + QStringLiteral(" не закончен после ") + QString::number(agent->reminders)
                              + QStringLiteral(" напоминаний");
                if (!engine->status().isEmpty())
                    why += QStringLiteral(": ") + engine->status();
                _stuck(agent, why);
            }
            co_return;
        }
        // Reached for done and blocked alike; the freed lane looks for its next item below without
        // waiting for another tick.
        agent->item.clear();
        agent->reminders = 0;
    }

    QList<LaneItem> candidates;
    for (const LaneItem &entry : plan.of(agent->id))
        if (entry.state == QLatin1String("todo") && !agent->done.contains(entry.number) && !agent->blocked.contains(entry.number))
            candidates << entry;
    if (!candidates.isEmpty()) {
        // Only the first open item counts. If it waits for another, the lane waits as well and
        // does not skip ahead.
        const LaneItem next = candidates.first();
        const QStringList unmet = _unmet(next);
        if (!unmet.isEmpty()) {
            agent->state = QStringLiteral("waiting");
            agent->note = QStringLiteral("пункт ") + next.number + QStringLiteral(" ждёт ") + laneItemList(unmet);
            co_return;
        }
        // A lane that holds an item keeps its place even between two turns. With agents() at 2 and
        // two other lanes holding items, taken is 2 and this lane stays queued.
        int taken = 0;
        for (const auto &other : _laneAgents)
            if (other.get() != agent && (_turnRuns(*other->service) || !other->item.isEmpty()))
                ++taken;
        if (taken < _host->agents()) {
            auto preparing = _worktrees._prepare(agent);
            // The result is the reason of a failure; empty means that the lane is ready.
            const QString failed = co_await std::move(preparing);
            if (!self)
                co_return;
            if (!failed.isEmpty()) {
                _stuck(agent, failed);
                co_return;
            }
            agent->item = next.number;
            agent->reminders = 0;
            auto sending = _send(agent, QStringLiteral("Пункт ") + next.number + QStringLiteral(": ") + next.title
                                            + QStringLiteral("\n\nВыполни его по `.trelk/express/LANE.md`."),
                                 QStringLiteral("Пункт ") + next.number);
            const bool sent = co_await std::move(sending);
            // Paused while the lane was made ready: the item is not taken, and goes out when the pause ends.
            if (self && !sent && agentOf(next.lane) == agent && agent->item == next.number)
                agent->item.clear();
            co_return;
        }
        agent->state = QStringLiteral("queued");
        agent->note = QStringLiteral("ждёт свободного места: одновременно — ") + QString::number(_host->agents());
        co_return;
    }
    // With no item left to take, the lane is done only if nothing of its work still waits for the
    // main agent.
    if (agent->ready.isEmpty() && agent->blocked.isEmpty()) {
        agent->state = QStringLiteral("done");
        agent->note.clear();
    } else {
        agent->state = QStringLiteral("merging");
        agent->note = mergingNote(*agent);
    }
    // No work is left for this lane now, so its session need not stay alive.
    if (engine->chatSession().hasLiveSession()) {
        auto stopping = engine->chatSession().stop();
        co_await std::move(stopping);
    }
}

QString ExpressLanesStatus::_taskLine() const
{
    if (_lanes.task == QLatin1String("plan"))
        return QStringLiteral("пишет план дорожками");
    if (_lanes.task == QLatin1String("merge")) {
        QStringList parts;
        for (const auto &[lane, item] : _lanes.sent) {
            // A lane whose agent is gone is shown by its id, since sent holds only ids and item
            // numbers.
            const LaneAgent *agent = _lanes.agentOf(lane);
            parts << (agent ? agent->title : lane) + QStringLiteral(" — пункт ") + item;
        }
        return QStringLiteral("вливает: ") + parts.join(QStringLiteral(", "));
    }
    if (_lanes.task == QLatin1String("finish"))
        return QStringLiteral("заканчивает версию: прогон с нуля и отчёт");
    if (_lanes.task.startsWith(QLatin1String("item:"))) {
        const QString number = mainItem();
        return QStringLiteral("пункт ") + number + QStringLiteral(": ") + _planTitle(number);
    }
    return QStringLiteral("работает");
}

// The reminder for the assignment in task. The last line serves "finish", the one kind not asked
// about above it.
QString ExpressLanes::_retryText() const
{
    const QString version = QString::number(_host->version());
    if (task == QLatin1String("plan"))
        return QStringLiteral("Раздела «Версия ") + version + QStringLiteral("» в `.trelk/express/PLAN.md` ещё нет — допиши план дорожками и закоммить.");
    if (task == QLatin1String("merge")) {
        // Names just what is still open: if 3 and 5 were sent and 3 is closed, the reminder speaks
        // of 5.
        QStringList open;
        for (const auto &pair : sent)
            if (!plan.closed(pair.second))
                open << pair.second;
        return QStringLiteral("Не все пункты отмечены в `.trelk/express/PLAN.md` после слияния: ") + laneItemList(open)
               + QStringLiteral(". Влей ветки помощников и отметь их.");
    }
    if (task.startsWith(QLatin1String("item:")))
        return QStringLiteral("Пункт ") + _status.mainItem() + QStringLiteral(" ещё не отмечен в `.trelk/express/PLAN.md` — продолжи его.");
    return QStringLiteral("Версия не закончена: в `.trelk/express/status.json` не «done». Заверши по разделу «Готово».");
}

// Builds the merge instruction: one line per lane with its branch, commit and items, then the
// blocked items with their reasons, each on its own line.
QString ExpressLanes::_mergeText(const QList<LaneEntry> &readyEntries, const QList<LaneEntry> &blockedEntries) const
{
    QStringList lines{QStringLiteral("Влей дорожки по `.trelk/express/BUILD.md` (поручение «Влей дорожки»):")};
    QStringList lanes;
    for (const LaneEntry &entry : readyEntries)
        if (!lanes.contains(entry.lane))
            lanes << entry.lane;
    for (const QString &lane : std::as_const(lanes)) {
        QStringList items;
        // Each further entry overwrites the commit, so the last one is named. Entries 1 with
        // commit a and 2 with commit b give one line with commit b and both items, as a lane's
        // items share one branch.
        QString commit;
        for (const LaneEntry &entry : readyEntries)
            if (entry.lane == lane) {
                items << entry.item;
                commit = entry.value;
            }
        lines << QStringLiteral("- ветка `") + branchOf(lane) + QStringLiteral("`, коммит `") + commit + QStringLiteral("` — ")
                     + (items.size() == 1 ? QStringLiteral("пункт") : QStringLiteral("пункты")) + QLatin1Char(' ') + laneItemList(items);
    }
    if (!blockedEntries.isEmpty()) {
        lines << QString() << QStringLiteral("Не вышли у помощников — отметь `[!]` с причиной:");
        for (const LaneEntry &entry : blockedEntries) {
            const LaneAgent *agent = agentOf(entry.lane);
            lines << QStringLiteral("- пункт ") + entry.item + QStringLiteral(" (дорожка ") + (agent ? agent->title : entry.lane)
                         + QStringLiteral("): ") + entry.value;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// One turn of the main agent: check the assignment in hand, then give the first that applies of
// plan, merge, own item and finish. Each new assignment ends the turn, so there is never more than
// one at a time; task remembers it for the next ticks.
QCoro::Task<void> ExpressLanes::_tickMain()
{
    if (_host->retryingLane(QString()))
        co_return;
    const QPointer<ExpressLanes> self(this);
    const QPointer<CodingService> engine(&main());
    auto classifying = _classify(engine.data(), QString(), state, note);
    const bool decided = co_await std::move(classifying);
    if (!self || !engine || decided)
        co_return;
    const QString version = QString::number(_host->version());

    if (!task.isEmpty()) {
        bool fulfilled = false;
        if (task == QLatin1String("plan")) {
            fulfilled = !plan.items.isEmpty();
        } else if (task == QLatin1String("merge")) {
            // Blocked items are in sent too, so the merge counts as fulfilled only when the plan
            // has closed them as well. An empty list passes.
            fulfilled = std::all_of(sent.cbegin(), sent.cend(), [this](const auto &pair) { return plan.closed(pair.second); });
        } else if (task == QLatin1String("finish")) {
            const QString folder = _host->folder();
            auto fileWork3 = onWorker([folder] { return ExpressPaths::readStatus(folder); });
            // Read on a worker, so both guards are needed again before the result is used.
            const Json status = co_await std::move(fileWork3);
            if (!self || !engine)
                co_return;
            fulfilled = json::string(status, "state") == QLatin1String("done");
        } else if (task.startsWith(QLatin1String("item:"))) {
            fulfilled = plan.closed(_status.mainItem());
        }
        if (!fulfilled) {
            // Same count as for lanes: two reminders, then stuck. The task is kept in that case,
            // so it is checked again once the state changes.
            if (reminders < 2) {
                ++reminders;
                auto instructing = _instruct(_retryText(), QStringLiteral("Напоминание"));
                co_await std::move(instructing);
                co_return;
            }
            state = QStringLiteral("stuck");
            note = QStringLiteral("поручение не выполнено после ") + plural::counted(reminders, QStringLiteral("напоминания"), QStringLiteral("напоминаний"), QStringLiteral("напоминаний")) + QStringLiteral(": ") + _status._taskLine();
            engine->reportExpressAction(QStringLiteral("Поручение главного агента не выполнено"), QStringLiteral("Повторить"), note);
            _notice(QStringLiteral("Главный агент встал"), note);
            co_return;
        }
        // All three belong to one assignment and are reset together; the next one is chosen in
        // this same tick.
        task.clear();
        sent.clear();
        reminders = 0;
    }

    if (plan.items.isEmpty()) {
        task = QStringLiteral("plan");
        auto instructing = _instruct(QStringLiteral("Составь план версии ") + version
                                         + QStringLiteral(" по `.trelk/express/BUILD.md` — раздел «Сборка командой агентов»: пункты дорожками, "
                                                          "договорённости частей — твоими первыми пунктами. Только план, код не пиши."),
                                     QStringLiteral("Составить план v") + version + QStringLiteral(" дорожками"));
        co_await std::move(instructing);
        co_return;
    }

    QList<LaneEntry> readyEntries;
    QList<LaneEntry> blockedEntries;
    for (const auto &agent : _laneAgents) {
        // Filtered again here because _tickLane() may not have cleaned this agent: it returns
        // early for a lane being retried and is not called for a lane that left the plan.
        for (const auto &[item, commit] : agent->ready.entries())
            if (!plan.closed(item))
                readyEntries << LaneEntry{agent->id, item, commit};
        for (const auto &[item, reason] : agent->blocked.entries())
            if (!plan.closed(item))
                blockedEntries << LaneEntry{agent->id, item, reason};
    }
    if (!readyEntries.isEmpty() || !blockedEntries.isEmpty()) {
        task = QStringLiteral("merge");
        // Records exactly what this instruction names. An item that a lane finishes during the
        // merge is not in it and goes into the next one.
        sent.clear();
        for (const LaneEntry &entry : std::as_const(readyEntries))
            sent.append({entry.lane, entry.item});
        for (const LaneEntry &entry : std::as_const(blockedEntries))
            sent.append({entry.lane, entry.item});
        auto instructing = _instruct(_mergeText(readyEntries, blockedEntries), QStringLiteral("Влить дорожки"));
        co_await std::move(instructing);
        co_return;
    }

    // The empty lane id selects the main agent's own items. Unlike a lane, it passes over an item
    // that still waits: if 1 has unmet needs and 4 has none, it takes 4.
    for (const LaneItem &own : plan.of(QString()))
        if (own.state == QLatin1String("todo") && plan.unmet(own).isEmpty()) {
            task = QStringLiteral("item:") + own.number;
            auto instructing = _instruct(QStringLiteral("Выполни пункт ") + own.number
                                             + QStringLiteral(" по `.trelk/express/BUILD.md` (ты — главный агент): ") + own.title,
                                         QStringLiteral("Пункт ") + own.number);
            co_await std::move(instructing);
            co_return;
        }

    // A lane between turns still counts as busy while it holds an item, so the version is not
    // finished under its hands.
    const bool lanesBusy = std::any_of(_laneAgents.cbegin(), _laneAgents.cend(),
                                       [this](const auto &agent) { return _turnRuns(*agent->service) || !agent->item.isEmpty(); });
    // Nothing to hand out yet: the main agent shows the reason for a block if there is one, else
    // that it waits for the lanes.
    if (!plan.finished() || lanesBusy) {
        state = QStringLiteral("waiting");
        const QString reason = _status.blockedReason();
        note = reason.isEmpty() ? QStringLiteral("ждёт помощников") : reason;
        co_return;
    }
    // Reached only with a finished plan, nothing to merge and no lane at work; the next ticks then
    // look for "done" in the build's status.
    task = QStringLiteral("finish");
    auto instructing = _instruct(QStringLiteral("Все пункты версии ") + version
                                     + QStringLiteral(" влиты или заблокированы — заверши версию по разделу «Готово» `.trelk/express/BUILD.md`. "
                                                      "Сохрани итоговые статус, план, отчёт и доказательства в Git вместе с готовым кодом и "
                                                      "опубликуй коммит в рабочую ветку."),
                                 QStringLiteral("Завершить версию ") + version);
    co_await std::move(instructing);
}
