/*
 * Shows one stand-up meeting as a page that switches between a loading note, an error with a
 * retry, a scrolling overview made of cards, and the conference room. StandupMeetingState holds
 * the data; when it signals a change, _refresh picks the page, rebuilds the overview if the
 * meeting's JSON differs, and has _fillTranscript update rows and play buttons in place. A single
 * transcript list is lent to whichever card shows it, so it has to be taken back before that card
 * is deleted. Clicks that load, play, join or leave run as detached coroutines on the state.
 */
#include "ui/standups/standup_meeting_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/standup_api.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_formats.h"
#include "ui/common/app_style.h"
#include "ui/common/back_button.h"
#include "ui/common/flow_layout.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/interviews/yulvi_ask_screen.h"
#include "ui/meetings/sfu_room_view.h"
#include "ui/standups/calendar_icons.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/team_task_screen.h"
#include "ui/standups/team_standup_screen.h"
#include "ui/standups/video_recording_state.h"
#include "ui/standups/video_recording_view.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace standups;

namespace {

// Distance in pixels from the bottom at which the transcript still counts as being read at its
// end. With a maximum of 500, a position of 470 follows new lines (30 is below 40) and 460 does
// not.
constexpr int followSlack = 40;

// What a transcript row's phrase can do, kept on the row.
constexpr int phraseRole = Qt::UserRole + 1;
// phraseNone is a row with no playable audio. It is also zero, which is what a row without stored
// data reads as, so such a row ignores clicks.
enum Phrase { phraseNone, phraseIdle, phrasePlaying, phraseLoading };

// Wraps content so that it takes the viewport's width and scrolls only vertically. setWidget makes
// the scroll area the content's owner, which is why callers may pass a widget built without a
// parent.
QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// The transcript's list: in the overview it is as tall as its lines and the page scrolls; in the
// room it scrolls by itself in the height it is given.
class TranscriptList final : public QListWidget {
public:
    using QListWidget::QListWidget;

    // Switching the fit on sizes the list at once instead of waiting for the next layout.
    // Switching it off does not release the height fixed earlier, so the caller then has to set
    // both height limits itself, as _arrangeRoom does.
    void fitContent(bool fit)
    {
        _fit = fit;
        setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        if (fit) {
            setMinimumHeight(0);
            updateGeometries();
        }
    }

protected:
    // Qt calls this when the view's layout or size changes, so in fit mode the height follows
    // lines that wrap anew. The frame is added at top and bottom: contents of 300 px with a 1 px
    // frame give 302.
    void updateGeometries() override
    {
        QListWidget::updateGeometries();
        if (_fit)
            setFixedHeight(contentsSize().height() + 2 * frameWidth());
    }

private:
    bool _fit = false;
};

// The cast is unchecked. It holds because the constructor creates _transcript as a TranscriptList
// and nothing here replaces it.
TranscriptList *transcriptList(QListWidget *list) { return static_cast<TranscriptList *>(list); }

// Joins only the parts the task has, so no stray separators appear: a project "Site" with the
// phrase "до пятницы" gives "Site · «до пятницы»". A task with none of them gives an empty string,
// and _draftRow then leaves out the second line.
QString draftLine(const Json &task)
{
    QStringList parts;
    if (const QString project = json::scalarText(task, "project"); !project.isEmpty())
        parts << project;
    if (json::field(task, "due_date"))
        parts << QStringLiteral("к ") + _dueOf(task);
    if (const QString phrase = json::scalarText(task, "due_phrase"); !phrase.isEmpty())
        parts << QStringLiteral("«") + phrase + QStringLiteral("»");
    if (const QString quote = json::scalarText(task, "source_quote"); !quote.isEmpty())
        parts << QStringLiteral("как сказано: «") + quote + QStringLiteral("»");
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// Delegates with the application-wide services; the other constructor takes them from the caller.
StandupMeetingScreen::StandupMeetingScreen(QString meetingId, StandupJoin join, QWidget *parent)
    : StandupMeetingScreen(std::move(meetingId), join, StandupMeetingState::Services::global(), parent)
{
}

// The state is a child of the page and goes with it. The callbacks and signals are wired before
// start() runs, so nothing it reports early is missed.
StandupMeetingScreen::StandupMeetingScreen(QString meetingId, StandupJoin join, StandupMeetingState::Services services, QWidget *parent)
    : QWidget(parent), _state(new StandupMeetingState(std::move(meetingId), join, std::move(services), this))
{
    const TrelkTokens tokens = TrelkTokens::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 10, 16, 10);
    // While the room holds this meeting, going back leaves the room first.
    barRow->addWidget(backButton(this, bar, [this] {
        // Outside the room there is nothing to wait for, so the page closes at once.
        if (!_state->inRoom()) {
            closePage(this);
            return;
        }
        // The page is passed as a parameter rather than captured, because a coroutine keeps its
        // parameters in its own frame while the lambda object is gone once the call returns. The
        // page can be deleted while leaving is awaited, hence the test before closing it.
        runDetached([](QPointer<StandupMeetingScreen> self) -> QCoro::Task<void> {
            auto leaving = self->_state->leave(false);
            co_await std::move(leaving);
            if (self)
                closePage(self);
        }(this), "leave and close");
    }));
    // The title wraps and the actions wrap under each other, so the bar fits a 420 px panel.
    _heading = plainLabel(QStringLiteral("Планёрка"), 18, bar);
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setFont(sizedFont(_heading->font(), 18, QFont::DemiBold));
    barRow->addWidget(_heading, 1);
    _copyLinkButton = new QPushButton(trelkIcon(TrelkIcon::Link, tokens.accent()), QStringLiteral("Ссылка на встречу"), bar);
    _copyLinkButton->setObjectName(QStringLiteral("meeting.copy-link"));
    connect(_copyLinkButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.copy-link"), [this] { _copyLink(this, _state->meetingId()); }));
    auto *actions = new QWidget(bar);
    auto *actionFlow = new FlowLayout(actions, 4);
    actionFlow->setContentsMargins(0, 0, 0, 0);
    actionFlow->addWidget(_copyLinkButton);
    _toTeamButton = new QPushButton(QStringLiteral("К команде"), bar);
    _toTeamButton->setObjectName(QStringLiteral("meeting.to-team"));
    setStyleRole(_toTeamButton, "variant", QStringLiteral("text"));
    connect(_toTeamButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.to-team"), [this] {
        // The team is read at click time, since the meeting has not been loaded yet when the
        // button is connected.
        const std::optional<Json> &meeting = _state->meeting();
        const QString team = meeting ? json::scalarText(json::object(*meeting, "team"), "id") : QString();
        if (!team.isEmpty())
            runDetached(_push(new TeamStandupScreen(team), QStringLiteral("standups/team")), "team board");
    }));
    actionFlow->addWidget(_toTeamButton);
    barRow->addWidget(actions, 0, Qt::AlignVCenter);
    column->addWidget(bar);

    // The order in which pages are added matters: _refresh selects the loading page as index 0 and
    // the overview as index 2, with the error at 1 between them. A page inserted earlier would
    // shift those numbers.
    _pages = new QStackedWidget(this);
    auto *loading = new QWidget(_pages);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(mutedLine(QStringLiteral("Загружаю…"), loading), 0, Qt::AlignCenter);
    _pages->addWidget(loading);
    _error = new ErrorNotice(_pages);
    _error->setOnRetry([this] { runDetached(_state->load(), "meeting reload"); });
    _pages->addWidget(_error);
    _overviewHost = new QWidget;
    _overviewColumn = new QVBoxLayout(_overviewHost);
    _overviewColumn->setContentsMargins(16, 8, 16, 16);
    _overviewColumn->setSpacing(12);
    // The stretch keeps the cards at the top when they are shorter than the page. _buildOverview
    // inserts at position 0, so it always stays below them.
    _overviewColumn->addStretch(1);
    _pages->addWidget(scrolling(_overviewHost, _pages));
    _roomPage = new QWidget(_pages);
    // A plain box layout, because _arrangeRoom changes its direction as the page's width changes.
    _roomLayout = new QBoxLayout(QBoxLayout::LeftToRight, _roomPage);
    _roomLayout->setContentsMargins(0, 0, 0, 0);
    _pages->addWidget(_roomPage);
    column->addWidget(_pages, 1);

    // The transcript list lives as long as the page and moves between the overview and the room.
    _transcript = new TranscriptList(this);
    _transcript->setObjectName(QStringLiteral("transcript"));
    _transcript->setWordWrap(true);
    // Wrapped lines differ in height, so the list must measure them one by one rather than reuse
    // the first row's size.
    _transcript->setUniformItemSizes(false);
    // In this mode the scroll bar counts pixels; per item it would count rows, and the comparison
    // with followSlack would mean 40 rows.
    _transcript->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A phrase plays or stops from its row; while its audio is coming a click does nothing.
    connect(_transcript, &QListWidget::itemClicked, this, Telemetry::onArg<QListWidgetItem *>(QStringLiteral("meeting.play-line"), [this](QListWidgetItem *item) {
        // The row number is handed over as the line's index, which works because _fillTranscript
        // keeps row i for line i.
        if (item->data(phraseRole).toInt() == phraseIdle || item->data(phraseRole).toInt() == phrasePlaying)
            runDetached(_state->playLine(_transcript->row(item)), "play phrase");
    }));
    // Tells the state whether the reader is at the end. A hidden list counts as following, as
    // there is no reading position to disturb. In the overview the list is as tall as its lines
    // and has nothing to scroll, so it follows as well.
    _state->followed = [this] {
        if (!_transcript->isVisible())
            return true;
        QScrollBar *bar = _transcript->verticalScrollBar();
        return bar->maximum() - bar->value() < followSlack;
    };
    connect(_state, &StandupMeetingState::scrollToEnd, this, [this] {
        // Scrolling waits for the next turn of the event loop, so rows added during the current
        // one are already in the list. Otherwise it could stop at the old end.
        QTimer::singleShot(0, _transcript, [list = QPointer<QListWidget>(_transcript)] {
            if (list)
                list->scrollToBottom();
        });
    });
    connect(_state, &StandupMeetingState::snack, this, [this](const QString &text) { _snack(this, text); });
    connect(_state, &Notifier::changed, this, &StandupMeetingScreen::_refresh);
    runDetached(_state->start(), "meeting start");
    // Draws the current state right away instead of leaving the bar and pages as built until the
    // first change signal.
    _refresh();
}

// Chooses the page in a fixed order: a load error, then loading, then the room, then the overview.
// The first two return early, so the transcript is filled only when a meeting is at hand.
void StandupMeetingScreen::_refresh()
{
    const std::optional<Json> &meeting = _state->meeting();
    const QString title = meeting ? json::scalarText(*meeting, "title") : QString();
    _heading->setText(meeting ? title : QStringLiteral("Планёрка"));
    _copyLinkButton->setVisible(meeting && _state->live());
    _toTeamButton->setVisible(meeting && !json::scalarText(json::object(*meeting, "team"), "id").isEmpty() && !_state->inRoom());
    // Tested before the meeting itself, so a failed reload shows the error even if an earlier copy
    // of the meeting is still held.
    if (!_state->loadError().isEmpty()) {
        _error->setError(ErrorSubject::fromText(_state->loadError()));
        _pages->setCurrentWidget(_error);
        return;
    }
    if (!meeting) {
        _pages->setCurrentIndex(0);
        return;
    }
    if (_state->inRoom()) {
        _showRoom();
    } else {
        // The room's view goes with the room; the transcript list outlives it and returns to a
        // rebuilt overview.
        if (_roomView) {
            // Deleting the room view also takes down the side panel that holds the list, so the
            // list is moved to the page first. The heading pointer is cleared because its label
            // belongs to that panel.
            _transcript->setParent(this);
            _transcript->hide();
            _transcriptHeading = nullptr;
            delete _roomView;
            _roomView = nullptr;
            // An empty string equals no dumped meeting, so the comparison below is bound to
            // rebuild the overview. Without this an unchanged meeting would return to a transcript
            // card whose list had been taken away.
            _shownMeeting.clear();
        }
        const QString shown = QString::fromUtf8(json::dump(*meeting));
        // Comparing the dumped text keeps the cards through changes that leave the meeting's
        // record alone, such as playback starting. A rebuild would fold the tracks card again.
        if (shown != _shownMeeting || !_overview) {
            _shownMeeting = shown;
            _buildOverview();
        }
        _pages->setCurrentIndex(2);
    }
    _fillTranscript();
}

// Builds the room once per stay; later calls only bring its page forward. The title and agenda are
// therefore those of the moment the room opened, and later changes to the meeting do not reach
// them.
void StandupMeetingScreen::_showRoom()
{
    if (!_roomView) {
        const Json meeting = _state->meeting().value_or(Json::object());
        SfuRoomViewState::Host host;
        host.title = json::scalarText(meeting, "title");
        host.onLeave = [this] { runDetached(_state->leave(false), "leave standup"); };
        host.onEnd = [this] { runDetached(_state->leave(true), "end standup"); };
        host.onYulvi = [this](bool on) { return _state->setYulvi(on); };
        host.onVideo = [this](bool on) { return _state->setVideo(on); };
        _roomView = new SfuRoomView(std::move(host), _state->room(), _roomPage);
        _roomPage->layout()->addWidget(_roomView);
        auto *side = new QWidget(_roomPage);
        side->setObjectName(QStringLiteral("roomSide"));
        auto *sideColumn = new QVBoxLayout(side);
        QVBoxLayout *agendaColumn = nullptr;
        QFrame *agenda = _section(QStringLiteral("Что сверить"), side, &agendaColumn);
        agenda->setObjectName(QStringLiteral("roomAgenda"));
        // The agenda is made without a parent, as the scroll area adopts it. It scrolls on its
        // own, so a long list cannot push the transcript out of the panel.
        agendaColumn->addWidget(scrolling(_agenda(json::array(meeting, "agenda"), nullptr), agenda), 1);
        sideColumn->addWidget(agenda, 2);
        sideColumn->addWidget(_transcriptCard(side), 3);
        _roomPage->layout()->addWidget(side);
        _roomSide = side;
        _roomAgenda = agenda;
        // Ties the side panel to the room view, so _refresh deletes only the view. The panel goes
        // later, from the event loop, and by then the transcript list has been moved out of it.
        connect(_roomView, &QObject::destroyed, side, &QObject::deleteLater);
        _arrangeRoom();
    }
    _pages->setCurrentWidget(_roomPage);
}

void StandupMeetingScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resizes also come while no room is built; _arrangeRoom then returns without doing anything.
    _arrangeRoom();
}

void StandupMeetingScreen::_arrangeRoom()
{
    if (!_roomSide || !_roomAgenda || !_transcript)
        return;
    // From 1000 px the agenda and transcript stand beside the room; below, the transcript goes under it.
    const bool wide = width() >= 1000;
    // This has to come before the heights are set: in fit mode the next layout pass would put the
    // list back to the height of its contents.
    transcriptList(_transcript)->fitContent(false);
    _roomLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _roomAgenda->setVisible(wide);
    if (wide) {
        // Equal limits pin the panel's width and leave the rest to the room: a page 1200 px wide
        // gives it about 840. The narrow branch opens both limits again so that the panel can span
        // the page.
        _roomSide->setMinimumWidth(360);
        _roomSide->setMaximumWidth(360);
        _transcript->setMinimumHeight(200);
        // Lifts the maximum left by the narrow layout or the overview, both of which fix the
        // height; otherwise the list could not grow with the panel.
        _transcript->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        _roomSide->setMinimumWidth(0);
        _roomSide->setMaximumWidth(QWIDGETSIZE_MAX);
        // A fixed height keeps a long transcript from squeezing the room above it; the list
        // scrolls inside these 200 px.
        _transcript->setFixedHeight(200);
    }
}

// Builds a card around the shared list and points the heading, the empty note and the copy button
// at this card's widgets. Only the card built last is kept up to date by _fillTranscript, and
// building one takes the list out of wherever it was.
QWidget *StandupMeetingScreen::_transcriptCard(QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = _section(QStringLiteral("Стенограмма"), parent, &column);
    // Finds the title by its object name, so it depends on _section naming the label this way. If
    // the label were not found, _fillTranscript would return at once and the transcript would stay
    // empty.
    _transcriptHeading = card->findChild<QLabel *>(QStringLiteral("sectionTitle"));
    _transcriptEmpty = mutedLine(QString(), card);
    _transcriptEmpty->setObjectName(QStringLiteral("transcriptEmpty"));
    column->addWidget(_transcriptEmpty);
    _transcript->setParent(card);
    // Replaces whatever height limits the list brought from its previous place. The overview then
    // turns on the fit and the room sets its own limits, both after this call.
    _transcript->setMinimumHeight(200);
    _transcript->setMaximumHeight(QWIDGETSIZE_MAX);
    column->addWidget(_transcript, 1);
    _copyTranscript = new QPushButton(trelkIcon(TrelkIcon::Copy, TrelkTokens::current().accent()), QStringLiteral("Скопировать стенограмму"), card);
    _copyTranscript->setObjectName(QStringLiteral("meeting.copy-transcript"));
    connect(_copyTranscript, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.copy-transcript"), [this] {
        // The text comes from the state because the rows have play marks mixed into theirs.
        QGuiApplication::clipboard()->setText(_state->transcriptText());
        _snack(this, QStringLiteral("Стенограмма скопирована в буфер обмена"));
    }));
    column->addWidget(_copyTranscript, 0, Qt::AlignLeft);
    // Changing a widget's parent hides it, and the callers may have hidden the list explicitly
    // too, so it must be shown again. _fillTranscript hides it later if there are no lines.
    _transcript->show();
    return card;
}

// Brings the heading, the rows and the track buttons in line with the state and the player. It can
// be called repeatedly: existing rows are reused, so the reader's position is kept.
void StandupMeetingScreen::_fillTranscript()
{
    // A null heading means that no card holds the list at the moment, so there is nothing to fill.
    if (!_transcriptHeading)
        return;
    const QList<Json> &lines = _state->transcriptLines();
    QString heading = QStringLiteral("Стенограмма");
    if (!lines.isEmpty())
        heading += _state->transcriptSource() == QLatin1String("recordings") ? QStringLiteral(" · по записям дорожек") : QStringLiteral(" · пишется по ходу встречи");
    _transcriptHeading->setText(heading);
    _transcriptEmpty->setVisible(lines.isEmpty());
    _transcriptEmpty->setText(_state->live() ? QStringLiteral("Пока ничего не сказано.")
                                             : QStringLiteral("Стенограммы нет: протокол не вёлся, а записи ещё не расшифрованы."));
    _transcript->setVisible(!lines.isEmpty());
    _copyTranscript->setVisible(!lines.isEmpty());
    AudioPlayback &player = AudioPlayback::instance();
    // Rows are updated in place; only the count changes the list's shape.
    while (_transcript->count() > lines.size())
        delete _transcript->takeItem(_transcript->count() - 1);
    for (int index = 0; index < lines.size(); ++index) {
        const Json &line = lines.at(index);
        const std::optional<Json> track = _state->trackOf(json::scalarText(line, "track_id"));
        // A line whose track is unknown or no longer available gets no mark and no tooltip, and
        // clicking it does nothing.
        const bool playable = track && json::boolean(*track, "available");
        QString mark;
        int phrase = phraseNone;
        if (playable) {
            const QString path = _state->piecePath(index);
            // The state names a download by file name alone, so only the last segment of the path
            // is compared: "audio/p3.wav" matches "p3.wav". Loading is tested before playing and
            // wins if both hold.
            phrase = _state->downloadingName() == path.section(QLatin1Char('/'), -1) ? phraseLoading : player.isPlaying(path) ? phrasePlaying : phraseIdle;
            mark = phrase == phraseLoading ? QStringLiteral("⟳ ") : phrase == phrasePlaying ? QStringLiteral("■ ") : QStringLiteral("▶ ");
        }
        const QString speaker = json::scalarText(line, "speaker");
        const Json *at = json::field(line, "at_s");
        const QString text = _mmss(at ? *at : Json()) + QStringLiteral("   ") + mark + (speaker.isEmpty() ? QStringLiteral("—") : speaker) + QStringLiteral(": ")
                           + json::scalarText(line, "text");
        // A new item appends itself to the list. As the loop goes up by index and the surplus rows
        // are already gone, it lands exactly at its line's row.
        QListWidgetItem *item = index < _transcript->count() ? _transcript->item(index) : new QListWidgetItem(_transcript);
        // Unchanged text is left alone, so a refresh does not make every wrapped row be measured
        // and painted again. The play mark is part of the text, so starting or stopping a phrase
        // does change its row.
        if (item->text() != text)
            item->setText(text);
        item->setData(phraseRole, phrase);
        setPlainToolTip(item, phrase == phrasePlaying ? QStringLiteral("Остановить")
                         : phrase == phraseIdle  ? QStringLiteral("Прослушать фразу — проверить, как сказано")
                                                 : QString());
    }
    // These buttons belong to the tracks card; _buildOverview empties the list before deleting
    // that card, so no pointer here outlives its button. A button is disabled while its own file
    // is loading, which prevents a second request for it.
    for (QPushButton *play : std::as_const(_trackButtons)) {
        const QString id = play->property("trackId").toString();
        const QString path = _state->trackPath(id);
        const bool loading = _state->downloadingName() == path.section(QLatin1Char('/'), -1);
        play->setEnabled(!loading);
        play->setText(loading ? QStringLiteral("Загружаю…") : player.isPlaying(path) ? QStringLiteral("Стоп") : QStringLiteral("Слушать"));
    }
}

// Lists whole recordings by participant under a fold that starts closed. The play buttons are
// created without text and get their label from _fillTranscript, which therefore has to run after
// this card is built.
QWidget *StandupMeetingScreen::_tracksCard(QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = _section(QStringLiteral("Целые дорожки участников"), parent, &column);
    card->setObjectName(QStringLiteral("tracksCard"));
    auto *body = new QWidget(card);
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *toggle = new QToolButton(card);
    toggle->setObjectName(QStringLiteral("tracksToggle"));
    toggle->setText(QStringLiteral("Показать"));
    toggle->setCheckable(true);
    connect(toggle, &QToolButton::toggled, body, [body, toggle](bool open) {
        body->setVisible(open);
        toggle->setText(open ? QStringLiteral("Скрыть") : QStringLiteral("Показать"));
    });
    column->addWidget(toggle, 0, Qt::AlignLeft);
    rows->addWidget(mutedLine(QStringLiteral("Звук каждого отдельно — послушать только его."), body));
    const Json meeting = _state->meeting().value_or(Json::object());
    const TrelkTokens tokens = TrelkTokens::current();
    for (const Json &track : _state->tracks()) {
        auto *row = new QWidget(body);
        row->setObjectName(QStringLiteral("trackRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const QString speaker = json::scalarText(track, "speaker");
        QLabel *who = plainLabel(speaker.isEmpty() ? QStringLiteral("—") : speaker, 13, row, false);
        who->setMinimumWidth(60);
        // Ignoring the name's preferred width keeps a long one from widening the row; it takes
        // what the time and the buttons leave, but at least 60 px.
        who->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(who, 1);
        const Json *at = json::field(track, "at_s");
        const Json *length = json::field(track, "duration_s");
        line->addWidget(mutedLine(_mmss(at ? *at : Json()) + QStringLiteral(" · ") + _mmss(length ? *length : Json()), row), 0);
        if (json::boolean(track, "available")) {
            auto *play = new QPushButton(row);
            play->setObjectName(QStringLiteral("meeting.play-track"));
            play->setProperty("trackId", json::scalarText(track, "id"));
            // The handler keeps its own copy of the track, as the loop's variable is gone by the
            // time of a click.
            connect(play, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.play-track"), [this, track] { runDetached(_state->playTrack(track), "play track"); }));
            line->addWidget(play);
            _trackButtons << play;
            auto *save = new QPushButton(trelkIcon(TrelkIcon::Download, tokens.accent()), QString(), row);
            save->setObjectName(QStringLiteral("meeting.save-track"));
            setPlainToolTip(save, QStringLiteral("Сохранить у себя"));
            connect(save, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.save-track"), [this, track] { runDetached(_state->saveTrack(track), "save track"); }));
            line->addWidget(save);
        } else {
            line->addWidget(mutedLine(QStringLiteral("удалена по сроку хранения — осталась стенограмма"), row));
        }
        rows->addWidget(row);
    }
    const Json retention = json::object(meeting, "retention");
    // Without retention data the sentence would have gaps where the numbers of days belong, so it
    // is left out.
    if (retention.is_object() && !retention.empty())
        rows->addWidget(mutedLine(QStringLiteral("Записи хранятся на сервере: видео — ") + json::scalarText(retention, "video_days") + QStringLiteral(" дн., звук — ")
                                      + json::scalarText(retention, "audio_days")
                                      + QStringLiteral(" дн.; стенограмма остаётся навсегда. Сохранённое в Helper — у вас, сколько нужно."),
                                  body));
    // Matches the unchecked toggle with its "Показать" label; the toggled signal is not sent for
    // the initial state.
    body->hide();
    column->addWidget(body);
    return card;
}

// Decides whether a video's state outlives the cards. One that has progress or is being extended
// is kept across rebuilds, so its work is not cut off; otherwise it is made anew from the fresh
// record. A kept state goes on with the record it was created from.
VideoRecordingState *StandupMeetingScreen::_videoState(const Json &video)
{
    const QString key = json::scalarText(video, "id");
    // A video without an id, or with one already used in this build, gets a state that dies with
    // the overview. For ids "a", "a" and "", only the first is kept on the page. Without this the
    // second "a" could delete the state the first view had just received.
    if (key.isEmpty() || _shownVideos.contains(key))
        return new VideoRecordingState(video, _overview);
    _shownVideos.insert(key);
    // A reference into the map, so the assignment below also updates the stored entry. For an id
    // seen for the first time the entry is null, and deleting null does nothing.
    VideoRecordingState *&kept = _videos[key];
    if (!kept || !(kept->progress() || kept->extending())) {
        delete kept;
        kept = new VideoRecordingState(video, this);
    }
    return kept;
}

// Replaces all the cards with new ones built from the current meeting. The meeting must be loaded,
// since the optional is dereferenced unchecked; _refresh returns earlier when there is none.
void StandupMeetingScreen::_buildOverview()
{
    // The transcript list outlives the cards it sits in.
    _transcript->setParent(this);
    _transcript->hide();
    _transcriptHeading = nullptr;
    // The buttons are destroyed with the overview, so the pointers to them are dropped first.
    _trackButtons.clear();
    delete _overview;
    // Ids count as used only within one build; if they stayed, no video would find its kept state
    // after a rebuild.
    _shownVideos.clear();
    _overview = new QWidget(_overviewHost);
    auto *cards = new QVBoxLayout(_overview);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    _overviewColumn->insertWidget(0, _overview);
    const Json meeting = *_state->meeting();
    const QString status = _state->status();

    cards->addWidget(_statusCard(meeting, status));

    QList<Json> videos;
    // Entries that are not objects are skipped, so an array with nothing usable in it gives no
    // video card at all.
    for (const Json &video : json::array(meeting, "videos"))
        if (video.is_object())
            videos << video;
    if (!_state->live() && !videos.isEmpty())
        cards->addWidget(_videosCard(videos));
    cards->addWidget(_transcriptCard(_overview));
    // Comes after the card is built, because _transcriptCard sets a minimum of 200 px that would
    // leave a gap under a short transcript.
    transcriptList(_transcript)->fitContent(true);
    if (!_state->live() && !_state->tracks().isEmpty())
        cards->addWidget(_tracksCard(_overview));

    // The summary, drafts and spoken items appear in this status only; in any other the overview
    // ends with the transcript or the tracks.
    if (status == QLatin1String("transcribed")) {
        cards->addWidget(_analysisCard(meeting));
        QList<Json> drafts;
        for (const Json &task : json::array(meeting, "tasks"))
            if (task.is_object())
                drafts << task;
        if (!drafts.isEmpty())
            cards->addWidget(_draftsCard(drafts));
        _addSaidCards(cards, meeting);
    }
    // Runs last because the rows, the heading and the labels of the track buttons are still blank
    // at this point.
    _fillTranscript();
}

// When and in what state, the way in while it is live, and a note while it is being analysed.
QFrame *StandupMeetingScreen::_statusCard(const Json &meeting, const QString &status)
{
    QVBoxLayout *column = nullptr;
    QFrame *statusCard = _section(_when(json::str(json::scalarText(meeting, "scheduled_at"))) + QStringLiteral(" · ") + meetingStatusLabel(status), _overview, &column);
    statusCard->setObjectName(QStringLiteral("statusCard"));
    if (_state->live()) {
        auto *join = new QPushButton(calIcon(CalIcon::Camera, TrelkTokens::current().onAccent(), 18), QStringLiteral("Войти на планёрку в браузере"), statusCard);
        join->setObjectName(QStringLiteral("meeting.join"));
        setStyleRole(join, "variant", QStringLiteral("filled"));
        // Without a conference server the button stays visible but disabled, with no handler
        // attached, and the line below it gives the reason.
        join->setEnabled(_state->sfu());
        if (_state->sfu())
            connect(join, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.join"), [this] { runDetached(_state->join(), "join standup"); }));
        column->addWidget(join, 0, Qt::AlignLeft);
        if (!_state->sfu())
            column->addWidget(dangerLine(QStringLiteral("Для планёрки нужен сервер конференций (SFU) — он не настроен."), statusCard));
        QLabel *check = plainLabel(QStringLiteral("Что сверить"), 14, statusCard);
        check->setFont(sizedFont(check->font(), 14, QFont::Bold));
        column->addWidget(check);
        column->addWidget(_agenda(json::array(meeting, "agenda"), statusCard));
    }
    if (_state->reviewing()) {
        QLabel *note = mutedLine(QStringLiteral("Встреча разбирается: расшифровка и выписка обещаний займут несколько минут."), statusCard);
        note->setObjectName(QStringLiteral("reviewNote"));
        column->addWidget(note);
    }
    return statusCard;
}

// The views are new at each rebuild, while the state behind a view may be one that _videoState has
// kept, so a view can pick up work already under way.
QFrame *StandupMeetingScreen::_videosCard(const QList<Json> &videos)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = _section(QStringLiteral("Видеозапись встречи"), _overview, &column);
    card->setObjectName(QStringLiteral("videosCard"));
    for (const Json &video : videos)
        column->addWidget(new VideoRecordingView(_videoState(video), card));
    return card;
}

// The summary and "Спросить Юльви".
QFrame *StandupMeetingScreen::_analysisCard(const Json &meeting)
{
    QVBoxLayout *column = nullptr;
    QFrame *analysis = _section(QStringLiteral("Разбор встречи"), _overview, &column);
    analysis->setObjectName(QStringLiteral("analysisCard"));
    column->addWidget(new MarkdownView(json::scalarText(meeting, "summary_md"), analysis));
    auto *ask = new QPushButton(trelkIcon(TrelkIcon::Sparkle, TrelkTokens::current().accent()), QStringLiteral("Спросить Юльви"), analysis);
    ask->setObjectName(QStringLiteral("meeting.ask-yulvi"));
    const QString title = json::scalarText(meeting, "title");
    connect(ask, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.ask-yulvi"), [this, title] {
        // Loads the meeting again once the pushed page's task ends, so the overview takes in what
        // changed meanwhile. This page may be closed by then, so the pointer is tested first; the
        // id and title are copied in and do not depend on it.
        runDetached([](QPointer<StandupMeetingScreen> self, QString id, QString title) -> QCoro::Task<void> {
            auto pushing = _push(new YulviAskScreen(QStringLiteral("meeting"), id, title), QStringLiteral("-"));
            co_await std::move(pushing);
            if (self)
                co_await self->_state->load();
        }(this, _state->meetingId(), title), "ask Yulvi about a meeting");
    }));
    column->addWidget(ask, 0, Qt::AlignLeft);
    return analysis;
}

// The tasks the analysis drafted, each with "Подтвердить" or its status.
QFrame *StandupMeetingScreen::_draftsCard(const QList<Json> &drafts)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = _section(QStringLiteral("Черновики из разбора — подтвердите"), _overview, &column);
    card->setObjectName(QStringLiteral("draftsCard"));
    for (const Json &task : drafts)
        column->addWidget(_draftRow(task, card));
    return card;
}

// Shows the assignee and title as a link to the task, the details under it, and on the right
// either a confirm button or the status. Returning from the task reloads the meeting, so a status
// changed there shows up here.
QWidget *StandupMeetingScreen::_draftRow(const Json &task, QWidget *card)
{
    auto *row = new QWidget(card);
    row->setObjectName(QStringLiteral("draftRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    const QString who = json::scalarText(task, "assignee");
    const QString id = json::scalarText(task, "id");
    QLabel *name = _link((who.isEmpty() ? QStringLiteral("—") : who) + QStringLiteral(": ") + json::scalarText(task, "title"), Telemetry::on(QStringLiteral("meeting.task.open"), [this, id] {
        runDetached([](QPointer<StandupMeetingScreen> self, QString id) -> QCoro::Task<void> {
            auto pushing = _push(new TeamTaskScreen(id), QStringLiteral("standups/task"));
            co_await std::move(pushing);
            if (self)
                co_await self->_state->load();
        }(this, id), "open draft task");
    }), row);
    texts->addWidget(name);
    if (const QString second = draftLine(task); !second.isEmpty())
        texts->addWidget(mutedLine(second, row, 12));
    line->addLayout(texts, 1);
    // Only a task still in "draft" can be confirmed; one in any other status shows its label
    // instead.
    if (json::scalarText(task, "status") == QLatin1String("draft")) {
        auto *confirm = new QPushButton(QStringLiteral("Подтвердить"), row);
        confirm->setObjectName(QStringLiteral("meeting.task.confirm"));
        connect(confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("meeting.task.confirm"), [this, task] { runDetached(_state->confirm(task), "confirm draft"); }));
        line->addWidget(confirm);
    } else {
        QLabel *label = mutedLine(taskStatusLabel(json::scalarText(task, "status")), row);
        label->setObjectName(QStringLiteral("draftStatus"));
        line->addWidget(label);
    }
    return row;
}

// What was said, by kind: a card of done, of blockers and of notes, each only when something was.
void StandupMeetingScreen::_addSaidCards(QVBoxLayout *cards, const Json &meeting)
{
    // Shared by all the cards: _section points it at the new card's column each time, so it must
    // be used before the next card is made.
    QVBoxLayout *column = nullptr;
    const QList<std::pair<const char *, QString>> kinds = {
        {"done", QStringLiteral("Сделано")}, {"blocker", QStringLiteral("Мешает")}, {"note", QStringLiteral("Заметки")}};
    // Goes through the items once per kind, which fixes the order of the cards and keeps the
    // items' own order inside each. Items of kinds "note", "done", "note" give a card with one
    // line and then a card with two. An item of a kind not listed here is not shown.
    for (const auto &[kind, heading] : kinds) {
        QStringList said;
        for (const Json &item : json::array(meeting, "items")) {
            if (!item.is_object() || json::scalarText(item, "kind") != QLatin1String(kind))
                continue;
            const QString user = json::scalarText(item, "user");
            QString text = (user.isEmpty() ? QStringLiteral("—") : user) + QStringLiteral(": ") + json::scalarText(item, "text");
            // The time is added only when the item has one, so an item without it ends with its
            // text.
            if (const Json *at = json::field(item, "at_s"))
                text += QStringLiteral(" · ") + _mmss(*at);
            said << text;
        }
        if (said.isEmpty())
            continue;
        QFrame *card = _section(heading, _overview, &column);
        card->setObjectName(QStringLiteral("items-") + QLatin1String(kind));
        for (const QString &text : std::as_const(said))
            column->addWidget(plainLabel(text, 13, card));
        cards->addWidget(card);
    }
}
