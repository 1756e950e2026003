#include "services/repo_sync/git_remote.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_urls.h"

namespace {

// Platform clone addresses seen in this run: its e-mail and token go to their scheme, host and port only.
QSet<QString> &platformUrls()
{
    static QSet<QString> urls;
    return urls;
}

} // namespace

QSet<QString> &GitRemote::_externalUrls()
{
    static QSet<QString> urls;
    return urls;
}

void GitRemote::noteRepository(const QString &cloneUrl, bool external)
{
    if (external) {
        _externalUrls().insert(cloneUrl);
        platformUrls().remove(cloneUrl);
    } else {
        _externalUrls().remove(cloneUrl);
        if (!cloneUrl.isEmpty())
            platformUrls().insert(cloneUrl);
    }
}

bool GitRemote::isExternal(const QString &url)
{
    for (const QString &external : std::as_const(_externalUrls()))
        if (sameGitRepo(url, external))
            return true;
    return false;
}

std::optional<GitAccess> GitRemote::credentialsFor(const QString &url)
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings || gitUrlHost(url).isEmpty())
        return std::nullopt;
    // A saved token, like the platform's, never travels in the clear to another machine.
    if (isExternal(url)) {
        if (!carriesSecretsSafely(url))
            return std::nullopt;
        auto access = settings->gitAccessFor(gitUrlHost(url));
        if (access && access->user.isEmpty())
            access->user = QStringLiteral("oauth2");
        return access;
    }
    // The platform's e-mail and token travel only to its own repository host, and never in the clear.
    bool platformHost = false;
    for (const QString &platform : std::as_const(platformUrls()))
        platformHost = platformHost || sameGitOrigin(url, platform);
    const QString token = settings->gitToken();
    if (!platformHost || !carriesSecretsSafely(url) || token.isEmpty())
        return std::nullopt;
    return GitAccess{token, settings->userEmail()};
}

QString GitRemote::externalAuthUrl(const QString &url) { return publicGitUrl(url); }

QCoro::Task<QString> GitRemote::_authUrl(QString cloneUrl, bool fresh)
{
    if (_externalUrls().contains(cloneUrl))
        co_return externalAuthUrl(cloneUrl);
    noteRepository(cloneUrl, false);
    AppSettings *settings = AppSettings::instance();
    if (!fresh && settings && !settings->gitToken().isEmpty())
        co_return publicGitUrl(cloneUrl);
    QString token;
    try {
        auto issuing = TrelkApi::issueGitToken();
        token = co_await std::move(issuing);
    } catch (...) {
        throw GitSyncException(QStringLiteral("Платформа не выдала git-токен: ") + failureText(std::current_exception())
                               + QStringLiteral("\n\nБез него папку проекта не склонировать. Проверьте, что вы вошли под "
                                                "своей учётной записью, и повторите синхронизацию."));
    }
    if (token.trimmed().isEmpty())
        throw GitSyncException(QStringLiteral("платформа не выдала git-токен"));
    if (settings) {
        auto storing = settings->setGitToken(token);
        co_await std::move(storing);
    }
    co_return publicGitUrl(cloneUrl);
}

QCoro::Task<GitResult> GitRemote::_authed(QString url, RemoteAction action)
{
    auto addressing = _authUrl(url);
    const QString remote = co_await std::move(addressing);
    auto first = action(remote);
    GitResult result = co_await std::move(first);
    if (result.ok() || !gitAuthFailed(result.output()))
        co_return result;
    if (_externalUrls().contains(url))
        throw _accessNeeded(url, result.quoted());
    auto reissuing = _authUrl(url, true);
    const QString renewed = co_await std::move(reissuing);
    auto second = action(renewed);
    GitResult again = co_await std::move(second);
    co_return again;
}

GitAccessNeeded GitRemote::_accessNeeded(const QString &url, const QString &output)
{
    const AppSettings *settings = AppSettings::instance();
    const bool hadSaved = settings && settings->gitAccessFor(gitUrlHost(url)).has_value();
    return GitAccessNeeded(url, output, hadSaved);
}

GitSyncException GitRemote::_authException(const QString &action, const QString &output)
{
    return GitSyncException(
        QStringLiteral("Платформа не пустила в репозиторий проекта (") + action
        + QStringLiteral(").\n\nЛичный git-токен приложение перевыпустило и попробовало снова — не помогло. Значит, дело "
                         "не в токене: у вашей учётной записи нет доступа к репозиторию этого проекта.\n\nЧто делать: "
                         "попросите администратора проекта проверить, что вы числитесь в нём разработчиком, — и "
                         "повторите синхронизацию.\n\nОтвет git:\n")
        + output);
}
