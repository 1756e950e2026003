#pragma once

#include <QByteArray>
#include <QString>

// Puts a bridge script into a viewer's HTML page: wrapped in a script element, right before the
// page's last closing body tag (in any letter case), or at the end of a page that has none.
QString injectDesignBridge(const QString &html, const QString &script);

// One of the viewers' packaged web assets ("viewer.html" ...), read from the program's resources;
// empty when there is no such asset.
QByteArray viewerAsset(const QString &name);
