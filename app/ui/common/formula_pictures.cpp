/*
 * Turns a rendered formula, or its source text if there is no usable SVG, into an image padded for
 * text that aligns pictures by their middle. Both branches work alike: measure in logical pixels,
 * pad above or below until the baseline fits, then paint at `ratio` device pixels for each logical
 * one. The cache is one instance shared by all callers.
 */
#include "ui/common/formula_pictures.h"

#include "services/shell/formula_renderer.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

QCache<QString, FormulaPicture> &formulaPictureCache()
{
    // The limit applies to the sum of the costs given on insertion, so callers must use one unit.
    // QCache does no locking.
    static QCache<QString, FormulaPicture> cache(64 * 1024 * 1024);
    return cache;
}

FormulaPicture drawFormula(const FormulaSvg *svg, const QString &tex, bool display, const QFont &font,
                           const QColor &color, const QColor &failed, qreal ratio)
{
    const QFontMetricsF metrics(font);
    const qreal ex = metrics.xHeight();
    const qreal halfX = ex / 2;
    FormulaPicture picture;
    if (svg && svg->ok) {
        const qreal w = svg->width * ex;
        const qreal h = svg->height * ex;
        const qreal depth = svg->depth * ex;
        // Middle alignment puts (height - halfX) / 2 below the baseline; pad so that this is the depth.
        const qreal shift = 2 * depth + halfX - h;
        // Only one pad is above zero. With h 20, depth 4 and halfX 3 the shift is -9, so 9 go
        // below: the height is 29, and (29 - 3) / 2 = 13 equals the depth 4 + 9.
        const qreal top = std::max<qreal>(shift, 0);
        const qreal bottom = std::max<qreal>(-shift, 0);
        picture.size = QSizeF(w, h + top + bottom);
        // At least one pixel each way, because a painter cannot open on an empty image.
        QImage image((picture.size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QByteArray data = svg->svg;
        // Works on a copy, so the shared SVG keeps its placeholder for other colours.
        data.replace("currentColor", color.name().toLatin1());
        QSvgRenderer renderer(data);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Starts below the upper pad, in device pixels, as this painter is not scaled.
        renderer.render(&painter, QRectF(0, top * ratio, w * ratio, h * ratio));
        painter.end();
        picture.image = image;
        return picture;
    }
    // A formula that cannot be drawn shows its source.
    const QString text = display ? QString(u"$$" + tex + u"$$") : QString(u"$" + tex + u"$");
    const qreal w = metrics.horizontalAdvance(text);
    const qreal h = metrics.height();
    const qreal depth = metrics.descent();
    const qreal shift = 2 * depth + halfX - h;
    const qreal top = std::max<qreal>(shift, 0);
    picture.size = QSizeF(w, h + top + std::max<qreal>(-shift, 0));
    QImage image((picture.size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    painter.setFont(font);
    painter.setPen(failed);
    // drawText() takes the baseline as y, hence the ascent.
    painter.drawText(QPointF(0, top + metrics.ascent()), text);
    painter.end();
    picture.image = image;
    return picture;
}
