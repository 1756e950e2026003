/*
 * Puts local meeting recordings on screen: a toggle for the recording in progress, a list of
 * finished ones with cards to open or delete, and a one-off play call. The widgets keep the
 * recording logic out: a click starts a coroutine on ConfRecordButtonState or ConfRecordingsState,
 * both built here on the shared ConfVideo::instance(), and the state's changed signal makes the
 * widget read the state again. Messages travel the other way, through callbacks handed to the
 * state. These coroutines can outlast the view that started them, so the snack bar callbacks hold
 * a QPointer and do nothing once the view is gone.
 */
#include "ui/meetings/local_recordings.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/meetings/local_recordings_state.h"
#include "ui/meetings/room_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A card that opens its recording when clicked.
class RecordingCard : public QFrame {
public:
    RecordingCard(std::function<void()> open, QWidget *parent) : QFrame(parent), _open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        setFrameShape(QFrame::StyledPanel);
    }

protected:
    // Opens on release, not on press: dragging off the card before letting go cancels the click.
    // The labels inside pass mouse events up to the card, while the delete button keeps its own
    // clicks, so deleting does not also open the recording.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _open();
    }

private:
    std::function<void()> _open;
};

// Builds the callbacks through which ConfRecordingsState reaches the screen, so the state itself
// needs no widgets.
ConfRecordingsState::Ui recordingsUi(QWidget *view)
{
    const QPointer<QWidget> anchor(view);
    ConfRecordingsState::Ui ui;
    ui.snack = [anchor](QString text, int ms) {
        if (anchor)
            showSnackBar(anchor, text, ms);
    };
    ui.confirmDelete = [](ConfRecording recording) {
        // An untitled recording is named by its file here, while its card shows a general caption:
        // the question has to tell which one is about to go.
        const QString name = recording.title.isEmpty() ? recording.file : recording.title;
        return showConfirmDialog(appNavigator(), QStringLiteral("recording-delete"), QStringLiteral("Удалить запись?"),
                                 QStringLiteral("«") + name + QStringLiteral("» от ") + recording.whenLabel()
                                     + QStringLiteral(" исчезнет с этого компьютера. На платформе её нет — восстановить будет неоткуда."),
                                 QStringLiteral("Удалить"), QStringLiteral("recording-delete.confirm"));
    };
    return ui;
}

} // namespace

ConfRecordButton::ConfRecordButton(QString projectId, QString conferenceId, QString title, bool wholeScreen, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recording.button"));
    const QPointer<QWidget> anchor(this);
    // Child of this widget, so it is destroyed with the button. A start or stop still under way
    // then ends without a message.
    _state = new ConfRecordButtonState(std::move(projectId), std::move(conferenceId), std::move(title), wholeScreen,
                                       [anchor](QString text) {
                                           if (anchor)
                                               showSnackBar(anchor, text);
                                       },
                                       &ConfVideo::instance(), this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _button = styledButton(QString(), QStringLiteral("tonal"), QStringLiteral("recording.toggle"), this);
    connect(_button, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("recording.toggle"), [this] { runDetached(_state->_toggle(), "local recording toggle"); }));
    row->addWidget(_button);
    connect(_state, &Notifier::changed, this, &ConfRecordButton::_onChange);
    // The button was made with an empty text, so this first call gives it its label, icon and
    // tooltip.
    _onChange();
}

// Hides QWidget::update() for callers that hold a ConfRecordButton: a repaint has to be asked for
// as QWidget::update().
void ConfRecordButton::update(QString title, bool wholeScreen) { _state->update(std::move(title), wholeScreen); }

// Derives the whole look from the state and the recorder and keeps nothing between calls, so it
// may run at any time. Each changed signal during a recording also refreshes the elapsed time in
// the label.
void ConfRecordButton::_onChange()
{
    const ConfVideo &video = _state->video();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString source = ConfRecordButtonState::sourceText(_state->wholeScreen());
    if (video.recording()) {
        _button->setIcon(trelkIcon(TrelkIcon::Stop, tokens.dangerText(), 18));
        _button->setText(QStringLiteral("Стоп · ") + ConfRecordButtonState::elapsedText(video.elapsed()));
        setPlainToolTip(_button, QStringLiteral("Пишем ") + source);
        setStyleRole(_button, "variant", QStringLiteral("dangerTonal"));
    } else {
        _button->setIcon(trelkIcon(TrelkIcon::RadioOn, tokens.dangerText(), 18));
        _button->setText(QStringLiteral("Запись у себя"));
        setPlainToolTip(_button, QStringLiteral("Записать встречу: ") + source);
        setStyleRole(_button, "variant", QStringLiteral("tonal"));
    }
}

void ConfRecordButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are drawn in a token colour taken from the palette, so a new theme needs them
    // drawn again.
    if (event->type() == QEvent::PaletteChange)
        _onChange();
}

ConfRecordingsList::ConfRecordingsList(QString projectId, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("recordings.list"));
    _state = new ConfRecordingsState(std::move(projectId), recordingsUi(this), &ConfVideo::instance(), this);
    _days = new QVBoxLayout(this);
    _days->setContentsMargins(0, 0, 0, 0);
    _days->setSpacing(8);
    // Connected before start(), and after the layout exists, because _rebuild() uses both _state
    // and _days. The direct call below settles the look before the first load has answered:
    // nothing loaded, so the list is hidden.
    connect(_state, &Notifier::changed, this, &ConfRecordingsList::_rebuild);
    _state->start();
    _rebuild();
}

// Replaces all rows at once instead of patching single cards. It runs on every changed signal, so
// it first compares the new list with the copy in _shown and leaves equal rows alone.
void ConfRecordingsList::_rebuild()
{
    const QList<ConfRecording> &recordings = _state->recordings();
    // The size test comes first, because std::equal with three iterators reads as many elements
    // from the second list as the first one has. A field that can change for the same file and is
    // visible on a card belongs in this comparison.
    const bool same = _shown.size() == recordings.size()
                      && std::equal(_shown.begin(), _shown.end(), recordings.begin(), [](const ConfRecording &a, const ConfRecording &b) {
                             return a.file == b.file && a.durationS == b.durationS && a.size == b.size && a.title == b.title;
                         });
    // With no recordings both lists are empty and count as the same, yet the layout is empty too:
    // the call then goes on and reaches setVisible(false) below.
    if (same && _days->count() > 0)
        return;
    _shown = recordings;
    // Let go later: a theme change walks these widgets while the list is rebuilt.
    while (QLayoutItem *item = _days->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // takeAt() removes the widget from the layout only. It stays a child of the list until
            // the deferred delete, and without hide() it would show among the new rows meanwhile.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller; deleting it does not delete its
        // widget.
        delete item;
    }
    setVisible(_state->loaded() && !recordings.isEmpty());
    if (!_state->loaded() || recordings.isEmpty())
        return;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    auto *heading = new QWidget(this);
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(heading);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(roomPixmap(RoomIcon::video, 20, tokens.muted()));
    headingRow->addWidget(icon);
    auto *title = plainLabel(QStringLiteral("Записи встреч на этом компьютере"), 15, heading);
    title->setFont(sectionHeadingFont(title->font()));
    headingRow->addWidget(title, 1);
    _days->addWidget(heading);
    auto *note = plainLabel(QStringLiteral("Видео лежит только у вас, в служебной папке проекта: на платформу оно не уходит."), 12, this);
    setStyleRole(note, "role", QStringLiteral("muted"));
    _days->addWidget(note);
    for (const ConfRecordingsState::Day &day : _state->days()) {
        auto *dayLabel = plainLabel(day.heading, 13, this);
        dayLabel->setObjectName(QStringLiteral("recordings.day"));
        setStyleRole(dayLabel, "role", QStringLiteral("muted"));
        _days->addWidget(dayLabel);
        for (const ConfRecording &recording : day.recordings)
            _days->addWidget(_tile(recording));
    }
}

QWidget *ConfRecordingsList::_tile(const ConfRecording &recording)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QPointer<ConfRecordingsList> self(this);
    // The callback keeps its own copy of the recording, because _rebuild() can replace the list
    // and the card while the opening is still under way.
    auto *card = new RecordingCard(Telemetry::on(QStringLiteral("recordings.play"), [self, recording] {
        if (self)
            runDetached(self->_state->play(recording), "local recording open");
    }), this);
    card->setObjectName(QStringLiteral("recordings.tile"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);
    auto *play = new QLabel(card);
    play->setTextFormat(Qt::PlainText);
    play->setPixmap(trelkPixmap(TrelkIcon::PlayCircle, 24, tokens.accent()));
    row->addWidget(play);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new ElidedLabel(card);
    name->setObjectName(QStringLiteral("recordings.title"));
    name->setFullText(recording.title.isEmpty() ? QStringLiteral("Запись встречи") : recording.title);
    texts->addWidget(name);
    // Wraps rather than cuts: the part and the source come last and tell the parts apart.
    auto *detail = plainLabel(ConfRecordingsState::detailLine(recording), 13, card);
    detail->setObjectName(QStringLiteral("recordings.detail"));
    setStyleRole(detail, "role", QStringLiteral("muted"));
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    auto *remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("recordings.delete"));
    remove->setAutoRaise(true);
    remove->setIcon(trelkIcon(TrelkIcon::Delete, tokens.muted(), 20));
    setPlainToolTip(remove, QStringLiteral("Удалить запись"));
    connect(remove, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("recordings.delete"), [self, recording] {
        if (self)
            runDetached(self->_state->_remove(recording), "local recording delete");
    }));
    row->addWidget(remove);
    return card;
}

void ConfRecordingsList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // An empty _shown makes the next comparison fail, so cards are redrawn in the new colours
        // though the recordings are unchanged. The rebuild is queued to run after the palette
        // event has been handled. Two changes in a row queue two calls: the first rebuilds, the
        // second finds equal rows and returns.
        _shown.clear();
        QMetaObject::invokeMethod(this, &ConfRecordingsList::_rebuild, Qt::QueuedConnection);
    }
}

// Plays without a list on screen, through a temporary ConfRecordingsState. start() is not called,
// so this state neither loads recordings nor follows the recorder, and play() does not use the
// empty project id.
void playRecording(QWidget *context, const ConfRecording &recording)
{
    const QPointer<QWidget> anchor(context);
    ConfRecordingsState::Ui ui;
    ui.snack = [anchor](QString text, int ms) {
        if (anchor)
            showSnackBar(anchor, text, ms);
    };
    auto *state = new ConfRecordingsState(QString(), ui, &ConfVideo::instance(), context);
    // The lambda captures nothing and takes its values as parameters, which a coroutine copies
    // into its frame; captures would die with the temporary lambda at the first suspension. The
    // state is released after play() ends, unless `context` has already taken it along.
    runDetached([](QPointer<ConfRecordingsState> held, ConfRecording chosen) -> QCoro::Task<void> {
        auto playing = held->play(chosen);
        co_await std::move(playing);
        if (held)
            held->deleteLater();
    }(state, recording), "local recording open");
}
