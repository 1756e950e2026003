#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;

// "Что это за файл?": one choice per file kind; the chosen kind's key, nothing when dismissed.
QCoro::Task<std::optional<QString>> askArtifactKind(Navigator *navigator);
