/*
 * Downloads small files from the update site with a GET that has separate time limits for
 * connecting, for the headers and for the body. The limits are enforced by timers that abort the
 * reply, which ends the wait in fetch(). The base address and the limit divisor are process-wide
 * state that tests may change before a fetch.
 */
#include "services/shell/update_site.h"

#include "core/app_error.h"
#include "core/url_encoding.h"
#include "services/platform_client/http_client.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace update_site {
namespace {

QString &overriddenBase()
{
    static QString base;
    return base;
}

int &limitDivisor()
{
    static int divisor = 1;
    return divisor;
}

} // namespace

QString baseUrl()
{
    const QString &base = overriddenBase();
    return base.isEmpty() ? QStringLiteral("https://trelk.ru") : base;
}

QString downloadPage() { return baseUrl() + QStringLiteral("/download"); }

void setBaseUrlForTesting(const QString &url, int divisor)
{
    overriddenBase() = url::withoutTrailingSlashes(url);
    // At least 1, since fetch() divides by it. A divisor of 100 turns a 15000 ms limit into 150
    // ms.
    limitDivisor() = std::max(divisor, 1);
}

QCoro::Task<Fetched> fetch(QString path, Limits limits)
{
    const int divisor = limitDivisor();
    limits = {limits.connectMs / divisor, limits.replyMs / divisor, limits.bodyMs / divisor};
    QNetworkRequest request(QUrl(baseUrl() + path));
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = HttpClient::manager().get(request);
    QPointer<QNetworkReply> guard(reply);
    CappedReply capped(reply, netcaps::Cap::small);

    // A site that takes the connection but never completes it is given up sooner than a slow reply.
    QString timedOut;
    // Precise timers: a coarse one may end a 15 s limit most of a second early.
    QTimer connecting;
    connecting.setSingleShot(true);
    connecting.setTimerType(Qt::PreciseTimer);
    QObject::connect(&connecting, &QTimer::timeout, reply, [&] {
        // Set before abort(), because aborting finishes the reply and the code after the wait
        // reads this text.
        timedOut = QStringLiteral("Сайт обновлений не принял соединение вовремя");
        reply->abort();
    });
    const auto connected = [&connecting] { connecting.stop(); };
    QObject::connect(reply, &QNetworkReply::encrypted, &connecting, connected);
    QObject::connect(reply, &QNetworkReply::requestSent, &connecting, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connecting, connected);
    connecting.start(limits.connectMs);

    // Until the headers arrive, then a fresh limit for the body.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        timedOut = QStringLiteral("Сайт обновлений не ответил вовремя");
        reply->abort();
    });
    // Starting a running timer restarts it: with 20 s for each limit, headers that come at 19 s
    // leave the body until 39 s.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, [&limit, limits] { limit.start(limits.bodyMs); });
    limit.start(limits.replyMs);

    // A reply that is already finished has no finished signal left to wait for.
    if (!reply->isFinished())
        co_await reply;
    connecting.stop();
    limit.stop();
    reply->deleteLater();
    QByteArray body = capped.body();
    // Checked first, as an aborted reply also carries a general "cancelled" error that would hide
    // which limit passed.
    if (!timedOut.isEmpty())
        throw AppError(timedOut);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means that no HTTP answer came. A 404 also sets an error but has a status, so it is
    // returned for the caller to judge.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw AppError(reply->errorString());
    co_return Fetched{status, std::move(body)};
}

} // namespace update_site
