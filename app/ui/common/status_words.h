#pragma once

#include <QString>

// A status word as the platform or a cluster sends it ("pending", "Running", "CrashLoopBackOff") in the
// Russian the screens show; a word it does not know comes back as it was, trimmed.
QString statusWord(const QString &raw);
