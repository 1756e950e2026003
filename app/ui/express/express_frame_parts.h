#pragma once

#include "core/json.h"
#include "ui/common/icons.h"

#include <QColor>
#include <QString>

class ExpressScreenState;
class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace expressframe {

struct BuildFacts;

// A small turning ring in the accent colour, for a running agent or item.
QWidget *ring(QWidget *parent, int size = 16);
// A status mark: the icon in the status colour, made legible on the theme's surface.
QLabel *mark(TrelkIcon icon, const QColor &colour, QWidget *parent, int size = 16);
// Wrapping text of that size; `colour` (a status colour) is made legible, `muted` takes the theme's.
QLabel *text(const QString &shown, QWidget *parent, int pixels, const QColor *colour = nullptr, bool semiBold = false,
             bool muted = false);
// The same in at most `lines` lines, the last cut with an ellipsis.
QLabel *cappedText(const QString &shown, QWidget *parent, int pixels, int lines, const QColor *colour = nullptr, bool muted = false);
// A box tinted with the colour at 8 % with a thin border of it; `column` is its layout.
QFrame *tinted(const QColor &colour, QWidget *parent, const char *name, QVBoxLayout *&column);

// The step's status S: the build's status map when not empty, else the version's "build" record.
Json stepStatus(const BuildFacts &facts, const Json &build);

} // namespace expressframe
