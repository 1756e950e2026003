/*
 * Turns a failure's kind, reason and URL into the one line that the exception carries as its
 * what() text. The constructor hands that line to std::runtime_error and keeps the three parts for
 * callers that decide by kind.
 */
#include "services/platform_client/network_exception.h"

namespace {

QString kindName(NetworkException::Kind kind)
{
    // Without a default label, compilers can warn when a new kind has no name; Other leaves the
    // switch for the general name.
    switch (kind) {
    case NetworkException::Kind::Connection:
        return QStringLiteral("ClientException");
    case NetworkException::Kind::Socket:
        return QStringLiteral("SocketException");
    case NetworkException::Kind::TimeOut:
        return QStringLiteral("TimeoutException");
    case NetworkException::Kind::Tls:
        return QStringLiteral("HandshakeException");
    case NetworkException::Kind::Other:
        break;
    }
    return QStringLiteral("NetworkException");
}

QString describe(NetworkException::Kind kind, const QString &reason, const QUrl &url)
{
    QString reasonText = reason;
    reasonText.replace(QLatin1Char(','), QLatin1Char(';')); // a comma would end the reason for the error block
    // The reason appears twice: "a, b" stays as it is here and becomes "a; b" inside the
    // parentheses.
    QString text = kindName(kind) + QStringLiteral(": ") + reason;
    if (!url.host().isEmpty()) {
        text += QStringLiteral(" (OS Error: ") + reasonText + QStringLiteral(", address = ") + url.host();
        // An explicit port wins; otherwise https gives 443 and any other scheme 80.
        const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
        text += QStringLiteral(", port = ") + QString::number(port) + QLatin1Char(')');
    }
    // User info, query and fragment are cut from the text only; url() still returns them.
    if (url.isValid())
        text += QStringLiteral(", uri=") + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return text;
}

} // namespace

// The base class is initialised first, so describe() reads reason and url before they are moved
// into the members.
NetworkException::NetworkException(Kind kind, QString reason, QUrl url)
    : std::runtime_error(describe(kind, reason, url).toStdString())
    , _kind(kind)
    , _reason(std::move(reason))
    , _url(std::move(url))
{
}
