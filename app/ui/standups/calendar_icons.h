#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

// The calendar's icons: what an item is (a meeting's status, a task, a video) and the step arrows.
namespace standups {

enum class CalIcon {
    Camera,      // a video camera outline
    CheckBox,    // a checked box outline
    Film,        // a film strip outline
    Sensors,     // a dot between broadcast waves
    Hourglass,
    Warning,     // a triangle with an exclamation mark
    CheckCircle, // a filled circle with a check mark
    ChevronLeft,
    ChevronRight,
    Link,
};

QPixmap calPixmap(CalIcon icon, int size, const QColor &color, qreal devicePixelRatio = 2.0);
QIcon calIcon(CalIcon icon, const QColor &color, int size = 20);

// A meeting status's icon and colour; no colour means the caller's (the item's or the theme's).
struct StatusIcon {
    CalIcon icon = CalIcon::Camera;
    std::optional<QColor> color;
};
StatusIcon meetingIcon(const QString &status);

} // namespace standups
