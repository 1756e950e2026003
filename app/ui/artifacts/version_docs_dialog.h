#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;

// "Документы версии …": the version's documents against today's; the ids ticked for restoring, in the
// order of ticking, or nothing when closed.
QCoro::Task<std::optional<QStringList>> askVersionDocs(Navigator *navigator, Json comparison, QString label);
