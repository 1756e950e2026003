#pragma once

#include "ui/common/icons.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class ArtifactsScreenState;
class QLabel;
class QPushButton;
class QWidget;

// Pieces of the artifacts screen, its cards and rows.
namespace artifactwidgets {

// A button bound to telemetry; without a callback it stays disabled.
QPushButton *actionButton(const QString &title, const QString &action, std::function<void()> onClick, QWidget *parent,
                          const char *variant = nullptr);
// A text button with only an icon and a tooltip.
QPushButton *iconAction(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, QWidget *parent);
// The button's icon, or a turning ring while the screen's action under `key` runs.
void spin(QPushButton *button, const ArtifactsScreenState &state, const QString &key, TrelkIcon icon, const QColor &colour);
// Plain text at a pixel size; `colour` is made legible on the surface.
QLabel *text(const QString &value, QWidget *parent, int pixels, const QColor *colour = nullptr, bool semiBold = false);
QLabel *muted(const QString &value, QWidget *parent, int pixels = 12);
// A box tinted with the colour at 8 %, rounded by 8 px.
QWidget *tinted(const QColor &colour, QWidget *parent);
// Runs an action of the state without awaiting it; failures land in its banners.
void start(QCoro::Task<void> task);

} // namespace artifactwidgets
