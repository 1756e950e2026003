#pragma once

#include "queued_run.h"
#include "ui/common/app_style.h"

#include <QString>
#include <QTest>
#include <QWidget>

namespace testshots {

// With TRELK_SCREENSHOT_DIR set, the window in both themes goes there as PNG files to be looked at; the
// window keeps the light theme afterwards.
inline void shoot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("TRELK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    for (bool dark : {false, true}) {
        applyTrelkTheme(dark);
        testenv::queuedRun();
        window->grab().save(dir + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    }
    applyTrelkTheme(false);
    testenv::queuedRun();
}

} // namespace testshots
