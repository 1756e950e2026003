#pragma once

#include <optional>

// The user's light or dark preference for applications: true for dark, nothing when the system
// gives no answer. Cheap enough to poll: on Windows it reads the "AppsUseLightTheme" value of the
// current user; elsewhere the TRELK_THEME variable ("dark" or "light") and then the desktop palette
// seen at the first call.
std::optional<bool> systemPrefersDark();
