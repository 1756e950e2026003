/*
 * Keeps the whole text in `_full` and gives QLabel only the part that fits. A new text, a resize
 * and a font change each lead to elide(), which cuts again from the whole text.
 */
#include "ui/common/elided_label.h"

#include "ui/common/plain_text.h"

#include <QEvent>
#include <QFontMetrics>

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == _full)
        return;
    _full = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Measures the whole text, not the shown one, or a label once cut would go on asking for the
    // cut width.
    return {fontMetrics().horizontalAdvance(_full) + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, contentsRect().width()));
    // Setting a text asks for a new layout, so an unchanged one is not set again during a resize.
    if (shown != text())
        setText(shown);
    setPlainToolTip(this, shown == _full ? QString() : _full);
}
