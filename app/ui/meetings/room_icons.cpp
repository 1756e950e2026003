#include "ui/meetings/room_icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

// 24 × 24 outlines; "C" stands for the colour.
QByteArray shapeOf(RoomIcon icon)
{
    const QByteArray line = R"(fill="none" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";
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
    }
    return {};
}

} // namespace

QPixmap roomPixmap(RoomIcon icon, int size, const QColor &colour, qreal devicePixelRatio)
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + shapeOf(icon) + "</svg>";
    const QByteArray name = colour.name().toLatin1();
    svg.replace(QByteArray("'C'"), QByteArray("'" + name + "'")).replace(QByteArray("\"C\""), QByteArray("\"" + name + "\""));
    QPixmap picture(QSize(size, size) * devicePixelRatio);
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
