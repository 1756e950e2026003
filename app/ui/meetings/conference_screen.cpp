/*
 * Shows a project's conferences as a list and, once one is joined, its room: a mesh room drawn
 * here or an SFU room drawn by SfuRoomView. ConferenceScreenState holds the list and carries out
 * the actions, while the two services hold the live rooms. Their changed signals lead to _refresh,
 * which updates the widgets and picks one of three stacked pages. Cards, tiles, preview and record
 * button are rebuilt only when a stored key differs, so frequent notifications do not recreate
 * them. Actions run as detached coroutines, and those written here check that the screen still
 * exists after each wait.
 */
#include "ui/meetings/conference_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/conference_service.h"
#include "services/meetings/screen_capture.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/error_info.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/error_notice.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/meetings/interview_bar.h"
#include "ui/meetings/local_recordings.h"
#include "ui/meetings/room_icons.h"
#include "ui/meetings/sfu_room_view.h"
#include "ui/meetings/tile_grid.h"
#include "ui/projects/project_screen_state.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor meshPlaceholderColour(0xcf, 0xd4, 0xdc);

// One mesh peer: its video fitted inside a black box, or a person; the frame grab in the corner.
class MeshPeerTile final : public QWidget {
public:
    // Builds the tile for one state of the peer. The tile does not follow later changes:
    // _refreshMesh makes a new one when the peer's video track changes.
    MeshPeerTile(const Peer &peer, WebRtcStack *stack, bool capture, std::function<void()> onCapture, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("meshPeerTile"));
        setProperty("peer", peer.id);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#meshPeerTile { background: black; border-radius: 8px; }"));
        const std::optional<RtcTrack> video = peer.stream ? peer.stream->firstVideo() : std::nullopt;
        // Without a track or a stack there is no renderer, and _video stays null for the
        // placeholder below.
        if (video && stack)
            _video = stack->renderer(video->id, false, this);
        if (!_video) {
            auto *person = new QLabel(this);
            person->setTextFormat(Qt::PlainText);
            person->setAlignment(Qt::AlignCenter);
            person->setPixmap(roomPixmap(RoomIcon::person, 48, meshPlaceholderColour, devicePixelRatioF()));
            // From here on _video is never null, which resizeEvent relies on.
            _video = person;
        }
        // A frame can be grabbed only from a peer that sends video, so a placeholder without a
        // track gets no button.
        if (capture && video) {
            _capture = new QPushButton(roomIcon(RoomIcon::photo, Qt::white, 16), QStringLiteral("В эталоны"), this);
            _capture->setObjectName(QStringLiteral("conference.capture"));
            _capture->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0,0,0,150); color: white; border: none; border-radius: 14px; padding: 4px 10px; }"
                                                   "QPushButton:hover { background: rgba(0,0,0,210); }"));
            // The button is in no layout, so it has to take its size here; resizeEvent only moves
            // it.
            _capture->adjustSize();
            connect(_capture, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.capture"), std::move(onCapture)));
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Leaves a 2 pixel black edge: in a 320 by 180 tile the video gets 316 by 176.
        _video->setGeometry(rect().adjusted(2, 2, -2, -2));
        // Keeps the button 8 pixels from the right and bottom edges. A 100 by 28 button in a 320
        // by 180 tile goes to x 212, y 144.
        if (_capture)
            _capture->move(width() - _capture->width() - 8, height() - _capture->height() - 8);
    }

private:
    QWidget *_video = nullptr;
    QPushButton *_capture = nullptr;
};

// Makes a bare square button. Its icon and tool tip depend on the mesh state, so _refreshMesh sets
// them.
QToolButton *meshControl(const char *name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    return button;
}

// Joins the dumped conferences into one text, so a change in any field, or in their order, gives
// another key and makes _refreshList rebuild the cards.
QByteArray conferencesKey(const QList<Json> &conferences)
{
    QByteArray key;
    for (const Json &conference : conferences)
        key += json::dump(conference) + '\n';
    return key;
}

} // namespace

ConferenceScreen::ConferenceScreen(Project project, QWidget *parent)
    : ConferenceScreen(std::move(project), ConferenceService::instance(), SfuConference::instance(), parent)
{
}

// Both services are held by reference and have to outlive the screen. The order matters: _build
// makes the widgets that _refresh writes to, so the signals are connected after it, and
// _paintColours does the first refresh before the list has loaded.
ConferenceScreen::ConferenceScreen(Project project, ConferenceService &mesh, SfuConference &sfu, QWidget *parent)
    : QWidget(parent), _state(new ConferenceScreenState(std::move(project), mesh, sfu, this))
{
    setObjectName(QStringLiteral("conferenceScreen"));
    _build();
    connect(_state, &Notifier::changed, this, &ConferenceScreen::_refresh);
    connect(&mesh, &Notifier::changed, this, &ConferenceScreen::_refresh);
    // Only for which page shows: the room view follows the room itself.
    connect(&sfu, &Notifier::changed, this, [this] {
        // Refreshes when the room has become active and has no view yet, or has ended and still
        // has one. Other changes inside the room are left to the view.
        if (_state->sfu().active() != bool(_sfuView))
            _refresh();
    });
    connect(_state, &ConferenceScreenState::snack, this, [this](const QString &text, int ms) { showSnackBar(this, text, ms); });
    _paintColours();
    // Reload requests are followed only if the project's screen state exists at this moment;
    // otherwise the list loads just once, below.
    if (ProjectScreenState *screen = ProjectScreenState::live(_state->project().id))
        connect(&screen->events(), &ProjectScreenEvents::conferenceReloadRequested, this, [this] { runDetached(_state->load(), "conferences"); });
    runDetached(_state->load(), "conferences");
}

// Makes all three pages up front. The SFU page starts as an empty frame with a layout, which
// _refreshSfu fills while a room is active.
void ConferenceScreen::_build()
{
    _pages = new QStackedLayout(this);
    _buildList();
    _buildMesh();
    _sfuPage = new QWidget(this);
    _sfuPage->setObjectName(QStringLiteral("sfuRoom"));
    auto *sfuColumn = new QVBoxLayout(_sfuPage);
    sfuColumn->setContentsMargins(0, 0, 0, 0);
    _pages->addWidget(_listPage);
    _pages->addWidget(_meshPage);
    _pages->addWidget(_sfuPage);
}

// Builds the fixed parts of the list page. The cards get a column of their own, so _refreshList
// can empty it without touching the button, the notice or the recordings around it.
void ConferenceScreen::_buildList()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("conferenceList"));
    // Lets the content take the width of the view, which the word wrap in the cards needs.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    _loadError = new ErrorNotice(content);
    _loadError->setCompact(true);
    column->addWidget(_loadError);
    _createButton = new QPushButton(QStringLiteral("Начать конференцию"), content);
    _createButton->setObjectName(QStringLiteral("conference.create"));
    setStyleRole(_createButton, "variant", QStringLiteral("filled"));
    connect(_createButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.create"), [this] { _create(); }));
    column->addWidget(_createButton, 0, Qt::AlignLeft);
    _empty = new QLabel(QStringLiteral("Конференций пока не было"), content);
    _empty->setObjectName(QStringLiteral("conferencesEmpty"));
    setStyleRole(_empty, "role", QStringLiteral("muted"));
    column->addWidget(_empty);
    _cards = new QWidget(content);
    _cardsColumn = new QVBoxLayout(_cards);
    _cardsColumn->setContentsMargins(0, 0, 0, 0);
    _cardsColumn->setSpacing(8);
    column->addWidget(_cards);
    // Local recordings stand under the cards and get just the project id; _refreshList does not
    // touch them.
    column->addWidget(new ConfRecordingsList(_state->project().id, content));
    column->addStretch(1);
    scroll->setWidget(content);
    _listPage = scroll;
}

// Builds the mesh room from top to bottom: error and permission row, tiles, the interview bar for
// those who are not clients, and the controls. Nothing here depends on a running conference, so
// the page is made once and _refreshMesh fills it for each one.
void ConferenceScreen::_buildMesh()
{
    _meshPage = new QWidget(this);
    _meshPage->setObjectName(QStringLiteral("meshRoom"));
    auto *column = new QVBoxLayout(_meshPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(_meshPage);
    auto *topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(12, 8, 12, 0);
    topColumn->setSpacing(6);
    _meshError = new QLabel(top);
    _meshError->setObjectName(QStringLiteral("meshError"));
    _meshError->setWordWrap(true);
    // The error is shown as it is, so characters that look like markup are not interpreted.
    _meshError->setTextFormat(Qt::PlainText);
    _meshError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    topColumn->addWidget(_meshError);
    // Unreachable here (the permission always answers yes), kept for the system that asks.
    _permissionRow = new QWidget(top);
    auto *permissionRow = new QHBoxLayout(_permissionRow);
    permissionRow->setContentsMargins(0, 0, 0, 0);
    auto *reset = new QPushButton(QStringLiteral("Сбросить разрешение"), _permissionRow);
    reset->setObjectName(QStringLiteral("conference.screen-permission.reset"));
    connect(reset, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.screen-permission.reset"), [this] {
                // The screen is passed as an argument and not captured: the lambda object is gone
                // once the call returns, while the coroutine goes on with its own copy of the
                // QPointer.
                runDetached([](QPointer<ConferenceScreen> self) -> QCoro::Task<void> {
                    auto resetting = ScreenCapturePermission::reset();
                    const bool done = co_await std::move(resetting);
                    // The reset may finish after the screen was closed, and the message needs a
                    // living widget.
                    if (!self)
                        co_return;
                    showSnackBar(self, done ? QStringLiteral("Сброшено. Нажмите «Показать экран», разрешите в системном окне и перезапустите приложение.")
                                            : QStringLiteral("Сбросить не вышло — откройте настройки и удалите приложение из списка вручную (кнопка «−»)."));
                }(this), "screen permission reset");
            }));
    auto *settings = new QPushButton(QStringLiteral("Открыть настройки записи экрана"), _permissionRow);
    settings->setObjectName(QStringLiteral("conference.screen-permission"));
    connect(settings, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("conference.screen-permission"), [] { runDetached(ScreenCapturePermission::openSettings(), "screen settings"); }));
    permissionRow->addWidget(reset);
    permissionRow->addWidget(settings);
    // Kept as members because _paintColours gives both buttons new icons when the theme changes.
    _permissionReset = reset;
    _permissionSettings = settings;
    permissionRow->addStretch(1);
    topColumn->addWidget(_permissionRow);
    column->addWidget(top);

    _grid = new TileGrid(_meshPage);
    _grid->setObjectName(QStringLiteral("meshTiles"));
    // A child of the grid but not one of its tiles. The grid is told about it through its waiting
    // field, and _refreshMesh shows it while there are no peers.
    _waiting = new QLabel(QStringLiteral("Ждём собеседника…"), _grid);
    _waiting->setObjectName(QStringLiteral("waiting"));
    _waiting->setAlignment(Qt::AlignCenter);
    _grid->waiting = _waiting;
    _grid->setMinimumHeight(120);
    column->addWidget(_grid, 1);

    // Clients do not get the interview bar. The check is made once, as the page is built.
    if (!_state->project().isClient()) {
        auto *bar = new ConferenceInterviewBar(_state->project(), _meshPage);
        // In line with the controls under it.
        bar->setContentsMargins(12, 6, 12, 0);
        column->addWidget(bar);
    }

    auto *controls = new QWidget(_meshPage);
    controls->setObjectName(QStringLiteral("meshControls"));
    controls->setFixedHeight(140);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    _preview = localPreviewBox(controls);
    row->addWidget(_preview);
    // The three media buttons talk to the mesh service directly, without the screen state. They
    // set no icon themselves: _refreshMesh reads the result from the service.
    ConferenceService *mesh = &_state->mesh();
    _mic = meshControl("conference.mic", controls);
    connect(_mic, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("conference.mic"), [mesh] { runDetached(mesh->toggleMic(), "mesh microphone"); }));
    _camera = meshControl("conference.camera", controls);
    connect(_camera, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("conference.camera"), [mesh] { runDetached(mesh->toggleCamera(), "mesh camera"); }));
    _screen = meshControl("conference.screen-share", controls);
    // A click flips the checked state at once, before the share has started. _refreshMesh then
    // sets it to what the service reports, so a share that did not start does not leave the button
    // pressed.
    _screen->setCheckable(true);
    connect(_screen, &QToolButton::clicked, this,
            Telemetry::on(QStringLiteral("conference.screen-share"), [mesh] { runDetached(mesh->toggleScreenShare(), "mesh screen share"); }));
    row->addWidget(_mic);
    row->addWidget(_camera);
    row->addWidget(_screen);
    // An empty place between the controls. _refreshMesh puts a record button in it for each
    // conference, so replacing the button does not disturb the row.
    _recordSlot = new QWidget(controls);
    auto *recordLayout = new QHBoxLayout(_recordSlot);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_recordSlot);
    _leave = new QPushButton(QStringLiteral("Выйти"), controls);
    _leave->setObjectName(QStringLiteral("conference.leave"));
    setStyleRole(_leave, "variant", QStringLiteral("dangerOutlined"));
    // Leaving goes through the screen state, unlike the media buttons beside it; _refreshSfu gives
    // the room view the same call.
    connect(_leave, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.leave"), [this] { runDetached(_state->leave(), "conference leave"); }));
    row->addWidget(_leave);
    row->addStretch(1);
    column->addWidget(controls);
}

void ConferenceScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Style events can arrive while _build is still running. Of the buttons that _paintColours
    // repaints, _leave is made last, so once it is set the others exist too.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _leave)
        _paintColours();
}

// Puts the theme's colours into the sheet and the icons, then refreshes everything that was drawn
// with the old ones. The constructor calls it for the first paint and changeEvent for later ones.
void ConferenceScreen::_paintColours()
{
    const TrelkTokens tokens = TrelkTokens::current();
    const QString sheet = QStringLiteral("QLabel#meshError { color: %1; } QLabel#waiting { color: %2; font-size: 15px; }"
                                         "QLabel#conferenceSubtitle { color: %2; }"
                                         "QWidget#conferenceCard { border: 1px solid %3; border-radius: 8px; }")
                              .arg(tokens.dangerText().name(), tokens.muted().name(), tokens.border().name());
    // Setting a sheet sends a style change, which comes back here through changeEvent. On that
    // second pass the text is equal, and the recursion ends.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    // Icons follow the theme.
    _createButton->setIcon(roomIcon(RoomIcon::video, tokens.onAccent(), 18));
    _leave->setIcon(roomIcon(RoomIcon::hangUp, tokens.dangerText(), 18));
    _permissionReset->setIcon(trelkIcon(TrelkIcon::Renew, tokens.mainText(), 16));
    _permissionSettings->setIcon(trelkIcon(TrelkIcon::Settings, tokens.mainText(), 16));
    // The cards hold pixmaps drawn in the old colours. With an empty key, _refreshList finds a
    // difference for any list that is not empty and draws them again.
    _cardsKey.clear();
    _tilesKey.clear();
    _refresh();
}

// Brings the whole screen in line with the state and both services. It may be called at any time
// after _build and as often as needed, since the parts that are costly to make are guarded by
// keys.
void ConferenceScreen::_refresh()
{
    const bool inSfu = _state->sfu().active();
    // An active SFU room wins over a mesh conference, so at most one room page is chosen.
    const bool inMesh = !inSfu && !_state->mesh().conferenceId().isEmpty();
    // Runs before the page is chosen, so the SFU page already has its view when it appears, and an
    // ended room loses its view.
    _refreshSfu();
    if (inMesh)
        _refreshMesh();
    // Updated even while a room is showing, so the list is current when the user comes back to it.
    _refreshList();
    _pages->setCurrentWidget(inSfu ? _sfuPage : inMesh ? _meshPage : _listPage);
    const QString screen = QStringLiteral("project/chats/conferences/") + (inSfu ? QStringLiteral("room") : QStringLiteral("list"));
    // Notifications come often, so a screen is reported only when its name differs from the last
    // one reported.
    if (screen != _reported) {
        _reported = screen;
        Telemetry::screenOf(this, screen, _state->project().id);
    }
}

// Updates the notice and the buttons on every call, but rebuilds the cards only when the
// conferences themselves changed. A busy state therefore switches buttons on and off without
// replacing them.
void ConferenceScreen::_refreshList()
{
    const bool client = _state->project().isClient();
    const bool busy = _state->busy();
    _loadError->setVisible(!_state->loadError().isEmpty());
    if (!_state->loadError().isEmpty())
        _loadError->setError(ErrorSubject::fromText(_state->loadError()));
    // Clients can join a conference but are not offered to start one.
    _createButton->setVisible(!client);
    _createButton->setEnabled(!busy);
    const QList<Json> &conferences = _state->conferences();
    _empty->setVisible(conferences.isEmpty());
    const QByteArray key = conferencesKey(conferences);
    if (key != _cardsKey) {
        _cardsKey = key;
        // Emptied before the cards go, because the join buttons are children of the cards and the
        // loop at the end would otherwise reach deleted ones.
        _joinButtons.clear();
        while (QLayoutItem *item = _cardsColumn->takeAt(0)) {
            // Later: the click that led here may still be on the stack.
            if (QWidget *card = item->widget()) {
                card->hide();
                card->deleteLater();
            }
            // Taking an item out of a layout makes the caller its owner. This frees the item
            // alone; the card has its own deferred deletion.
            delete item;
        }
        const TrelkTokens tokens = TrelkTokens::current();
        for (const Json &conference : conferences) {
            auto *card = new QWidget(_cards);
            card->setObjectName(QStringLiteral("conferenceCard"));
            card->setAttribute(Qt::WA_StyledBackground);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(12, 10, 12, 10);
            row->setSpacing(12);
            // The status picks just the icon. Whether the card offers the videos or the way in is
            // decided by isFinished below.
            const bool live = json::asText(json::field(conference, "status")) == QLatin1String("live");
            auto *icon = new QLabel(card);
            icon->setTextFormat(Qt::PlainText);
            icon->setObjectName(live ? QStringLiteral("liveIcon") : QStringLiteral("offIcon"));
            icon->setPixmap(live ? roomPixmap(RoomIcon::live, 24, TrelkTokens::danger(), devicePixelRatioF())
                                 : roomPixmap(RoomIcon::cameraOff, 24, tokens.muted(), devicePixelRatioF()));
            row->addWidget(icon, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *title = new QLabel(json::asText(json::field(conference, "title")), card);
            title->setObjectName(QStringLiteral("conferenceTitle"));
            // Titles come from the conference data and are shown literally, not as rich text.
            title->setTextFormat(Qt::PlainText);
            title->setWordWrap(true);
            auto *subtitle = new QLabel(ConferenceScreenState::subtitleOf(conference), card);
            subtitle->setObjectName(QStringLiteral("conferenceSubtitle"));
            subtitle->setTextFormat(Qt::PlainText);
            subtitle->setWordWrap(true);
            texts->addWidget(title);
            texts->addWidget(subtitle);
            row->addLayout(texts, 1);
            if (ConferenceScreenState::isFinished(conference)) {
                const Json videos = json::array(conference, "videos");
                // A finished conference without videos gets no button at all.
                if (!videos.empty()) {
                    auto *watch = new QPushButton(trelkIcon(TrelkIcon::PlayCircle, tokens.mainText(), 18), QStringLiteral("Видео"), card);
                    watch->setObjectName(QStringLiteral("conference.videos"));
                    setStyleRole(watch, "variant", QStringLiteral("outlined"));
                    // This title is the text and hides the label of the same name. The text and
                    // the videos are copied into the click handler, so it does not depend on the
                    // list that is being walked here.
                    const QString title = json::asText(json::field(conference, "title"));
                    // Whether the viewer is installed is checked as the card is made. Without it
                    // the button is still shown, but disabled.
                    if (ConferenceScreenState::hooks().showVideoRecordings.installed())
                        connect(watch, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.videos"), [this, title, videos] {
                                    ConferenceScreenState::hooks().showVideoRecordings(this, title, videos);
                                }));
                    else
                        watch->setEnabled(false);
                    row->addWidget(watch, 0, Qt::AlignVCenter);
                }
            } else {
                auto *enter = new QPushButton(QStringLiteral("Войти"), card);
                enter->setObjectName(QStringLiteral("conference.join"));
                setStyleRole(enter, "variant", QStringLiteral("filled"));
                // The handler keeps the id by value, since the loop's conference is only a
                // reference into the current list.
                const QString id = json::asText(json::field(conference, "id"));
                connect(enter, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("conference.join"), [this, id] { runDetached(_state->join(id), "conference join"); }));
                row->addWidget(enter, 0, Qt::AlignVCenter);
                _joinButtons << enter;
            }
            _cardsColumn->addWidget(card);
            card->show();
        }
    }
    // Done on every refresh and outside the rebuild, so a join in progress disables the other ways
    // in even though the cards stay the same.
    for (QPushButton *enter : std::as_const(_joinButtons))
        enter->setEnabled(!busy);
}

// Called only while a mesh conference is the one to show. Tiles, preview and record button each
// have a key of their own, so a muted microphone changes one icon and leaves the running videos
// alone.
void ConferenceScreen::_refreshMesh()
{
    const ConferenceService &mesh = _state->mesh();
    const TrelkTokens tokens = TrelkTokens::current();
    _meshError->setVisible(!mesh.error().isEmpty());
    _meshError->setText(mesh.error());
    // The permission buttons explain an error, so they show only together with one.
    _permissionRow->setVisible(!mesh.error().isEmpty() && mesh.needsScreenPermission());

    const QList<Peer> peers = mesh.peers();
    QString key;
    // Lists each peer with its video track. Peer a with track v1 and peer b without video give
    // "a=v1;b=;", so someone joining, leaving, or starting or stopping video changes the key.
    for (const Peer &peer : peers) {
        const std::optional<RtcTrack> video = peer.stream ? peer.stream->firstVideo() : std::nullopt;
        key += peer.id + QLatin1Char('=') + (video ? video->id : QString()) + QLatin1Char(';');
    }
    if (key != _tilesKey) {
        _tilesKey = key;
        // The old tiles are hidden at once, so they do not lie under the new ones, and deleted
        // later, because a click on a tile's own capture button may still be running.
        for (QWidget *tile : std::as_const(_grid->tiles)) {
            tile->hide();
            tile->deleteLater();
        }
        _grid->tiles.clear();
        const bool capture = !_state->project().isClient();
        for (const Peer &peer : peers) {
            // The handler keeps the id and not the peer, which belongs to this call's list.
            const QString id = peer.id;
            auto *tile = new MeshPeerTile(peer, mesh.stack(), capture, [this, id] { _captureMesh(id); }, _grid);
            tile->show();
            _grid->tiles << tile;
        }
        _waiting->setVisible(peers.isEmpty());
        // The grid is given its tiles through a plain list, so it has to be told to place them.
        _grid->relayout();
    }

    const std::optional<RtcTrack> local = mesh.localStream() ? mesh.localStream()->firstVideo() : std::nullopt;
    // Sharing is part of the key because the renderer is made with a flag that depends on it. The
    // key goes from "cam1" to "cam1/shared" even if the track stays the same, and the preview is
    // made again.
    const QString previewKey = (local ? local->id : QString()) + (mesh.sharing() ? QStringLiteral("/shared") : QString());
    if (previewKey != _previewKey) {
        _previewKey = previewKey;
        // Deleting the widget also takes it out of the preview's layout, so the new one does not
        // end up beside it.
        delete _previewVideo;
        _previewVideo = local && mesh.stack() ? mesh.stack()->renderer(local->id, !mesh.sharing(), _preview) : nullptr;
        if (_previewVideo)
            _preview->layout()->addWidget(_previewVideo);
    }

    const QColor iconColour = tokens.mainText();
    _mic->setIcon(roomIcon(mesh.micOn() ? RoomIcon::mic : RoomIcon::micOff, iconColour, 22));
    setPlainToolTip(_mic, mesh.micOn() ? QStringLiteral("Выключить микрофон") : QStringLiteral("Включить микрофон"));
    _camera->setIcon(roomIcon(mesh.cameraOn() ? RoomIcon::camera : RoomIcon::cameraOff, iconColour, 22));
    setPlainToolTip(_camera, mesh.cameraOn() ? QStringLiteral("Выключить камеру") : QStringLiteral("Включить камеру"));
    _screen->setIcon(roomIcon(mesh.sharing() ? RoomIcon::screenStop : RoomIcon::screen, iconColour, 22));
    // Sets the checked state from the service, undoing the flip that the click itself made if
    // sharing did not follow.
    _screen->setChecked(mesh.sharing());
    setPlainToolTip(_screen, mesh.sharing() ? QStringLiteral("Остановить показ экрана") : QStringLiteral("Показать экран"));

    const QString title = _state->liveTitle();
    // One button per conference: a new share reaches the running button, which then starts a new part.
    if (auto *button = qobject_cast<ConfRecordButton *>(_recordButton); button && _recordKey == mesh.conferenceId())
        button->update(title, mesh.sharing());
    // Another conference gets a new button. The key is compared after the update above, so the old
    // button is never given the title of the new conference.
    if (mesh.conferenceId() != _recordKey) {
        _recordKey = mesh.conferenceId();
        if (_recordButton) {
            _recordButton->hide();
            _recordButton->deleteLater();
        }
        _recordButton = new ConfRecordButton(_state->project().id, mesh.conferenceId(), title, mesh.sharing(), _recordSlot);
        if (_recordButton)
            _recordSlot->layout()->addWidget(_recordButton);
    }
}

// Makes the SFU page hold a view exactly while a room is active. It is cheap to call again: with
// the same title it returns and leaves the running view as it is.
void ConferenceScreen::_refreshSfu()
{
    if (!_state->sfu().active()) {
        _dropSfuView();
        return;
    }
    const QString title = _state->liveTitle();
    // The view is tested first: _sfuTitle outlives a dropped view, so entering a room with the
    // same title again must still build one.
    if (_sfuView && title == _sfuTitle)
        return;
    // The room view holds its title from the start: a list that loads after the join brings a new one.
    _dropSfuView();
    _sfuTitle = title;
    // The callbacks are handed to the view and may be called after the screen is gone, for example
    // from a view waiting for its deferred deletion. Each one therefore checks this pointer first.
    QPointer<ConferenceScreen> self = this;
    SfuRoomViewState::Host host;
    host.project = _state->project();
    host.title = title;
    host.onLeave = [self] {
        if (self)
            runDetached(self->_state->leave(), "conference leave");
    };
    host.onEnd = [self] {
        if (self)
            self->_end();
    };
    // The state grabs the frame by the participant's identity and is given the dialog as a
    // function, so it can ask for a title and a note without knowing about widgets.
    host.onCapture = [self](const RoomParticipant &participant) {
        if (self)
            runDetached(self->_state->captureSfu(participant.identity, [](QByteArray picture) { return showConferenceRefDialog(appNavigator(), std::move(picture)); }),
                        "conference frame");
    };
    _sfuView = new SfuRoomView(host, _state->sfu(), _sfuPage);
    _sfuPage->layout()->addWidget(_sfuView);
}

void ConferenceScreen::_dropSfuView()
{
    // Later: its own leave button may have brought us here.
    if (_sfuView) {
        _sfuView->hide();
        _sfuView->deleteLater();
    }
    // Cleared at once, although the widget lives a little longer. The rest of the code takes a
    // null pointer to mean that no view exists, and _refreshSfu may build the next one straight
    // away.
    _sfuView = nullptr;
}

// Asks for the topic and passes the answer on to the state. A cancelled dialog arrives there as an
// empty optional, which is not the same as an empty topic.
void ConferenceScreen::_create()
{
    runDetached([](QPointer<ConferenceScreen> self) -> QCoro::Task<void> {
        auto asking = showNewConferenceDialog(appNavigator());
        const std::optional<QString> title = co_await std::move(asking);
        // The dialog belongs to the application's navigator and not to this screen, so the screen
        // can be gone by the time the user answers.
        if (!self)
            co_return;
        auto creating = self->_state->create(title);
        co_await std::move(creating);
    }(this), "conference create");
}

// Ends the room for everyone, unlike leaving. The state gets the question as a function and
// decides itself when to ask it.
void ConferenceScreen::_end()
{
    runDetached(_state->end([]() -> QCoro::Task<bool> {
        return showConfirmDialog(appNavigator(), QStringLiteral("conference-end"), QStringLiteral("Завершить конференцию?"),
                                 QStringLiteral("Комната закроется у всех участников, а запись уйдёт в разбор: платформа соберёт лог встречи."),
                                 QStringLiteral("Завершить"), QStringLiteral("conference-end.confirm"));
    }),
                "conference end");
}

// The mesh counterpart of the capture callback in _refreshSfu: the peer is named by its id, and
// the same dialog asks for the title and note.
void ConferenceScreen::_captureMesh(const QString &peerId)
{
    runDetached(_state->captureMesh(peerId, [](QByteArray picture) { return showConferenceRefDialog(appNavigator(), std::move(picture)); }), "conference frame");
}

// Gives the trimmed topic, or an empty optional when the dialog was dismissed or there is no
// navigator to show it. A topic of spaces alone comes back as an empty text, so callers can tell
// it from a cancel.
QCoro::Task<std::optional<QString>> showNewConferenceDialog(Navigator *navigator)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("conference-new"));
    dialog->setWindowTitle(QStringLiteral("Новая конференция"));
    dialog->setMinimumWidth(420);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("Новая конференция"), dialog);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *label = new QLabel(QStringLiteral("Тема"), dialog);
    column->addWidget(label);
    auto *field = new QLineEdit(QStringLiteral("Интервью с заказчиком"), dialog);
    field->setObjectName(QStringLiteral("conferenceTopic"));
    label->setBuddy(field);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *create = new QPushButton(QStringLiteral("Создать"), dialog);
    create->setObjectName(QStringLiteral("conference-new.create"));
    setStyleRole(create, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    column->addLayout(buttons);
    // Shared by the accept handler and the coroutine. The answer can then be read after the dialog
    // has closed, without touching its widgets.
    auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // One handler for the button and for Enter in the field. The text is stored before accept,
    // because accept closes the dialog and lets the waiting coroutine go on. "  Demo " is stored
    // as "Demo".
    const auto accept = [dialog, field, result] {
        *result = field->text().trimmed();
        dialog->accept();
    };
    QObject::connect(create, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("conference-new.create"), accept));
    QObject::connect(field, &QLineEdit::returnPressed, dialog, Telemetry::on(QStringLiteral("conference-new.create"), accept));
    field->setFocus();
    // The suggested topic is selected, so typing replaces it and Enter takes it as it is.
    field->selectAll();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("conference-new")));
    const int answer = co_await std::move(showing);
    // Every other way of closing the dialog counts as a cancel.
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}

// Shows the grabbed frame and asks for a title and a note. It gives both as typed, or an empty
// optional on cancel or without a navigator.
QCoro::Task<std::optional<ConferenceScreenState::RefInput>> showConferenceRefDialog(Navigator *navigator, QByteArray picture)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("conference-reference"));
    dialog->setWindowTitle(QStringLiteral("Эталон из конференции"));
    dialog->setFixedWidth(560);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("Эталон из конференции"), dialog);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *shot = new QLabel(dialog);
    shot->setTextFormat(Qt::PlainText);
    shot->setObjectName(QStringLiteral("referencePicture"));
    shot->setAlignment(Qt::AlignCenter);
    // Bytes that cannot be read as an image leave the label empty, and the dialog still works.
    const QImage image = QImage::fromData(picture);
    if (!image.isNull()) {
        // At most 240 high and the dialog's width, the picture's own proportions kept.
        const QImage fitted = image.scaled(QSize(512, 240).boundedTo(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        shot->setPixmap(QPixmap::fromImage(fitted));
    }
    column->addWidget(shot);
    auto *nameLabel = new QLabel(QStringLiteral("Что это за экран"), dialog);
    column->addWidget(nameLabel);
    auto *name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("referenceTitle"));
    nameLabel->setBuddy(name);
    column->addWidget(name);
    auto *noteLabel = new QLabel(QStringLiteral("Пояснение агенту"), dialog);
    column->addWidget(noteLabel);
    auto *note = new QPlainTextEdit(dialog);
    note->setObjectName(QStringLiteral("referenceNote"));
    note->setPlaceholderText(QStringLiteral("Например: заказчик хочет такую же форму заказа"));
    // Tab moves on to the buttons and is not typed into the note.
    note->setTabChangesFocus(true);
    // The height follows the font, about two to four lines: with a spacing of 16 the field is
    // between 48 and 80 pixels high.
    const int line = note->fontMetrics().lineSpacing();
    note->setMinimumHeight(2 * line + 16);
    note->setMaximumHeight(4 * line + 16);
    noteLabel->setBuddy(note);
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("Сохранить"), dialog);
    save->setObjectName(QStringLiteral("conference-reference.save"));
    setStyleRole(save, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Holds the answer outside the dialog, as in the new conference dialog. The save handler fills
    // it before it accepts, so an accepted dialog has a value here.
    auto result = std::make_shared<std::optional<ConferenceScreenState::RefInput>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("conference-reference.save"), [dialog, name, note, result] {
                         *result = ConferenceScreenState::RefInput{name->text(), note->toPlainText()};
                         dialog->accept();
                     }));
    name->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("conference-reference")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}
