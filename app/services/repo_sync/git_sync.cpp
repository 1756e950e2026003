#include "services/repo_sync/git_sync.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "platform/system_code_page.h"
#include "services/agents/agent_launch.h"
#include "services/agents/child_process.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_urls.h"

#include <QUrl>

namespace {

std::optional<QStringList> &candidateOverride()
{
    static std::optional<QStringList> candidates;
    return candidates;
}

QStringList gitCandidates()
{
    if (candidateOverride())
        return *candidateOverride();
    return {QStringLiteral("git"), QStringLiteral("/usr/bin/git"), QStringLiteral("/opt/homebrew/bin/git"),
            QStringLiteral("C:\\Program Files\\Git\\cmd\\git.exe")};
}

// Platform clone addresses seen in this run: its e-mail and token go to their scheme, host and port only.
QSet<QString> &platformUrls()
{
    static QSet<QString> urls;
    return urls;
}

QString decoded(const QByteArray &bytes, GitEncoding encoding)
{
    if (encoding == GitEncoding::utf8)
        return QString::fromUtf8(bytes);
    return QString::fromStdU16String(fromSystemCodePage(bytes.toStdString()));
}

// The subcommand: the first argument that is no option and no value of "-C" or "-c"; its index, or -1.
qsizetype subcommandIndex(const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args.at(i);
        if (word == QLatin1String("-C") || word == QLatin1String("-c")) {
            ++i;
            continue;
        }
        if (word.startsWith(QLatin1Char('-')))
            continue;
        return i;
    }
    return -1;
}

QString folderOf(const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("-C"));
    return at >= 0 ? args.value(at + 1) : QString();
}

bool contactsRemote(const QString &subcommand)
{
    static const QStringList remote{QStringLiteral("clone"), QStringLiteral("fetch"), QStringLiteral("pull"),
                                    QStringLiteral("push"), QStringLiteral("ls-remote")};
    return remote.contains(subcommand);
}

QCoro::Task<GitResult> runGit(QString git, QStringList args, GitRunOptions options)
{
    const QMap<QString, QString> &env = options.env;
    const std::optional<std::chrono::seconds> timeout = options.timeout;
    QMap<QString, QString> environment{{QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
                                       {QStringLiteral("GCM_INTERACTIVE"), QStringLiteral("never")}};
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    const qsizetype sub = subcommandIndex(args);
    const QString subcommand = sub >= 0 ? args.at(sub) : QString();
    const QString folder = folderOf(args);
    if (contactsRemote(subcommand)) {
        QString url;
        for (qsizetype i = sub + 1; i < args.size() && url.isEmpty(); ++i)
            if (args.at(i).contains(QLatin1String("://")))
                url = args.at(i);
        if (url.isEmpty() && !folder.isEmpty()) {
            auto asking = runGit(git, {QStringLiteral("-C"), folder, QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")},
                                 GitRunOptions{GitEncoding::utf8, {}, timeout, std::nullopt, options.journal});
            const GitResult origin = co_await std::move(asking);
            url = origin.out.trimmed();
        }
        if (const auto access = GitSync::credentialsFor(url)) {
            const QByteArray pair = (access->user + QLatin1Char(':') + access->token).toUtf8().toBase64();
            environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("1"));
            environment.insert(QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("http.extraHeader"));
            environment.insert(QStringLiteral("GIT_CONFIG_VALUE_0"), QStringLiteral("Authorization: Basic ") + QString::fromLatin1(pair));
        }
    }
    ChildRun run{git, args, environment, {}, timeout, std::move(options.input), folder};
    run.journal = options.journal;
    auto running = ChildProcess::run(std::move(run));
    const ChildOutcome outcome = co_await std::move(running);
    switch (outcome.end) {
    case ChildOutcome::End::FailedToStart:
        throw ProcessStartError(outcome.error.toStdString(), git);
    case ChildOutcome::End::TimedOut:
        throw GitSyncException(QStringLiteral("git ") + subcommand + QStringLiteral(" не уложился в ")
                               + QString::number(timeout.value_or(std::chrono::seconds(0)).count())
                               + QStringLiteral(" секунд — проверьте сеть и адрес репозитория"));
    case ChildOutcome::End::Crashed:
    case ChildOutcome::End::Exited:
        break;
    }
    co_return GitResult{outcome.exitCode, decoded(outcome.out, options.encoding), decoded(outcome.err, options.encoding), outcome.out};
}

} // namespace

const QString GitSync::committerName = QStringLiteral("Trelk Helper");
const QString GitSync::programEmail = QStringLiteral("helper@trelk.invalid");

GitSync::Hooks &GitSync::hooks()
{
    static Hooks installed;
    return installed;
}

void GitSync::useGitCandidates(std::optional<QStringList> candidates) { candidateOverride() = std::move(candidates); }

QCoro::Task<QString> GitSync::_git()
{
    for (const QString &candidate : gitCandidates()) {
        // A hung "--version" must not hold the sync for ever either.
        auto probing = ChildProcess::run(ChildRun{candidate, {QStringLiteral("--version")}, {}, {}, std::chrono::seconds(60), {}, {}});
        const ChildOutcome outcome = co_await std::move(probing);
        if (outcome.end == ChildOutcome::End::Exited && outcome.exitCode == 0)
            co_return candidate;
    }
    throw GitSyncException(QStringLiteral("git не найден. Установите git и повторите синхронизацию."));
}

QCoro::Task<GitResult> GitSync::_run(QString git, QStringList args, GitRunOptions options)
{
    return runGit(std::move(git), std::move(args), std::move(options));
}

QCoro::Task<GitResult> GitSync::_runInput(QString git, QStringList args, QByteArray input, QMap<QString, QString> env)
{
    return runGit(std::move(git), std::move(args), GitRunOptions{GitEncoding::utf8, std::move(env), gitTimeout, std::move(input)});
}

void GitSync::_requireGit(const GitResult &result, const QString &what)
{
    if (result.ok())
        return;
    const QString text = what + QStringLiteral(": ") + result.err;
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    throw GitSyncException(text.left(end));
}

QSet<QString> &GitSync::_externalUrls()
{
    static QSet<QString> urls;
    return urls;
}

void GitSync::noteRepository(const QString &cloneUrl, bool external)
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

bool GitSync::isExternal(const QString &url)
{
    for (const QString &external : std::as_const(_externalUrls()))
        if (sameGitRepo(url, external))
            return true;
    return false;
}

std::optional<GitAccess> GitSync::credentialsFor(const QString &url)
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

QString GitSync::externalAuthUrl(const QString &url) { return publicGitUrl(url); }

QCoro::Task<QString> GitSync::_authUrl(QString cloneUrl, bool fresh)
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

QCoro::Task<GitResult> GitSync::_authed(QString url, RemoteAction action)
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

GitAccessNeeded GitSync::_accessNeeded(const QString &url, const QString &output)
{
    const AppSettings *settings = AppSettings::instance();
    const bool hadSaved = settings && settings->gitAccessFor(gitUrlHost(url)).has_value();
    return GitAccessNeeded(url, output, hadSaved);
}

GitSyncException GitSync::_authException(const QString &action, const QString &output)
{
    return GitSyncException(
        QStringLiteral("Платформа не пустила в репозиторий проекта (") + action
        + QStringLiteral(").\n\nЛичный git-токен приложение перевыпустило и попробовало снова — не помогло. Значит, дело "
                         "не в токене: у вашей учётной записи нет доступа к репозиторию этого проекта.\n\nЧто делать: "
                         "попросите администратора проекта проверить, что вы числитесь в нём разработчиком, — и "
                         "повторите синхронизацию.\n\nОтвет git:\n")
        + output);
}
