#pragma once

#include <QImage>
#include <QString>

// The taskbar overlay for an unread count: a blue disc with white digits, "99+" from 100 on.
struct BadgeIcon {
    QString text;
    int fontPixels = 0;
    QImage image; // 32 x 32, ARGB32; opaque disc, transparent corners
};

inline constexpr int badgeIconSize = 32;

BadgeIcon drawBadgeIcon(int count);
