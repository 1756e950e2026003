#pragma once

#include <QString>

// A relative "/"- or "\"-path from outside (a plan, a compose file, the platform) that stays inside
// its folder once cleaned: not absolute, no drive, no way up. "" and "." name the folder itself.
bool relativePathStaysInside(const QString &relative);
