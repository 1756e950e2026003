/*
 * Runs one voice interview at a time, from opening the platform's room to closing it. start() asks
 * the platform for a room, joins it and goes live; a poller then calls refresh(), which copies the
 * platform's view into the fields, while room changes arrive through _onRoom(). finish() stops the
 * polling, ends the interview on the platform and leaves the room, and again() chains an end and a
 * new start. As the object can change during each await, the coroutines compare a saved generation
 * number, and mostly the phase, before touching shared state.
 */
#include "services/interviews/yulvi_interview_call.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/interviews_api.h"
#include "services/projects/project_work.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace {

// A missing or malformed list counts as no questions, and elements that are not objects are
// skipped.
QList<Question> questionsOf(const Json &reply)
{
    QList<Question> questions;
    const auto found = reply.find("questions");
    if (found == reply.end() || !found->is_array())
        return questions;
    for (const Json &item : *found)
        if (item.is_object())
            questions.append(Question::fromJson(item));
    return questions;
}

QSet<QString> idsOf(const Json &object, const char *key)
{
    QSet<QString> ids;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return ids;
    for (const Json &item : *found)
        ids.insert(json::scalarText(item));
    return ids;
}

} // namespace

// An active room is busy unless it is the conference asked about, so one's own room does not block
// a call.
bool SfuYulviRoom::busyWith(const QString &conferenceId) const
{
    const SfuConference &room = SfuConference::instance();
    return room.active() && room.conferenceId() != conferenceId;
}

QCoro::Task<bool> SfuYulviRoom::join(QString projectId, QString conferenceId, QString token, QString url) const
{
    return SfuConference::instance().join(std::move(projectId), std::move(conferenceId), std::move(token), std::move(url), false);
}

QCoro::Task<void> SfuYulviRoom::leaveOwn(QString conferenceId) const { return SfuConference::instance().leaveOwn(std::move(conferenceId)); }
QCoro::Task<void> SfuYulviRoom::toggleMic() const { return SfuConference::instance().toggleMic(); }
QString SfuYulviRoom::error() const { return SfuConference::instance().error(); }
bool SfuYulviRoom::micOn() const { return SfuConference::instance().micOn(); }
bool SfuYulviRoom::yulviHere() const { return SfuConference::instance().yulviHere(); }

// The object is created on first use and not deleted here, so references to it stay valid.
YulviInterviewCall &YulviInterviewCall::instance()
{
    static YulviInterviewCall *call = new YulviInterviewCall;
    return *call;
}

YulviInterviewCall::Limits &YulviInterviewCall::limits()
{
    static Limits limits;
    return limits;
}

// A clock set in limits() replaces the system one, and both the start time and the elapsed time
// are taken through here, so they stay comparable.
QDateTime YulviInterviewCall::now()
{
    return limits().now ? limits().now() : QDateTime::currentDateTime();
}

YulviInterviewCall::YulviInterviewCall()
{
    // The project's tab says "идёт разговор с Юльви" while the call runs.
    connect(this, &Notifier::changed, &ProjectWork::instance(), [] { ProjectWork::changedSomewhere(); });
}

// `ending` counts as active, which makes start() refuse a new call until finish() is done with the
// platform and the room.
bool YulviInterviewCall::active() const
{
    return _phase == YulviCallPhase::starting || _phase == YulviCallPhase::live || _phase == YulviCallPhase::ending;
}

bool YulviInterviewCall::activeFor(const QString &projectId) const
{
    return active() && _projectId == projectId;
}

// Either source is enough: the state from the last poll, or the room itself, which may know
// sooner.
bool YulviInterviewCall::yulviPresent() const
{
    return _assistantState == QLatin1String("here") || room.yulviHere();
}

QList<Question> YulviInterviewCall::answered() const
{
    QList<Question> list;
    for (const Question &question : _questions)
        if (question.status == QLatin1String("answered"))
            list.append(question);
    return list;
}

// The current question is left out by id, because _current is a separate copy and may not come
// from _questions at all. An "open" question that is in _skippedIds is left out too.
QList<Question> YulviInterviewCall::remaining() const
{
    QList<Question> list;
    for (const Question &question : _questions) {
        if (question.status != QLatin1String("open") && question.status != QLatin1String("asked"))
            continue;
        if ((_current && _current->id == question.id) || _skippedIds.contains(question.id))
            continue;
        list.append(question);
    }
    return list;
}

// Sends no notification; callers notify after setting the fields that belong to the phase, so
// listeners do not see a half-changed call.
void YulviInterviewCall::_setPhase(YulviCallPhase phase)
{
    _phase = phase;
}

QCoro::Task<void> YulviInterviewCall::start(QString projectId, QString interviewId)
{
    if (active())
        co_return;
    QPointer<YulviInterviewCall> self = this;
    // The new number makes replies still awaited by earlier work recognisable as outdated. The
    // fields below are cleared before the first await, so details of the previous call do not show
    // under this one.
    const quint64 call = ++_generation;
    _projectId = projectId;
    _interviewId = interviewId;
    _conferenceId.clear();
    _problem.clear();
    _errorCode.clear();
    _documentId.clear();
    _assistantState.clear();
    _current.reset();
    _answeredIds.clear();
    _skippedIds.clear();
    _assistantSeen = false;
    _startedAt.reset();
    // With an empty id, a meeting with any named conference counts as busy. The check comes before
    // the request, so no room is opened on the platform in vain.
    if (room.busyWith({})) {
        _setPhase(YulviCallPhase::failed);
        _problem = QStringLiteral("Сейчас идёт другая встреча — сначала выйдите из неё.");
        notifyChanged();
        co_return;
    }
    _setPhase(YulviCallPhase::starting);
    notifyChanged();
    // A finish, or a newer call, took this start over.
    const auto overtaken = [this, self, call] { return !self || call != _generation || _phase != YulviCallPhase::starting; };
    try {
        auto starting = InterviewsApi::startYulviInterview(projectId, interviewId);
        const Json reply = co_await std::move(starting);
        if (!self)
            co_return;
        const QString conference = json::scalarText(reply, "conference_id");
        if (overtaken()) {
            // The platform opened a room that nobody will use.
            if (!conference.isEmpty())
                runDetached([](QString project, QString room, QString interview) -> QCoro::Task<void> {
                    auto ending = bestEffort(InterviewsApi::endYulviInterview(project, room, interview), "unused assistant room");
                    co_await std::move(ending);
                }(projectId, conference, json::scalarText(reply, "session_id").isEmpty() ? interviewId : json::scalarText(reply, "session_id")),
                            "unused assistant room");
            co_return;
        }
        const auto livekit = reply.find("livekit");
        if (livekit == reply.end() || !livekit->is_object())
            throw ApiError(503, QStringLiteral("Сервер не выдал пропуск в комнату"));
        // From here on finish() sees a room and ends it itself. Until then the id is empty, and
        // the branch above has to do it.
        _conferenceId = conference;
        // The platform may answer with a session of its own; later polls and the end request must
        // use that id. An absent or null value keeps the id the caller gave.
        if (const Json *session = json::field(reply, "session_id"); session && !session->is_null())
            _interviewId = json::scalarText(*session);
        _questions = questionsOf(reply);
        notifyChanged();
        auto joining = room.join(projectId, _conferenceId, json::scalarText(*livekit, "token"), json::scalarText(*livekit, "url"));
        const bool joined = co_await std::move(joining);
        if (!self)
            co_return;
        // finish() may have tried to leave before this join completed, so the room has to be left
        // here as well.
        if (overtaken()) {
            // Finished while the room was entered: leave what this start joined.
            if (joined) {
                auto leaving = SfuConference::instance().leaveOwn(conference);
                co_await std::move(leaving);
            }
            co_return;
        }
        if (!joined) {
            // The platform has opened the room although this side could not enter it, so its end
            // is requested in the background and the failure is shown without waiting.
            _endQuietly();
            const QString error = room.error();
            throw ApiError(0, error.isEmpty() ? QStringLiteral("Не удалось войти в комнату") : error);
        }
        _goLive();
    } catch (const ApiError &error) {
        // After a finish or a newer start the phase belongs to that work, and a late error must
        // not turn it into `failed`.
        if (!self || overtaken())
            co_return;
        _setPhase(YulviCallPhase::failed);
        _errorCode = error.code;
        _problem = error.code == QLatin1String("YULVI_DISABLED") ? QStringLiteral("Юльви не настроена на этой платформе — голосом не выйдет.")
                                                                 : error.toString();
        notifyChanged();
    } catch (...) {
        if (!self || overtaken())
            co_return;
        _setPhase(YulviCallPhase::failed);
        _problem = QStringLiteral("Разговор не начался: ") + shownFailureText();
        notifyChanged();
    }
}

// Called once the room is joined. The phase must be live before the first refresh(), which returns
// at once in any other phase.
void YulviInterviewCall::_goLive()
{
    _setPhase(YulviCallPhase::live);
    _startedAt = now();
    _roomWatch = connect(&SfuConference::instance(), &Notifier::changed, this, &YulviInterviewCall::_onRoom);
    delete _poll;
    _poll = new Poller(limits().poll, [this] { runDetached(refresh(), "assistant poll"); }, this);
    _poll->start();
    notifyChanged();
    // Polls right away instead of waiting out the first interval.
    runDetached(refresh(), "assistant poll");
}

QCoro::Task<void> YulviInterviewCall::refresh()
{
    // One poll at a time: a tick while a reply is awaited is skipped.
    if (_phase != YulviCallPhase::live || _polling)
        co_return;
    QPointer<YulviInterviewCall> self = this;
    const quint64 call = _generation;
    const QString conference = _conferenceId;
    _polling = true;
    // Only this poll's own end clears the mark: one of an earlier call may come back during this one.
    const quint64 ticket = ++_pollTicket;
    const auto ownEnd = [this, ticket] {
        if (_pollTicket == ticket)
            _polling = false;
    };
    const auto stale = [this, self, call, conference] {
        return !self || call != _generation || _phase != YulviCallPhase::live || _conferenceId != conference;
    };
    try {
        auto polling = InterviewsApi::yulviInterviewLive(_projectId, conference, _interviewId);
        const Json reply = co_await std::move(polling);
        if (!self)
            co_return;
        // The mark is released before the stale check, since an outdated poll that still holds the
        // ticket must release it too.
        ownEnd();
        if (stale())
            co_return;
        const Json yulvi = json::object(reply, "yulvi");
        _assistantState = json::scalarText(yulvi, "state");
        _speaking = json::boolean(yulvi, "speaking");
        _thinking = json::boolean(yulvi, "thinking");
        _questions = questionsOf(reply);
        const auto interview = yulvi.find("interview");
        // Without an interview object the current question and both id sets keep their values from
        // the last poll. An interview without a current question clears it.
        if (interview != yulvi.end() && interview->is_object()) {
            const auto current = interview->find("current");
            if (current == interview->end() || !current->is_object()) {
                _current.reset();
            } else {
                const QString id = json::scalarText(*current, "id");
                _current.reset();
                for (const Question &question : _questions)
                    if (question.id == id)
                        _current = question;
                // The platform can name a current question that its list lacks. One is then made
                // from the id and text, so the question being asked can still be shown.
                if (!_current) {
                    Question made;
                    made.id = id;
                    made.text = json::scalarText(*current, "text");
                    made.status = QStringLiteral("asked");
                    _current = made;
                }
            }
            _answeredIds = idsOf(*interview, "answered");
            _skippedIds = idsOf(*interview, "skipped");
        }
        const QString agent = json::scalarText(json::object(reply, "agent"), "state");
        _agentState = agent.isEmpty() ? QStringLiteral("idle") : agent;
        // Once set, the mark survives polls in which the assistant is gone. That lets
        // _problemNow() tell "left" from "did not come", so it must be updated before that call.
        if (_assistantState == QLatin1String("here") || room.yulviHere())
            _assistantSeen = true;
        _problem = _problemNow();
        notifyChanged();
    } catch (...) {
        if (!self)
            co_return;
        ownEnd();
        // A failure of an earlier call's poll says nothing of this one.
        if (stale())
            co_return;
        // The phase stays live: a failed poll only shows a message, and the next successful one
        // replaces it with the result of _problemNow().
        _problem = QStringLiteral("Платформа не ответила: ") + shownFailureText();
        notifyChanged();
    }
}

// The order sets the priority: an unreachable service comes first, then an assistant who was here
// and left, then one who did not come in time. The departure is reported only if the room does not
// see her either.
QString YulviInterviewCall::_problemNow() const
{
    const qint64 elapsed = _startedAt ? _startedAt->msecsTo(now()) : 0;
    if (_assistantState == QLatin1String("unreachable"))
        return QStringLiteral("Сервис Юльви не отвечает — разговор может прерваться.");
    if (_assistantSeen && _assistantState == QLatin1String("gone") && !room.yulviHere())
        return QStringLiteral("Юльви вышла из разговора. Позовите её снова или закончите.");
    // count() drops the unit, so noShow has to be held in milliseconds to match `elapsed`. At
    // exactly the limit the message already appears.
    if (_assistantSeen || elapsed < limits().noShow.count())
        return {};
    return QStringLiteral("Юльви не пришла в комнату. Позовите её снова или закончите.");
}

void YulviInterviewCall::_onRoom()
{
    if (room.yulviHere() && !_assistantSeen) {
        _assistantSeen = true;
        // Removes only the no-show message, so other problems stay visible. The prefix must match
        // the text in _problemNow(); if that wording changes, this one has to follow.
        if (_problem.startsWith(QStringLiteral("Юльви не пришла")))
            _problem.clear();
    }
    notifyChanged();
}

// Works before a call went live too: deleting a null pointer and disconnecting an empty connection
// do nothing.
void YulviInterviewCall::_stopPolling()
{
    delete _poll;
    _poll = nullptr;
    disconnect(_roomWatch);
}

// Passes copies of the ids, so the request does not depend on what the fields hold later.
void YulviInterviewCall::_endQuietly()
{
    runDetached([](QString project, QString conference, QString interview) -> QCoro::Task<void> {
        auto ending = bestEffort(InterviewsApi::endYulviInterview(project, conference, interview), "assistant room end");
        co_await std::move(ending);
    }(_projectId, _conferenceId, _interviewId),
                "assistant room end");
}

QCoro::Task<void> YulviInterviewCall::finish()
{
    if (_phase != YulviCallPhase::starting && _phase != YulviCallPhase::live)
        co_return;
    QPointer<YulviInterviewCall> self = this;
    // Raising the generation makes a pending start() or refresh() drop its result when it resumes.
    const quint64 call = ++_generation;
    _setPhase(YulviCallPhase::ending);
    _stopPolling();
    // A poll may still be awaiting its reply; clearing the mark lets the next call poll without
    // waiting for it.
    _polling = false;
    notifyChanged();
    const QString conference = _conferenceId;
    // Before the start reply there is no room of the platform's to end yet: the start ends it when it comes.
    if (!conference.isEmpty()) {
        try {
            auto ending = InterviewsApi::endYulviInterview(_projectId, conference, _interviewId);
            const Json reply = co_await std::move(ending);
            if (!self)
                co_return;
            if (call == _generation) {
                _documentId = json::scalarText(reply, "document_id");
                _problem.clear();
            }
        } catch (...) {
            if (!self)
                co_return;
            // A failed end request does not stop the finish: the room is still left below and the
            // phase still becomes `ended`, with this message explaining what is unconfirmed.
            if (call == _generation)
                _problem = QStringLiteral("Разговор закрыт, но платформа не подтвердила: ") + shownFailureText();
        }
        auto leaving = room.leaveOwn(conference);
        co_await std::move(leaving);
        if (!self)
            co_return;
    }
    // A newer call started meanwhile keeps its own phase.
    if (call != _generation)
        co_return;
    _setPhase(YulviCallPhase::ended);
    notifyChanged();
}

QCoro::Task<void> YulviInterviewCall::again()
{
    QPointer<YulviInterviewCall> self = this;
    // The ids are copied before the first await, because the fields may change while this
    // coroutine is suspended.
    const QString projectId = _projectId;
    const QString interviewId = _interviewId;
    if (_phase == YulviCallPhase::starting || _phase == YulviCallPhase::live) {
        auto finishing = finish();
        co_await std::move(finishing);
        if (!self)
            co_return;
    }
    // An end under way is waited for before the new call starts.
    const auto started = std::chrono::steady_clock::now();
    // Each change wakes the wait, whatever caused it, so the phase is tested again every time.
    while (self && _phase == YulviCallPhase::ending && std::chrono::steady_clock::now() - started < limits().endWait) {
        auto waiting = qCoro(this, &Notifier::changed, limits().endWait);
        co_await std::move(waiting);
    }
    // If the end is still under way after the wait, the call counts as active and no new one is
    // started.
    if (!self || active())
        co_return;
    _setPhase(YulviCallPhase::idle);
    auto starting = start(projectId, interviewId);
    co_await std::move(starting);
}

void YulviInterviewCall::resetForTest()
{
    _stopPolling();
    // Coroutines still in flight see a new generation and drop their results instead of refilling
    // the cleared fields. Neither the platform nor the room is told anything here.
    ++_generation;
    _polling = false;
    _projectId.clear();
    _interviewId.clear();
    _conferenceId.clear();
    _phase = YulviCallPhase::idle;
    _problem.clear();
    _errorCode.clear();
    _assistantState.clear();
    _speaking = false;
    _thinking = false;
    _current.reset();
    _questions.clear();
    _answeredIds.clear();
    _skippedIds.clear();
    _agentState = QStringLiteral("idle");
    _documentId.clear();
    _startedAt.reset();
    _assistantSeen = false;
    notifyChanged();
}
