/*
 * Splices a script into a viewer's page and reads the viewers' packaged assets; both functions are
 * stateless.
 */
#include "services/prototypes/viewer_bridge.h"

#include <QResource>

QString injectDesignBridge(const QString &html, const QString &script)
{
    const QString wrapped = QStringLiteral("<script>\n") + script + QStringLiteral("\n</script>");
    // Searching from the end passes over an earlier "</body>" that is only text inside a script.
    const qsizetype at = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (at < 0)
        return html + wrapped;
    QString page = html;
    page.insert(at, wrapped);
    return page;
}

QByteArray viewerAsset(const QString &name)
{
    // Built into the program, so read from memory rather than the disk.
    const QResource asset(QStringLiteral(":/assets/viewer/") + name);
    return asset.isValid() ? asset.uncompressedData() : QByteArray();
}
