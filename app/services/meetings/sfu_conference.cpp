/*
 * Keeps the user's one conference room: joins it, leaves it, switches its devices and mirrors its
 * events into fields that listeners read after notifyChanged. A join takes a room client from the
 * factory, connects it, makes it the current _room and then turns the devices on; leaving moves it
 * out again and disconnects it. State can change during each co_await, so the coroutines check
 * afterwards that the object still exists and, where it matters, that _room is still the client
 * they started with. The _joins gate lets a later join or leave overrule one that is still
 * connecting.
 */
#include "services/meetings/sfu_conference.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"
#include "platform/lazy_library.h"
#include "services/meetings/conference_service.h"
#include "services/meetings/screen_capture.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"

#include <QPointer>

#include <algorithm>

namespace {

QCoro::Task<std::unique_ptr<RoomClient>> libraryRoom()
{
    // Static, so the worker's lambda can use it without a capture and it outlives the task.
    static LazyLibrary library(QStringLiteral("app_room"), QStringLiteral("библиотеку комнат встреч"));
    // The browser engine behind the room reads a hundred megabytes from the disk the first time.
    auto loading = onWorker([] { return library.resolve(roomClientEntryName); });
    const LazyLibrary::Entry entry = co_await std::move(loading);
    if (!entry.function)
        throw RoomFailure(entry.failure);
    // The entry function returns a bare pointer that this side owns; it goes into a unique_ptr
    // once it is known not to be null.
    RoomClient *room = reinterpret_cast<RoomClientEntry>(entry.function)();
    if (!room)
        throw RoomFailure(QStringLiteral("комната не создалась"));
    co_return std::unique_ptr<RoomClient>(room);
}

// The lambda is called on the spot during static initialisation, so both hooks are in place
// without anyone calling a setup function. The constant exists to make that happen.
[[maybe_unused]] const bool roomWired = [] {
    ExitGuard::addWork(50, QStringLiteral("conference room"), [] {
        if (!SfuConference::instance().active() && !ConferenceService::instance().active())
            return QStringList();
        return QStringList{QStringLiteral("Конференция — вы из неё выйдете")};
    });
    ProjectWork::hooks().conferenceLive.install([](const QString &projectId) {
        const SfuConference &room = SfuConference::instance();
        const ConferenceService &mesh = ConferenceService::instance();
        // active() has to be asked along with the project, because _project keeps its last value
        // after a room is left.
        return (room.active() && room.project() == projectId) || (mesh.active() && mesh.project() == projectId);
    });
    return true;
}();

} // namespace

SfuConference &SfuConference::instance()
{
    // Allocated once and not deleted, so no destructor runs at exit while hooks or tasks may still
    // refer to it.
    static SfuConference *conference = new SfuConference;
    return *conference;
}

SfuConference::SfuConference() : _factory(libraryRoom)
{
    // Every change of the room also counts as a change of project work, so views built on
    // ProjectWork hear of joins and leaves.
    connect(this, &Notifier::changed, &ProjectWork::instance(), [] { ProjectWork::changedSomewhere(); });
}

void SfuConference::setRoomFactory(RoomFactory factory)
{
    // An empty function restores the default. The factory is read when a join reaches it, so a
    // join already past that point keeps the room it got.
    instance()._factory = factory ? std::move(factory) : RoomFactory(libraryRoom);
}

std::optional<Json> SfuConference::videoOf(const QString &metadata)
{
    // Empty metadata is read as an empty object and so gives none. For example {"video":{"a":1}}
    // gives {"a":1}, while {"video":true}, a bare list and broken text all give none.
    const std::optional<Json> parsed = json::parse(metadata.isEmpty() ? QByteArrayLiteral("{}") : metadata.toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto video = parsed->find("video");
    if (video == parsed->end() || !video->is_object())
        return std::nullopt;
    return *video;
}

// Takes the room over, so the client stays alive in this coroutine's frame until the disconnect
// has finished and is destroyed after that. A null room is accepted, which lets callers pass on
// whatever they hold.
QCoro::Task<void> SfuConference::_dispose(std::unique_ptr<RoomClient> room)
{
    if (!room)
        co_return;
    room->setListener({});
    auto leaving = bestEffort(room->disconnect(), "room disconnect");
    co_await std::move(leaving);
}

namespace {

// Our own texts (and the platform's) are Russian; the room client speaks English.
bool saysRussian(const QString &text)
{
    // One Cyrillic letter is enough, so a Russian sentence that quotes an English term still
    // counts as Russian.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

} // namespace

// Gives true when the room is connected and its devices are on, and false for a failure as well as
// for a join that was overtaken. In the second case error() is not set by this call, so false
// alone does not mean there is something to show.
QCoro::Task<bool> SfuConference::join(QString projectId, QString conferenceId, QString token, QString url, bool withVideo)
{
    QPointer<SfuConference> self = this;
    // A newer join or a leave makes this one stop short; it then says nothing.
    const StartGate::Start run = _joins.supersede();
    // Goes through _leave and not leave, because leave stops the gate and would cancel this very
    // join.
    if (active()) {
        auto leaving = _leave();
        co_await std::move(leaving);
    }
    // A newer join took over while the old room was left.
    if (!self || !run.holds())
        co_return false;
    _error.clear();
    _errorDetails.clear();
    std::unique_ptr<RoomClient> room;
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the cleanup below has to await the disconnect.
    std::exception_ptr failure;
    try {
        auto making = _factory();
        room = co_await std::move(making);
        auto connecting = room->connect(url, token);
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // The client becomes the current room only if this join is still wanted. Otherwise it stays in
    // the local variable and is disposed of below, without ever having been visible to listeners.
    if (!failure && run.holds()) {
        _room = std::move(room);
        _project = projectId;
        _conferenceId = conferenceId;
        _recording = _room->recording();
        _video = videoOf(_room->metadata());
        // The bare pointer serves as the room's identity: the listener and the checks after each
        // wait compare it with _room to notice that the room was left or replaced.
        RoomClient *joined = _room.get();
        _room->setListener([this, joined](const RoomEvent &event) {
            if (_room.get() == joined)
                _onEvent(event);
        });
        // The microphone comes first, and the camera is tried only if the room is still current. A
        // failure of either device fails the whole join.
        try {
            auto mic = joined->setMicrophone(true);
            co_await std::move(mic);
            if (self && withVideo && _room.get() == joined) {
                auto camera = joined->setCamera(true);
                co_await std::move(camera);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return false;
        // Left or replaced while the devices came on.
        if (_room.get() != joined)
            co_return false;
        if (failure) {
            // Moving the client back into the local variable makes active() false at once and lets
            // the shared cleanup below disconnect it.
            room = std::move(_room);
            _conferenceId.clear();
            _speakers.clear();
            _video.reset();
        }
    }
    if (failure || !run.holds()) {
        // Only the join still wanted tells of its failure; the room client's own text (in English) is
        // the details.
        if (failure && run.holds()) {
            // A Russian reason such as "комната не создалась" is appended to the fixed line after
            // a colon; a reason without Cyrillic goes to _errorDetails, and _error stays the fixed
            // line.
            const QString reason = failureText(failure);
            _error = joinFailedText;
            if (saysRussian(reason))
                _error += QStringLiteral(": ") + reason;
            else
                _errorDetails = reason;
            notifyChanged();
        }
        // The room is null here if the factory itself threw; _dispose then returns at once.
        auto disposing = _dispose(std::move(room));
        co_await std::move(disposing);
        co_return false;
    }
    // The flags are set to what was asked for above, replacing whatever earlier toggles had left
    // in them.
    _cameraOn = withVideo;
    _micOn = true;
    notifyChanged();
    co_return true;
}

QCoro::Task<void> SfuConference::leave()
{
    // A join still connecting is left too: it gives its room up when it resumes.
    _joins.stop();
    return _leave();
}

// Clears the fields before the first wait, so active() is already false while the disconnect runs.
// _error and _project are kept, and listeners are told once the room is gone.
QCoro::Task<void> SfuConference::_leave()
{
    QPointer<SfuConference> self = this;
    std::unique_ptr<RoomClient> room = std::move(_room);
    _conferenceId.clear();
    _sharing = false;
    _speakers.clear();
    _yulviAvailable = false;
    _video.reset();
    // The listener goes before the disconnect, so the room's own goodbye sets no error.
    auto disposing = _dispose(std::move(room));
    co_await std::move(disposing);
    if (self)
        notifyChanged();
}

QCoro::Task<void> SfuConference::leaveOwn(QString conferenceId)
{
    // With no room open _conferenceId is empty too. Without the first test an empty argument would
    // match it and stop a join that is still connecting.
    if (conferenceId.isEmpty() || conferenceId != _conferenceId)
        co_return;
    auto leaving = leave();
    co_await std::move(leaving);
}

void SfuConference::setYulviAvailable(bool available)
{
    if (_yulviAvailable == available)
        return;
    _yulviAvailable = available;
    notifyChanged();
}

void SfuConference::_onEvent(const RoomEvent &event)
{
    switch (event.kind) {
    case RoomEvent::Kind::recording:
        _recording = event.recording;
        break;
    case RoomEvent::Kind::metadata:
        _video = videoOf(event.metadata);
        break;
    case RoomEvent::Kind::speakers:
        // The event carries the full list of speakers, so it replaces the set and is not merged
        // into it.
        _speakers = QSet<QString>(event.speakers.begin(), event.speakers.end());
        break;
    case RoomEvent::Kind::disconnected:
        // Sets the message and nothing more: the client stays in _room until a leave or another
        // join takes it out.
        if (!_conferenceId.isEmpty())
            _error = QStringLiteral("Связь с комнатой прервалась");
        break;
    case RoomEvent::Kind::other:
        break;
    }
    notifyChanged();
}

QCoro::Task<void> SfuConference::toggleMic()
{
    return _toggleDevice(&SfuConference::_micOn, &RoomClient::setMicrophone, QStringLiteral("Микрофон не переключился: "));
}

QCoro::Task<void> SfuConference::toggleCamera()
{
    return _toggleDevice(&SfuConference::_cameraOn, &RoomClient::setCamera, QStringLiteral("Камера не переключилась: "));
}

// Shared by microphone and camera: the member pointers say which flag to flip and which client
// call to make. The flag is flipped and announced before the client answers, so the switch shows
// at once. With _micOn true, on becomes false; if the client then fails, _micOn returns to true
// and the error is set. Without a room just the flag changes.
QCoro::Task<void> SfuConference::_toggleDevice(bool SfuConference::*flag, QCoro::Task<void> (RoomClient::*turn)(bool), QString failed)
{
    QPointer<SfuConference> self = this;
    const bool on = !(this->*flag);
    this->*flag = on;
    notifyChanged();
    if (!_room)
        co_return;
    RoomClient *room = _room.get();
    std::exception_ptr failure;
    try {
        auto switching = (room->*turn)(on);
        co_await std::move(switching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failed switch leaves the flag telling what the room really does.
    if (failure && this->*flag == on) {
        // Reached only while the flag still holds the value set by this call. If a second toggle
        // changed it during the wait, that newer choice stands and no error is written.
        this->*flag = !on;
        _error = failed + failureText(failure);
    }
    notifyChanged();
}

QCoro::Task<void> SfuConference::toggleScreenShare()
{
    QPointer<SfuConference> self = this;
    _error.clear();
    RoomClient *room = _room.get();
    // Stopping: _sharing turns false only after the client has agreed, so a failed stop still
    // shows as sharing. Without a room there is nothing to stop and the flag is simply cleared.
    if (_sharing) {
        std::exception_ptr failure;
        try {
            if (room) {
                auto stopping = room->setScreenShare(false);
                co_await std::move(stopping);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure)
            _error = QStringLiteral("Показ экрана не остановился: ") + failureText(failure);
        else
            _sharing = false;
        notifyChanged();
        co_return;
    }
    auto asking = ScreenCapturePermission::granted();
    const bool granted = co_await std::move(asking);
    if (!self)
        co_return;
    if (!granted) {
        _needsScreenPermission = true;
        _error = QStringLiteral("Нет доступа к записи экрана");
        notifyChanged();
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The pointer was taken before the permission was awaited, so it must still be the current
        // room before it is used. Throwing inside the try sends this case through the same message
        // as a failed start.
        if (!room || room != _room.get())
            throw RoomFailure(QStringLiteral("нет комнаты"));
        auto starting = room->setScreenShare(true);
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Success counts only for the room it was asked of. If that room was replaced meanwhile,
    // _sharing keeps the value the leave gave it.
    if (failure)
        _error = QStringLiteral("Демонстрация не началась: ") + failureText(failure);
    else if (_room.get() == room)
        _sharing = true;
    notifyChanged();
}

std::optional<RoomParticipant> SfuConference::me() const
{
    if (!_room)
        return std::nullopt;
    return _room->local();
}

QList<RoomParticipant> SfuConference::peers() const
{
    return _room ? _room->remotes() : QList<RoomParticipant>();
}

// Searches the remote participants and returns a copy, so the result stays valid when the list
// changes.
std::optional<RoomParticipant> SfuConference::peer(const QString &identity) const
{
    for (const RoomParticipant &participant : peers())
        if (participant.identity == identity)
            return participant;
    return std::nullopt;
}

bool SfuConference::yulviHere() const
{
    return peer(yulviIdentity).has_value();
}

QCoro::Task<std::optional<QByteArray>> SfuConference::captureFrom(QString identity)
{
    QPointer<SfuConference> self = this;
    QString track;
    // Takes the first video track we are subscribed to: the test for an empty track keeps later
    // matches from replacing it. An unknown identity leaves the track empty and ends in the same
    // error as a participant without video.
    if (const std::optional<RoomParticipant> participant = peer(identity))
        for (const RoomTrack &published : participant->tracks)
            if (published.video && published.subscribed && track.isEmpty())
                track = published.sid;
    if (track.isEmpty() || !_room) {
        _error = QStringLiteral("У участника нет видео");
        notifyChanged();
        co_return std::nullopt;
    }
    std::optional<QByteArray> frame;
    std::exception_ptr failure;
    try {
        auto grabbing = _room->grabFrame(track);
        frame = co_await std::move(grabbing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        _error = QStringLiteral("Кадр не снялся: ") + failureText(failure);
        notifyChanged();
        co_return std::nullopt;
    }
    co_return frame;
}
