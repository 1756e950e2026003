#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// "Дизайн по ссылке": the design's active public links, a new one copied at once, copy, open, revoke.
QCoro::Task<void> showDesignLinks(Navigator *navigator, QString projectId, Json design);
