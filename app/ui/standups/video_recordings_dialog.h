#pragma once

#include "core/json.h"

#include <QString>

class Navigator;

// A meeting's server video recordings over the navigator ("dialog/video"): "Видео · " and the
// meeting's title, one video view per recording, and "Закрыть".
void showVideoRecordings(Navigator *navigator, const QString &title, const Json &videos);
