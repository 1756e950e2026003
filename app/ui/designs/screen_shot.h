#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// A PNG of the primary screen saved in the folder (made when missing) as "shot-<ms since 1970>.png";
// none when the capture fails or gives 512 bytes or fewer.
QCoro::Task<std::optional<QString>> designScreenShot(QString folder);
