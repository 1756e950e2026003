// Precompiled for the checks that compile each header and test file alone: only the outside headers
// nearly all of ours include, since loading the test programs' larger one costs as much as it saves.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
