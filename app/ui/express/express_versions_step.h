#pragma once

#include "core/json.h"
#include "ui/common/icons.h"

#include <QString>

#include <functional>

class ExpressScreenState;
class QColor;
class QPushButton;
class QWidget;

// The versions block of the last step: one line per version, the final test's progress and error, the
// release review, and the buttons of the journals, the fixation, a new iteration, deployment and the
// move to the main process.
namespace expressversions {

// "v3: собирается", "v2: зафиксирована (express-v2)".
QString line(const Json &version);

// Builds the block; `reviewPanel` gives the release review panel (nothing without one).
QWidget *build(ExpressScreenState *state, QWidget *parent, const std::function<QWidget *(QWidget *parent)> &reviewPanel);

// A button bound to telemetry with an icon; without a callback it stays disabled. While `spinning` its
// icon turns.
QPushButton *operationButton(const QString &title, const QString &action, TrelkIcon icon, std::function<void()> onClick,
                             QWidget *parent, const char *variant, bool spinning = false);

} // namespace expressversions
