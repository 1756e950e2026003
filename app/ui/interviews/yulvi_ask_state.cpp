/*
 * Runs the chat and the voice room behind the screen. A question is appended at once and its reply
 * follows from a detached coroutine, while one busy flag keeps questions and joins from
 * overlapping. The coroutines can outlive this object, so each holds a guarded pointer to it and
 * checks that after a wait before touching a member. A room joined here is left again by hangUp,
 * by the destructor, or by talk itself if the object went away during the join.
 */
#include "ui/interviews/yulvi_ask_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/standup_api.h"

#include <QPointer>

// The base classes are initialised before the members, so kind is still whole when the tracking
// key is made from it and is moved only afterwards.
YulviAskState::YulviAskState(QString kind, QString id, QString title, SfuConference &room, QObject *parent)
    : Notifier(parent), TrackedScreen(QStringLiteral("yulvi-ask/") + kind), _kind(std::move(kind)), _id(std::move(id)), _title(std::move(title)), _room(room)
{
}

YulviAskState::~YulviAskState()
{
    // A destructor can't wait, so the leaving runs detached on the room service, which has to
    // outlive this object. A join still under way isn't known here yet; talk() undoes that one.
    if (_inRoom)
        runDetached(_room.leaveOwn(_joined), "assistant room leave");
}

QString YulviAskState::subjectLine() const
{
    if (_kind == QLatin1String("task"))
        return QStringLiteral("О задаче «") + _title + QStringLiteral("»: откуда она, что о ней говорили. Попросите — перенесёт срок.");
    return QStringLiteral("О встрече «") + _title + QStringLiteral("»: что решили, кто что обещал, что мешает. Попросите — поставит или перенесёт задачу.");
}

bool YulviAskState::send(const QString &question)
{
    const QString asked = question.trimmed();
    if (asked.isEmpty() || _busy)
        return false;
    // Built before the new question is appended, as the question travels separately and would
    // otherwise be sent twice. After one full exchange the next question carries two earlier
    // turns.
    Json history = Json::array();
    for (const Message &message : _messages)
        history.push_back(Json{{"role", message.role.toStdString()}, {"content", message.content.toStdString()}});
    _messages.append({QStringLiteral("user"), asked, {}});
    _busy = true;
    notifyChanged();
    Q_EMIT appended();
    runDetached(_ask(asked, std::move(history)), "question to the assistant");
    return true;
}

// Both parameters are taken by value, so they live in the coroutine for as long as it waits.
QCoro::Task<void> YulviAskState::_ask(QString question, Json history)
{
    QPointer<YulviAskState> self = this;
    Message answer{QStringLiteral("assistant"), {}, {}};
    try {
        auto asking = StandupApi::askYulvi(_kind, _id, question, std::move(history));
        const Json reply = co_await std::move(asking);
        if (!self)
            co_return;
        const Json *text = json::field(reply, "answer");
        // A reply without the "answer" field shows an ellipsis instead of an empty bubble.
        answer.content = text ? json::textForm(*text) : QStringLiteral("…");
        const auto actions = reply.find("actions");
        // A missing or malformed list is skipped and so are entries that aren't objects, because
        // the screen reads named fields from each action.
        if (actions != reply.end() && actions->is_array())
            for (const Json &action : *actions)
                if (action.is_object())
                    answer.actions.append(action);
    } catch (...) {
        if (!self)
            co_return;
        // A failure becomes an ordinary assistant message: it stays in the chat and is part of the
        // history sent with the next question.
        answer.content = QStringLiteral("Юльви сейчас не ответила: ") + shownFailureText();
    }
    _messages.append(std::move(answer));
    // Success and failure both end here, so the input opens again in either case.
    _busy = false;
    notifyChanged();
    Q_EMIT appended();
}

QCoro::Task<void> YulviAskState::talk()
{
    if (_busy || _inRoom)
        co_return;
    QPointer<YulviAskState> self = this;
    // Kept apart from this object, because the room must still be left through it when the state
    // is gone after the join.
    SfuConference *room = &_room;
    _busy = true;
    notifyChanged();
    try {
        auto asking = StandupApi::yulviRoom(_kind, _id);
        const Json reply = co_await std::move(asking);
        if (!self)
            co_return;
        const auto livekit = reply.find("livekit");
        // Thrown into the handler below, so a reply without access data is reported in the same
        // way as a failed request.
        if (livekit == reply.end() || !livekit->is_object())
            throw AppError(QStringLiteral("Сервер не выдал пропуск в комнату"));
        const QString conference = json::scalarText(reply, "conference_id");
        // Whatever meeting is open is left for this one (the room service does it).
        auto joining = room->join({}, conference, json::scalarText(*livekit, "token"), json::scalarText(*livekit, "url"), false);
        const bool joined = co_await std::move(joining);
        if (!self) {
            // Closed while joining: this room is nobody's now.
            runDetached(room->leaveOwn(conference), "assistant room leave");
            co_return;
        }
        // A refused join leaves no room open: the screen stays out, with the room's reason.
        if (!joined)
            throw AppError(room->error().isEmpty() ? QStringLiteral("Не удалось войти в комнату") : room->error());
        // Set only after a successful join. The destructor and hangUp rely on the two together:
        // _inRoom says that there is a room to leave and _joined which one.
        _joined = conference;
        _inRoom = true;
    } catch (...) {
        if (!self)
            co_return;
        Q_EMIT failed(shownFailureText());
    }
    _busy = false;
    notifyChanged();
}

// The room counts as joined until the leaving is over, so the screen keeps the room view up to the
// notification at the end.
QCoro::Task<void> YulviAskState::hangUp()
{
    QPointer<YulviAskState> self = this;
    auto leaving = _room.leaveOwn(_joined);
    co_await std::move(leaving);
    if (!self)
        co_return;
    _inRoom = false;
    _joined.clear();
    notifyChanged();
}
