#pragma once

#include "ui/meetings/conference_screen_state.h"
#include "models.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ConferenceService;
class ErrorNotice;
class Navigator;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class SfuConference;
class SfuRoomView;
class TileGrid;

// The meetings tab of a project: the conference list, or the room the user is in (the SFU room view,
// or the mesh room drawn here). No section opens it yet: only its tests build it.
class ConferenceScreen : public QWidget {
    Q_OBJECT
public:
    explicit ConferenceScreen(Project project, QWidget *parent = nullptr);
    // A test hands in its own services.
    ConferenceScreen(Project project, ConferenceService &mesh, SfuConference &sfu, QWidget *parent = nullptr);

    ConferenceScreenState *state() const { return _state; }

private:
    void _build();
    void _buildList();
    void _buildMesh();
    void _refresh();
    void _refreshList();
    void _refreshMesh();
    void _refreshSfu();
    void _paintColours();
    void changeEvent(QEvent *event) override;
    void _create();
    void _end();
    void _dropSfuView();
    void _captureMesh(const QString &peerId);

    ConferenceScreenState *_state;
    QStackedLayout *_pages = nullptr;
    QString _reported;

    QWidget *_listPage = nullptr;
    ErrorNotice *_loadError = nullptr;
    QPushButton *_createButton = nullptr;
    QLabel *_empty = nullptr;
    QWidget *_cards = nullptr;
    QVBoxLayout *_cardsColumn = nullptr;
    QByteArray _cardsKey;
    QList<QPushButton *> _joinButtons;

    QWidget *_meshPage = nullptr;
    QLabel *_meshError = nullptr;
    QWidget *_permissionRow = nullptr;
    QPushButton *_permissionReset = nullptr;
    QPushButton *_permissionSettings = nullptr;
    QPushButton *_leave = nullptr;
    TileGrid *_grid = nullptr;
    QLabel *_waiting = nullptr;
    QString _tilesKey;
    QWidget *_preview = nullptr;
    QWidget *_previewVideo = nullptr;
    QString _previewKey;
    QToolButton *_mic = nullptr;
    QToolButton *_camera = nullptr;
    QToolButton *_screen = nullptr;
    QWidget *_recordSlot = nullptr;
    QWidget *_recordButton = nullptr;
    QString _recordKey;

    QWidget *_sfuPage = nullptr;
    QPointer<SfuRoomView> _sfuView;
    QString _sfuTitle;
};

// "Новая конференция": the topic, or none when cancelled.
QCoro::Task<std::optional<QString>> showNewConferenceDialog(Navigator *navigator);
// "Эталон из конференции" over the grabbed picture.
QCoro::Task<std::optional<ConferenceScreenState::RefInput>> showConferenceRefDialog(Navigator *navigator, QByteArray picture);
