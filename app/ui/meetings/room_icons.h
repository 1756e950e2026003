#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The meeting room's own pictures: microphone, camera, screen and fullscreen switches.
enum class RoomIcon { mic, micOff, camera, cameraOff, screen, screenStop, fullscreen, fullscreenExit, photo, video, person, hangUp, live };

QPixmap roomPixmap(RoomIcon icon, int size, const QColor &colour, qreal devicePixelRatio = 2.0);
QIcon roomIcon(RoomIcon icon, const QColor &colour, int size = 20);
