/*
 * Keeps the data behind one meeting page and notifies the view when it changes. start() loads the
 * record, then the transcript, and then may open the meeting in the browser; after that two
 * pollers keep both up to date, each tick checking the status first. The methods are coroutines
 * that can outlive the page, so they hold a QPointer to it and check it after an await before
 * touching members again. Audio goes through wav(), which downloads a track or phrase once into a
 * temporary folder and reuses the file.
 */
#include "ui/standups/standup_meeting_state.h"

#include "core/app_error.h"
#include "core/file_name.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/standup_api.h"
#include "ui/common/native_picker.h"
#include "ui/standups/standup_rows.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

double atOf(const Json &line) { return json::number(line, "at_s"); }
double idOf(const Json &line) { return json::number(line, "id"); }

// Makes the folder and keeps the file inside the audio folder, whatever is planted on the way.
QString placedInside(const QString &folder, const QString &name)
{
    // The destructor recognises this page's kind of audio by the same folder name, so the two
    // strings must change together.
    const QString root = QDir::tempPath() + QStringLiteral("/trelk-tracks");
    // The folder is made first so that the checks below look at what really stands on disk. They
    // run on each request, also when the file is already there.
    files::makeFolder(folder);
    const QString path = folder + QLatin1Char('/') + name;
    if (!files::isWithin(path, root) || files::isLink(folder))
        throw FileError::notWritten(path);
    return path;
}

} // namespace

StandupMeetingState::Services StandupMeetingState::Services::global()
{
    return {&SfuConference::instance(), &AudioPlayback::instance(), [](const QString &id) { standups::openMeetingInBrowser(id); }};
}

// Only wires things up; nothing is loaded until start() is called. The room and the player must
// not be null, since both are connected here and used later without a check. `services` has been
// moved from by the time the body runs, hence `_services`.
StandupMeetingState::StandupMeetingState(QString meetingId, StandupJoin join, Services services, QObject *parent)
    : Notifier(parent), TrackedScreen(QStringLiteral("standups/meeting")), _id(std::move(meetingId)), _join(join), _services(std::move(services))
{
    connect(_services.room, &Notifier::changed, this, [this] { notifyChanged(); });
    connect(_services.player, &Notifier::changed, this, [this] { notifyChanged(); });
    _transcriptTimer = new Poller(3s, [this] { tickTranscript(); }, this);
    _reviewTimer = new Poller(15s, [this] { tickReview(); }, this);
    _transcriptTimer->start();
    _reviewTimer->start();
}

StandupMeetingState::~StandupMeetingState()
{
    _transcriptTimer->stop();
    _reviewTimer->stop();
    // The player is shared, so it is stopped only when its current file lies in the tracks folder;
    // audio started elsewhere plays on.
    if (_services.player->current().contains(QLatin1String("trelk-tracks")))
        _services.player->stop();
}

// A scheduled meeting counts as live too, so its transcript is already polled and start() may join
// it before it begins. False until a record has loaded.
bool StandupMeetingState::live() const
{
    const QString now = status();
    return _meeting && (now == QLatin1String("scheduled") || now == QLatin1String("live"));
}

bool StandupMeetingState::reviewing() const
{
    const QString now = status();
    return now == QLatin1String("ended") || now == QLatin1String("processing");
}

// True only when the conference exists and carries this meeting's id; a room held for another
// meeting does not count.
bool StandupMeetingState::inRoom() const
{
    const QString conference = _services.room->conferenceId();
    return !conference.isEmpty() && _services.room->room() && conference == _id;
}

// Entries that are not objects are dropped, so callers can read fields without checking. Empty
// before the first load.
QList<Json> StandupMeetingState::tracks() const
{
    QList<Json> found;
    if (_meeting)
        for (const Json &track : json::array(*_meeting, "tracks"))
            if (track.is_object())
                found << track;
    return found;
}

std::optional<Json> StandupMeetingState::trackOf(const QString &trackId) const
{
    for (const Json &track : tracks())
        if (json::scalarText(track, "id") == trackId)
            return track;
    return std::nullopt;
}

QCoro::Task<void> StandupMeetingState::start()
{
    const QPointer<StandupMeetingState> self(this);
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    auto lines = loadTranscript(true);
    co_await std::move(lines);
    if (!self)
        co_return;
    // Needs the record from load(), as live() and sfu() read it. `quiet` and `normal` are treated
    // alike here.
    if (_join != StandupJoin::none && live() && sfu() && !inRoom()) {
        auto joining = join();
        co_await std::move(joining);
    }
}

QCoro::Task<void> StandupMeetingState::load()
{
    const QPointer<StandupMeetingState> self(this);
    try {
        auto reading = StandupApi::standup(_id);
        Json reply = co_await std::move(reading);
        if (!self)
            co_return;
        // A reply that is not an object becomes an empty record: the page counts as loaded, yet
        // with an empty status it is neither live nor under review.
        _meeting = reply.is_object() ? std::move(reply) : Json::object();
        _loadError.clear();
    } catch (...) {
        const QString text = shownFailureText();
        if (!self)
            co_return;
        // The earlier record is kept, so one failed poll leaves the page filled and only adds the
        // error text.
        _loadError = text;
    }
    notifyChanged();
}

// Identity of a line when batches are merged: "u5" for a line with id 5, else "r" with the track
// and the time. The prefixes keep the two kinds from colliding.
QString StandupMeetingState::lineKey(const Json &line)
{
    const Json *id = json::field(line, "id");
    if (id && !id->is_null())
        return QStringLiteral("u") + json::textForm(*id);
    return QStringLiteral("r") + json::scalarText(line, "track_id") + QLatin1Char(':') + json::scalarText(line, "at_s");
}

// A fresh read starts from nothing and overtakes a read still running; a plain one asks for lines
// after `_afterId` and gives way if another read is under way.
QCoro::Task<void> StandupMeetingState::loadTranscript(bool fresh)
{
    if (fresh) {
        // Any read started earlier now holds an older number and drops its reply, so stale lines
        // cannot land in the cleared list.
        ++_generation;
        _afterId = 0;
        _lines.clear();
    } else if (_busy) {
        co_return;
    }
    const quint64 generation = _generation;
    _busy = true;
    const QPointer<StandupMeetingState> self(this);
    try {
        auto reading = StandupApi::standupTranscript(_id, _afterId);
        const Json reply = co_await std::move(reading);
        // An overtaken read leaves `_busy` alone, because the flag now belongs to the newer read.
        if (!self || generation != _generation)
            co_return;
        QList<Json> added;
        for (const Json &line : json::array(reply, "items"))
            if (line.is_object())
                added << line;
        _source = json::scalarText(reply, "source");
        if (_source == QLatin1String("recordings")) {
            // Lines from recordings replace the whole list instead of being merged, and `_afterId`
            // does not move.
            _lines = added;
        } else if (!added.isEmpty()) {
            // Asked before the list grows, since new lines would push its end away from the
            // reader. Without a callback the list counts as followed.
            const bool follow = !followed || followed();
            QStringList order;
            QHash<QString, Json> byKey;
            for (const QList<Json> *batch : {&_lines, &added})
                for (const Json &line : *batch) {
                    const QString key = lineKey(line);
                    if (!byKey.contains(key))
                        order << key;
                    byKey.insert(key, line);
                }
            QList<Json> merged;
            for (const QString &key : std::as_const(order))
                merged << byKey.value(key);
            // Ordered by time, then by id; lines equal in both keep the order they came in.
            std::stable_sort(merged.begin(), merged.end(), [](const Json &a, const Json &b) {
                return atOf(a) != atOf(b) ? atOf(a) < atOf(b) : idOf(a) < idOf(b);
            });
            _lines = merged;
            // The highest id seen becomes the next starting point: ids 7 and 9 after 0 give 9.
            // Taking the maximum keeps it from ever going back within one generation.
            for (const Json &line : std::as_const(added))
                _afterId = std::max(_afterId, qint64(std::trunc(idOf(line))));
            if (follow)
                Q_EMIT scrollToEnd();
        }
    } catch (...) {
        // A failed read is only logged; the lines held stay, and the next tick asks again from the
        // same `_afterId`.
        logSwallowed("standup transcript");
    }
    if (!self || generation != _generation)
        co_return;
    _busy = false;
    notifyChanged();
}

// Joining means opening the meeting in the browser; the conference in `_services.room` is not
// entered here. Nothing is awaited, so it finishes within the call.
QCoro::Task<void> StandupMeetingState::join()
{
    const QPointer<StandupMeetingState> self(this);
    if (_services.openInBrowser)
        _services.openInBrowser(_id);
    if (self)
        Q_EMIT snack(QStringLiteral("Встреча открыта в браузере"));
    co_return;
}

QCoro::Task<void> StandupMeetingState::confirm(Json task)
{
    const QPointer<StandupMeetingState> self(this);
    try {
        auto patching = StandupApi::patchTeamTask(json::scalarText(task, "id"), Json{{"status", "open"}});
        co_await std::move(patching);
        if (!self)
            co_return;
        // Reads the record again so the drafts shown come from the server. load() keeps its own
        // failures in `_loadError`, so the catch below serves the patch.
        auto loading = load();
        co_await std::move(loading);
    } catch (...) {
        const QString text = shownFailureText();
        if (self)
            Q_EMIT snack(text);
    }
}

// Leaves the local room first, then tells the server, then reads the record and the transcript
// anew. A server call that fails is logged and does not stop the reload.
QCoro::Task<void> StandupMeetingState::leave(bool end)
{
    const QPointer<StandupMeetingState> self(this);
    SfuConference *room = _services.room;
    // Only this meeting's room: another screen may hold the room by now.
    auto leaving = room->leaveOwn(_id);
    co_await std::move(leaving);
    if (!self)
        co_return;
    try {
        auto telling = end ? StandupApi::endStandup(_id) : StandupApi::leaveStandup(_id);
        co_await std::move(telling);
    } catch (...) {
        logSwallowed("standup leave");
    }
    if (!self)
        co_return;
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    auto lines = loadTranscript(true);
    co_await std::move(lines);
}

// Neither this nor setVideo() catches anything or reloads the record: a failure reaches whoever
// awaits the task.
QCoro::Task<void> StandupMeetingState::setYulvi(bool on)
{
    auto calling = on ? StandupApi::inviteStandupYulvi(_id) : StandupApi::dismissStandupYulvi(_id);
    co_await std::move(calling);
}

QCoro::Task<void> StandupMeetingState::setVideo(bool on)
{
    auto calling = on ? StandupApi::startStandupVideo(_id) : StandupApi::stopStandupVideo(_id);
    co_await std::move(calling);
}

void StandupMeetingState::tickTranscript()
{
    // Being in the room is enough by itself, so lines keep coming even when the loaded record does
    // not say the meeting is live.
    if (live() || inRoom())
        runDetached(loadTranscript(false), "standup transcript tick");
}

void StandupMeetingState::tickReview()
{
    if (!reviewing() || inRoom())
        return;
    const QPointer<StandupMeetingState> self(this);
    // The pointer is passed as a parameter, not captured: the lambda object dies at the end of
    // this statement, while parameters live in the coroutine's own frame across its awaits.
    runDetached([](QPointer<StandupMeetingState> self) -> QCoro::Task<void> {
        auto loading = self->load();
        co_await std::move(loading);
        // Once the reload shows the review is over, the transcript is read from the start. This
        // happens once, as later ticks return at the check above; a failed load leaves the status
        // as it was and is tried again.
        if (self && !self->reviewing()) {
            auto lines = self->loadTranscript(true);
            co_await std::move(lines);
        }
    }(self), "standup review tick");
}

// The next line's time is passed on as a bound for the phrase: with lines at 12 s and 15.5 s, the
// first gets 15.5. The last line, or one followed by a line without a time, gets none. `index`
// must be valid, as it is not checked here.
standups::Cut StandupMeetingState::piece(int index) const
{
    const Json &line = _lines.at(index);
    std::optional<double> nextAt;
    if (index + 1 < _lines.size()) {
        if (const std::optional<double> at = json::numberIfAny(_lines.at(index + 1), "at_s"))
            nextAt = at;
    }
    return standups::phraseCut(line, nextAt);
}

// Built from the same folder and file name as wav() uses, as is trackPath(), so these must change
// together to keep naming the same file.
QString StandupMeetingState::piecePath(int index) const
{
    const standups::Cut cut = piece(index);
    return standups::tracksFolder(_id) + QLatin1Char('/') + standups::audioFileName(cut.trackId, cut);
}

QString StandupMeetingState::trackPath(const QString &trackId) const
{
    return standups::tracksFolder(_id) + QLatin1Char('/') + standups::audioFileName(trackId);
}

QCoro::Task<QString> StandupMeetingState::wav(QString trackId, std::optional<standups::Cut> cut)
{
    const QPointer<StandupMeetingState> self(this);
    const QString folder = standups::tracksFolder(_id);
    const QString name = standups::audioFileName(trackId, cut);
    // Disk work runs on a worker, with only copied strings captured, so it does not depend on the
    // page being alive.
    auto placing = onWorker([folder, name] {
        const QString path = placedInside(folder, name);
        return std::pair(path, files::kindOf(path) == files::Kind::File);
    });
    const auto [path, there] = co_await std::move(placing);
    if (there)
        co_return path;
    // Thrown because there is no path to return; playLine() and playTrack() catch it and stay
    // silent, as their page is gone as well.
    if (!self)
        throw AppError(QStringLiteral("Страница встречи закрыта"));
    _downloading = name;
    notifyChanged();
    const QString meeting = _id;
    // The error is held back so that the download mark is cleared on success and failure alike,
    // then thrown on to the caller. If the page closes during the download, the file is still
    // written.
    std::exception_ptr failure;
    try {
        TrackAudioOptions options;
        options.format = QStringLiteral("wav");
        if (cut) {
            options.start = cut->start;
            options.end = cut->end;
        }
        auto fetching = StandupApi::standupTrackAudio(meeting, trackId, options);
        const QByteArray bytes = co_await std::move(fetching);
        // One rename puts the whole file in place: a half download is never taken for a recording.
        auto writing = onWorker([path, bytes] { files::replaceOrThrow(path, bytes); });
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _downloading.clear();
        notifyChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return path;
}

QCoro::Task<void> StandupMeetingState::playLine(int index)
{
    const QPointer<StandupMeetingState> self(this);
    if (index < 0 || index >= _lines.size())
        co_return;
    // Cut before the first await, because a poll may replace `_lines` meanwhile and the index
    // could then mean another phrase.
    const standups::Cut cut = piece(index);
    try {
        auto fetching = wav(cut.trackId, cut);
        const QString path = co_await std::move(fetching);
        if (self)
            _services.player->toggle(path);
    } catch (...) {
        const QString text = shownFailureText();
        if (self)
            Q_EMIT snack(text);
    }
}

QCoro::Task<void> StandupMeetingState::playTrack(Json track)
{
    const QPointer<StandupMeetingState> self(this);
    try {
        // Without a cut the whole track is fetched, under a file name made from the track id
        // alone.
        auto fetching = wav(json::scalarText(track, "id"), std::nullopt);
        const QString path = co_await std::move(fetching);
        if (self)
            _services.player->toggle(path);
    } catch (...) {
        const QString text = shownFailureText();
        if (self)
            Q_EMIT snack(text);
    }
}

// The date is the first ten characters of the start time, or of the planned time when there is
// none: "2025-03-10T09:00" gives "2025-03-10". A shorter value gives no date.
QString StandupMeetingState::proposedTrackName(const Json &track) const
{
    const QString speaker = json::scalarText(track, "speaker");
    QString started = _meeting ? json::scalarText(*_meeting, "started_at") : QString();
    if (started.isEmpty() && _meeting)
        started = json::scalarText(*_meeting, "scheduled_at");
    // The speaker's name from outside is cut first; the date and the extension stay.
    return safeFileName(speaker.isEmpty() ? QStringLiteral("Дорожка") : speaker,
                        QLatin1Char(' ') + (started.size() >= 10 ? started.left(10) : QString()) + QStringLiteral(".ogg"), {});
}

// Asks for the place first, so a cancelled dialog downloads nothing. The audio is requested
// without the WAV option and written straight to the chosen file, past the local copies of wav().
QCoro::Task<void> StandupMeetingState::saveTrack(Json track)
{
    const QPointer<StandupMeetingState> self(this);
    auto asking = NativePicker::saveFile(proposedTrackName(track), QStringLiteral("Сохранить дорожку"), QString(), {QStringLiteral("ogg")});
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    const QString target = standups::withExtension(*chosen, QStringLiteral(".ogg"));
    try {
        auto fetching = StandupApi::standupTrackAudio(_id, json::scalarText(track, "id"));
        const QByteArray bytes = co_await std::move(fetching);
        auto writing = onWorker([target, bytes] { files::replaceOrThrow(target, bytes); });
        co_await std::move(writing);
        if (self)
            Q_EMIT snack(QStringLiteral("Дорожка сохранена: ") + target);
    } catch (...) {
        const QString text = shownFailureText();
        if (self)
            Q_EMIT snack(text);
    }
}

QString StandupMeetingState::transcriptText() const
{
    const Json meeting = _meeting.value_or(Json::object());
    const Json *started = json::field(meeting, "started_at");
    QString text = json::scalarText(meeting, "title") + QStringLiteral(" · ")
                 + standups::_when(started && !started->is_null() ? *started : json::str(json::scalarText(meeting, "scheduled_at"))) + QStringLiteral("\n\n");
    for (const Json &line : _lines) {
        const QString speaker = json::scalarText(line, "speaker");
        const Json *at = json::field(line, "at_s");
        text += standups::_mmss(at ? *at : Json()) + QLatin1Char(' ') + (speaker.isEmpty() ? QStringLiteral("—") : speaker) + QStringLiteral(": ")
              + json::scalarText(line, "text") + QLatin1Char('\n');
    }
    return text;
}
