#include "services/shell/update_site.h"

#include "core/url_encoding.h"
#include "services/platform_client/http_client.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace update_site {
namespace {

QString &overriddenBase()
{
    static QString base;
    return base;
}

} // namespace

QString baseUrl()
{
    const QString &base = overriddenBase();
    return base.isEmpty() ? QStringLiteral("https://trelk.ru") : base;
}

QString downloadPage() { return baseUrl() + QStringLiteral("/download"); }

void setBaseUrlForTesting(const QString &url) { overriddenBase() = url::withoutTrailingSlashes(url); }

QCoro::Task<Fetched> fetch(QString path, int replyMs, int bodyMs)
{
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = HttpClient::manager().get(request);
    QPointer<QNetworkReply> guard(reply);

    // Until the headers arrive, then a fresh limit for the body.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, [&limit, bodyMs] { limit.start(bodyMs); });
    limit.start(replyMs);

    if (!reply->isFinished())
        co_await reply;
    limit.stop();
    reply->deleteLater();
    if (timedOut)
        throw std::runtime_error("update site did not answer in time");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw std::runtime_error(reply->errorString().toStdString());
    co_return Fetched{status, reply->readAll()};
}

} // namespace update_site
