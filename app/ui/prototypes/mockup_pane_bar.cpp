/*
 * Builds the bar's widgets once in the constructor and from then on only adjusts them: refresh()
 * reads the pane, the document and the selected version from the shared state and sets visibility,
 * texts, icons and checks to match. Clicks go the other way, writing to the state's pane; the
 * segment buttons also call refresh() themselves, while the other handlers leave the bar to show
 * the change at its next refresh(). The screen chips are the one part that is rebuilt, and only
 * when the list of screens differs. placeTail() moves the note and pane buttons between two rows
 * by width, after a resize and at the end of refresh().
 */
#include "ui/prototypes/mockup_pane_bar.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/document.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTransform>

namespace prototypes {

namespace {

// The button shows only an icon, so the tip doubles as its accessible name.
QToolButton *barIcon(const QString &action, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(action);
    setPlainToolTip(button, tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setFont(sizedFont(button->font(), 13));
    button->setIconSize(QSize(20, 20));
    return button;
}

// The value becomes the last dotted part of the object name, and the constructor reads it back
// from there, so it must not contain a dot itself.
QPushButton *segment(const QString &text, const QString &value, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("prototype.pane.") + value);
    button->setAutoDefault(false);
    button->setCheckable(true);
    button->setFont(sizedFont(button->font(), 13));
    setStyleRole(button, "segment", QStringLiteral("true"));
    return button;
}

// Flips the pixmap left to right, which turns the right chevron into a back arrow.
QIcon mirrored(TrelkIcon icon, const QColor &colour, qreal ratio)
{
    return QIcon(trelkPixmap(icon, 20, colour, ratio).transformed(QTransform().scale(-1, 1)));
}

} // namespace

// The click handlers keep the raw state pointer, so the state must outlive the bar.
MockupPaneBar::MockupPaneBar(MockupScreenState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("mockups.pane-bar"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 4, 4, 5);
    rows->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    rows->addLayout(row);
    _top = row;
    _second = new QHBoxLayout;
    _second->setSpacing(6);
    // The stretch comes first, so a tail added to this row later sits at its right edge.
    _second->addStretch(1);
    rows->addLayout(_second);
    _back = barIcon(QStringLiteral("prototype.to-info"), QStringLiteral("К описанию версии"), this);
    row->addWidget(_back);
    _chipsArea = new QScrollArea(this);
    _chipsArea->setObjectName(QStringLiteral("mockups.screen-chips"));
    _chipsArea->setFrameShape(QFrame::NoFrame);
    _chipsArea->setWidgetResizable(true);
    _chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _chipsArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _chipsArea->viewport()->setAutoFillBackground(false);
    _chips = new QWidget(_chipsArea);
    _chips->setAutoFillBackground(false);
    _chipsRow = new QHBoxLayout(_chips);
    _chipsRow->setContentsMargins(0, 0, 0, 0);
    _chipsRow->setSpacing(6);
    // This stretch stays the last item of the row for good: it keeps the chips to the left, and
    // refresh() counts on it when it clears, inserts and walks the chips.
    _chipsRow->addStretch(1);
    _chipsArea->setWidget(_chips);
    row->addWidget(_chipsArea, 1);
    // Stands in for the chips area when that is hidden. Without something expanding here the
    // buttons after it would not stay at the right edge.
    _space = new QWidget(this);
    _space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(_space, 1);
    _comments = barIcon(QStringLiteral("prototype.comments"), QString(), this);
    _comments->setCheckable(true);
    row->addWidget(_comments);
    _share = barIcon(QStringLiteral("mockup-share"), QStringLiteral("Поделиться"), this);
    row->addWidget(_share);
    _pin = new QPushButton(this);
    _pin->setObjectName(QStringLiteral("prototype.pin"));
    _pin->setAutoDefault(false);
    _pin->setFont(sizedFont(_pin->font(), 13));
    setStyleRole(_pin, "variant", QStringLiteral("tonal"));
    // Note placing and the panes stay together; in a narrow bar they go to a second row.
    _tail = new QWidget(this);
    auto *tail = new QHBoxLayout(_tail);
    tail->setContentsMargins(0, 0, 0, 0);
    tail->setSpacing(6);
    _pin->setParent(_tail);
    tail->addWidget(_pin);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    _view = segment(QStringLiteral("Смотреть"), QStringLiteral("view"), _tail);
    _map = segment(QStringLiteral("Карта"), QStringLiteral("map"), _tail);
    _edit = segment(QStringLiteral("Править"), QStringLiteral("edit"), _tail);
    segments->addWidget(_view);
    segments->addWidget(_map);
    segments->addWidget(_edit);
    tail->addLayout(segments);
    row->addWidget(_tail);

    connect(_back, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("prototype.to-info"), [state] { state->pane().setPane(QStringLiteral("info")); }));
    connect(_comments, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("prototype.comments"), [state] { state->pane().toggleComments(); }));
    connect(_share, &QToolButton::clicked, this, [this] { openShareMenu(); });
    connect(_pin, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.pin"), [state] { state->pane().setPinMode(!state->pane().pinMode()); }));
    for (QPushButton *button : {_view, _map, _edit}) {
        // "prototype.pane.map" gives "map", the value setPane() takes.
        const QString value = button->objectName().section(QLatin1Char('.'), -1);
        connect(button, &QPushButton::clicked, this, [this, state, value] {
            Telemetry::tap(QStringLiteral("prototype.pane.") + value);
            state->pane().setPane(value);
            // A click toggles a checkable button by itself, so pressing the segment of the current
            // pane would uncheck it. Refreshing sets the three checks from the state again; no
            // button group does that here.
            refresh();
        });
    }
    // No exporter is set yet at this point, and setExport() does not refresh, so the share button
    // takes the exporter into account only from the next refresh().
    refresh();
}

// The order here is the order of the menu, and an empty list disables the share button. A client
// with an exporter set gets "pdf" and "html"; a non-client with a "blocks" version and no exporter
// gets only "link".
QStringList MockupPaneBar::shareValues() const
{
    QStringList values;
    if (_export)
        values << QStringLiteral("pdf") << QStringLiteral("html");
    const std::optional<Mockup> mockup = _state->selectedMockup();
    if (!_state->_isClient() && mockup && mockup->format == QLatin1String("blocks"))
        values << QStringLiteral("link");
    return values;
}

void MockupPaneBar::openShareMenu()
{
    const std::optional<Mockup> mockup = _state->selectedMockup();
    if (!mockup)
        return;
    // A new menu is made for each opening and deletes itself on closing. popup() returns at once,
    // so the actions must not refer to locals of this method.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("prototype.export"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    MockupScreenState *state = _state;
    for (const QString &value : shareValues()) {
        // The last branch takes any value that is not "pdf" or "html", so a new value in
        // shareValues() needs its own text here and its own case in the handler below.
        const QString text = value == QLatin1String("pdf")    ? QStringLiteral("Сохранить как PDF")
                             : value == QLatin1String("html") ? QStringLiteral("Сохранить как HTML")
                                                              : QStringLiteral("Поделиться ссылкой");
        QAction *action = menu->addAction(text);
        action->setObjectName(value);
        // Copies of the version and the exporter go into the handler, so the link is made for the
        // version that was selected when the menu opened, even if the selection changes meanwhile.
        const Mockup chosen = *mockup;
        const std::function<void(QString)> exporter = _export;
        connect(action, &QAction::triggered, this, [state, chosen, value, exporter] {
            Telemetry::tap(QStringLiteral("prototype.export.") + value);
            if (value == QLatin1String("link"))
                runDetached(state->review().linksDialog(chosen), "a prototype's links");
            else if (exporter)
                exporter(value);
        });
    }
    menu->popup(_share->mapToGlobal(QPoint(0, _share->height())));
}

void MockupPaneBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTail();
}

// Chooses the row from size hints, not from current sizes. With three buttons of 28 px the first
// row needs 128 + 3 × 34 = 230; a tail of 300 brings that to 536, so a bar 536 px wide keeps one
// row and one of 535 px uses two.
void MockupPaneBar::placeTail()
{
    // What the first row needs besides the tail: the buttons and a little room for the chips.
    int first = 8 + 120;
    // isHidden() is true only for widgets hidden explicitly. isVisible() would be false for all of
    // them until the window is shown, and the first placing would leave out their widths.
    for (QWidget *widget : {static_cast<QWidget *>(_back), static_cast<QWidget *>(_comments), static_cast<QWidget *>(_share)})
        if (!widget->isHidden())
            first += widget->sizeHint().width() + 6;
    const bool wide = first + _tail->sizeHint().width() + 6 <= width();
    QBoxLayout *target = wide ? _top : _second;
    // Already in the right row: leaving the layouts alone avoids a new layout pass on each resize
    // step.
    if (target->indexOf(_tail) >= 0)
        return;
    (wide ? _second : _top)->removeWidget(_tail);
    // Appending is enough in both rows: the tail is the last item of the first one and follows the
    // stretch in the second.
    target->addWidget(_tail);
}

// Draws the border along the bottom pixel row of the bar.
void MockupPaneBar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(TrelkTokens::of(palette()).border());
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

// The icons are pixmaps tinted with palette colours, so they have to be made again when the
// palette changes. The call is queued to run after this event is handled, and is dropped if the
// bar is destroyed first.
void MockupPaneBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Can be called at any time and as often as needed: everything shown is worked out from the state
// again, and the chips are kept while the screens are the same.
void MockupPaneBar::refresh()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor ink = tokens.mainText();
    const QString pane = _state->pane().pane();
    // The description pane "info" checks the view segment too, but the chips, comments and note
    // button below appear for "view" alone.
    const bool view = pane == QLatin1String("view") || pane == QLatin1String("info");
    const bool map = pane == QLatin1String("map");
    const std::optional<Mockup> mockup = _state->selectedMockup();
    const bool approved = mockup && mockup->isApproved();
    _back->setIcon(mirrored(TrelkIcon::ChevronRight, ink, devicePixelRatioF()));

    // From here on a non-null document means that chips are shown and that there is at least one
    // screen.
    std::shared_ptr<const MockupDoc> document = pane == QLatin1String("view") ? _state->_document() : nullptr;
    if (document && document->screens.empty())
        document.reset();
    // Ids and titles in order, one screen per line, tell whether the chips are still right.
    // Renaming, adding or moving a screen changes the text; choosing another screen does not, so
    // the existing chips stay in place. With no document the text is empty and the old chips are
    // removed.
    QStringList signature;
    if (document)
        for (const MockupScreen &screen : document->screens)
            signature << screen.id + QLatin1Char('\t') + screen.title;
    const QString shown = signature.join(QLatin1Char('\n'));
    if (shown != _chipsShown) {
        _chipsShown = shown;
        // Stops at one item to spare the trailing stretch. takeAt() hands over the layout item but
        // not its widget, so both are disposed of; the chip goes through deleteLater() because it
        // may still be inside its own click signal, and is hidden at once so it does not linger.
        while (_chipsRow->count() > 1) {
            QLayoutItem *item = _chipsRow->takeAt(0);
            if (QWidget *gone = item->widget()) {
                gone->hide();
                gone->deleteLater();
            }
            delete item;
        }
        if (document) {
            int at = 0;
            for (const MockupScreen &screen : document->screens) {
                auto *chip = new QPushButton(screen.title, _chips);
                chip->setObjectName(QStringLiteral("prototype.screen"));
                chip->setProperty("screenId", screen.id);
                chip->setAutoDefault(false);
                chip->setCheckable(true);
                chip->setFont(sizedFont(chip->font(), 12));
                setStyleRole(chip, "chip", QStringLiteral("true"));
                const QString id = screen.id;
                MockupScreenState *state = _state;
                connect(chip, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.screen"), [state, id] { state->pane().setScreenId(id); }));
                // Inserting at a running index puts the chips in document order, ahead of the
                // stretch.
                _chipsRow->insertWidget(at++, chip);
            }
        }
    }
    const bool chips = document != nullptr;
    _chipsArea->setVisible(chips);
    _space->setVisible(!chips);
    if (chips) {
        // With no screen chosen the first chip is checked; an id that matches no screen leaves
        // them all unchecked. This also undoes the toggle a click makes on a chip that was already
        // current.
        const QString current = _state->pane().screenId();
        for (int i = 0; i < _chipsRow->count() - 1; ++i)
            if (auto *chip = qobject_cast<QPushButton *>(_chipsRow->itemAt(i)->widget())) {
                const QString id = chip->property("screenId").toString();
                chip->setChecked(current.isEmpty() ? i == 0 : id == current);
            }
        // The chips take the free width and scroll in it; the scroll bar's height is kept for it.
        const QSize content = _chips->sizeHint();
        // A 70 px row of chips asks for 70, a 900 px one for 120 and scrolls; 120 is also the room
        // placeTail() reserves for the chips.
        _chipsArea->setMinimumWidth(std::min(content.width(), 120));
        _chipsArea->setFixedHeight(content.height() + _chipsArea->horizontalScrollBar()->sizeHint().height());
    }

    const bool inView = pane == QLatin1String("view");
    _comments->setVisible(inView);
    _comments->setChecked(_state->pane().showComments());
    _comments->setIcon(trelkIcon(TrelkIcon::Chat, _state->pane().showComments() ? tokens.accent() : ink));
    setPlainToolTip(_comments, _state->pane().showComments() ? QStringLiteral("Скрыть комментарии") : QStringLiteral("Показать комментарии"));
    _share->setVisible(inView || map);
    _share->setIcon(trelkIcon(TrelkIcon::Upload, ink));
    _share->setEnabled(!shareValues().isEmpty());
    // Notes can be placed only on a selected version that is not approved yet.
    _pin->setVisible(inView && mockup && !approved);
    _pin->setText(_state->pane().pinMode() ? QStringLiteral("Отменить") : QStringLiteral("Оставить замечание"));
    _pin->setIcon(trelkIcon(_state->pane().pinMode() ? TrelkIcon::Close : TrelkIcon::Chat, tokens.accent()));
    // Unlike the note button, this does not depend on the pane: the edit segment is there whenever
    // a non-client has an unapproved version selected.
    const bool editable = !_state->_isClient() && mockup && !approved;
    _edit->setVisible(editable);
    _view->setChecked(view);
    _map->setChecked(map);
    _edit->setChecked(pane == QLatin1String("edit"));
    // Has to come last: the visibility and texts set above change the widths it measures, and they
    // need not cause a resize of the bar.
    placeTail();
}

} // namespace prototypes
