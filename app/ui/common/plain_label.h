#pragma once

#include <QFont>

class QLabel;
class QString;
class QWidget;

// `base` at `pixels` and `weight`.
QFont sizedFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal);
// A plain-text label at `pixels`, wrapping unless told not to.
QLabel *plainLabel(const QString &text, int pixels, QWidget *parent, bool wrap = true);
