#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// Line icons of the project screen's rail and the tab strip, by telemetry key ("wizard", "files", ...),
// plus "camera", "grid", "globe" and "info"; an unknown key gives an outlined circle.
QPixmap projectTabIcon(const QString &key, const QColor &color, int size, qreal devicePixelRatio = 2.0);
