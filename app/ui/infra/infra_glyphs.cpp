/*
 * Draws the cards' own marks as SVG strokes in a 24 by 24 box and hands them out as a pixmap, an
 * icon or a label. infraGlyph() and infraGlyphLabel() both go through infraGlyphPixmap(), which
 * gives oneColourPixmap() a name for the glyph and a function that makes its SVG. infraMonoFont()
 * stands apart and only derives a font.
 */
#include "ui/infra/infra_glyphs.h"

#include "ui/common/icons.h"

#include <QLabel>

namespace {

QByteArray shapeOf(InfraGlyph glyph)
{
    switch (glyph) {
    case InfraGlyph::plus:
        return "<path d='M12 5v14M5 12h14'/>";
    case InfraGlyph::pencil:
        return "<path d='M4 20l1-4.5L15.5 5a2 2 0 0 1 2.8 0l.7.7a2 2 0 0 1 0 2.8L8.5 19 4 20zM13.5 7l3.5 3.5'/>";
    case InfraGlyph::globe:
        // The globe is drawn by the return after the switch, so a value outside the enum still
        // yields a shape.
        break;
    }
    return "<circle cx='12' cy='12' r='9'/><path d='M3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9M12 3c-2.5 2.5-3.8 5.5-3.8 9s1.3 6.5 3.8 9'/>";
}

} // namespace

QPixmap infraGlyphPixmap(InfraGlyph glyph, const QColor &colour, int size, qreal devicePixelRatio)
{
    const auto svg = [glyph]() -> QByteArray {
        return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><g fill='none' stroke='C' stroke-width='2' "
               "stroke-linecap='round' stroke-linejoin='round'>"
               + shapeOf(glyph) + "</g></svg>";
    };
    return oneColourPixmap(QStringLiteral("infra-glyph:%1").arg(int(glyph)), svg, size, colour, devicePixelRatio);
}

// An icon has no widget to ask for its pixel ratio, so a fixed 2.0 is used.
QIcon infraGlyph(InfraGlyph glyph, const QColor &colour, int size) { return QIcon(infraGlyphPixmap(glyph, colour, size, 2.0)); }

// The parent must not be null: its pixel ratio decides how finely the mark is drawn.
QLabel *infraGlyphLabel(InfraGlyph glyph, const QColor &colour, QWidget *parent, int size)
{
    auto *shown = new QLabel(parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setPixmap(infraGlyphPixmap(glyph, colour, size, parent->devicePixelRatioF()));
    shown->setFixedSize(size, size);
    return shown;
}

QFont infraMonoFont(const QFont &base, int pixels)
{
    QFont mono = base;
    mono.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(pixels);
    return mono;
}
