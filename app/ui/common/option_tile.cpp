/*
 * Paints one answer option and turns a left click, Space or Enter into a call of the handler it
 * was given. Child labels carry the texts, while the border, fill and marker are painted beneath
 * them from the current palette's tokens. Selection and marker shape are fixed at construction, so
 * a changed choice takes a new tile. Mouse and keyboard go through one check, which wants a
 * handler, the tappable flag and an enabled widget.
 */
#include "ui/common/option_tile.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int markerSize = 16;
// The texts' left margin: 12 before the marker, its 16, then 10, so 38. The 12 has to match the
// marker's x in paintEvent.
constexpr int markerSpace = 12 + markerSize + 10;

} // namespace

OptionTile::OptionTile(const QString &label, const QString &detail, bool selected, bool multiple,
                       std::function<void()> onTap, const QString &badge, QWidget *parent)
    : QFrame(parent)
    , _selected(selected)
    , _multiple(multiple)
    , _onTap(std::move(onTap))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(markerSpace, 10, 12, 10);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _label = new QLabel(label, this);
    _label->setWordWrap(true);
    _label->setTextFormat(Qt::PlainText);
    QFont bold = _label->font();
    bold.setWeight(QFont::DemiBold);
    _label->setFont(bold);
    texts->addWidget(_label);
    if (!detail.isEmpty()) {
        auto *lines = new QLabel(detail, this);
        lines->setWordWrap(true);
        lines->setTextFormat(Qt::PlainText);
        setStyleRole(lines, "role", QStringLiteral("muted"));
        texts->addWidget(lines);
    }
    row->addLayout(texts, 1);
    if (!badge.isEmpty()) {
        _badge = new QLabel(badge, this);
        _badge->setTextFormat(Qt::PlainText);
        QFont small = _badge->font();
        small.setPixelSize(11);
        small.setWeight(QFont::DemiBold);
        _badge->setFont(small);
        _badge->setContentsMargins(8, 2, 8, 2);
        row->addWidget(_badge, 0, Qt::AlignTop);
    }
    _styleBadge();
    setTappable(bool(_onTap));
}

QString OptionTile::label() const { return _label->text(); }
QString OptionTile::badge() const { return _badge ? _badge->text() : QString(); }

void OptionTile::setTappable(bool on)
{
    // Without a handler even `true` leaves the tile untappable, so _tap() cannot call an empty
    // std::function, which would throw.
    _tappable = on && _onTap;
    setFocusPolicy(_tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(_tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void OptionTile::_tap()
{
    if (_tappable && isEnabled())
        _onTap();
}

void OptionTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A press released outside the tile does not tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _tap();
    QFrame::mouseReleaseEvent(event);
}

void OptionTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        _tap();
        // The base handler would ignore the key and let it travel on to the parent widgets.
        return;
    }
    QFrame::keyPressEvent(event);
}

void OptionTile::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The badge's style sheet holds fixed colour values, so a new palette needs it rebuilt;
    // paintEvent reads the palette on each call.
    if (event->type() == QEvent::PaletteChange)
        _styleBadge();
}

void OptionTile::_styleBadge()
{
    if (!_badge)
        return;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // A selected tile is itself filled with accentSoft, so its badge takes the surface colour to
    // stand out.
    _badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px;")
                              .arg((_selected ? tokens.surface() : tokens.accentSoft()).name(QColor::HexArgb), tokens.accent().name()));
}

void OptionTile::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool active = isEnabled();
    const QColor accent = active ? tokens.accent() : tokens.muted();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_selected ? accent : (hasFocus() ? tokens.accent() : tokens.border()), _selected ? 2 : 1));
    painter.setBrush(_selected ? tokens.accentSoft() : tokens.surface());
    // One pixel in from each edge, so that the 2 px pen of a selected tile is not cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);

    const QRectF marker(12, 12, markerSize, markerSize);
    painter.setPen(QPen(_selected ? accent : tokens.controlBorder(), 2));
    painter.setBrush(Qt::NoBrush);
    if (_multiple)
        painter.drawRoundedRect(marker.adjusted(1, 1, -1, -1), 3, 3);
    else
        painter.drawEllipse(marker.adjusted(1, 1, -1, -1));
    if (!_selected)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // The outline covers the marker's outer 2 px and the filling starts 4 px in, which leaves a 2
    // px gap: an 8 px square inside 16.
    if (_multiple)
        painter.drawRoundedRect(marker.adjusted(4, 4, -4, -4), 1.5, 1.5);
    else
        painter.drawEllipse(marker.adjusted(4.5, 4.5, -4.5, -4.5));
}
