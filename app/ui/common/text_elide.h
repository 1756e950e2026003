#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QRect;

// The text wrapped to `width` in at most `maxLines` lines, the last one cut with an ellipsis when
// more would follow; lines are joined by "\n".
QString elideLines(const QString &text, const QFont &font, int width, int maxLines);
// The height of `lines` lines of elideLines' result in that font.
int linesHeight(const QString &elided, const QFont &font);
