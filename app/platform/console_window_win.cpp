#include "platform/console_window.h"

QString consolePlatform() { return QStringLiteral("windows"); }

QString consoleScript(const QStringList &) { return {}; }
