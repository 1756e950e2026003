/*
 * Draws the room's icons from inline SVG: shapeOf gives the markup of one shape, roomPixmap puts
 * the colour in and renders it, and roomIcon wraps the pixmap. Nothing is cached, so each call
 * renders anew.
 */
#include "ui/meetings/room_icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

// 24 × 24 outlines; "C" stands for the colour.
QByteArray shapeOf(RoomIcon icon)
{
    // These attributes use double quotes while the shapes use single ones, which is why roomPixmap
    // replaces both quoted forms of the colour mark.
    const QByteArray line = R"(fill="none" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";
    // Appended after a shape, so the stroke is drawn on top of it.
    const QByteArray slash = "<path d='M3.5 3.5l17 17' " + line + "/>";
    const QByteArray mic = "<rect x='9' y='3' width='6' height='11' rx='3' " + line + "/><path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21' " + line + "/>";
    const QByteArray camera = "<rect x='2.5' y='6.5' width='13' height='11' rx='2' " + line + "/><path d='M15.5 10.5l6-3.5v10l-6-3.5' " + line + "/>";
    const QByteArray screen = "<rect x='2.5' y='4' width='19' height='13' rx='1.5' " + line + "/><path d='M8 21h8M12 17v4' " + line + "/>";
    switch (icon) {
    case RoomIcon::mic:
        return mic;
    case RoomIcon::micOff:
        return mic + slash;
    case RoomIcon::camera:
        return camera;
    case RoomIcon::cameraOff:
        return camera + slash;
    case RoomIcon::screen:
        return screen + "<path d='M12 13.5V7.5M9.5 10l2.5-2.5 2.5 2.5' " + line + "/>";
    case RoomIcon::screenStop:
        return screen + "<path d='M9.5 8l5 5M14.5 8l-5 5' " + line + "/>";
    case RoomIcon::fullscreen:
        return "<path d='M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5' " + line + "/>";
    case RoomIcon::fullscreenExit:
        return "<path d='M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5' " + line + "/>";
    case RoomIcon::photo:
        return "<path d='M4 7.5h3l1.5-2.5h7L17 7.5h3v11H4z' " + line + "/><circle cx='12' cy='13' r='3.2' " + line + "/>";
    case RoomIcon::video:
        return "<rect x='2.5' y='6.5' width='13' height='11' rx='2' fill='C'/><path d='M15.5 10.5l6-3.5v10l-6-3.5z' fill='C'/>";
    case RoomIcon::person:
        return "<circle cx='12' cy='8' r='4' " + line + "/><path d='M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7' " + line + "/>";
    case RoomIcon::hangUp:
        return "<path d='M12 9c-1.6 0-3.15.25-4.6.72v3.1c0 .39-.23.74-.56.9-.98.49-1.87 1.12-2.66 1.85-.18.18-.43.28-.7.28-.28 0-.53-.11-.71-.29"
               "L.29 13.08c-.18-.17-.29-.42-.29-.7 0-.28.11-.53.29-.71C3.34 8.78 7.46 7 12 7s8.66 1.78 11.71 4.67c.18.18.29.43.29.71 0 .28-.11.53-.29.71"
               "l-2.48 2.48c-.18.18-.43.29-.71.29-.27 0-.52-.11-.7-.28-.79-.74-1.69-1.36-2.67-1.85-.33-.16-.56-.5-.56-.9v-3.1C15.15 9.25 13.6 9 12 9z' fill='C'/>";
    case RoomIcon::live:
        return "<circle cx='12' cy='12' r='2.2' fill='C'/><path d='M8.5 8.5a5 5 0 0 0 0 7M15.5 8.5a5 5 0 0 1 0 7M5.6 5.6a9 9 0 0 0 0 12.8M18.4 5.6a9 9 0 0 1 0 12.8' "
               + line + "/>";
    }
    // Reached for a value outside the enum; the picture then stays fully transparent.
    return {};
}

} // namespace

QPixmap roomPixmap(RoomIcon icon, int size, const QColor &colour, qreal devicePixelRatio)
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + shapeOf(icon) + "</svg>";
    // QColor::name() gives #rrggbb without alpha, so a translucent colour is drawn opaque.
    const QByteArray name = colour.name().toLatin1();
    // The quotes belong to the search text: path data such as "C15.15 9.25" in the hangUp shape
    // holds the same letter as a curve command and must stay as it is.
    svg.replace(QByteArray("'C'"), QByteArray("'" + name + "'")).replace(QByteArray("\"C\""), QByteArray("\"" + name + "\""));
    // Size 20 at ratio 2 makes 40 by 40 real pixels. The ratio is set on the pixmap only after
    // painting, so the renderer fills all 40, and the result then counts as 20 wide.
    QPixmap picture(QSize(size, size) * devicePixelRatio);
    // A new QPixmap has undefined contents, so it is cleared before the shape is drawn.
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QIcon roomIcon(RoomIcon icon, const QColor &colour, int size)
{
    return QIcon(roomPixmap(icon, size, colour));
}
