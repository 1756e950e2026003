/*
 * Draws the wizard's panels, chips, badges and stage cards, and lays the stage cards out in a
 * grid. Fills and borders are chosen at paint time from the palette or the state, while text
 * colours are stored in label palettes and so have to be set again when the theme changes. A
 * PhaseCard takes its data through setPhase, which fills the labels and then restyles them.
 * PhaseGridLayout measures and places its items with one shared routine, so the height it reports
 * for a width matches the one it uses.
 */
#include "ui/wizard/wizard_cards.h"

#include "core/text_cut.h"
#include "core/trelk_tokens.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/lines_label.h"
#include "ui/common/plain_text.h"
#include "ui/wizard/wizard_blocks.h"
#include "ui/common/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace wizard {

namespace {

// Replaces the colour's own alpha instead of multiplying it; the argument is a copy, so shared
// constants such as `current` stay as they are.
QColor faded(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

void setInk(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

QColor stateColour(const QString &state)
{
    if (state == QLatin1String("done"))
        return done;
    if (state == QLatin1String("current"))
        return current;
    return other;
}

QString shown(const QString &text)
{
    // Counted in UTF-16 units. A text of exactly 4000 comes back unchanged; a longer one is cut
    // and ends in an ellipsis.
    constexpr qsizetype longest = 4000;
    return text.size() <= longest ? text : textcut::left(text, longest) + QStringLiteral("…");
}

Card::Card(QWidget *parent) : QFrame(parent), _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(14, 14, 14, 14);
    _column->setSpacing(6);
    _column->setAlignment(Qt::AlignTop);
}

void Card::paintEvent(QPaintEvent *)
{
    const bool dark = TrelkTokens::of(palette()).isDark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dark ? QColor(0xFF2A3543) : QColor(0xFFDBDEE3), 1));
    painter.setBrush(dark ? QColor(0xFF151E2A) : QColor(Qt::white));
    // The half-pixel inset centres the 1 px pen inside the widget, so the border is not clipped at
    // the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, 16, parent);
    label->setFont(sizedFont(label->font(), 16, QFont::Bold));
    label->setContentsMargins(0, 0, 0, 4);
    return label;
}

Chip::Chip(const QString &text, QColor colour, QWidget *parent) : QLabel(text, parent), _colour(colour)
{
    // Plain text keeps markup in the given string from being interpreted; it is shown literally.
    setTextFormat(Qt::PlainText);
    setFont(sizedFont(font(), 12));
    setContentsMargins(10, 3, 10, 3);
    restyle();
}

void Chip::setColour(QColor colour)
{
    _colour = colour;
    restyle();
}

// The ink is the legible variant of the colour for the present theme, while paintEvent fills with
// the raw `_colour`. Both the constructor and setColour must end here, or the text would keep its
// former ink.
void Chip::restyle()
{
    setInk(this, TrelkTokens::of(palette()).legible(_colour));
    update();
}

void Chip::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // setPalette in restyle raises PaletteChange again, so the comparison is what ends the
    // recursion: once the ink already matches, nothing more is set.
    if (event->type() == QEvent::PaletteChange && palette().color(QPalette::WindowText) != TrelkTokens::of(palette()).legible(_colour))
        restyle();
}

void Chip::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before QLabel opens its own, since a widget can have
        // only one active painter at a time. The pill has to be drawn first, because the text goes
        // on top of it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(_colour, 0.12));
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    QLabel::paintEvent(event);
}

CountBadge::CountBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wizardPhaseBadge"));
    setFont(sizedFont(font(), 11, QFont::Bold));
}

void CountBadge::setCount(int count)
{
    _text = QString::number(count);
    setAccessibleName(_text);
    // The size hint depends on the digits, so the surrounding layout must be told to ask for it
    // again; going from 9 to 10 widens the badge.
    updateGeometry();
    update();
}

QSize CountBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width never falls below the height, so a narrow digit gives a circle and not an upright
    // oval. With a font height of 14, a text 6 wide gives 18 by 18, and one 12 wide gives 24 by
    // 18.
    return {std::max(metrics.height() + 4, metrics.horizontalAdvance(_text) + 12), metrics.height() + 4};
}

void CountBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(waiting);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, _text);
}

// Builds the fixed set of child widgets once; they stay empty until setPhase fills them. Strong
// focus is needed for keyPressEvent to be reached by Tab as well as by a click.
PhaseCard::PhaseCard(std::function<void()> tapped, QWidget *parent)
    : QFrame(parent), _tapped(std::move(tapped)), _head(new QLabel(this)), _spinner(new SmallSpinner(this, 12)),
      _badge(new CountBadge(this)), _second(new LinesLabel(2, this)), _actor(new QLabel(this))
{
    setObjectName(QStringLiteral("wizard.phase"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    _head->setTextFormat(Qt::PlainText);
    _head->setWordWrap(true);
    _head->setFont(sizedFont(font(), 13, QFont::DemiBold));
    first->addWidget(_head, 1);
    first->addWidget(_spinner, 0, Qt::AlignTop);
    first->addWidget(_badge, 0, Qt::AlignTop);
    column->addLayout(first);
    _second->setFont(sizedFont(font(), 12));
    column->addWidget(_second);
    _actor->setTextFormat(Qt::PlainText);
    _actor->setWordWrap(true);
    _actor->setFont(sizedFont(font(), 11));
    column->addWidget(_actor);
    // The grid gives a card the height of the tallest in its row; the stretch takes up the
    // surplus, so the texts stay at the top.
    column->addStretch(1);
}

// May be called again on the same card: each call overwrites the texts, visibility and flags of
// the one before. `_state` and `_working` must be set before restyle, which picks the inks from
// them.
void PhaseCard::setPhase(const Json &stage, bool team, const QStringList &working, int waitingChanges, bool selected)
{
    _state = json::asText(json::field(stage, "state"));
    _selected = selected;
    _working = !working.isEmpty();
    const QString mark = _state == QLatin1String("done") ? QStringLiteral("✓")
                         : _state == QLatin1String("current") ? QStringLiteral("●")
                                                              : QStringLiteral("○");
    _head->setText(shown(mark + QLatin1Char(' ') + json::asText(json::field(stage, "stage")) + QStringLiteral(". ")
                         + json::asText(json::field(stage, "title"))));
    _spinner->setVisible(_working);
    _badge->setVisible(waitingChanges > 0);
    _badge->setCount(waitingChanges);
    setPlainToolTip(_badge, QStringLiteral("Правки заказчика ждут решения: %1").arg(waitingChanges));
    // Running work takes the place of the stage's summary, joined with semicolons; the summary
    // returns once `working` is empty.
    _second->setFullText(shown(_working ? working.join(QStringLiteral("; ")) : json::asText(json::field(stage, "summary"))));
    _actor->setVisible(team);
    _actor->setText(json::boolean(stage, "can_act") ? QStringLiteral("действуете вы")
                                                    : shown(QStringLiteral("действует ") + json::asText(json::field(stage, "actor"))));
    restyle();
}

void PhaseCard::restyle()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    setInk(_head, tokens.legible(stateColour(_state)));
    setInk(_second, _working ? tokens.legible(current) : tokens.mainText());
    setInk(_actor, tokens.muted());
    update();
}

void PhaseCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Only the head's ink is compared, as a sign that the inks belong to another theme; restyle
    // then renews all three. It sets the palettes of the child labels, not the card's own.
    if (event->type() == QEvent::PaletteChange && _head->palette().color(QPalette::WindowText)
                                                       != TrelkTokens::of(palette()).legible(stateColour(_state)))
        restyle();
}

void PhaseCard::paintEvent(QPaintEvent *)
{
    const QColor colour = stateColour(_state);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = _selected ? 2.5 : 1;
    painter.setPen(QPen(_selected ? current : faded(colour, 0.3), width));
    painter.setBrush(_selected ? faded(current, 0.12) : faded(colour, _state == QLatin1String("upcoming") ? 0.03 : 0.08));
    // Insetting by half the pen's width keeps the whole stroke inside the card: 1.25 px when
    // selected, 0.5 px otherwise.
    painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
}

void PhaseCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Releasing outside the card cancels the tap. The callback comes last, so the handler does not
    // touch the card after it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _tapped)
        _tapped();
}

void PhaseCard::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _tapped) {
        _tapped();
        return;
    }
    QFrame::keyPressEvent(event);
}

PhaseGridLayout::PhaseGridLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

PhaseGridLayout::~PhaseGridLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. The layout owns its items,
    // but deleting a widget's item leaves the widget itself to its parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void PhaseGridLayout::addItem(QLayoutItem *item) { _items.append(item); }

QLayoutItem *PhaseGridLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize PhaseGridLayout::sizeHint() const { return minimumSize(); }

QSize PhaseGridLayout::minimumSize() const
{
    // Two columns of the narrowest cards.
    int widest = 0;
    for (QLayoutItem *item : _items)
        widest = std::max(widest, item->minimumSize().width());
    // The height is measured at that same width without moving anything. With a widest card of 200
    // the width is 408, and two columns of 200 fit in it exactly.
    return {2 * widest + 8, arrange(QRect(0, 0, 2 * widest + 8, 0), false)};
}

void PhaseGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Serves both measuring and placing: with `apply` false no item is moved and `_columns` keeps the
// value of the last real arrangement. Returns the total height needed at the rectangle's width.
int PhaseGridLayout::arrange(const QRect &rect, bool apply) const
{
    constexpr int gap = 8;
    const int columns = wizardColumns(rect.width());
    if (apply)
        _columns = columns;
    // A width of 1000 has 4 columns, and (1000 - 24) / 4 gives cards of 244. A remainder of the
    // division stays free at the right; the lower bound of 1 keeps a very narrow rectangle from
    // giving a zero or negative width.
    const int cardWidth = std::max(1, (rect.width() - (columns - 1) * gap) / columns);
    int y = rect.y();
    for (qsizetype start = 0; start < _items.size(); start += columns) {
        // Each row takes two passes, because no card can be placed until the tallest one in the
        // row is known. Wrapped text makes the height depend on the card's width, hence
        // heightForWidth where an item offers it.
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min(_items.size(), start + columns); ++i) {
            QLayoutItem *item = _items[i];
            const int height = item->hasHeightForWidth() ? item->heightForWidth(cardWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, std::max(height, item->minimumSize().height()));
        }
        if (apply)
            for (qsizetype i = start; i < std::min(_items.size(), start + columns); ++i)
                _items[i]->setGeometry(QRect(rect.x() + int(i - start) * (cardWidth + gap), y, cardWidth, rowHeight));
        y += rowHeight + gap;
    }
    // The last row's trailing gap is taken off again: rows of 60 and 80 bring y to 156 and the
    // result is 148.
    return _items.isEmpty() ? 0 : y - gap - rect.y();
}

} // namespace wizard
