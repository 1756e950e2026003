/*
 * Paints the tinted blocks and the small spinner of the chat screens and builds their labels,
 * buttons and rows. The tint table in fillOf serves both the painting and inkOf, so a text colour
 * is fitted to the very tint it lies on. Both widgets read the theme from their palette at each
 * paint and keep no colours of their own.
 */
#include "ui/coding_chats/coding_widgets.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

QColor fillOf(TintBox::Tone tone, const TrelkTokens &tokens)
{
    const bool dark = tokens.isDark;
    switch (tone) {
    case TintBox::Tone::info:
        return dark ? QColor(0x1C, 0x2C, 0x4A) : QColor(0xE6, 0xEE, 0xFC);
    case TintBox::Tone::warning:
        return dark ? QColor(0x3A, 0x2E, 0x12) : QColor(0xFC, 0xF2, 0xDC);
    case TintBox::Tone::danger:
        return dark ? QColor(0x42, 0x1C, 0x1E) : QColor(0xFB, 0xE7, 0xE8);
    case TintBox::Tone::success:
        return dark ? QColor(0x16, 0x36, 0x27) : QColor(0xE3, 0xF4, 0xEB);
    case TintBox::Tone::neutral:
        return dark ? QColor(0x2A, 0x2D, 0x33) : QColor(0xEF, 0xF1, 0xF4);
    case TintBox::Tone::panel:
        return dark ? QColor(0x1E, 0x21, 0x27) : QColor(0xF6, 0xF8, 0xFB);
    }
    // Reached only by a value outside the named tones, since each of them returns above.
    return tokens.surface();
}

} // namespace

TintBox::TintBox(Tone tone, QWidget *parent) : QFrame(parent), _tone(tone) {}

void TintBox::setTone(Tone tone)
{
    _tone = tone;
    // Repaints the tint only; labels coloured earlier with ink() keep their old colour until the
    // caller sets it again.
    update();
}

// The four meaning tones pass a base colour and their own fill to legible(); neutral and panel
// take the theme's muted text colour as it is.
QColor TintBox::inkOf(Tone tone, bool dark)
{
    const TrelkTokens tokens(dark);
    switch (tone) {
    case Tone::info:
        return tokens.legible(QColor(0x1B, 0x56, 0xCA), fillOf(tone, tokens));
    case Tone::warning:
        return tokens.legible(TrelkTokens::warning(), fillOf(tone, tokens));
    case Tone::danger:
        return tokens.legible(TrelkTokens::danger(), fillOf(tone, tokens));
    case Tone::success:
        return tokens.legible(TrelkTokens::success(), fillOf(tone, tokens));
    case Tone::neutral:
    case Tone::panel:
        return tokens.muted();
    }
    return tokens.mainText();
}

QColor TintBox::ink() const { return inkOf(_tone, TrelkTokens::of(palette()).isDark); }

void TintBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillOf(_tone, tokens));
    // A panel is a square-cornered strip with a border line along its bottom edge; the other tones
    // are borderless boxes with corners of radius 8.
    if (_tone == Tone::panel) {
        painter.drawRect(rect());
        painter.setPen(tokens.border());
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    } else {
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QFrame::paintEvent(event);
}

SmallSpinner::SmallSpinner(QWidget *parent, int size) : QWidget(parent), _size(size)
{
    setFixedSize(size, size);
    _timer.setInterval(80);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // A step of 30 degrees every 80 ms makes a full turn in 12 steps, 960 ms; after 330 the
        // angle wraps to 0.
        _angle = (_angle + 30) % 360;
        update();
    });
}

void SmallSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TrelkTokens::of(palette()).accent(), 2));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the arc clockwise. 270 degrees leave a quarter open, and the 1.5 inset keeps the 2 px pen
    // inside the widget.
    painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -_angle * 16, 270 * 16);
}

void SmallSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Started here and stopped in hideEvent, so a hidden spinner causes no timer wake-ups.
    _timer.start();
}

void SmallSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text keeps markup in a message from being rendered.
    label->setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

QPushButton *styledButton(const QString &text, const QString &variant, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!variant.isEmpty())
        setStyleRole(button, "variant", variant);
    return button;
}

QHBoxLayout *blockRow(QWidget *block, int margin)
{
    auto *line = new QHBoxLayout(block);
    // Integer halving: a margin of 9 gives 4 above and below.
    line->setContentsMargins(margin, margin / 2, margin, margin / 2);
    line->setSpacing(8);
    return line;
}

void setLabelInk(QLabel *label, const QColor &colour)
{
    // Replaces the label's whole sheet, so any earlier style set on it is lost. name() gives
    // #rrggbb, without the alpha.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}
