/*
 * Draws the live notices as toast cards and keeps the stack out of the way of the controls beneath
 * it. A static initialiser registers a factory that builds the overlay on a window frame. Each
 * change of the notices runs rebuild(), which matches the cards to the live list by id and then
 * calls place(). That looks for a clear spot; if there is none the overlay counts as crowded, and
 * a timer calls followPointer() to move the cards away from the pointer and back. While toasts are
 * shown, an application-wide event filter asks for a new placement when controls or side panels
 * change.
 */
#include "ui/shell/notice_overlay.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/clear_of_buttons.h"
#include "ui/common/text_elide.h"
#include "ui/shell/trelk_helper_app.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int columnWidth = 340;
constexpr int edgeMargin = 12;
constexpr int cardGap = 6;
constexpr int glowRoom = 3; // room for the glow; two of them make the gap between cards
constexpr int cardPadding = 12;
constexpr int overlayIconSize = 18;
constexpr int closeRoom = 22;

QFont sized(const QFont &base, int px, QFont::Weight weight = QFont::Normal) { return sizedFont(base, px, weight); }

TrelkIcon kindIcon(NoticeKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind; until it gets a case, it shows the bell returned below.
    switch (kind) {
    case NoticeKind::express:
        return TrelkIcon::Bolt;
    case NoticeKind::chat:
        return TrelkIcon::Chat;
    case NoticeKind::wizard:
        return TrelkIcon::Explore;
    case NoticeKind::tasks:
        return TrelkIcon::Kanban;
    case NoticeKind::coding:
        return TrelkIcon::Terminal;
    case NoticeKind::questions:
        return TrelkIcon::PersonVoice;
    case NoticeKind::infraErrors:
        return TrelkIcon::Error;
    case NoticeKind::infraEvents:
        return TrelkIcon::Dns;
    case NoticeKind::docs:
        return TrelkIcon::Document;
    case NoticeKind::standup:
        return TrelkIcon::Group;
    case NoticeKind::agents:
        return TrelkIcon::Robot;
    }
    return TrelkIcon::BellOutline;
}

// The toasts lie above every screen of the window.
[[maybe_unused]] const bool overlaid =
    (TrelkHelperApp::addOverlay(10, [](QWidget *frame) { return new NoticeOverlay(frame); }), true);

int textLeft()
{
    // 3 + 12 + 18 + 10 = 43: the text starts 10 pixels to the right of the icon.
    return glowRoom + cardPadding + overlayIconSize + 10;
}

int textWidth()
{
    // 340 - 43 - 3 - 12 - 22 = 260, so the text ends at x = 303 and stays clear of the close
    // button, which resizeEvent() puts at x = 309.
    return columnWidth - textLeft() - glowRoom - cardPadding - closeRoom;
}

} // namespace

NoticeCard::NoticeCard(const Notice &notice, QWidget *parent)
    : QWidget(parent)
    , _notice(notice)
    , _close(new QToolButton(this))
{
    setFixedWidth(columnWidth);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the card when the pointer enters or leaves; paintEvent() picks the border's
    // strength by underMouse().
    setAttribute(Qt::WA_Hover);
    _close->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::of(palette()).muted(), 14));
    _close->setIconSize(QSize(14, 14));
    _close->setFixedSize(22, 22);
    _close->setCursor(Qt::ArrowCursor);
    setPlainToolTip(_close, QStringLiteral("Закрыть"));
    connect(_close, &QToolButton::clicked, this, [this] { Q_EMIT dismissed(_notice.id); });
}

QColor NoticeCard::accent() const
{
    return _notice.error || _notice.kind == NoticeKind::infraErrors ? TrelkTokens::danger() : QColor(0x1B56CA);
}

NoticeCard::Texts NoticeCard::texts(int width) const
{
    // sizeHint() and paintEvent() both take their strings from here. The sizes and weights must
    // equal the ones they measure and draw with, or the line breaks chosen here would no longer
    // fit the width.
    Texts result;
    const QFontMetrics small(sized(font(), 11));
    result.head = small.elidedText(_notice.name + QStringLiteral(" · ") + noticeKindLabel(_notice.kind), Qt::ElideRight, width);
    result.title = elideLines(_notice.title, sized(font(), 13, QFont::DemiBold), width, 2);
    result.text = elideLines(_notice.text, sized(font(), 12), width, 2);
    return result;
}

QSize NoticeCard::sizeHint() const
{
    // Adds up the same steps paintEvent() walks down with y: the head line, 3, the title, then 3
    // and the text if there is one. A change of spacing or font in one needs the same change in
    // the other, or the text is cut off or leaves a gap.
    const Texts t = texts(textWidth());
    int height = glowRoom + cardPadding + QFontMetrics(sized(font(), 11)).lineSpacing() + 3 +
                 linesHeight(t.title, sized(font(), 13, QFont::DemiBold));
    if (!t.text.isEmpty())
        height += 3 + linesHeight(t.text, sized(font(), 12));
    return QSize(columnWidth, height + cardPadding + glowRoom);
}

void NoticeCard::resizeEvent(QResizeEvent *event)
{
    // At the fixed width of 340 this is 340 - 3 - 6 - 22 = 309, with the top at 9: 6 pixels inside
    // the body's corner.
    _close->move(width() - glowRoom - 6 - _close->width(), glowRoom + 6);
    QWidget::resizeEvent(event);
}

void NoticeCard::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor color = accent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(glowRoom, glowRoom, -glowRoom, -glowRoom);

    // A soft glow of the accent and a light drop shadow below the card.
    for (int step = glowRoom; step >= 1; --step) {
        QColor glow = color;
        // The widest outline is the faintest: step 3 has an alpha of 0.035 / 3, about 0.012, and
        // step 1 the full 0.035. The outlines lie over each other, so the glow grows denser
        // towards the card; the shift by 2 moves it down as a shadow.
        glow.setAlphaF(0.035f * float(glowRoom - step + 1) / float(glowRoom));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawRoundedRect(body.adjusted(-step, -step + 2, step, step + 2), 10 + step, 10 + step);
    }
    QColor surface = tokens.surface();
    surface.setAlphaF(0.96f);
    painter.setBrush(surface);
    QColor border = color;
    border.setAlphaF(underMouse() ? 1.0f : 0.75f);
    painter.setPen(QPen(border, 1.2));
    painter.drawRoundedRect(body, 10, 10);

    painter.drawPixmap(QPointF(glowRoom + cardPadding, glowRoom + cardPadding),
                       trelkPixmap(kindIcon(_notice.kind), overlayIconSize, color, devicePixelRatioF()));

    const Texts t = texts(textWidth());
    int y = glowRoom + cardPadding;
    const QFont small = sized(font(), 11);
    painter.setFont(small);
    painter.setPen(tokens.muted());
    painter.drawText(QRect(textLeft(), y, textWidth(), QFontMetrics(small).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, t.head);
    y += QFontMetrics(small).lineSpacing() + 3;
    const QFont titleFont = sized(font(), 13, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(tokens.mainText());
    const int titleHeight = linesHeight(t.title, titleFont);
    painter.drawText(QRect(textLeft(), y, textWidth(), titleHeight), Qt::AlignLeft | Qt::AlignTop, t.title);
    y += titleHeight + 3;
    if (!t.text.isEmpty()) {
        const QFont textFont = sized(font(), 12);
        painter.setFont(textFont);
        painter.setPen(tokens.mainText());
        painter.drawText(QRect(textLeft(), y, textWidth(), linesHeight(t.text, textFont)), Qt::AlignLeft | Qt::AlignTop, t.text);
    }
}

void NoticeCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the card and released outside does not open the notice.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT opened(_notice);
    QWidget::mouseReleaseEvent(event);
}

NoticeOverlay::NoticeOverlay(QWidget *frame, Notices *notices)
    : QWidget(frame)
    , _notices(notices ? notices : &Notices::instance())
    , _column(new QVBoxLayout(this))
    , _pointer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    _pointer->setInterval(pointerPollMs);
    connect(_pointer, &QTimer::timeout, this, &NoticeOverlay::followPointer);
    _column->setContentsMargins(0, 0, 0, 0);
    // Each card already carries 3 pixels of glow room at its top and bottom, so the spacing is 6 -
    // 2 * 3 = 0 and the visible gap is still 6.
    _column->setSpacing(cardGap - 2 * glowRoom);
    // The layout keeps the overlay exactly as large as its cards, so width() and height() can
    // stand for the stack in place() and followPointer().
    _column->setSizeConstraint(QLayout::SetFixedSize);
    // The frame must not be null. Watching it is how the overlay learns of a resize.
    frame->installEventFilter(this);
    connect(_notices, &Notices::changed, this, &NoticeOverlay::rebuild);
    rebuild();
}

TrelkIcon NoticeOverlay::iconOf(NoticeKind kind)
{
    return kindIcon(kind);
}

QList<NoticeCard *> NoticeOverlay::cards() const
{
    QList<NoticeCard *> list;
    for (int i = 0; i < _column->count(); ++i)
        if (auto *card = qobject_cast<NoticeCard *>(_column->itemAt(i)->widget()))
            list << card;
    return list;
}

void NoticeOverlay::rebuild()
{
    const QList<Notice> &live = _notices->toasts().live();
    // Cards whose id is no longer live go first, so the layout then holds only cards that the loop
    // below will place.
    QSet<int> wanted;
    for (const Notice &notice : live)
        wanted.insert(notice.id);
    for (auto it = _cards.begin(); it != _cards.end();) {
        if (!wanted.contains(it.key())) {
            _column->removeWidget(it.value());
            // Deleted later, not at once: this can run while a signal of the same card is still
            // being handled.
            it.value()->deleteLater();
            it = _cards.erase(it);
        } else {
            ++it;
        }
    }
    // Cards keep their identity; they are put in the order of the live list, the oldest on top.
    for (int index = 0; index < live.size(); ++index) {
        const Notice &notice = live[index];
        // Gives null for an id without a card yet. An existing card is kept as built, with the
        // notice it was given then.
        NoticeCard *card = _cards.value(notice.id);
        if (!card) {
            card = new NoticeCard(notice, this);
            _cards.insert(notice.id, card);
            // The handlers hold the pointer and copies of the notice or its id, since references
            // into the live list would not survive its next change.
            Notices *notices = _notices;
            const auto open = Telemetry::on(QStringLiteral("notice.open"), [notices, notice] { notices->open(notice); });
            const auto close = Telemetry::on(QStringLiteral("notice.close"), [notices, id = notice.id] { notices->toasts().dismiss(id); });
            connect(card, &NoticeCard::opened, this, [open] { open(); });
            connect(card, &NoticeCard::dismissed, this, [close] { close(); });
        }
        // Taking the card out and putting it back at its index sorts the column in one pass: the
        // cards before this index are already in their final places.
        _column->removeWidget(card);
        _column->insertWidget(index, card);
        card->show();
    }
    // Must come before place(), which does nothing while the overlay is hidden.
    setVisible(!live.isEmpty());
    if (live.isEmpty())
        _pointer->stop();
    // While toasts are shown they follow the buttons of whatever screen comes beneath them.
    if (live.isEmpty())
        qApp->removeEventFilter(this);
    else
        qApp->installEventFilter(this);
    place();
}

void NoticeOverlay::placeSoon()
{
    // A screen change can show, hide and move many buttons in one go; they all share one pending
    // placement.
    if (_placing)
        return;
    _placing = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before placing, so an event that place() itself sets off can ask for another
        // round.
        _placing = false;
        place();
    });
}

void NoticeOverlay::place()
{
    QWidget *frame = parentWidget();
    if (!frame || !isVisible())
        return;
    adjustSize();
    // The bottom-right corner, raised above the controls of the screen beneath it would cover (a chat's
    // input and send button, a panel's last button), or beside them and beside an open side panel: a
    // toast stays for seconds, and the user goes on working.
    const QSize cards(width() - 2 * glowRoom, height() - 2 * glowRoom);
    // Beside an open panel, else over a free part of it (above its last buttons).
    std::optional<QPoint> clear = clearCorner(frame, cards, edgeMargin, this);
    if (!clear)
        clear = clearCorner(frame, cards, edgeMargin, this, false);
    // Positions the visible cards, without their glow. In a 1000x700 frame a 340x100 overlay has
    // cards of 334x94, so the fallback is (654, 594). The widget itself then starts 3 pixels
    // further out, at (651, 591), and the cards end 12 pixels from the frame's edges.
    const QPoint at = clear.value_or(QPoint(frame->width() - edgeMargin - cards.width(), frame->height() - edgeMargin - cards.height()));
    _crowded = !clear;
    _corner = QRect(at - QPoint(glowRoom, glowRoom), size());
    move(_corner.topLeft());
    raise();
    // The first look is made at once; otherwise the cards could lie under the pointer until the
    // first timer tick.
    if (_crowded) {
        _pointer->start();
        followPointer();
    } else {
        _pointer->stop();
    }
}

void NoticeOverlay::followPointer()
{
    QWidget *frame = parentWidget();
    if (!frame || !_crowded || !isVisible())
        return;
    constexpr int near = 32;
    const QPoint pointer = frame->mapFromGlobal(QCursor::pos());
    // Tests the home corner, not the place where the cards are now. Cards that have moved away
    // therefore come back as soon as the pointer is more than 32 pixels from that corner.
    if (!_corner.adjusted(-near, -near, near, near).contains(pointer)) {
        move(_corner.topLeft());
        return;
    }
    // The corner of the window farthest from the pointer.
    const int left = edgeMargin - glowRoom;
    const int top = edgeMargin - glowRoom;
    // Together with bottom this is the same spot as the fallback corner in place(); the glow room
    // is added back so that the cards, not the widget, keep the margin.
    const int right = frame->width() - edgeMargin + glowRoom - width();
    const int bottom = frame->height() - edgeMargin + glowRoom - height();
    QPoint away;
    qint64 farthest = -1;
    // With the pointer at (900, 650) in a 1000x700 frame, a 340x100 overlay goes to (9, 9), the
    // top left. Only a greater distance replaces the choice, so on a tie the earlier corner in
    // this list wins.
    for (const QPoint &corner : {QPoint(right, bottom), QPoint(left, bottom), QPoint(right, top), QPoint(left, top)}) {
        const QRect there(corner, size());
        const QPoint gap = there.center() - pointer;
        // A corner within reach of the pointer scores 0 and is taken only if every other one is
        // too near as well. Squares are enough for comparing, and qint64 keeps them from
        // overflowing.
        const qint64 distance = there.adjusted(-near, -near, near, near).contains(pointer) ? 0 : qint64(gap.x()) * gap.x() + qint64(gap.y()) * gap.y();
        if (distance > farthest) {
            farthest = distance;
            away = corner;
        }
    }
    move(away);
}

bool NoticeOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    else if ((event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move
              || event->type() == QEvent::Resize)
             && watched->isWidgetType() && (isControl(watched) || watched->property("sidePanel").toBool())) {
        // The cast relies on the isWidgetType() test in the condition above.
        auto *control = static_cast<QWidget *>(watched);
        // Only controls in the same frame count. Those inside the overlay are left out, or the
        // close buttons of its cards would ask for a new placement each time the cards are laid
        // out.
        if (parentWidget() && parentWidget()->isAncestorOf(control) && !isAncestorOf(control))
            placeSoon();
    }
    return QWidget::eventFilter(watched, event);
}
