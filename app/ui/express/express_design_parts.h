#pragma once

#include "core/json.h"
#include "ui/common/icons.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class ExpressScreenState;
class QColor;
class QLabel;
class QPushButton;
class QWidget;

// The pieces of the interview and look steps.
namespace expresssteps {

// The project's original idea under its toggle (the tab's own block).
QWidget *originalIdea(ExpressScreenState *state, QWidget *parent);

// The technical audit of an iteration's change lists, or nothing.
QWidget *auditBlock(ExpressScreenState *state, QWidget *parent);
// One component's prototype and design row; `designs` is the design index by component id.
QWidget *lookRow(ExpressScreenState *state, const Json &entry, const QHash<QString, Json> &designs, QWidget *parent);
// The component's design-system line.
QWidget *designSystemRow(ExpressScreenState *state, const QString &componentId, const QString &name, QWidget *parent);

// A button of the steps' actions. Without `call` or while another action runs it is disabled;
// `spinning` turns its icon. An empty `action` reports nothing to telemetry.
QPushButton *lookButton(const QString &title, const QString &action, TrelkIcon icon, std::function<void()> call, QWidget *parent,
                        const char *variant, bool spinning = false);
// Runs `call` through the tab's action runner under `key` (scoped to `componentId` when given).
std::function<void()> runAction(ExpressScreenState *state, QString key, std::function<QCoro::Task<void>()> call, QString done,
                                QString componentId = {});
// A 13 px wrapping text in a colour made legible on the surface (the muted colour without one).
QLabel *lookText(const QString &text, QWidget *parent, const QColor *colour = nullptr, bool bold = false);

} // namespace expresssteps
