#pragma once

#include "ui/standups/standup_meeting_state.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

class ErrorNotice;
class QBoxLayout;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SfuRoomView;
class VideoRecordingState;

// The page of one team meeting: its status and the way in, the agenda, videos, transcript and
// tracks, the analysis with drafts to confirm; the room view while the room holds this meeting.
class StandupMeetingScreen : public QWidget {
    Q_OBJECT
public:
    StandupMeetingScreen(QString meetingId, StandupJoin join, QWidget *parent = nullptr);
    StandupMeetingScreen(QString meetingId, StandupJoin join, StandupMeetingState::Services services, QWidget *parent = nullptr);

    StandupMeetingState *state() const { return _state; }

private:
    void _refresh();
    void _buildOverview();
    QFrame *_statusCard(const Json &meeting, const QString &status);
    QFrame *_videosCard(const QList<Json> &videos);
    QFrame *_analysisCard(const Json &meeting);
    QFrame *_draftsCard(const QList<Json> &drafts);
    QWidget *_draftRow(const Json &task, QWidget *card);
    void _addSaidCards(QVBoxLayout *cards, const Json &meeting);
    void _fillTranscript();
    QWidget *_transcriptCard(QWidget *parent);
    QWidget *_tracksCard(QWidget *parent);
    void _showRoom();
    void _arrangeRoom();
    VideoRecordingState *_videoState(const Json &video);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:

    StandupMeetingState *_state;
    QLabel *_heading = nullptr;
    QPushButton *_copyLinkButton = nullptr;
    QPushButton *_toTeamButton = nullptr;
    QStackedWidget *_pages = nullptr;
    ErrorNotice *_error = nullptr;
    QWidget *_overviewHost = nullptr;
    QVBoxLayout *_overviewColumn = nullptr;
    QWidget *_overview = nullptr;
    QWidget *_roomPage = nullptr;
    SfuRoomView *_roomView = nullptr;
    QBoxLayout *_roomLayout = nullptr;
    QPointer<QWidget> _roomSide;
    QPointer<QWidget> _roomAgenda;
    QLabel *_transcriptHeading = nullptr;
    QLabel *_transcriptEmpty = nullptr;
    QListWidget *_transcript = nullptr;
    QPushButton *_copyTranscript = nullptr;
    QString _shownMeeting;
    QList<QPushButton *> _trackButtons;
    // The videos' states by id; one saving a copy or extending is kept through a rebuilt overview.
    QHash<QString, VideoRecordingState *> _videos;
    QSet<QString> _shownVideos;
};
