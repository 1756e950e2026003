/*
 * Wraps text to a pixel width and measures the result by counting its line breaks, so the
 * measuring needs the returned string and the same font.
 */
#include "ui/common/text_elide.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

QString elideLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (text.isEmpty() || width <= 0 || maxLines < 1)
        return {};
    const QFontMetrics metrics(font);
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last allowed line the whole remainder is elided, not just this line's part. With
        // maxLines 1 that is the first pass.
        if (lines.size() == maxLines - 1) {
            lines << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

int linesHeight(const QString &elided, const QFont &font)
{
    if (elided.isEmpty())
        return 0;
    const QFontMetrics metrics(font);
    return int(elided.count(QLatin1Char('\n')) + 1) * metrics.lineSpacing();
}
