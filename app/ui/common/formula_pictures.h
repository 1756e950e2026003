#pragma once

#include <QCache>
#include <QImage>
#include <QSizeF>
#include <QString>

class QColor;
class QFont;
struct FormulaSvg;

// A formula picture ready to stand in the text: the image and where the baseline sits in it.
struct FormulaPicture {
    QImage image;
    QSizeF size; // logical pixels, padded so that the middle alignment puts the baseline on the text's
};

// Pictures are drawn once per formula, colour, size and pixel density.
QCache<QString, FormulaPicture> &formulaPictureCache();

// The picture of a formula that MathJax drew, or of its source text when it could not.
FormulaPicture drawFormula(const FormulaSvg *svg, const QString &tex, bool display, const QFont &font,
                           const QColor &color, const QColor &failed, qreal ratio);
