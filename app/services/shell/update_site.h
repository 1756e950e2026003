#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

// The platform's fixed download site, separate from the server the user signs in to.
namespace update_site {

QString baseUrl();
// The address of the download page, shown without its scheme in advice texts.
QString downloadPage();
// Tests point the site elsewhere; `limitDivisor` shortens every fetch limit by that factor.
void setBaseUrlForTesting(const QString &url, int limitDivisor = 1);

// How long a fetch may take: `connectMs` until the connection stands (TLS included) and the request
// is sent, `replyMs` from the start until the reply's headers, `bodyMs` more for the body.
struct Limits {
    int connectMs;
    int replyMs;
    int bodyMs;
};
inline constexpr Limits versionFileLimits{15'000, 20'000, 20'000};
inline constexpr Limits changelogLimits{10'000, 15'000, 15'000};

// A small file from the site: status and body. Throws on network errors and when a limit passes.
struct Fetched {
    int status = 0;
    QByteArray body;
};
QCoro::Task<Fetched> fetch(QString path, Limits limits);

} // namespace update_site
