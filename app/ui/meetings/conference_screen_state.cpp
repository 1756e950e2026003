/*
 * Runs a project's meetings as coroutines: API calls go through TrelkApi, and the rooms belong to
 * two services passed in by reference, which must outlive this object. Joining asks the platform
 * first, and its reply decides which service enters the room; leaving stops the recording, leaves
 * both services, then tells the platform. List, join and end failures land in _loadError, while
 * frame captures report through the snack signal. The object can be destroyed while a coroutine is
 * suspended, so each one holds a QPointer to it and checks that before touching members again.
 */
#include "ui/meetings/conference_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/meetings/conference_service.h"
#include "services/meetings/meeting_video.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/trelk_api.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

namespace {

// The local recording of the meeting ends before the rooms are left.
QCoro::Task<void> stopRecording()
{
    auto stopping = ConfVideo::instance().stop();
    (void)co_await std::move(stopping);
}

} // namespace

ConferenceScreenState::Hooks &ConferenceScreenState::hooks()
{
    // Built on the first call and shared by every instance, so a hook set once serves all screens.
    static Hooks all;
    return all;
}

ConferenceScreenState::ConferenceScreenState(Project project, ConferenceService &mesh, SfuConference &sfu, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _mesh(mesh), _sfu(sfu)
{
}

QString ConferenceScreenState::currentId() const
{
    // The active SFU room wins even if the mesh also holds an id. An empty result means no room to
    // leave() and end(), which then skip their platform call.
    return _sfu.active() ? _sfu.conferenceId() : _mesh.conferenceId();
}

QString ConferenceScreenState::liveTitle() const
{
    // The title comes from the last loaded list, so a room absent from it gets the general word
    // for a meeting.
    const QString id = currentId();
    for (const Json &conference : _conferences)
        if (json::asText(json::field(conference, "id")) == id)
            return json::asText(json::field(conference, "title"));
    return QStringLiteral("Встреча");
}

QString ConferenceScreenState::statusLabel(const Json &conference)
{
    const QString status = json::asText(json::field(conference, "status"));
    if (status == QLatin1String("scheduled"))
        return QStringLiteral("запланирована");
    if (status == QLatin1String("live"))
        return QStringLiteral("идёт сейчас");
    if (status == QLatin1String("ended"))
        return QStringLiteral("завершена");
    if (status == QLatin1String("processing"))
        return QStringLiteral("обрабатывается");
    if (status == QLatin1String("transcribed"))
        return QStringLiteral("расшифрована");
    // A status without a label here, such as "failed", is shown just as the platform sent it.
    return status;
}

QString ConferenceScreenState::subtitleOf(const Json &conference)
{
    // A live conference whose participants read as "3" gives "идёт сейчас · участников: 3"; with
    // no participants text the status stands alone, without a separator.
    QStringList parts{statusLabel(conference)};
    const QString participants = json::asText(json::field(conference, "participants"));
    if (!participants.isEmpty())
        parts << QStringLiteral("участников: ") + participants;
    return parts.join(QStringLiteral(" · "));
}

bool ConferenceScreenState::isFinished(const Json &conference)
{
    static const QStringList finished{QStringLiteral("ended"), QStringLiteral("transcribed"), QStringLiteral("processing"), QStringLiteral("failed")};
    return finished.contains(json::asText(json::field(conference, "status")));
}

void ConferenceScreenState::_setBusy(bool busy)
{
    // Listeners are told of real changes alone, so setting the same value twice costs no redraw.
    if (_busy == busy)
        return;
    _busy = busy;
    notifyChanged();
}

QCoro::Task<void> ConferenceScreenState::load()
{
    QPointer<ConferenceScreenState> self = this;
    // Numbers each load so that replies arriving out of order cannot bring back an old list. If
    // loads 1 and 2 overlap and 2 answers first, _shownLoad becomes 2, and the reply of 1 is
    // dropped because 1 < 2.
    const quint64 run = ++_loads;
    try {
        auto loading = TrelkApi::conferences(_project.id);
        QList<Json> conferences = co_await std::move(loading);
        // A newer load's reply already shows.
        if (!self || run < _shownLoad)
            co_return;
        _shownLoad = run;
        _conferences = std::move(conferences);
        _loadError.clear();
    } catch (...) {
        if (!self || run < _shownLoad)
            co_return;
        // The previous list stays in place beside the error. _shownLoad is not advanced, so an
        // earlier load that still succeeds may show its list and clear this error.
        _loadError = failureText();
    }
    notifyChanged();
}

QCoro::Task<void> ConferenceScreenState::create(std::optional<QString> title)
{
    QPointer<ConferenceScreenState> self = this;
    const QString topic = title.value_or(QString()).trimmed();
    if (topic.isEmpty() || _busy)
        co_return;
    // Held through creating, reloading and joining. That is why _join() is called below: join()
    // would see _busy and return at once.
    _setBusy(true);
    try {
        auto creating = TrelkApi::createConference(_project.id, topic);
        const QString id = co_await std::move(creating);
        if (!self)
            co_return;
        // load() keeps its own failure in _loadError and does not throw it, so a failed reload
        // does not stop the join.
        auto loading = load();
        co_await std::move(loading);
        if (self && !id.isEmpty()) {
            auto joining = _join(id);
            co_await std::move(joining);
        }
    } catch (...) {
        if (self) {
            _loadError = failureText();
            notifyChanged();
        }
    }
    // Reached after success and failure alike; an exit that skipped it would leave create() and
    // join() refusing every later call.
    if (self)
        _setBusy(false);
}

QCoro::Task<void> ConferenceScreenState::join(QString conferenceId)
{
    QPointer<ConferenceScreenState> self = this;
    if (_busy)
        co_return;
    _setBusy(true);
    auto joining = _join(conferenceId);
    co_await std::move(joining);
    if (self)
        _setBusy(false);
}

// Handles its own exceptions, which lets create() and join() clear _busy after it without a catch.
// It does not touch _busy: the caller must have set it.
QCoro::Task<void> ConferenceScreenState::_join(QString conferenceId)
{
    QPointer<ConferenceScreenState> self = this;
    try {
        auto asking = TrelkApi::joinConference(_project.id, conferenceId);
        const Json reply = co_await std::move(asking);
        if (!self)
            co_return;
        const Json livekit = json::object(reply, "livekit");
        const QString url = json::asText(json::field(livekit, "url"));
        // A LiveKit address in the reply selects the SFU room; without one the conference is
        // entered through the mesh.
        if (!url.isEmpty()) {
            const Json yulvi = json::object(reply, "yulvi");
            const Json *available = json::field(yulvi, "available");
            // A missing or non-boolean flag counts as unavailable. The type is checked first
            // because get<bool>() throws on other JSON types. It is set before entering, so the
            // room starts with the right value.
            _sfu.setYulviAvailable(available && available->is_boolean() && available->get<bool>());
            auto entering = _sfu.join(_project.id, conferenceId, json::asText(json::field(livekit, "token")), url, true);
            co_await std::move(entering);
        } else {
            auto entering = _mesh.join(_project.id, conferenceId);
            co_await std::move(entering);
        }
        if (!self)
            co_return;
        // Not awaited: the join does not wait for this event to be delivered.
        runDetached(TrelkApi::appEvent(_project.id, QStringLiteral("app.conference.join")), "conference join event");
        auto loading = load();
        co_await std::move(loading);
    } catch (...) {
        if (self) {
            _loadError = failureText();
            notifyChanged();
        }
    }
}

// Leaves both services without asking which one holds the room. The order matters: recording
// first, while the room is still there, then the SFU, then the mesh.
QCoro::Task<void> ConferenceScreenState::_leaveRooms()
{
    QPointer<ConferenceScreenState> self = this;
    {
        auto stopping = bestEffort(stopRecording(), "meeting recording stop");
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    auto leavingRoom = _sfu.leave();
    co_await std::move(leavingRoom);
    if (!self)
        co_return;
    auto leavingMesh = _mesh.leave();
    co_await std::move(leavingMesh);
}

QCoro::Task<void> ConferenceScreenState::leave()
{
    QPointer<ConferenceScreenState> self = this;
    // Read before the rooms are left, since currentId() asks the services and they may no longer
    // have it afterwards.
    const QString id = currentId();
    auto leaving = _leaveRooms();
    co_await std::move(leaving);
    if (!self)
        co_return;
    if (!id.isEmpty()) {
        auto telling = bestEffort(TrelkApi::leaveConference(_project.id, id), "conference leave");
        co_await std::move(telling);
        if (!self)
            co_return;
    }
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<void> ConferenceScreenState::end(std::function<QCoro::Task<bool>()> confirm)
{
    QPointer<ConferenceScreenState> self = this;
    const QString id = currentId();
    // `confirm` must hold a function, as calling an empty one throws. Taken by value, it lives in
    // this coroutine's frame, so a lambda's captures stay valid while the user is deciding.
    auto asking = confirm();
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto leaving = _leaveRooms();
    co_await std::move(leaving);
    if (!self)
        co_return;
    // By this point the user is already out of the room, so a refused end leaves the conference
    // running without them.
    QString refused;
    if (!id.isEmpty()) {
        try {
            auto ending = TrelkApi::endConference(_project.id, id);
            co_await std::move(ending);
        } catch (...) {
            refused = failureText();
        }
        if (!self)
            co_return;
    }
    auto loading = load();
    co_await std::move(loading);
    // After the reload, whose success would clear it: the refusal is what the user must see.
    if (self && !refused.isEmpty()) {
        _loadError = refused;
        notifyChanged();
    }
}

QCoro::Task<void> ConferenceScreenState::captureSfu(QString identity, AskRef ask)
{
    QPointer<ConferenceScreenState> self = this;
    auto grabbing = _sfu.captureFrom(identity);
    std::optional<QByteArray> bytes = co_await std::move(grabbing);
    if (!self)
        co_return;
    // The service's error is read after the grab, and saveRef() uses it just when there is no
    // picture.
    auto saving = saveRef(std::move(bytes), _sfu.error(), std::move(ask));
    co_await std::move(saving);
}

QCoro::Task<void> ConferenceScreenState::captureMesh(QString peerId, AskRef ask)
{
    QPointer<ConferenceScreenState> self = this;
    auto grabbing = _mesh.captureFrom(peerId);
    std::optional<QByteArray> bytes = co_await std::move(grabbing);
    if (!self)
        co_return;
    auto saving = saveRef(std::move(bytes), _mesh.error(), std::move(ask));
    co_await std::move(saving);
}

QCoro::Task<void> ConferenceScreenState::saveRef(std::optional<QByteArray> bytes, QString failureText, AskRef ask)
{
    QPointer<ConferenceScreenState> self = this;
    // No value and an empty array are the same failure; the service's own text is preferred to the
    // general one.
    if (!bytes || bytes->isEmpty()) {
        Q_EMIT snack(failureText.isEmpty() ? QStringLiteral("Кадр не снялся") : failureText, 4000);
        co_return;
    }
    // The grab is a PNG, and the file says so.
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("frame-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    // The worker's lambda takes its own copy of this array, as does the dialog, so neither depends
    // on this object being alive.
    const QByteArray picture = *bytes;
    auto writing = onWorker([file, picture] { return files::replace(file, picture); });
    const bool written = co_await std::move(writing);
    if (!written) {
        if (self)
            Q_EMIT snack(QStringLiteral("Кадр не сохранился во временную папку"), 4000);
        co_return;
    }
    // The exception is carried out of the catch because co_await is not allowed inside a handler,
    // and the file must be removed before the failure is shown.
    std::exception_ptr failure;
    bool sent = false;
    if (self) {
        try {
            auto asking = ask(picture);
            const std::optional<RefInput> input = co_await std::move(asking);
            // No input means the dialog was cancelled: nothing is uploaded, `sent` stays false and
            // no message appears.
            if (self && input) {
                auto uploading = TrelkApi::addRef(_project.id, file, input->note.trimmed(), input->title.trimmed());
                co_await std::move(uploading);
                sent = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The picture is not kept once the upload has ended, whatever its outcome.
    auto removing = onWorker([file] { files::remove(file); });
    // Awaited before the check of `self`, so the file goes even when the screen closed during the
    // dialog or upload.
    co_await std::move(removing);
    if (!self)
        co_return;
    // The parameter named failureText hides the function here, hence the leading `::`.
    if (failure)
        Q_EMIT snack(::failureText(failure), 4000);
    else if (sent)
        Q_EMIT snack(QStringLiteral("Эталон сохранён — агент увидит его в задании"), 4000);
}
