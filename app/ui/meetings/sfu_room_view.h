#pragma once

#include "ui/meetings/sfu_room_view_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class FlowLayout;
class PeerTile;
class ConfRecordButton;

// The one meeting room of the room service with its controls; what leaving, ending, frame grabs,
// the server video and the assistant do beyond the service is the embedding screen's (`host`).
class SfuRoomView : public QWidget {
    Q_OBJECT
public:
    SfuRoomView(SfuRoomViewState::Host host, QWidget *parent = nullptr);
    // A test hands in its own room service.
    SfuRoomView(SfuRoomViewState::Host host, SfuConference &room, QWidget *parent = nullptr);

    SfuRoomViewState *state() const { return _state; }

private:
    void _build();
    void _refresh();
    void _refreshTiles();
    void _refreshPreview();
    void _paintColours();
    void changeEvent(QEvent *event) override;

    SfuRoomViewState *_state;
    QLabel *_recordingChip = nullptr;
    QLabel *_videoChip = nullptr;
    QLabel *_participantsChip = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_permission = nullptr;
    QWidget *_grid = nullptr;
    QLabel *_waiting = nullptr;
    QHash<QString, PeerTile *> _tiles;
    QString _tilesKey;
    QWidget *_preview = nullptr;
    QWidget *_previewVideo = nullptr;
    QLabel *_previewOff = nullptr;
    QString _previewKey;
    QToolButton *_mic = nullptr;
    QToolButton *_camera = nullptr;
    QToolButton *_screen = nullptr;
    ConfRecordButton *_record = nullptr;
    QPushButton *_video = nullptr;
    QPushButton *_yulvi = nullptr;
    QPushButton *_leave = nullptr;
    QPushButton *_end = nullptr;
};

// The fullscreen view of one participant's video, pushed on the window's navigator; it stays when the
// participant goes and says "Показ закончился".
void openPeerFullscreen(const QString &identity, SfuConference &room);
