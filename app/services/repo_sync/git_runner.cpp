#include "services/repo_sync/git_runner.h"

#include "core/app_settings.h"
#include "core/worker.h"
#include "platform/system_code_page.h"
#include "services/agents/agent_launch.h"
#include "services/agents/child_process.h"
#include "services/repo_sync/git_remote.h"
#include "services/repo_sync/git_sync_exception.h"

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

// The git that answered "--version", kept for the program's run.
std::optional<QString> &foundGit()
{
    static std::optional<QString> found;
    return found;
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
    if (contactsRemote(subcommand) && !options.exactEnvironment) {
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
        if (const auto access = GitRemote::credentialsFor(url)) {
            const QByteArray pair = (access->user + QLatin1Char(':') + access->token).toUtf8().toBase64();
            environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("1"));
            environment.insert(QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("http.extraHeader"));
            environment.insert(QStringLiteral("GIT_CONFIG_VALUE_0"), QStringLiteral("Authorization: Basic ") + QString::fromLatin1(pair));
        }
    }
    ChildRun run{git, args, environment, {}, timeout, std::move(options.input), folder};
    run.journal = options.journal;
    if (options.exactEnvironment)
        run.exactEnvironment = options.env;
    run.outputCap = options.outputCap;
    auto running = ChildProcess::run(std::move(run));
    const ChildOutcome outcome = co_await std::move(running);
    if (outcome.end == ChildOutcome::End::TimedOut && options.timeoutAsCode) {
        GitResult late{124, decoded(outcome.out, options.encoding), decoded(outcome.err, options.encoding), outcome.out};
        late.truncated = outcome.truncated;
        co_return late;
    }
    switch (outcome.end) {
    case ChildOutcome::End::FailedToStart:
        if (foundGit() == git)
            foundGit().reset();
        throw ProcessStartError(outcome.error.toStdString(), git);
    case ChildOutcome::End::TimedOut:
        throw GitSyncException(QStringLiteral("git ") + subcommand + QStringLiteral(" не уложился в ")
                               + QString::number(timeout.value_or(std::chrono::seconds(0)).count())
                               + QStringLiteral(" секунд — проверьте сеть и адрес репозитория"));
    case ChildOutcome::End::Crashed:
    case ChildOutcome::End::Exited:
        break;
    }
    // A long output (a check's, a big diff) is decoded on a worker: tens of megabytes would hold a frame.
    constexpr qsizetype decodeOnWorker = 1 << 20;
    if (outcome.out.size() + outcome.err.size() > decodeOnWorker) {
        const QByteArray out = outcome.out;
        const QByteArray err = outcome.err;
        const GitEncoding encoding = options.encoding;
        auto decoding = onWorker([out, err, encoding] { return std::pair{decoded(out, encoding), decoded(err, encoding)}; });
        const std::pair<QString, QString> texts = co_await std::move(decoding);
        co_return GitResult{outcome.exitCode, texts.first, texts.second, outcome.out, outcome.truncated};
    }
    co_return GitResult{outcome.exitCode, decoded(outcome.out, options.encoding), decoded(outcome.err, options.encoding), outcome.out,
                        outcome.truncated};
}

} // namespace

void GitRunner::useGitCandidates(std::optional<QStringList> candidates)
{
    candidateOverride() = std::move(candidates);
    foundGit().reset();
}

QCoro::Task<QString> GitRunner::_git()
{
    if (const std::optional<QString> found = foundGit())
        co_return *found;
    for (const QString &candidate : gitCandidates()) {
        // A hung "--version" must not hold the sync for ever either.
        auto probing = ChildProcess::run(ChildRun{candidate, {QStringLiteral("--version")}, {}, {}, std::chrono::seconds(60), {}, {}});
        const ChildOutcome outcome = co_await std::move(probing);
        if (outcome.end == ChildOutcome::End::Exited && outcome.exitCode == 0) {
            foundGit() = candidate;
            co_return candidate;
        }
    }
    throw GitSyncException(QStringLiteral("git не найден. Установите git и повторите синхронизацию."));
}

QCoro::Task<GitResult> GitRunner::_run(QString git, QStringList args, GitRunOptions options)
{
    return runGit(std::move(git), std::move(args), std::move(options));
}

QCoro::Task<GitResult> GitRunner::_runInput(QString git, QStringList args, QByteArray input, QMap<QString, QString> env)
{
    return runGit(std::move(git), std::move(args), GitRunOptions{GitEncoding::utf8, std::move(env), gitTimeout, std::move(input)});
}

void GitRunner::_requireGit(const GitResult &result, const QString &what)
{
    if (result.ok())
        return;
    const QString text = what + QStringLiteral(": ") + result.err;
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    throw GitSyncException(text.left(end));
}
