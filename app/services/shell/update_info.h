#pragma once

#include <QString>
#include <QStringList>

// The newer version that an update check found.
struct UpdateInfo {
    QString version;
    QString url;
    QString installerUrl;
    QStringList notes;
    // Checks of the archive when the version file gives them; -1 and empty when it does not.
    qint64 size = -1;
    QString sha256;
};

// The change lines of one version; never empty.
struct WhatsNew {
    QStringList items;
};
