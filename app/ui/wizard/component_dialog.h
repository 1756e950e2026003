#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class Navigator;

// A product component's kind: its key and its label.
using ComponentKind = std::pair<QString, QString>;

// The component dialog: name, kind (one of `kinds`), path, stack, platforms (comma-separated) and
// purpose, started from the component's fields when one is given. Gives the fields as a JSON object
// ("name", "kind", "path", "stack", "platforms" as a list, "purpose"), or nothing when cancelled.
// Reported to telemetry as the dialog `name`.
QCoro::Task<std::optional<Json>> showComponentDialog(Navigator *navigator, std::optional<Json> component, QList<ComponentKind> kinds,
                                                     QString name);
