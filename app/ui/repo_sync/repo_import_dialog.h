#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;

// Lets the platform take the code of the user's own repository, with its history, into the
// project's repository. The server's import result, or none when the dialog was closed without one.
QCoro::Task<std::optional<Json>> showRepoImportDialog(Navigator *navigator, QString projectId);

// The sentence that sums up an import result for the user.
QString repoImportResult(const Json &result);

// Whether the main button may start an import with this clone address.
bool isImportableCloneUrl(const QString &address);
