/*
 * Paints line icons from code, so one set of shapes serves any colour, size and pixel ratio.
 * projectTabIcon() prepares a transparent pixmap, a scaled painter and a pen, then hands over to
 * draw(), which picks the strokes by key and uses the painter as it was set up. The shapes hold
 * coordinates alone; colour and line width come from the pen.
 */
#include "ui/projects/project_tab_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <initializer_list>

namespace {

// The outline through the points, closed back to the first.
void drawClosed(QPainter &p, std::initializer_list<QPointF> points)
{
    // The list must hold at least one point, because the first is dereferenced unchecked.
    QPainterPath outline;
    outline.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        outline.lineTo(*point);
    // Closing the subpath gives the last corner a proper join where two line ends would otherwise
    // just meet.
    outline.closeSubpath();
    p.drawPath(outline);
}

// Every icon is drawn on a 24 x 24 grid.
void draw(QPainter &p, const QString &key)
{
    if (key == QLatin1String("express")) {
        drawClosed(p, {{13, 2}, {5, 13.5}, {11, 13.5}, {10, 22}, {19, 9.5}, {13, 9.5}});
    } else if (key == QLatin1String("wizard")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The needle is symmetric about the centre (12, 12): (15.5, 8.5) mirrors (8.5, 15.5), and
        // (13.4, 13.4) mirrors (10.6, 10.6).
        drawClosed(p, {{15.5, 8.5}, {13.4, 13.4}, {8.5, 15.5}, {10.6, 10.6}});
    } else if (key == QLatin1String("interview")) {
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        // Qt takes arc angles in sixteenths of a degree, counterclockwise from three o'clock. A
        // span of 180 * 16 draws the upper half, so the shoulders end at y = 19 although the
        // rectangle reaches 25, below the grid.
        p.drawArc(QRectF(2.5, 13, 13, 12), 0, 180 * 16);
        // From -60 to +60 degrees, so both arcs bulge to the right like sound waves.
        p.drawArc(QRectF(14, 5, 5, 6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(15, 3, 7, 10), -60 * 16, 120 * 16);
    } else if (key == QLatin1String("interview-yulvi")) {
        // The headband's half circle ends at y = 10, exactly where the two ear cups begin.
        p.drawArc(QRectF(5, 3, 14, 14), 0, 180 * 16);
        p.drawRoundedRect(QRectF(3.5, 10, 3.5, 6), 1, 1);
        p.drawRoundedRect(QRectF(17, 10, 3.5, 6), 1, 1);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        p.drawArc(QRectF(6, 15, 12, 10), 0, 180 * 16);
    } else if (key == QLatin1String("tasks")) {
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(9, 4), QPointF(9, 20));
        p.drawLine(QPointF(15, 4), QPointF(15, 20));
        p.drawLine(QPointF(4.5, 8), QPointF(7.5, 8));
        p.drawLine(QPointF(10.5, 8), QPointF(13.5, 8));
        p.drawLine(QPointF(10.5, 11), QPointF(13.5, 11));
        p.drawLine(QPointF(16.5, 8), QPointF(19.5, 8));
    } else if (key == QLatin1String("estimate")) {
        drawClosed(p, {{3, 3}, {11, 3}, {21, 13}, {13, 21}, {3, 11}});
        p.drawEllipse(QPointF(7.5, 7.5), 1.5, 1.5);
    } else if (key == QLatin1String("chats")) {
        p.drawRoundedRect(QRectF(2.5, 3, 13, 10), 2.5, 2.5);
        p.drawLine(QPointF(5.5, 13), QPointF(4.5, 16.5));
        p.drawRoundedRect(QRectF(9, 9, 12.5, 9), 2.5, 2.5);
        p.drawLine(QPointF(18.5, 18), QPointF(19.5, 21));
    } else if (key == QLatin1String("mockups")) {
        p.drawRoundedRect(QRectF(3, 3, 7.5, 7.5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13.5, 3, 7.5, 7.5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 13.5, 7.5, 7.5), 1.5, 1.5);
        // The plus stands in for the fourth tile, centred at 17.25, the middle of 13.5 to 21.
        p.drawLine(QPointF(17.25, 14), QPointF(17.25, 20.5));
        p.drawLine(QPointF(14, 17.25), QPointF(20.5, 17.25));
    } else if (key == QLatin1String("files")) {
        drawClosed(p, {{2.5, 6}, {9, 6}, {11, 8}, {21.5, 8}, {21.5, 19}, {2.5, 19}});
    } else if (key == QLatin1String("infra")) {
        for (int i = 0; i < 3; ++i) {
            // Rows start at y = 3.5, 9.5 and 15.5; a height of 5 in a step of 6 leaves a gap of 1,
            // and each dot sits at mid-height.
            p.drawRoundedRect(QRectF(3, 3.5 + i * 6, 18, 5), 1, 1);
            p.drawPoint(QPointF(6.5, 6 + i * 6));
        }
    } else if (key == QLatin1String("artifacts")) {
        p.drawRect(QRectF(3, 4, 18, 4.5));
        p.drawRect(QRectF(4.5, 8.5, 15, 11.5));
        p.drawLine(QPointF(10, 12), QPointF(14, 12));
    } else if (key == QLatin1String("promo")) {
        drawClosed(p, {{3, 10}, {8, 10}, {18, 4.5}, {18, 19.5}, {8, 14}, {3, 14}});
        p.drawLine(QPointF(7, 14), QPointF(9, 20));
        p.drawLine(QPointF(20.5, 10), QPointF(20.5, 14));
    } else if (key == QLatin1String("journal")) {
        drawClosed(p, {{5, 2.5}, {19, 2.5}, {19, 21.5}, {16.5, 20}, {14, 21.5}, {11.5, 20}, {9, 21.5}, {7, 20}, {5, 21.5}});
        // Lines fall at y = 7, 10.2, 13.4 and 16.6, clear of the zigzag lower edge that starts at
        // 20.
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(8, 7 + i * 3.2), QPointF(16, 7 + i * 3.2));
    } else if (key == QLatin1String("admin")) {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            // Eight spokes 45 degrees apart run from radius 6 to 9: for i = 1, from about (16.2,
            // 16.2) to (18.4, 18.4).
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6 * std::cos(a), 12 + 6 * std::sin(a)), QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
    } else if (key == QLatin1String("camera")) {
        p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
        QPainterPath lens;
        lens.moveTo(15.5, 10.5);
        lens.lineTo(21.5, 7);
        lens.lineTo(21.5, 17);
        lens.lineTo(15.5, 13.5);
        // The path stays open on the left, where the camera body's edge at x = 15.5 already draws
        // that side.
        p.drawPath(lens);
    } else if (key == QLatin1String("grid")) {
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                p.drawRoundedRect(QRectF(3.5 + col * 9.5, 3.5 + row * 9.5, 7.5, 7.5), 1.5, 1.5);
    } else if (key == QLatin1String("globe")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
    } else if (key == QLatin1String("info")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
    } else {
        // An unknown key gets a plain circle, so the caller still receives a visible icon.
        p.drawEllipse(QPointF(12, 12), 8, 8);
    }
}

} // namespace

QPixmap projectTabIcon(const QString &key, const QColor &color, int size, qreal devicePixelRatio)
{
    // Allocated in device pixels: size 20 at ratio 1.5 gives 30 x 30, and a fraction is cut off,
    // so 18 at 1.25 gives 22.
    QPixmap pixmap(int(size * devicePixelRatio), int(size * devicePixelRatio));
    // Set before the painter opens, so that painting below works in logical units and the ratio is
    // not applied by hand.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto the requested size and scales the pen with it: at size 36 the
    // factor is 1.5 and the 1.7 line becomes 2.55 wide.
    painter.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    draw(painter, key);
    return pixmap;
}
