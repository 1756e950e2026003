#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// A document as it was in a version, 720 × 480 px: a progress ring while `reading` runs, then its markdown
// or the failure's text. Not reported to telemetry.
void showVersionDocReader(Navigator *navigator, QString title, QCoro::Task<Json> reading);
