/*
 * Shows a running conference: status chips, a grid of remote tiles, the interview bar, the user's
 * own preview and the control buttons, plus a separate page with one participant's video over the
 * window. Clicks go to the SfuConference or to the view state, and their changed signal leads back
 * to a refresh that reads the current values anew. Video widgets are replaced only when a key
 * built from track ids changes, so the other refreshes leave running renderers in place. The
 * fullscreen page listens to the conference itself and finds its participant by identity, so it
 * does not depend on the tile that opened it.
 */
#include "ui/meetings/sfu_room_view.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/screen_capture.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/meetings/interview_bar.h"
#include "ui/meetings/local_recordings.h"
#include "ui/meetings/room_icons.h"
#include "ui/meetings/tile_grid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int gap = 8;
const QColor speakingColour(0x2e, 0xb8, 0x5c);

// Plain text matters here, since the label shows participants' names and any markup in them must
// appear as typed.
QLabel *darkLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,150); color: white; border-radius: 4px; padding: 2px 6px; font-size: 12px; }"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QToolButton *overlayButton(RoomIcon icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(roomIcon(icon, Qt::white, 18));
    button->setIconSize(QSize(18, 18));
    setPlainToolTip(button, tip);
    button->setFixedSize(30, 30);
    button->setAutoRaise(true);
    // The radius is half of the fixed 30 pixel side, which makes the button a circle.
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,140); border-radius: 15px; border: none; }"
                                         "QToolButton:hover { background: rgba(0,0,0,200); }"));
    return button;
}

} // namespace

// One remote participant: the video (or a placeholder), the name, the frame grab and fullscreen.
class PeerTile final : public QWidget {
public:
    // The content is chosen once, here. A tile later changes only its name and speaking border;
    // when the participant's video track changes, _refreshTiles makes a new tile instead.
    PeerTile(const RoomParticipant &participant, SfuRoomViewState *state, QWidget *parent) : QWidget(parent), _identity(participant.identity)
    {
        setObjectName(QStringLiteral("peerTile"));
        // Lets the style sheet paint the background and border on a bare QWidget.
        setAttribute(Qt::WA_StyledBackground);
        const std::optional<RoomTrack> video = SfuRoomViewState::videoOf(participant);
        RoomClient *client = state->room().room();
        if (video && client)
            _video = client->renderer(video->sid, false, this);
        // Tests the widget and not the track, so the placeholder also covers a missing room client
        // and a renderer that came back null.
        if (!_video) {
            _placeholder = new QWidget(this);
            auto *column = new QVBoxLayout(_placeholder);
            column->setAlignment(Qt::AlignCenter);
            auto *icon = new QLabel(_placeholder);
            icon->setTextFormat(Qt::PlainText);
            const bool yulvi = participant.identity == SfuConference::yulviIdentity;
            icon->setPixmap(yulvi ? trelkPixmap(TrelkIcon::Robot, 48, QColor(0xcf, 0xd4, 0xdc), devicePixelRatioF())
                                  : roomPixmap(RoomIcon::person, 48, QColor(0xcf, 0xd4, 0xdc), devicePixelRatioF()));
            icon->setAlignment(Qt::AlignCenter);
            column->addWidget(icon, 0, Qt::AlignHCenter);
            if (yulvi) {
                auto *hint = new QLabel(QStringLiteral("ИИ-ассистент — позовите по имени: «Юльви, …»"), _placeholder);
                hint->setObjectName(QStringLiteral("yulviHint"));
                hint->setWordWrap(true);
                hint->setAlignment(Qt::AlignCenter);
                hint->setStyleSheet(QStringLiteral("QLabel { color: #cfd4dc; background: black; font-size: 11px; }"));
                column->addWidget(hint);
            }
        }
        _name = darkLabel(SfuRoomViewState::labelOf(participant), this);
        _name->setObjectName(QStringLiteral("peerName"));
        if (video && state->host().onCapture) {
            _capture = overlayButton(RoomIcon::photo, QStringLiteral("Снять кадр в эталоны макета"), this);
            _capture->setObjectName(QStringLiteral("conference.capture"));
            // The handler holds its own copies of the participant and the callback, so it does not
            // refer to the constructor's arguments after they are gone.
            const RoomParticipant shown = participant;
            const auto capture = state->host().onCapture;
            connect(_capture, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("conference.capture"), [capture, shown] { capture(shown); }));
        }
        if (video) {
            _fullscreen = overlayButton(RoomIcon::fullscreen, QStringLiteral("На весь экран"), this);
            _fullscreen->setObjectName(QStringLiteral("conference.fullscreen"));
            SfuConference *room = &state->room();
            // Only the identity is passed on; the fullscreen page looks the participant up again
            // whenever the conference changes.
            const QString identity = participant.identity;
            connect(_fullscreen, &QToolButton::clicked, this,
                    Telemetry::on(QStringLiteral("conference.fullscreen"), [identity, room] { openPeerFullscreen(identity, *room); }));
        }
        setSpeaking(false);
    }

    // The border is 2 pixels wide in both states and merely turns transparent, so nothing shifts
    // when someone starts to speak. The selector names the tile, which keeps the border off its
    // children.
    void setSpeaking(bool speaking)
    {
        const QString sheet = QStringLiteral("QWidget#peerTile { background: black; border: 2px solid %1; border-radius: 6px; }")
                                  .arg(speaking ? speakingColour.name() : QStringLiteral("transparent"));
        // Called for each peer on every refresh, so the comparison avoids restyling the tile and
        // its children when nothing has changed.
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
        _speaking = speaking;
    }
    bool speaking() const { return _speaking; }
    void setName(const QString &name) { _name->setText(name); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Leaves the 2 pixel border uncovered: a tile of 400 by 300 gives its video 396 by 296.
        const QRect inner = rect().adjusted(2, 2, -2, -2);
        if (_video)
            _video->setGeometry(inner);
        if (_placeholder)
            _placeholder->setGeometry(inner);
        _name->adjustSize();
        // A tile 400 wide allows the name 340 and keeps 60 for the button in the same bottom
        // strip. At 80 wide the difference would be 20, so the floor of 40 applies.
        _name->setMaximumWidth(std::max(40, width() - 60));
        _name->move(8, height() - _name->height() - 8);
        if (_capture)
            _capture->move(width() - _capture->width() - 6, 6);
        if (_fullscreen)
            _fullscreen->move(width() - _fullscreen->width() - 6, height() - _fullscreen->height() - 6);
    }

private:
    QString _identity;
    QWidget *_video = nullptr;
    QWidget *_placeholder = nullptr;
    QLabel *_name = nullptr;
    QToolButton *_capture = nullptr;
    QToolButton *_fullscreen = nullptr;
    bool _speaking = false;
};

SfuRoomView::SfuRoomView(SfuRoomViewState::Host host, QWidget *parent) : SfuRoomView(std::move(host), SfuConference::instance(), parent) {}

SfuRoomView::SfuRoomView(SfuRoomViewState::Host host, SfuConference &room, QWidget *parent)
    : QWidget(parent), _state(new SfuRoomViewState(std::move(host), room, this))
{
    // The widgets must exist before the changed signal is connected, because _refresh uses them
    // without null checks, except for the optional record button.
    _build();
    connect(_state, &Notifier::changed, this, &SfuRoomView::_refresh);
    connect(_state, &SfuRoomViewState::failed, this, [this](const QString &text) { showSnackBar(this, text); });
    _refresh();
}

void SfuRoomView::_build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *status = new QWidget(this);
    auto *statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(12, 8, 12, 8);
    statusColumn->setSpacing(6);
    auto *chipRow = new QWidget(status);
    auto *chips = new FlowLayout(chipRow, gap);
    chips->setCentred(true);
    chips->setContentsMargins(0, 0, 0, 0);
    _recordingChip = new QLabel(QStringLiteral("● запись на сервере"), chipRow);
    _recordingChip->setObjectName(QStringLiteral("recordingChip"));
    _videoChip = new QLabel(chipRow);
    _videoChip->setObjectName(QStringLiteral("videoChip"));
    // The chip is fixed to rich text, so whatever is put into it has to be escaped first, as
    // _refresh does with the name.
    _videoChip->setTextFormat(Qt::RichText);
    _participantsChip = new QLabel(chipRow);
    _participantsChip->setTextFormat(Qt::PlainText);
    _participantsChip->setObjectName(QStringLiteral("participantsChip"));
    _permission = new QPushButton(trelkIcon(TrelkIcon::Settings, TrelkTokens::current().mainText(), 16), QStringLiteral("Настройки записи экрана"), chipRow);
    _permission->setObjectName(QStringLiteral("conference.screen-permission"));
    connect(_permission, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("conference.screen-permission"), [] { runDetached(ScreenCapturePermission::openSettings(), "screen settings"); }));
    // The casts give the list one element type, which the compiler cannot deduce from labels and a
    // button together.
    for (QWidget *item : {static_cast<QWidget *>(_recordingChip), static_cast<QWidget *>(_videoChip), static_cast<QWidget *>(_participantsChip),
                          static_cast<QWidget *>(_permission)})
        chips->addWidget(item);
    statusColumn->addWidget(chipRow);
    // The error takes the whole width under the chips, however many lines it needs.
    _error = new QLabel(status);
    _error->setTextFormat(Qt::PlainText);
    _error->setObjectName(QStringLiteral("roomError"));
    _error->setWordWrap(true);
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusColumn->addWidget(_error);
    column->addWidget(status);

    auto *grid = new TileGrid(this);
    grid->setObjectName(QStringLiteral("tileGrid"));
    // _refreshTiles casts this member back to TileGrid without a check, so no other kind of widget
    // may be stored in it.
    _grid = grid;
    _waiting = new QLabel(QStringLiteral("Ждём собеседника…"), grid);
    _waiting->setObjectName(QStringLiteral("waiting"));
    _waiting->setAlignment(Qt::AlignCenter);
    grid->waiting = _waiting;
    grid->setMinimumHeight(120);
    // The stretch of 1 gives the grid the height left over by the status area, the interview bar
    // and the fixed control strip.
    column->addWidget(grid, 1);

    const std::optional<Project> &project = _state->host().project;
    // The bar is built only when there is a project and isClient() is false for it. This is
    // decided once, at build time.
    if (project && !project->isClient()) {
        auto *bar = new ConferenceInterviewBar(*project, this);
        // In line with the controls under it.
        bar->setContentsMargins(12, 6, 12, 0);
        column->addWidget(bar);
    }

    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("roomControls"));
    controls->setFixedHeight(140);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    _preview = localPreviewBox(controls);
    // The box must come with a layout of its own: the camera-off picture goes into it now and the
    // renderer later, in _refreshPreview.
    auto *previewLayout = _preview->layout();
    _previewOff = new QLabel(_preview);
    _previewOff->setTextFormat(Qt::PlainText);
    _previewOff->setAlignment(Qt::AlignCenter);
    _previewOff->setPixmap(roomPixmap(RoomIcon::cameraOff, 32, QColor(0xcf, 0xd4, 0xdc), devicePixelRatioF()));
    previewLayout->addWidget(_previewOff);
    row->addWidget(_preview);

    auto *buttons = new QWidget(controls);
    auto *flow = new FlowLayout(buttons, gap);
    flow->setCentred(true);
    auto iconButton = [buttons](const char *name) {
        auto *button = new QToolButton(buttons);
        button->setObjectName(QString::fromLatin1(name));
        button->setIconSize(QSize(22, 22));
        button->setFixedSize(40, 40);
        return button;
    };
    // The microphone, camera and screen handlers capture the conference and not the view. The
    // video and assistant buttons go through the view state instead, which holds their busy flags.
    SfuConference *room = &_state->room();
    _mic = iconButton("conference.mic");
    connect(_mic, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("conference.mic"), [room] { runDetached(room->toggleMic(), "microphone"); }));
    _camera = iconButton("conference.camera");
    connect(_camera, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("conference.camera"), [room] { runDetached(room->toggleCamera(), "camera"); }));
    _screen = iconButton("conference.screen-share");
    connect(_screen, &QToolButton::clicked, this,
            Telemetry::on(QStringLiteral("conference.screen-share"), [room] { runDetached(room->toggleScreenShare(), "screen share"); }));
    // Without a project the record button is never made, so the list below skips a null item and
    // _refresh checks for it.
    if (project)
        _record = new ConfRecordButton(project->id, room->conferenceId(), _state->host().title, room->sharing(), buttons);
    _video = new QPushButton(buttons);
    _video->setObjectName(QStringLiteral("conference.video"));
    connect(_video, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.video"), [this] { runDetached(_state->toggleVideo(), "server video"); }));
    _yulvi = new QPushButton(buttons);
    _yulvi->setObjectName(QStringLiteral("conference.yulvi"));
    connect(_yulvi, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.yulvi"), [this] { runDetached(_state->toggleYulvi(), "assistant"); }));
    _leave = new QPushButton(QStringLiteral("Покинуть"), buttons);
    _leave->setObjectName(QStringLiteral("conference.leave"));
    // Both callbacks are copied when the view is built. A missing one leaves its button
    // unconnected and disabled; the end button can also be hidden, by showsEnd in _refresh.
    const auto onLeave = _state->host().onLeave;
    const auto onEnd = _state->host().onEnd;
    if (onLeave)
        connect(_leave, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.leave"), onLeave));
    _leave->setEnabled(bool(onLeave));
    _end = new QPushButton(QStringLiteral("Завершить"), buttons);
    _end->setObjectName(QStringLiteral("conference.end"));
    setStyleRole(_end, "variant", QStringLiteral("dangerTonal"));
    if (onEnd)
        connect(_end, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.end"), onEnd));
    _end->setEnabled(bool(onEnd));
    // The order of this list is the order of the buttons in the flow.
    for (QWidget *item : {static_cast<QWidget *>(_mic), static_cast<QWidget *>(_camera), static_cast<QWidget *>(_screen), static_cast<QWidget *>(_record),
                          static_cast<QWidget *>(_video), static_cast<QWidget *>(_yulvi), static_cast<QWidget *>(_leave), static_cast<QWidget *>(_end)})
        if (item)
            flow->addWidget(item);
    row->addWidget(buttons, 1, Qt::AlignVCenter);
    column->addWidget(controls);
    // Has to come last, since it ends in _refresh, which reads and changes nearly all the widgets
    // made above.
    _paintColours();
}

// Style and palette events can arrive while the view is still being built. _end is the last button
// made, so testing it keeps _paintColours away from widgets that do not exist yet.
void SfuRoomView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _end)
        _paintColours();
}

void SfuRoomView::_paintColours()
{
    const TrelkTokens tokens = TrelkTokens::current();
    // One sheet on the view itself: the theme switch restyles it once, and the children keep their fonts.
    const QString sheet =
        QStringLiteral("QLabel#recordingChip, QLabel#participantsChip { color: %1; border: 1px solid %2; border-radius: 8px; padding: 1px 8px; font-size: 12px; }"
                       "QLabel#videoChip { color: white; background: %3; border-radius: 8px; padding: 1px 8px; font-size: 12px; }"
                       "QLabel#roomError { color: %4; }"
                       "QLabel#waiting { color: %5; font-size: 15px; }")
            .arg(tokens.mainText().name(), tokens.border().name(), TrelkTokens::danger().name(), tokens.dangerText().name(), tokens.muted().name());
    // Setting a sheet sends this widget a StyleChange event, which leads through changeEvent back
    // here. On that second pass the sheets are equal, so the recursion stops.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    // The icons are pixmaps with the colour drawn in, which no style sheet can alter, so a theme
    // change has to make them again.
    _refresh();
}

// Sets every state-dependent widget from the current values without asking what changed, so it can
// run at any time after the build and as often as needed.
void SfuRoomView::_refresh()
{
    const SfuConference &room = _state->room();
    const TrelkTokens tokens = TrelkTokens::current();
    _recordingChip->setVisible(room.recording());
    _recordingChip->setText(QStringLiteral("<span style='color:%1'>●</span> запись на сервере").arg(TrelkTokens::danger().name()));
    _videoChip->setVisible(room.video().has_value());
    // The name is escaped because the chip is rich text: a name like "<b>A</b>" is shown literally
    // instead of turning bold.
    _videoChip->setText(QStringLiteral("▶ идёт видеозапись · ") + _state->videoBy().toHtmlEscaped());
    _participantsChip->setText(_state->participantsText());
    _error->setVisible(!room.error().isEmpty());
    _error->setText(room.error());
    // The room client's own words (English) stay in the details.
    const QString details = room.error() == SfuConference::joinFailedText ? room.errorDetails() : QString();
    // For any error other than a failed join the details are empty, so the text of an earlier
    // failure is not kept as the tip.
    setPlainToolTip(_error, details);
    _permission->setVisible(room.needsScreenPermission());

    const QColor iconColour = tokens.mainText();
    // The microphone and camera icons show the present state while their tips name what a click
    // will do: with the microphone on, the icon has no slash and the tip offers to turn it off.
    // The screen icon follows the action instead, showing the stop picture during sharing.
    _mic->setIcon(roomIcon(room.micOn() ? RoomIcon::mic : RoomIcon::micOff, iconColour, 22));
    setPlainToolTip(_mic, room.micOn() ? QStringLiteral("Выключить микрофон") : QStringLiteral("Включить микрофон"));
    _camera->setIcon(roomIcon(room.cameraOn() ? RoomIcon::camera : RoomIcon::cameraOff, iconColour, 22));
    setPlainToolTip(_camera, room.cameraOn() ? QStringLiteral("Выключить камеру") : QStringLiteral("Включить камеру"));
    _screen->setIcon(roomIcon(room.sharing() ? RoomIcon::screenStop : RoomIcon::screen, iconColour, 22));
    setPlainToolTip(_screen, room.sharing() ? QStringLiteral("Прекратить показ экрана") : QStringLiteral("Показать экран"));

    if (_record)
        _record->update(_state->host().title, room.sharing());
    _video->setVisible(_state->showsVideoButton());
    const bool recordingVideo = room.video().has_value();
    _video->setText(recordingVideo ? QStringLiteral("Остановить видео") : QStringLiteral("Записать видео"));
    _video->setIcon(roomIcon(RoomIcon::video, recordingVideo ? tokens.dangerText() : iconColour, 18));
    const QString videoVariant = recordingVideo ? QStringLiteral("dangerTonal") : QStringLiteral("tonal");
    // The role is set again only when it flips between the two variants, not on each refresh.
    if (_video->property("variant").toString() != videoVariant)
        setStyleRole(_video, "variant", videoVariant);
    setPlainToolTip(_video, recordingVideo ? QStringLiteral("Видео пишется на сервер — включил(а) ") + _state->videoBy()
                                      : QStringLiteral("Сервер запишет встречу видео (все участники и показ экрана) и сохранит на 30 дней"));
    // Disabled while a request is under way, so a second click cannot start another one from here.
    _video->setEnabled(!_state->videoBusy());
    _yulvi->setVisible(room.yulviAvailable());
    _yulvi->setText(room.yulviHere() ? QStringLiteral("Отпустить Юльви") : QStringLiteral("Позвать Юльви"));
    _yulvi->setIcon(trelkIcon(TrelkIcon::Robot, iconColour, 18));
    _yulvi->setEnabled(!_state->yulviBusy());
    _end->setVisible(_state->showsEnd());

    _refreshTiles();
    _refreshPreview();
}

void SfuRoomView::_refreshTiles()
{
    auto *grid = static_cast<TileGrid *>(_grid);
    const QList<RoomParticipant> peers = _state->room().peers();
    // Tiles are made again only when who is in or what they show has changed.
    QString key;
    // One line per peer, identity and track id. Peers "ann" with track "T1" and "bob" without
    // video give "ann/T1\nbob/\n"; when bob turns his camera on, his line gains an id and the
    // tiles are rebuilt. Names and speaking are left out of the key, since a tile can take those
    // in place.
    for (const RoomParticipant &peer : peers) {
        const std::optional<RoomTrack> video = SfuRoomViewState::videoOf(peer);
        key += peer.identity + QLatin1Char('/') + (video ? video->sid : QString()) + QLatin1Char('\n');
    }
    if (key != _tilesKey || (peers.isEmpty() != _tiles.isEmpty())) {
        _tilesKey = key;
        // The tiles are deleted at once, so both collections that point to them are emptied before
        // relayout uses the grid's list.
        qDeleteAll(_tiles);
        _tiles.clear();
        grid->tiles.clear();
        for (const RoomParticipant &peer : peers) {
            auto *tile = new PeerTile(peer, _state, grid);
            _tiles.insert(peer.identity, tile);
            grid->tiles.append(tile);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            tile->show();
        }
    }
    const QSet<QString> speakers = _state->room().speakers();
    // Runs after a rebuild as well as without one, so new tiles get their speaking border in the
    // same pass.
    for (const RoomParticipant &peer : peers)
        if (PeerTile *tile = _tiles.value(peer.identity)) {
            tile->setSpeaking(speakers.contains(peer.identity));
            tile->setName(SfuRoomViewState::labelOf(peer));
        }
    _waiting->setVisible(peers.isEmpty());
    grid->relayout();
}

void SfuRoomView::_refreshPreview()
{
    const SfuConference &room = _state->room();
    const std::optional<RoomParticipant> me = room.me();
    const std::optional<RoomTrack> video = me ? SfuRoomViewState::videoOf(*me) : std::nullopt;
    // The mirror flag is given to the renderer when it is made, so it is part of the key. Starting
    // a screen share turns "T1/mirrored" into "T1/plain" even if the track id stays the same, and
    // the renderer is replaced. With no video the key is empty.
    const QString key = video ? video->sid + (room.sharing() ? QStringLiteral("/plain") : QStringLiteral("/mirrored")) : QString();
    if (key == _previewKey)
        return;
    _previewKey = key;
    // Deleting the widget also takes it out of the preview's layout, so the new renderer does not
    // end up beside the old one.
    delete _previewVideo;
    _previewVideo = nullptr;
    if (video && room.room())
        _previewVideo = room.room()->renderer(video->sid, !room.sharing(), _preview);
    if (_previewVideo)
        _preview->layout()->addWidget(_previewVideo);
    // Follows the renderer and not the track, so the camera-off picture also appears when there is
    // a track but no widget to show it.
    _previewOff->setVisible(!_previewVideo);
}

namespace {

// One participant's video over the whole window.
class PeerFullscreen final : public QWidget {
public:
    // The page is made without a parent. It connects to the conference directly and so keeps
    // following the participant after the tile that opened it has been replaced.
    PeerFullscreen(QString identity, SfuConference &room) : _identity(std::move(identity)), _room(&room)
    {
        setObjectName(QStringLiteral("peerFullscreen"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#peerFullscreen { background: black; }"));
        // The page must be able to hold the keyboard focus, or Escape would not reach
        // keyPressEvent; showEvent then takes the focus.
        setFocusPolicy(Qt::StrongFocus);
        _ended = new QLabel(QStringLiteral("Показ закончился"), this);
        _ended->setObjectName(QStringLiteral("showEnded"));
        _ended->setAlignment(Qt::AlignCenter);
        _ended->setStyleSheet(QStringLiteral("color: #c8c8c8; font-size: 18px;"));
        _name = darkLabel(QString(), this);
        _name->setObjectName(QStringLiteral("fullscreenName"));
        _exit = new QPushButton(roomIcon(RoomIcon::fullscreenExit, Qt::white, 18), QStringLiteral("Выйти из полноэкранного режима"), this);
        _exit->setObjectName(QStringLiteral("conference.fullscreen.exit"));
        _exit->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(0,0,0,150); border: none; border-radius: 6px; padding: 6px 10px; }"));
        connect(_exit, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.fullscreen.exit"), [this] { close(); }));
        connect(&room, &Notifier::changed, this, &PeerFullscreen::_refresh);
        _refresh();
        QPointer<PeerFullscreen> self = this;
        // The view is passed as a parameter and not captured. A coroutine copies its parameters
        // into its frame, whereas captures belong to the temporary lambda and would be gone after
        // the first suspension. The page may be closed before the answer comes, hence the check.
        runDetached([](QPointer<PeerFullscreen> view) -> QCoro::Task<void> {
            auto asking = ScreenCapturePermission::setFullscreen();
            const bool was = co_await std::move(asking);
            if (view)
                view->_wasFullscreen = was;
        }(self), "fullscreen");
    }
    ~PeerFullscreen() override
    {
        // The page is being destroyed, so this coroutine uses nothing of it. The flag stays false
        // until the constructor's request is answered, so a page closed earlier also takes this
        // branch.
        if (!_wasFullscreen)
            runDetached([]() -> QCoro::Task<void> {
                auto asking = ScreenCapturePermission::setFullscreen();
                co_await std::move(asking);
            }(), "fullscreen");
    }

    // Pops only while this page is the current one, so a repeated Escape or click cannot remove
    // the page beneath it. It hides QWidget::close within this class.
    void close()
    {
        Navigator *navigator = appNavigator();
        if (navigator && navigator->currentPage() == this)
            navigator->pop();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        setFocus();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        // A double click leaves only while video is shown; on the "ended" notice it does nothing,
        // and Escape or the button still work.
        if (_video)
            close();
    }
    void resizeEvent(QResizeEvent *) override { _place(); }

private:
    // When the participant leaves or stops the video, the track id becomes empty, the renderer is
    // deleted and the notice appears, but the page stays open. A new track brings a new renderer
    // into the same page.
    void _refresh()
    {
        const std::optional<RoomParticipant> peer = _room->peer(_identity);
        const std::optional<RoomTrack> track = peer ? SfuRoomViewState::videoOf(*peer) : std::nullopt;
        const QString sid = track ? track->sid : QString();
        // The conference signals many changes that do not concern this track; comparing ids keeps
        // the running renderer through them.
        if (sid != _sid) {
            _sid = sid;
            delete _video;
            _video = nullptr;
            if (track && _room->room()) {
                _video = _room->room()->renderer(sid, false, this);
                if (_video) {
                    // The renderer may be made after the page is already visible, so it needs its
                    // own show(). As the newest child it would cover the name and the exit button,
                    // so it is lowered beneath them.
                    _video->show();
                    _video->lower();
                }
            }
        }
        _ended->setVisible(!_video);
        // Falls back to the identity when the participant has left or has no name.
        _name->setText(peer && !peer->name.isEmpty() ? peer->name : _identity);
        // The name may have changed its width and a new renderer has no geometry yet, so
        // everything is placed again without waiting for a resize.
        _place();
    }
    // The video and the notice both fill the page; their visibility decides which is seen. The
    // name sits 16 pixels from the bottom left corner and the exit button 16 from the top right,
    // each sized to its text first.
    void _place()
    {
        if (_video)
            _video->setGeometry(rect());
        _ended->setGeometry(rect());
        _name->adjustSize();
        _name->move(16, height() - _name->height() - 16);
        _exit->adjustSize();
        _exit->move(width() - _exit->width() - 16, 16);
    }

    QString _identity;
    // Dereferenced only in _refresh, which runs from the constructor and on the conference's own
    // signal, so the object exists whenever it is used.
    QPointer<SfuConference> _room;
    QString _sid;
    QWidget *_video = nullptr;
    QLabel *_ended;
    QLabel *_name;
    QPushButton *_exit;
    bool _wasFullscreen = false;
};

} // namespace

// Does nothing when there is no navigator. The page is created only after that check, so none is
// left without a place to go.
void openPeerFullscreen(const QString &identity, SfuConference &room)
{
    Navigator *navigator = appNavigator();
    if (!navigator)
        return;
    navigator->push(new PeerFullscreen(identity, room), Telemetry::dialog(QStringLiteral("conference-fullscreen")));
}
