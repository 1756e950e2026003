#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

// The few marks of the infrastructure cards that the common icon set has no shape for.
enum class InfraGlyph { plus, pencil, globe };

QIcon infraGlyph(InfraGlyph glyph, const QColor &colour, int size = 16);
QPixmap infraGlyphPixmap(InfraGlyph glyph, const QColor &colour, int size, qreal devicePixelRatio);

class QLabel;
class QWidget;
QLabel *infraGlyphLabel(InfraGlyph glyph, const QColor &colour, QWidget *parent, int size);

// The small monospace face of the manifest, the error rows and the console.
QFont infraMonoFont(const QFont &base, int pixels);
