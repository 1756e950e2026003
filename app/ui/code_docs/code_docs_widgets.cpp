/*
 * Builds the text label and paints the bar, the pill and the card outline used by the code
 * documentation pages. The bar and the card read their colours from the palette while painting, so
 * a theme change reaches them with the next repaint. The chip also holds child labels whose pixmap
 * and style sheet are set ahead of painting, so it has to restyle them when the palette or the
 * style changes.
 */
#include "ui/code_docs/code_docs_widgets.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QLabel *codeDocsText(const QString &text, QWidget *parent, int pixels, bool bold, const char *role)
{
    QLabel *label = plainLabel(text, pixels, parent);
    if (bold)
        label->setFont(sizedFont(label->font(), pixels, QFont::DemiBold));
    // Null and "" both mean no role, and the property is then not set.
    if (role && *role)
        setStyleRole(label, "role", QString::fromLatin1(role));
    return label;
}

CodeDocsBar::CodeDocsBar(int height, QWidget *parent) : QWidget(parent)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CodeDocsBar::setValue(double value)
{
    // Clamped before the comparison, so 1.2 after 1.0 counts as no change and causes no repaint.
    value = std::clamp(value, 0.0, 1.0);
    if (value == _value)
        return;
    _value = value;
    update();
}

void CodeDocsBar::setColour(const QColor &colour)
{
    _colour = colour;
    update();
}

// The height is the fixed one from the constructor; 120 is only a preferred width, as the bar
// expands sideways.
QSize CodeDocsBar::sizeHint() const { return {120, height()}; }

void CodeDocsBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor colour = _colour.isValid() ? _colour : TrelkTokens::of(palette()).accent();
    QColor track = colour;
    track.setAlphaF(0.16f);
    const qreal radius = height() / 2.0;
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // Without this return the minimum width below would show a dot of colour at zero.
    if (_value <= 0)
        return;
    painter.setBrush(colour);
    // The fill is at least as wide as it is high, so its ends stay round: at 200 by 8 pixels a
    // value of 0.01 gives 2, raised to 8.
    painter.drawRoundedRect(QRectF(0, 0, std::max<qreal>(height(), width() * _value), height()), radius, radius);
}

CodeDocsChip::CodeDocsChip(const QString &label, Look look, QWidget *parent) : QWidget(parent), _look(look)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(5);
    _icon = new QLabel(this);
    _icon->setTextFormat(Qt::PlainText);
    _icon->setFixedSize(14, 14);
    row->addWidget(_icon);
    _text = plainLabel(label, 12, this, false);
    row->addWidget(_text);
    restyle();
}

QString CodeDocsChip::label() const { return _text->text(); }

QColor CodeDocsChip::colour() const
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    switch (_look) {
    case Look::done:
        return tokens.legible(TrelkTokens::success());
    case Look::waiting:
        return tokens.muted();
    case Look::existing:
        return tokens.border();
    }
    return tokens.muted();
}

void CodeDocsChip::restyle()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const TrelkIcon icon = _look == Look::done ? TrelkIcon::CheckCircleOutline : _look == Look::waiting ? TrelkIcon::Circle : TrelkIcon::RemoveCircle;
    // The colour is baked into the pixmap, so a new theme needs a new pixmap.
    _icon->setPixmap(trelkPixmap(icon, 14, colour(), devicePixelRatioF()));
    const QColor text = _look == Look::done ? colour() : tokens.muted();
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
}

void CodeDocsChip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The style sheet set by restyle() goes to the child label, so it does not bring a style
    // change back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void CodeDocsChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor line = colour();
    QColor fill = line;
    fill.setAlphaF(_look == Look::done ? 0.12f : 0.0f);
    painter.setPen(QPen(line, 1));
    painter.setBrush(fill);
    const qreal radius = (height() - 1) / 2.0;
    // The half-pixel inset puts the one-pixel line on whole pixels. The radius follows the reduced
    // height: a 24 pixel chip gives a 23 pixel outline and a radius of 11.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

CodeDocsCard::CodeDocsCard(QWidget *parent) : QWidget(parent) {}

void CodeDocsCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TrelkTokens::of(palette()).border(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
