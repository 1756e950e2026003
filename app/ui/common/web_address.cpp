/*
 * Parses an address strictly and passes it to the desktop only when it is http or https with a
 * host.
 */
#include "ui/common/web_address.h"

#include <QDesktopServices>
#include <QUrl>

bool isWebAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void openWebAddress(const QString &address)
{
    if (isWebAddress(address))
        QDesktopServices::openUrl(QUrl(address.trimmed()));
}
