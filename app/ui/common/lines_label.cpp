/*
 * Holds the whole text apart from the label's own text, which elide() cuts to the current width
 * after a new text, size or font. Heights come from cutting the whole text at the width asked, not
 * from what is shown now.
 */
#include "ui/common/lines_label.h"

#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"

#include <QEvent>

LinesLabel::LinesLabel(int maxLines, QWidget *parent) : QLabel(parent), _maxLines(maxLines)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // Ignored sideways, so that a long text never asks the layout for more width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void LinesLabel::setFullText(const QString &text)
{
    if (text == _full)
        return;
    _full = text;
    _heights.clear();
    elide();
    updateGeometry();
}

int LinesLabel::heightForWidth(int width) const
{
    for (const auto &[known, height] : _heights)
        if (known == width)
            return height;
    const QMargins margins = contentsMargins();
    const int height = linesHeight(elideLines(_full, font(), qMax(1, width - margins.left() - margins.right()), _maxLines), font())
                       + margins.top() + margins.bottom();
    // The oldest goes first: after widths 200, 300, 400 and 500, asking for 600 drops 200.
    if (_heights.size() == 4)
        _heights.removeFirst();
    _heights.append({width, height});
    return height;
}

// A label narrower than 200 is measured at 200, so a very small first width does not ask for a
// needlessly tall row.
QSize LinesLabel::sizeHint() const { return {fontMetrics().averageCharWidth() * 20, heightForWidth(qMax(width(), 200))}; }

QSize LinesLabel::minimumSizeHint() const { return {0, heightForWidth(qMax(width(), 200))}; }

void LinesLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void LinesLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange || event->type() == QEvent::ContentsRectChange)
        _heights.clear();
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void LinesLabel::elide()
{
    const QString shown = elideLines(_full, font(), qMax(1, contentsRect().width()), _maxLines);
    if (shown != text())
        setText(shown);
    setPlainToolTip(this, shown == _full ? QString() : _full);
}
