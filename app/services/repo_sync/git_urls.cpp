/*
 * Compares git addresses, strips user information from them and builds the text shown when an
 * outside host refuses access. Addresses are parsed by withHost first; text that yields no host,
 * such as git's scp-like host:path form, is handled as plain trimmed text or gives an empty or
 * false answer. sameGitRepo asks about the repository and ignores the scheme, while sameGitOrigin
 * asks about the server and ignores the path. The functions keep no changing state, so their order
 * of calls does not matter.
 */
#include "services/repo_sync/git_urls.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace {

// A parsed URL with a host, or nothing.
std::optional<QUrl> withHost(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("ssh"))
        return 22;
    if (scheme == QLatin1String("git"))
        return 9418;
    return -1;
}

// A port written in the URL wins over the scheme's default. An unknown scheme without a port gives
// -1, so two such URLs still agree on the port.
int effectivePort(const QUrl &url)
{
    return url.port(defaultPort(url.scheme().toLower()));
}

QString normalised(const QString &text)
{
    // Takes off ".git" with the slashes after it, or slashes alone: team/app.git/ and team/app/
    // both become team/app.
    static const QRegularExpression tail(QStringLiteral("(\\.git)?/*$"));
    QString form;
    if (const auto url = withHost(text)) {
        form = url->host().toLower();
        // The port enters the form only when it differs from the scheme's default: https with 443
        // gives host/team/app, with 3000 it gives host:3000/team/app. The scheme is left out, so
        // http and https addresses on their default ports can match.
        if (url->port() != -1 && url->port() != defaultPort(url->scheme().toLower()))
            form += QLatin1Char(':') + QString::number(url->port());
        form += url->path(QUrl::FullyEncoded);
    } else {
        form = text.trimmed();
    }
    form.remove(tail);
    return form;
}

QString platformRepoId(const QString &normalisedUrl)
{
    // Anchored at the end, so it relies on normalised having cut ".git" and the slashes first.
    static const QRegularExpression id(QStringLiteral("/git/([0-9a-f-]{36})$"));
    const auto match = id.match(normalisedUrl);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString publicGitUrl(const QString &url)
{
    auto parsed = withHost(url);
    if (!parsed)
        return url.trimmed();
    parsed->setUserInfo(QString());
    return parsed->toString(QUrl::FullyEncoded);
}

bool sameGitRepo(const QString &a, const QString &b)
{
    const QString left = normalised(a);
    const QString right = normalised(b);
    if (left == right)
        return true;
    const QString id = platformRepoId(left);
    // Equal ids match even when the hosts differ. Without the empty check, two unrelated addresses
    // with no id would count as one repository.
    return !id.isEmpty() && platformRepoId(right) == id;
}

QString gitUrlHost(const QString &url)
{
    const auto parsed = withHost(url);
    return parsed ? parsed->host().toLower() : QString();
}

bool sameGitOrigin(const QString &a, const QString &b)
{
    const auto left = withHost(a);
    const auto right = withHost(b);
    return left && right && left->scheme().toLower() == right->scheme().toLower()
           && left->host().toLower() == right->host().toLower() && effectivePort(*left) == effectivePort(*right);
}

bool carriesSecretsSafely(const QString &url)
{
    const auto parsed = withHost(url);
    if (!parsed)
        return false;
    if (parsed->scheme().toLower() == QLatin1String("https"))
        return true;
    // QUrl returns an IPv6 host without brackets, the form QHostAddress can parse. A host name
    // other than localhost parses to a null address, which is not loopback.
    const QString host = parsed->host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString tokenPageFor(const QString &url)
{
    const auto parsed = withHost(url);
    if (!parsed)
        return url.trimmed();
    const QString host = parsed->host().toLower();
    if (host == QLatin1String("github.com") || host == QLatin1String("www.github.com"))
        return QStringLiteral("https://github.com/settings/tokens");
    // Built from scheme, host and port alone, so user information and the repository path stay out
    // of the link.
    QString base = parsed->scheme() + QStringLiteral("://") + parsed->host();
    if (parsed->port() != -1)
        base += QLatin1Char(':') + QString::number(parsed->port());
    if (host.contains(QLatin1String("gitlab")))
        return base + QStringLiteral("/-/user_settings/personal_access_tokens");
    return base + QStringLiteral("/user/settings/applications");
}

QString externalAccessText(const QString &url, const QString &output, bool hadSavedAccess)
{
    const QString host = gitUrlHost(url);
    // The explicit QString gives both branches of the conditional one type even where + yields a
    // string builder expression.
    const QString opening = hadSavedAccess ? QString(QStringLiteral("Сохранённый доступ к ") + host + QStringLiteral(" не подошёл"))
                                           : QString(QStringLiteral("Нет доступа к ") + host);
    return opening + QStringLiteral(".\n\nКод этого проекта живёт во внешнем репозитории ") + url
           + QStringLiteral(", а не на платформе Trelk, — и пускает туда сам ") + host
           + QStringLiteral(", по вашей учётной записи на нём. Токен Trelk там не действует.\n\nЧто сделать:\n1. Откройте ")
           + tokenPageFor(url)
           + QStringLiteral(" (в Gitea: аватар → Настройки → Приложения) и создайте токен доступа с правами repository: Read "
                            "and Write.\n2. В Helper: «Файлы» → «Синхронизировать» → в окне «Доступ к ")
           + host + QStringLiteral("» укажите свой логин на ") + host
           + QStringLiteral(" и этот токен. Он хранится только на этом компьютере.\n3. Если и так не пускает — попросите "
                            "владельца репозитория добавить вас в него с правом записи.\n\nОтвет git:\n")
           + output;
}
