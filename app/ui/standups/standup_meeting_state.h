#pragma once

#include "services/standups/standup_formats.h"
#include "core/json.h"
#include "core/notifier.h"
#include "services/platform_client/tracked_screen.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AudioPlayback;
class Poller;
class SfuConference;

// Whether the page goes into a live meeting right after its first load.
enum class StandupJoin { none, quiet, normal };

// One team meeting: its record, the live transcript with per-phrase audio, whole tracks, drafts to
// confirm, and leaving or ending the room it may be in. The transcript is read again every 3 s, the
// review every 15 s, each by its own Poller.
class StandupMeetingState : public Notifier, public TrackedScreen {
    Q_OBJECT
public:
    struct Services {
        SfuConference *room = nullptr;
        AudioPlayback *player = nullptr;
        // Opens the meeting's page in the browser.
        std::function<void(QString)> openInBrowser;
        static Services global();
    };

    StandupMeetingState(QString meetingId, StandupJoin join, Services services, QObject *parent = nullptr);
    ~StandupMeetingState() override;

    QString meetingId() const { return _id; }
    const std::optional<Json> &meeting() const { return _meeting; }
    QString loadError() const { return _loadError; }
    QString status() const { return _meeting ? json::scalarText(*_meeting, "status") : QString(); }
    bool live() const;
    bool reviewing() const;
    bool inRoom() const;
    bool sfu() const { return _meeting && json::boolean(*_meeting, "sfu"); }
    SfuConference &room() const { return *_services.room; }

    const QList<Json> &transcriptLines() const { return _lines; }
    QString transcriptSource() const { return _source; }
    qint64 afterId() const { return _afterId; }
    bool transcriptBusy() const { return _busy; }
    QString downloadingName() const { return _downloading; }
    // The tracks by id, in the record's order.
    QList<Json> tracks() const;
    std::optional<Json> trackOf(const QString &trackId) const;
    // Whether the view's list is within 40 px of its end (or not on screen); set by the view.
    std::function<bool()> followed;

    QCoro::Task<void> start();
    QCoro::Task<void> load();
    QCoro::Task<void> loadTranscript(bool fresh = false);
    QCoro::Task<void> join();
    QCoro::Task<void> confirm(Json task);
    QCoro::Task<void> leave(bool end = false);
    QCoro::Task<void> setYulvi(bool on);
    QCoro::Task<void> setVideo(bool on);

    static QString lineKey(const Json &line);
    standups::Cut piece(int index) const;
    QString piecePath(int index) const;
    QString trackPath(const QString &trackId) const;
    // The local WAV of a whole track or a cut, downloaded first when it is not there.
    QCoro::Task<QString> wav(QString trackId, std::optional<standups::Cut> cut);
    QCoro::Task<void> playLine(int index);
    QCoro::Task<void> playTrack(Json track);
    QCoro::Task<void> saveTrack(Json track);
    QString transcriptText() const;
    QString proposedTrackName(const Json &track) const;

    void tickTranscript();
    void tickReview();

Q_SIGNALS:
    void snack(const QString &text);
    // New lines came while the list was followed: it goes to its end.
    void scrollToEnd();

private:
    QString _id;
    StandupJoin _join;
    Services _services;
    std::optional<Json> _meeting;
    QString _loadError;
    QList<Json> _lines;
    QString _source;
    qint64 _afterId = 0;
    bool _busy = false;
    quint64 _generation = 0;
    QString _downloading;
    Poller *_transcriptTimer = nullptr;
    Poller *_reviewTimer = nullptr;
};
