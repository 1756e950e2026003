#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

// The platform's fixed download site, separate from the server the user signs in to.
namespace update_site {

QString baseUrl();
// The address of the download page, shown without its scheme in advice texts.
QString downloadPage();
void setBaseUrlForTesting(const QString &url);

// A small file from the site: status and body. Throws on network errors and when the limits pass:
// `replyMs` until the reply's headers, `bodyMs` more for the body.
struct Fetched {
    int status = 0;
    QByteArray body;
};
QCoro::Task<Fetched> fetch(QString path, int replyMs, int bodyMs);

} // namespace update_site
