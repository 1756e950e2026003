/*
 * Drives development epic by epic without the user pressing a button for each step. startAuto
 * opens a numbered run and _autoStep loads the flow, picks an epic and gives the command for its
 * phase; _autoNext arms a timer for a further step. When no epic can be taken, _autoWithoutEpic
 * chooses between stopping, the audit and the documents. Starting and stopping both raise
 * _autoRun, so a step that was suspended meanwhile can tell that its run is over. A stop may leave
 * a report for the user to skip or retry, or a set of question ids whose answers restart the work.
 */
#include "services/coding_chats/coding_auto.h"

#include "core/dates.h"
#include "services/coding_chats/coding_service.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/text_cut.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/notices.h"

#include <algorithm>

namespace {

const QString stoppedByUserText = QStringLiteral("Остановлено — продолжить можно той же кнопкой");
constexpr qsizetype lastMessageLength = 2000;

QString idOf(const Json &record)
{
    return json::text(record, "id");
}

// An integer the platform may give as a whole or a real number; anything else is the fallback.
qint64 wholeNumber(const Json &record, const char *key, qint64 fallback)
{
    const Json *value = json::field(record, key);
    if (!value || !value->is_number())
        return fallback;
    return value->is_number_float() ? qint64(value->get<double>()) : json::integer(record, key, fallback);
}

QString verdictOf(const Json &epic)
{
    return json::text(json::object(epic, "review"), "verdict");
}

} // namespace

QCoro::Task<void> CodingAuto::startAuto(bool keepSkipped, bool allowAll)
{
    if (_autoMode || _service._project.isExpress() || _service.developmentPaused())
        co_return;
    // Set before the first suspension, so a second call made while this one waits returns at the
    // check above.
    _autoMode = true;
    _autoAllowAll = allowAll;
    ++_autoRun;
    _autoAttention = false;
    _autoFinished = false;
    _stopReport.reset();
    // The resume, skip and retry paths pass true, which keeps the user's skips across a restart; a
    // start with false gives every skipped epic another chance.
    if (!keepSkipped)
        _skippedEpics.clear();
    _autoStartedAt = CodingService::now();
    _autoLine = QStringLiteral("смотрю, с чего продолжить");
    // The counters belong to one run: idle turns and reviews counted before a stop do not bring
    // the new run closer to its limits.
    _doneSeen.clear();
    _idleTurns.clear();
    _noVerdict.clear();
    _reviewCount.clear();
    _docsTried = false;
    Telemetry::command(QStringLiteral("coding.auto"), _service._project.id);
    runDetached(TrelkApi::appEvent(_service._project.id, QStringLiteral("app.coding.auto")), "app.coding.auto");
    _service.notifyListeners();
    auto stepping = _autoStep();
    co_await std::move(stepping);
}

void CodingAuto::stopAuto()
{
    // Forgetting the awaited questions first keeps _maybeResume from restarting what the user has
    // just stopped by hand.
    _answeredIds = {};
    _autoStop(stoppedByUserText, AutoStop{.notify = false});
}

void CodingAuto::_autoNext()
{
    if (!_autoMode)
        return;
    // At most one step timer is pending: an earlier one is cancelled before the new one is armed.
    // The exchange empties the member before the cancel function runs.
    if (const std::function<void()> cancel = std::exchange(_autoTimer, {}))
        cancel();
    const QPointer<CodingService> self(&_service);
    // The timer may fire after the service is gone, hence the guarded pointer. The handle is
    // dropped before the step begins, so a later stop does not cancel a timer that has already
    // fired.
    _autoTimer = AutoWaits::startTimer(autoStepDelay, [self] {
        if (!self)
            return;
        self->_auto._autoTimer = {};
        runDetached(self->_auto._autoStep(), "continuous development step");
    });
}

void CodingAuto::_autoStop(const QString &reason, AutoStop how)
{
    // The timer and the allow-all permission are dropped even when no run is active; the rest,
    // including the notice, happens once per run because of the check on _autoMode.
    if (const std::function<void()> cancel = std::exchange(_autoTimer, {}))
        cancel();
    _autoAllowAll = false;
    if (!_autoMode)
        return;
    _autoMode = false;
    // Raised before the waits are woken below: a wait that compares its run number must already
    // see a different one.
    ++_autoRun;
    _autoLine = reason;
    _autoAttention = how.attention;
    _autoFinished = how.finished;
    // Every wait of the ended run wakes now and finds its run over.
    _autoWaits.stopAll();
    _service.notifyListeners();
    if (how.notify)
        Notices::instance().post(_service._project.id, _service._project.name, NoticeKind::coding,
                                 how.finished ? QStringLiteral("Разработка: круг закончен") : QStringLiteral("Разработка остановилась"),
                                 NoticeOptions{reason, {}, how.attention});
}

// The epic to work on: the current one, or, when the user skipped it, the first in the platform's
// order that is unskipped, unblocked, the user's own and not accepted. None means either that
// there is no current epic or that skipping left nothing to take; _autoWithoutEpic tells the two
// apart.
std::optional<Json> CodingAuto::_autoEpic() const
{
    const std::optional<Json> current = _service._flowPart.currentEpic();
    if (!current)
        return std::nullopt;
    if (!_skippedEpics.contains(idOf(*current)))
        return current;
    for (const Json &epic : _service._flowPart.epics())
        if (!_skippedEpics.contains(idOf(epic)) && !json::boolean(epic, "blocked") && _service._flowPart.isMine(epic)
            && verdictOf(epic) != QStringLiteral("accepted"))
            return epic;
    return std::nullopt;
}

QCoro::Task<void> CodingAuto::_autoStep()
{
    const bool reviewUnderway = _service._reviews.reviewUnderway();
    if (!_autoMode || _service._live.busy() || !_service._reviews.prepStatus().isEmpty() || reviewUnderway || _steppingRun == _autoRun)
        co_return;
    const QPointer<CodingService> self(&_service);
    const int run = _autoRun;
    // One step of a run at a time: a timer and a turn end must not both give a command.
    struct Stepping {
        QPointer<CodingService> service;
        int run;
        // Runs however the coroutine ends, early returns included. It frees the slot only if its
        // own run still holds it: when run 3 was stopped and run 5 is already stepping, the late
        // end of step 3 leaves the 5 in place.
        ~Stepping()
        {
            if (service && service->_auto._steppingRun == run)
                service->_auto._steppingRun = 0;
        }
    } stepping{self, run};
    // Taken before the first await, so a second call arriving while the flow loads is turned away
    // by the check at the top.
    _steppingRun = run;

    auto loading = _service._flowPart.loadFlow();
    co_await std::move(loading);
    // The service may have been destroyed, or the run stopped or replaced, during the load. The
    // pointer is tested first, since members may be touched only while the service exists.
    if (!self || !_autoAlive(run))
        co_return;
    if (!_service._flowPart.flow()) {
        _autoStop(QStringLiteral("Эпики не загрузились: ") + _service._flowPart.flowError(), AutoStop{.attention = true});
        co_return;
    }
    const QList<Json> all = _service._flowPart.epics();
    if (all.isEmpty()) {
        _autoStop(QStringLiteral("Эпиков нет — их собирает подготовка к разработке в ИИ-мастере"), AutoStop{.attention = true});
        co_return;
    }
    const std::optional<Json> epic = _autoEpic();
    if (!epic) {
        auto ending = _autoWithoutEpic(all, run);
        co_await std::move(ending);
        co_return;
    }

    // An epic can be worked on again, so a later standstill may go through _autoDocs once more.
    _docsTried = false;
    const QString id = idOf(*epic);
    const std::optional<EpicCommand> command = epicCommandFor(_service._flowPart.phaseOf(*epic));
    if (!command)
        co_return;
    // The task count comes from two places, the epic's own field and the progress the flow part
    // computes; the larger is taken, so one that lags behind does not make a productive turn look
    // idle.
    const int done = int(std::max<qint64>(wholeNumber(*epic, "tasks_done", 0), _service._flowPart.progressOf(*epic).done()));
    if (command->name == QStringLiteral("continue")) {
        // Idle counts the steps in a row that found the same number of closed tasks. With 3 done
        // at each of three "continue" steps it goes 0, 1, 2; if the third finds 4 done, it falls
        // back to 0.
        const int idle = _doneSeen.contains(id) && _doneSeen.value(id) == done ? _idleTurns.value(id) + 1 : 0;
        _idleTurns[id] = idle;
        const bool critical = std::any_of(_service._flowPart.openQuestions().cbegin(), _service._flowPart.openQuestions().cend(),
                                          [](const Json &question) { return json::boolean(question, "critical"); });
        // One idle turn is enough to stop when a critical question is open; without one, the agent
        // gets a second turn before the stop below.
        if (idle >= 1 && critical) {
            _waitForAnswers();
            _postQuestionsStop(epic, QStringLiteral("⏸ **") + id + QStringLiteral(" ждёт ответа:** агент упёрся в вопросы (")
                                         + QString::number(_service._flowPart.openQuestions().size())
                                         + QStringLiteral("). Ответьте — и разработка продолжится сама."));
            _autoStop(id + QStringLiteral(" ждёт ответа на вопросы — ответьте, и разработка продолжится сама"));
            co_return;
        }
        if (idle >= 2) {
            // With no open questions the stored set is empty, and _maybeResume then leaves the
            // restart to the user.
            _waitForAnswers();
            _report(*epic, QStringLiteral("два хода подряд агент не закрыл ни одной задачи"));
            _autoStop(id + QStringLiteral(": два хода подряд агент не закрыл ни одной задачи — посмотрите его чат и решите, что дальше"),
                      AutoStop{.attention = true});
            co_return;
        }
    }
    // Recorded for every command, not just "continue", so a "continue" after another command is
    // compared with the count seen then.
    _doneSeen[id] = done;
    // The count rises before the comparison, so reviewLimit reviews are let through and the next
    // one stops the run. The count is raised for "review" commands alone.
    if (command->name == QStringLiteral("review") && ++_reviewCount[id] > reviewLimit) {
        _report(*epic, QStringLiteral("ревью было уже 5 раз, а эпик не принят"));
        _autoStop(id + QStringLiteral(": ревью было уже ") + QString::number(reviewLimit)
                      + QStringLiteral(" раз, а эпик не принят — посмотрите вердикты в чатах ревью"),
                  AutoStop{.attention = true});
        co_return;
    }
    _autoLine = command->label + QStringLiteral(": ") + id + QStringLiteral(" «") + json::text(*epic, "title") + QStringLiteral("»");
    _service.notifyListeners();
    auto commanding = _service._reviews._runCommand(command->name, *epic, _autoLine, run);
    co_await std::move(commanding);
    if (!self || !_autoAlive(run))
        co_return;
    // A status text with nothing running means the command did not get under way; that text
    // becomes the reason for the stop.
    if (!_service._status.isEmpty() && !_service._live.busy())
        _autoStop(_service._status, AutoStop{.attention = true});
}

QCoro::Task<void> CodingAuto::_autoWithoutEpic(QList<Json> all, int run)
{
    // A current epic exists, yet _autoEpic gave none, so what is left was skipped. The ids are
    // listed in the platform's order, then those it no longer lists, sorted because a QSet has no
    // stable order: epics E1, E2, E3 with E9, E3, E1 skipped read "E1, E3, E9".
    if (_service._flowPart.currentEpic()) {
        QStringList skipped;
        for (const Json &listed : all)
            if (_skippedEpics.contains(idOf(listed)) && !skipped.contains(idOf(listed)))
                skipped << idOf(listed);
        QStringList rest(_skippedEpics.cbegin(), _skippedEpics.cend());
        rest.sort();
        for (const QString &id : std::as_const(rest))
            if (!skipped.contains(id))
                skipped << id;
        _autoStop(QStringLiteral("Остались только пропущенные эпики: ") + skipped.join(QStringLiteral(", "))
                      + QStringLiteral(" — вернитесь к ним кнопкой «Продолжить разработку»"),
                  AutoStop{.attention = true});
        co_return;
    }
    const auto accepted = [](const Json &listed) { return verdictOf(listed) == QStringLiteral("accepted"); };
    // Also true when none of the epics is the user's. Both conditions are needed: once everybody's
    // epics are accepted, othersOpen is false and the run goes on toward the audit.
    const bool mineAccepted = std::all_of(all.cbegin(), all.cend(), [&](const Json &listed) { return !_service._flowPart.isMine(listed) || accepted(listed); });
    const bool othersOpen = std::any_of(all.cbegin(), all.cend(), [&](const Json &listed) { return !_service._flowPart.isMine(listed) && !accepted(listed); });
    if (mineAccepted && othersOpen) {
        _autoStop(QStringLiteral("Ваши эпики приняты — остальные делают другие разработчики по своим компонентам"), AutoStop{.finished = true});
        co_return;
    }
    const bool stalled = !json::array(*_service._flowPart.flow(), "stalled").empty();
    const bool questions = !_service._flowPart.openQuestions().isEmpty();
    const int pending = int(wholeNumber(*_service._flowPart.flow(), "decisions_pending", 0));
    if (stalled && questions) {
        _waitForAnswers();
        _postQuestionsStop(std::nullopt, QStringLiteral("⏸ **Кодинг стоит:** вся оставшаяся работа ждёт ответа человека. Ответьте на вопросы — и разработка продолжится сама."));
        _autoStop(QStringLiteral("Разработка продолжится сама, когда ответите на вопросы"));
        co_return;
    }
    if (stalled && _docsTried) {
        _autoStop(QStringLiteral("Эпики по-прежнему заблокированы, хотя вопросов без ответа нет — посмотрите подготовку в ИИ-мастере"),
                  AutoStop{.attention = true});
        co_return;
    }
    // The audit runs when nothing is stalled and no decisions wait, or when the documents were
    // already tried. The documents step takes the rest: stalled without open questions, or at
    // least one pending decision not yet tried.
    if (!stalled && (pending < 1 || _docsTried)) {
        auto auditing = _autoAudit(run);
        co_await std::move(auditing);
    } else {
        auto preparing = _autoDocs(pending, run);
        co_await std::move(preparing);
    }
}

void CodingAuto::_waitForAnswers()
{
    // A snapshot of the questions open at the stop, which _maybeResume later compares with those
    // still open.
    QSet<QString> ids;
    for (const Json &question : std::as_const(_service._flowPart.openQuestions()))
        ids.insert(idOf(question));
    _answeredIds = std::move(ids);
}

void CodingAuto::_postQuestionsStop(const std::optional<Json> &epic, const QString &text)
{
    ChatPtr chat = epic ? _service._flowPart.chatFor(idOf(*epic)) : nullptr;
    if (!chat)
        chat = _service._store.current();
    if (!chat)
        return;
    chat->messages.append(CodingMsg(QStringLiteral("status"), text, {}, QStringLiteral("questions"), CodingService::now()));
    _service._store.queueSave(chat);
    _service.notifyListeners();
}

void CodingAuto::_maybeResume()
{
    if (_answeredIds.isEmpty() || _autoMode || _service._live.busy() || !_service._reviews.prepStatus().isEmpty() || !_service._flowPart.flow() || !_service._flowPart.currentEpic())
        return;
    QSet<QString> open;
    for (const Json &question : std::as_const(_service._flowPart.openQuestions()))
        open.insert(idOf(question));
    // One closed question is enough to go on. Waiting for q1 and q2 with q2 still open resumes;
    // with q1, q2 and a new q3 open it keeps waiting.
    if (std::all_of(_answeredIds.cbegin(), _answeredIds.cend(), [&open](const QString &id) { return open.contains(id); }))
        return;
    _answeredIds = {};
    runDetached(startAuto(true), "continuous development after answers");
}

void CodingAuto::_report(const Json &epic, const QString &reason)
{
    StopReport report;
    report.epicId = idOf(epic);
    report.epicTitle = json::text(epic, "title");
    report.reason = reason;
    if (const ChatPtr chat = _service._flowPart.chatFor(report.epicId)) {
        // Searched from the newest message back, passing over blank replies and other roles, to
        // show what the agent said last before it got stuck.
        for (auto it = chat->messages.crbegin(); it != chat->messages.crend(); ++it) {
            const QString text = it->text.trimmed();
            if (it->role == QStringLiteral("assistant") && !text.isEmpty()) {
                report.lastMessage = text.size() > lastMessageLength ? textcut::left(text, lastMessageLength) + QStringLiteral("…") : text;
                break;
            }
        }
    }
    // Stored before loadDecided starts, because that returns at once without a report and reads
    // the epic's id from it.
    _stopReport = std::move(report);
    runDetached(loadDecided(), "decisions the agent took");
}

QCoro::Task<void> CodingAuto::loadDecided()
{
    if (!_stopReport)
        co_return;
    const QPointer<CodingService> self(&_service);
    const QString epicId = _stopReport->epicId;
    // The window opens a minute before the run began: for a start at 12:00:00, a question created
    // at 11:59:30 is kept and one at 11:59:00 is dropped. One whose date cannot be read is kept.
    const std::optional<QDateTime> since = _autoStartedAt ? std::optional<QDateTime>(_autoStartedAt->addSecs(-60)) : std::nullopt;
    QList<Json> questions;
    try {
        auto fetching = TrelkApi::prepQuestions(_service._project.id);
        questions = co_await std::move(fetching);
    } catch (...) {
        logSwallowed("decisions the agent took");
        co_return;
    }
    // While the questions loaded, the user may have dismissed the report or a new one for another
    // epic may have replaced it; the answer is then discarded.
    if (!self || !_stopReport || _stopReport->epicId != epicId)
        co_return;
    QList<Json> decided;
    for (const Json &question : std::as_const(questions)) {
        const QString origin = json::text(question, "origin");
        if (origin != QStringLiteral("dev_agent") && origin != QStringLiteral("review"))
            continue;
        // Keeps questions that are closed and were decided by default, that is, without the user's
        // own choice.
        if (json::text(question, "state") == QStringLiteral("open") || !json::boolean(json::object(question, "decision"), "by_default"))
            continue;
        if (since) {
            const QDateTime created = dates::parseIso(json::text(question, "created_at"));
            if (created.isValid() && created <= *since)
                continue;
        }
        decided << question;
    }
    _stopReport->decided = std::move(decided);
    _service.notifyListeners();
}

void CodingAuto::skipStopped()
{
    if (!_stopReport)
        return;
    // The id is taken before the reset, as startAuto drops the report too. Passing true keeps this
    // fresh skip from being cleared.
    _skippedEpics.insert(_stopReport->epicId);
    _stopReport.reset();
    runDetached(startAuto(true), "continuous development after a skip");
}

void CodingAuto::retryStopped()
{
    // Only this epic loses its skip; the others the user skipped stay so.
    if (_stopReport)
        _skippedEpics.remove(_stopReport->epicId);
    _stopReport.reset();
    runDetached(startAuto(true), "continuous development retried");
}

void CodingAuto::dismissAutoNote()
{
    _stopReport.reset();
    _autoLine.clear();
    _autoAttention = false;
    _autoFinished = false;
    _service.notifyListeners();
}

QSet<QString> CodingAuto::answered(const QString &questionId)
{
    // Adds the question to the awaited set, so that _maybeResume finds it no longer open once the
    // flow shows the answer, even if the last stop was not waiting for it.
    QSet<QString> next = _answeredIds;
    next.insert(questionId);
    _answeredIds = std::move(next);
    _service.notifyListeners();
    return _answeredIds;
}
