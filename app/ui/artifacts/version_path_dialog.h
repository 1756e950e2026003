#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;

// "Начать от версии …": the name of the new path (possibly empty), or nothing when cancelled.
QCoro::Task<std::optional<QString>> askVersionPath(Navigator *navigator, QString label);
