#pragma once

#include <QByteArray>
#include <QString>

// The design builder's helpers that the code documentation already needs: the archive of a layout folder
// and the id of an upload batch. The builder itself grows here.
class DesignService {
public:
    // Every file below the folder as a ZIP archive: entries named by their path below the folder with "/",
    // mode 0644. Paths with a part that begins with "." are left out, and so are links (a link could carry
    // a file from outside the folder to the platform). Reads the disk: call it off the UI thread.
    static QByteArray zipFolder(const QString &folder);
    // A new random version-4 UUID: 36 lower-case characters with hyphens.
    static QString uuid();
};
