/*
 * Draws the small pieces of the agent setup screens: a turning arc as a widget, the same arc as a
 * button's icon, a tinted box, and label helpers. Both turning circles advance an angle on a timer
 * and share one arc function; the widget draws in its paint event, the icon renders a pixmap and
 * hands it to the button. The box keeps its gaps both in the layout margins and in the painted
 * rectangle, so the two must change together.
 */
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/plain_label.h"

#include "core/trelk_tokens.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Eight degrees every 16 ms: 45 ticks, about 0.72 s, for a full turn.
constexpr int turnMs = 16;
constexpr int turnStep = 8;

void drawArc(QPainter &painter, const QRectF &circle, int angle, const QColor &colour)
{
    QPen pen(colour, std::max(1.5, circle.width() / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise; the minus sign makes a
    // growing angle turn clockwise.
    painter.drawArc(circle, -angle * 16, 270 * 16);
}

} // namespace

SetupSpinner::SetupSpinner(int size, QWidget *parent) : QWidget(parent), _turn(new QTimer(this))
{
    setFixedSize(size, size);
    _turn->setInterval(turnMs);
    connect(_turn, &QTimer::timeout, this, [this] {
        _angle = (_angle + turnStep) % 360;
        update();
    });
}

void SetupSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke straddles the circle's outline, so the circle is inset to keep it inside the
    // widget: size 16 gives an inset of 2 and a circle 12 wide.
    const qreal pen = std::max(1.5, width() / 8.0);
    drawArc(painter, QRectF(rect()).adjusted(pen, pen, -pen, -pen), _angle, TrelkTokens::of(palette()).accent());
}

void SetupSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _turn->start();
}

void SetupSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _turn->stop();
}

SetupBox::SetupBox(const QColor &accent, QWidget *parent, int gapAbove, int gapBelow)
    : QFrame(parent), _accent(accent), _column(new QVBoxLayout(this)), _gapAbove(gapAbove), _gapBelow(gapBelow)
{
    // With the default gaps 8 and 0 the margins are 18 above and 10 below.
    _column->setContentsMargins(10, gapAbove + 10, 10, gapBelow + 10);
    _column->setSpacing(6);
}

void SetupBox::setAccent(const QColor &accent)
{
    if (accent == _accent)
        return;
    _accent = accent;
    update();
}

void SetupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark window takes a light tint to grey: there the accent is laid on thicker.
    const bool dark = TrelkTokens::of(palette()).isDark;
    QColor fill = _accent;
    fill.setAlphaF(dark ? 0.22 : 0.08);
    QColor border = _accent;
    border.setAlphaF(dark ? 0.75 : 0.40);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, _gapAbove + 0.5, -0.5, -_gapBelow - 0.5), 8, 8);
}

QLabel *setupLabel(const QString &text, int pixels, QWidget *parent) { return plainLabel(text, pixels, parent); }

void setLabelColour(QLabel *label, const QColor &colour)
{
    const TrelkTokens tokens = TrelkTokens::of(label->palette());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(colour).name()));
}

SpinningIcon::SpinningIcon(QAbstractButton *button) : QObject(button), _button(button), _turn(new QTimer(this))
{
    _turn->setInterval(turnMs);
    connect(_turn, &QTimer::timeout, this, [this] {
        _angle = (_angle + turnStep) % 360;
        paint();
    });
}

void SpinningIcon::set(bool spinning, const QIcon &still, const QColor &colour)
{
    _colour = colour;
    if (!spinning) {
        _turn->stop();
        if (_button)
            _button->setIcon(still);
        return;
    }
    // While it already turns only the colour changes, and the next tick draws with it, so repeated
    // calls do not disturb the motion.
    if (!_turn->isActive()) {
        _turn->start();
        paint();
    }
}

void SpinningIcon::paint()
{
    if (!_button)
        return;
    const int side = _button->iconSize().width() > 0 ? _button->iconSize().width() : 16;
    const qreal ratio = 2.0;
    QPixmap picture(QSize(side, side) * ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        drawArc(painter, QRectF(2, 2, side - 4, side - 4), _angle, _colour);
    }
    // Set only after painting: a painter opened on a pixmap with this ratio would already scale by
    // it, and the picture would be doubled twice.
    picture.setDevicePixelRatio(ratio);
    _button->setIcon(QIcon(picture));
}
