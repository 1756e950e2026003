/*
 * Runs git as a chain of coroutines for express builds: it keeps virtual environments out of a
 * folder's commits, brings a published branch or tag into a folder, publishes a tag, and commits
 * and pushes result files to the branch named local. Steps await one git process or worker job at
 * a time and throw at a failed check, so later steps lean on what earlier ones proved.
 * receiveExpress reads the repository record and gives checkoutExpress the fetch to use. The
 * sorted list from expressResultFiles comes back to saveExpressResult, which goes on only if the
 * list and HEAD are unchanged.
 */
#include "services/repo_sync/express_git.h"

#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/express/express_paths.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_urls.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QCoro::Task<GitResult> git(QString exe, QString dir, QStringList args, GitRunOptions options = {})
{
    // Prepending twice puts -C and the folder in front of whatever args holds. Options added by
    // literalGit therefore still stand before the subcommand, where git expects its global
    // options.
    args.prepend(dir);
    args.prepend(QStringLiteral("-C"));
    return GitRunner::_run(std::move(exe), std::move(args), std::move(options));
}

// The result steps of the express build name files literally, never as patterns.
QCoro::Task<GitResult> literalGit(QString exe, QString dir, QStringList args)
{
    args.prepend(QStringLiteral("--literal-pathspecs"));
    return git(std::move(exe), std::move(dir), std::move(args), {.encoding = GitEncoding::utf8});
}

QCoro::Task<QString> readGit(QString exe, QString dir, QStringList args)
{
    // The trimmed output suits answers of one value, such as an id or a branch name, or a plain
    // test for emptiness. Lists of paths go through literalGit or git with -z instead, because
    // trimming could eat into a name.
    auto running = literalGit(std::move(exe), std::move(dir), std::move(args));
    const GitResult result = co_await std::move(running);
    GitRunner::_requireGit(result, QStringLiteral("Не удалось проверить репозиторий сборки"));
    co_return result.out.trimmed();
}

// The repository's ignore rules: missing reads as empty; a link or a pipe in their place, or a file
// past the cap, stops the step with its reason rather than be replaced unread.
QString readIgnoreFile(const QString &path)
{
    return QString::fromUtf8(files::readIfAny(path, files::Cap::manifest).value_or(QByteArray()));
}

// A plain file named .git counts as well, which is what linked worktrees and submodules have in
// place of the folder.
bool hasDotGit(const QString &folder) { return QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git"))); }

bool isCommitId(const QString &sha)
{
    // Full SHA-1 ids have 40 hex digits and SHA-256 ids 64. Abbreviated ids and names like HEAD do
    // not match, so callers never compare a short id with the full one git prints.
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9a-fA-F]{40}|[0-9a-fA-F]{64})$"));
    return hex.match(sha).hasMatch();
}

QString rightTrimmed(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// The components' paths from the express components file, for the ignore probes. The agent writes the
// file: a link, a pipe or one past the cap is refused with its reason. Runs on a worker.
QStringList componentFolders(const QString &file)
{
    if (file.isEmpty())
        return {};
    const std::optional<QByteArray> bytes = files::readIfAny(file, files::Cap::manifest);
    if (!bytes)
        return {};
    const std::optional<Json> parsed = json::parse(*bytes);
    if (!parsed)
        throw GitSyncException(QStringLiteral("Файл компонентов ") + QDir::toNativeSeparators(file) + QStringLiteral(" — не JSON"));
    // JSON that is no object gives no paths, and entries without a path are passed over.
    // prepareExpressGit then probes just the .venv at the root.
    QStringList paths;
    if (parsed->is_object())
        for (const Json &component : json::array(*parsed, "components"))
            if (const QString path = json::string(component, "path"); component.is_object() && !path.isEmpty())
                paths.append(path);
    return paths;
}

// Refuses a commit that would put a virtual environment into the repository.
const QByteArray preCommitHook = "#!/bin/sh\n"
                                 "listed=$(git ls-files -- ':(glob)**/.venv/**') || exit 1\n"
                                 "if [ -n \"$listed\" ]; then\n"
                                 "  printf 'Trelk: .venv in Git index: %s\\n' \"$listed\" >&2\n"
                                 "  exit 1\n"
                                 "fi\n"
                                 "exit 0\n";

} // namespace

// Three folders times six names make 18 paths. They are pathspecs for git status: one that names a
// folder takes in the files below it, and one that matches nothing does no harm.
const QStringList ExpressGit::expressResultCandidates = [] {
    QStringList paths;
    for (const char *folder : {".trelk/express", "docs/express", ".express"})
        for (const char *name : {"PLAN.md", "REPORT.md", "DECISIONS.md", "run.json", "status.json", "evidence"})
            paths.append(QLatin1String(folder) + QLatin1Char('/') + QLatin1String(name));
    return paths;
}();

// Can be called again and again: once a line reads ".venv/", the file is left untouched. Lines are
// trimmed before comparing, so Windows line ends do not hide the rule, but a differently written
// rule such as "/.venv/" does not count and the line is still added.
void ExpressGit::_ensureVenvIgnore(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral(".gitignore"));
    QString text = readIgnoreFile(path);
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.trimmed() == QLatin1String(".venv/"))
            return;
    // Without this newline a last rule "build" would run into the new one and become
    // "build.venv/".
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    files::replaceOrThrow(path, (text + QStringLiteral(".venv/\n")).toUtf8());
}

// The order matters. The ignore rules are written first, even in a folder that has no repository
// yet. The probes then test those rules, the index is dealt with after that, and the hook comes
// last, so a failed probe leaves the index and hooks as they were.
QCoro::Task<void> ExpressGit::prepareExpressGit(QString folder)
{
    // The lambdas take copies of locals, never the coroutine's own parameters (g++ 12).
    const QString root = folder;
    auto ignoring = onWorker([root] {
        _ensureVenvIgnore(root);
        if (ExpressPaths::usesDocs(root)) {
            const QString path = QDir(root).filePath(QStringLiteral(".gitignore"));
            // Read anew because _ensureVenvIgnore may just have added a line, which writing back
            // an earlier text would lose.
            const QString text = readIgnoreFile(path);
            const QString fixed = ExpressPaths::fixDocsIgnore(text);
            if (fixed != text)
                files::replaceOrThrow(path, fixed.toUtf8());
        }
    });
    co_await std::move(ignoring);
    if (!hasDotGit(folder))
        co_return;
    auto finding = GitRunner::_git();
    const QString exe = co_await std::move(finding);

    auto listing = onWorker([root] { return componentFolders(ExpressPaths::existing(root, QStringLiteral("components.json"))); });
    const QStringList components = co_await std::move(listing);
    // Probes are path names and need not exist on disk. A component "backend" adds
    // "backend/.venv/pyvenv.cfg", since a later rule such as "!backend/.venv/" could let that
    // folder back in while the one at the root stays ignored.
    QStringList probes{QStringLiteral(".venv/pyvenv.cfg")};
    for (const QString &component : components)
        if (const QString probe = component + QStringLiteral("/.venv/pyvenv.cfg"); !probes.contains(probe))
            probes.append(probe);
    for (const QString &probe : probes) {
        // --no-index judges by the rules alone. Without it a .venv file already tracked would be
        // reported as not ignored, and the call would end here before _untrackDependencies gets
        // its turn.
        auto checking = git(exe, folder, {QStringLiteral("check-ignore"), QStringLiteral("--no-index"), QStringLiteral("-q"), QStringLiteral("--"), probe});
        const GitResult ignored = co_await std::move(checking);
        if (!ignored.ok())
            throw GitSyncException(QStringLiteral("Правила Git не исключают ") + probe + QStringLiteral(": ") + rightTrimmed(ignored.err));
    }
    auto untracking = GitWorkTree::_untrackDependencies(exe, folder);
    co_await std::move(untracking);
    // Comes second so that it judges the index as the untracking left it.
    auto verifying = GitWorkTree::_checkVenvIndex(exe, folder);
    co_await std::move(verifying);

    auto asking = git(exe, folder, {QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("core.hooksPath")});
    const GitResult hooksPath = co_await std::move(asking);
    // A configured hooksPath makes git look for hooks there and pass over the default folder, so
    // nothing is installed.
    if (hooksPath.code == 0)
        co_return;
    // Git answers 1 when the key is simply not set, which is the case that goes on to the hook.
    // Other codes mean the configuration could not be read.
    if (hooksPath.code != 1)
        GitRunner::_requireGit(hooksPath, QStringLiteral("Не удалось определить настройки хуков Git"));
    // Git is asked for the place because in a linked worktree the hooks lie in the main
    // repository, not under this folder's .git. A relative answer counts from the folder given
    // with -C, hence the join below.
    auto locating = git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("hooks/pre-commit")});
    const GitResult located = co_await std::move(locating);
    GitRunner::_requireGit(located, QStringLiteral("Не удалось определить путь хука Git"));
    QString hook = located.out.trimmed();
    if (QDir::isRelativePath(hook))
        hook = folder + QLatin1Char('/') + hook;
    auto installing = onWorker([hook] {
        // A hook that is there (even a dangling link) is the repository's own.
        if (files::kindOf(hook) != files::Kind::Missing)
            return;
        // The chain stops at the first step that fails and reports them all as one error. The
        // executable bit is part of it because on Unix git skips a hook that lacks it.
        if (!files::makeFolder(QFileInfo(hook).absolutePath()) || !files::replace(hook, preCommitHook) || !files::makeExecutable(hook))
            throw FileError::notWritten(hook);
    });
    co_await std::move(installing);
}

QCoro::Task<QString> ExpressGit::receiveExpress(QString projectId, QString folder, QString branch, bool fetchOnly, ReceiveOptions options)
{
    auto asking = TrelkApi::repo(projectId);
    const Json repo = co_await std::move(asking);
    const QString cloneUrl = json::string(repo, "clone_url");
    if (cloneUrl.isEmpty())
        throw GitSyncException(QStringLiteral("Репозиторий ещё не опубликован."));
    if (json::string(repo, "provider") == QLatin1String("external"))
        GitRemote::noteRepository(cloneUrl, true);
    // This lambda is itself a coroutine, so cloneUrl lives in the closure object and not in the
    // coroutine's frame. checkoutExpress takes the closure by value and awaits the fetch while
    // holding it, which keeps the captured address alive.
    ExpressFetch fetch = [cloneUrl](QString exe, QString dir, QString refspec) -> QCoro::Task<GitResult> {
        auto fetching = GitRemote::_authed(cloneUrl, [exe, dir, refspec](QString address) {
            // The address comes from _authed and not from the name origin, so the refspec alone
            // decides which local ref is written. --no-tags keeps other tags from coming along; a
            // tag named in the refspec is still fetched.
            return git(exe, dir, {QStringLiteral("fetch"), QStringLiteral("--no-tags"), QStringLiteral("--"), address, refspec});
        });
        co_return co_await std::move(fetching);
    };
    auto receiving = checkoutExpress(folder, cloneUrl, json::string(repo, "web_url"), branch, options.componentPaths, std::move(fetch), fetchOnly,
                                     options.sha, options.tag);
    co_return co_await std::move(receiving);
}

// Returns the commit the folder was checked against. An empty sha means the tip of what was
// fetched, and a non-empty tag takes precedence over the branch as the source, though the branch
// is still the one checked out. Project files stay untouched until the fetchOnly exit is passed,
// but a failure before that can leave behind the folder, a new repository, its origin and the
// fetched ref.
QCoro::Task<QString> ExpressGit::checkoutExpress(QString folder, QString cloneUrl, QString webUrl, QString branch,
                                              std::optional<QStringList> componentPaths, ExpressFetch fetch, bool fetchOnly, QString sha,
                                              QString tag)
{
    if (!sha.isEmpty() && !isCommitId(sha))
        throw GitSyncException(QStringLiteral("Неизвестный SHA опубликованной версии."));
    auto finding = GitRunner::_git();
    const QString exe = co_await std::move(finding);
    const QString versionRef = tag.isEmpty() ? QStringLiteral("refs/heads/") + branch : QStringLiteral("refs/tags/") + tag;
    auto formatting = GitRunner::_run(exe, {QStringLiteral("check-ref-format"), versionRef});
    const GitResult format = co_await std::move(formatting);
    // The branch is also checked out by name: it must be one git takes as a branch, never an option.
    auto branchFormatting = GitRunner::_run(exe, {QStringLiteral("check-ref-format"), QStringLiteral("refs/heads/") + branch});
    const GitResult branchFormat = co_await std::move(branchFormatting);
    // The dash needs its own test because check-ref-format sees "refs/heads/-x", which it accepts.
    // An empty branch is refused as well, since "refs/heads/" ends in a slash.
    if (!format.ok() || !branchFormat.ok() || branch.startsWith(QLatin1Char('-')) || tag.startsWith(QLatin1Char('-')))
        throw GitSyncException(QStringLiteral("Неверная ссылка на версию проекта."));

    const QString root = folder;
    // The result is dropped because a folder that could not be made shows up in the next step: git
    // init with -C fails there.
    auto making = onWorker([root] { (void)files::makeFolder(root); });
    co_await std::move(making);
    if (!hasDotGit(folder)) {
        auto initing = git(exe, folder, {QStringLiteral("init")});
        const GitResult initingDone = co_await std::move(initing);
        GitRunner::_requireGit(initingDone, QStringLiteral("Не удалось создать локальный репозиторий."));
        auto adding = git(exe, folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), cloneUrl});
        const GitResult addingDone = co_await std::move(adding);
        GitRunner::_requireGit(addingDone, QStringLiteral("Не удалось привязать репозиторий."));
    }
    // Asked for new and old repositories alike. A repository without an origin fails the command
    // and is treated as a foreign one, so nothing is fetched into it.
    auto asking = git(exe, folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
    const GitResult originRun = co_await std::move(asking);
    const QString origin = originRun.out.trimmed();
    const bool ours = originRun.ok()
                      && (origin == cloneUrl || sameGitRepo(origin, cloneUrl) || (!webUrl.isEmpty() && sameGitRepo(origin, webUrl)));
    if (!ours)
        throw GitForeignOrigin(publicGitUrl(origin), publicGitUrl(cloneUrl));

    // Branch "main" is fetched as refs/heads/main:refs/remotes/origin/main, which leaves the
    // user's own main alone; tag "v3" keeps its name on both sides. The refspec has no leading
    // plus, so a branch rewritten since the last fetch is rejected instead of taken over.
    const QString localRef = tag.isEmpty() ? QStringLiteral("refs/remotes/origin/") + branch : versionRef;
    auto fetching = fetch(exe, folder, versionRef + QLatin1Char(':') + localRef);
    const GitResult fetched = co_await std::move(fetching);
    if (!fetched.ok())
        throw GitSyncException(QStringLiteral("Не удалось получить ") + versionRef
                               + QStringLiteral(". Проверьте доступ и опубликуйте изменения на исходной машине, затем повторите."));

    // The ^{commit} part turns an annotated tag into the commit it points to; without it the id of
    // the tag object would be compared.
    auto resolving = git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), localRef + QStringLiteral("^{commit}")});
    const GitResult resolved = co_await std::move(resolving);
    const QString fetchedSha = resolved.out.trimmed();
    // Git prints ids in lower case and they are compared as text, so the given one is lowered
    // first.
    const QString expected = sha.isEmpty() ? fetchedSha : sha.toLower();
    // A tag must point at exactly the expected commit. A branch may have moved on: if it now ends
    // two commits after the expected one, the ancestor test below still passes and the older
    // commit is used.
    bool missing = !resolved.ok() || (!tag.isEmpty() && fetchedSha != expected);
    if (!missing) {
        auto tracing = git(exe, folder, {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), expected, fetchedSha});
        const GitResult traced = co_await std::move(tracing);
        // A commit is its own ancestor, so an empty sha passes. An id this repository does not
        // know makes the command fail and counts as missing too.
        missing = !traced.ok();
    }
    if (missing)
        throw GitSyncException(QStringLiteral("В ") + versionRef + QStringLiteral(" отсутствует ожидаемый коммит ") + expected
                               + QStringLiteral(". Опубликуйте его на исходной машине и повторите."));

    // No value skips this check, while an empty list still runs it, with no component inside docs.
    // With -z the names arrive unquoted and NUL-separated, so spaces and non-Latin letters
    // survive.
    if (componentPaths) {
        auto listing = git(exe, folder, {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), QStringLiteral("--name-only"), expected},
                           {.encoding = GitEncoding::utf8});
        const GitResult tree = co_await std::move(listing);
        if (!tree.ok())
            throw GitSyncException(QStringLiteral("Не удалось прочитать дерево коммита ") + expected + QLatin1Char('.'));
        if (!hasProductFiles(nulEntries(tree.out), *componentPaths))
            throw ExpressMaterialsOnly(expected);
    }
    // HEAD, the index and the project files are still as they were.
    if (fetchOnly)
        co_return expected;

    auto probing = git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")});
    const GitResult current = co_await std::move(probing);
    // HEAD resolves to nothing in a repository without commits, such as one just initialised. Git
    // by itself refuses to overwrite untracked files; --no-overwrite-ignore extends that to
    // ignored ones, for instance a local .env.
    if (!current.ok()) {
        auto checking = git(exe, folder, {QStringLiteral("checkout"), QStringLiteral("--no-overwrite-ignore"), QStringLiteral("-B"), branch, expected});
        const GitResult checkingDone = co_await std::move(checking);
        if (!checkingDone.ok())
            throw GitSyncException(QStringLiteral("Получению кода мешают локальные файлы. Выберите свободную папку и повторите."));
    } else {
        // A detached HEAD gives empty output here, which differs from the branch and is refused
        // below.
        auto naming = git(exe, folder, {QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("--short"), QStringLiteral("HEAD")});
        const GitResult onBranch = co_await std::move(naming);
        // Untracked files are left out because they alone do not block an update; the merge stops
        // by itself if one stands in its way.
        auto checking = git(exe, folder, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=no")});
        const GitResult status = co_await std::move(checking);
        auto tracing = git(exe, folder, {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), QStringLiteral("HEAD"), expected});
        const GitResult behind = co_await std::move(tracing);
        // The folder must be on the branch, have no changes in tracked files and lie at or behind
        // the expected commit. A folder already ahead of it is refused too, so this never moves a
        // folder back.
        if (onBranch.out.trimmed() != branch || !status.ok() || !status.out.trimmed().isEmpty() || !behind.ok())
            throw GitSyncException(QStringLiteral("В папке есть своя работа или другая ветка. Выберите отдельную папку для развёртывания."));
        // --ff-only rules out a merge commit, so HEAD ends on the expected commit itself, as the
        // check below demands.
        auto merging = git(exe, folder, {QStringLiteral("merge"), QStringLiteral("--ff-only"), QStringLiteral("--no-overwrite-ignore"), expected});
        const GitResult mergingDone = co_await std::move(merging);
        if (!mergingDone.ok())
            throw GitSyncException(QStringLiteral("Локальные файлы мешают обновлению. Выберите свободную папку."));
    }
    auto confirming = git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const GitResult head = co_await std::move(confirming);
    if (head.ok() && head.out.trimmed() == expected)
        co_return expected;
    throw GitSyncException(QStringLiteral("Не удалось подтвердить HEAD ") + expected);
}

// Tells code from mere paperwork. README.md, .github/ci.yml and docs/site/app.js together give
// false; naming "docs/site" as a component makes app.js count and the answer true.
bool ExpressGit::hasProductFiles(const QStringList &paths, const QStringList &componentPaths)
{
    static const QStringList servicePrefixes{QStringLiteral(".trelk/"), QStringLiteral(".express/"), QStringLiteral(".github/"),
                                             QStringLiteral(".claude/"), QStringLiteral(".codex/")};
    static const QStringList neutralNames{QStringLiteral(".gitignore"), QStringLiteral(".gitattributes"), QStringLiteral(".gitkeep"),
                                          QStringLiteral(".editorconfig"), QStringLiteral(".ds_store")};
    QStringList docsComponents;
    for (QString component : componentPaths) {
        // "./Docs/Site/" becomes "docs/site", the form the lower-cased paths are matched against.
        // Components outside docs are not kept because files there need no exception.
        component = component.toLower();
        if (component.startsWith(QLatin1String("./")))
            component.remove(0, 2);
        while (component.endsWith(QLatin1Char('/')))
            component.chop(1);
        if (component == QLatin1String("docs") || component.startsWith(QLatin1String("docs/")))
            docsComponents.append(component);
    }
    for (const QString &original : paths) {
        if (original.isEmpty())
            continue;
        const QString path = original.toLower();
        if (std::any_of(servicePrefixes.begin(), servicePrefixes.end(), [&](const QString &prefix) { return path.startsWith(prefix); }))
            continue;
        // The slash added to the component keeps "docs/site" from also claiming "docs/sitemap.js".
        if (path.startsWith(QLatin1String("docs/"))
            && std::none_of(docsComponents.begin(), docsComponents.end(), [&](const QString &component) { return path.startsWith(component + QLatin1Char('/')); }))
            continue;
        // The last part of the path decides, at any depth, so a readme.md inside a component is
        // still no product file.
        const QString name = path.section(QLatin1Char('/'), -1);
        if (neutralNames.contains(name) || name.endsWith(QLatin1String(".md")) || name.startsWith(QLatin1String("license")))
            continue;
        return true;
    }
    return false;
}

// Can be repeated after a failed push: a local tag already on the same commit is reused. The sha
// is compared as text with what git prints, so it has to be a full id in lower case.
QCoro::Task<void> ExpressGit::publishVerifiedTag(QString folder, QString tag, QString sha)
{
    auto finding = GitRunner::_git();
    const QString exe = co_await std::move(finding);
    const QString ref = QStringLiteral("refs/tags/") + tag;
    auto formatting = GitRunner::_run(exe, {QStringLiteral("check-ref-format"), ref});
    const GitResult formattingDone = co_await std::move(formatting);
    if (!formattingDone.ok() || tag.startsWith(QLatin1Char('-')) || !isCommitId(sha))
        throw GitSyncException(QStringLiteral("Не удалось создать тег ") + tag + QLatin1Char('.'));
    // Peeled to a commit, so an existing annotated tag is compared by what it points to.
    auto resolving = git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), ref + QStringLiteral("^{commit}")});
    const GitResult existing = co_await std::move(resolving);
    if (!existing.ok()) {
        auto tagging = git(exe, folder, {QStringLiteral("tag"), tag, sha});
        const GitResult taggingDone = co_await std::move(tagging);
        if (!taggingDone.ok())
            throw GitSyncException(QStringLiteral("Не удалось создать тег ") + tag + QLatin1Char('.'));
    } else if (existing.out.trimmed() != sha) {
        throw GitSyncException(QStringLiteral("Локальный тег ") + tag + QStringLiteral(" уже указывает на другой коммит."));
    }
    // Without a leading plus git refuses to move a tag the remote already has on another commit.
    auto pushing = git(exe, folder, {QStringLiteral("push"), QStringLiteral("origin"), ref + QLatin1Char(':') + ref});
    const GitResult pushingDone = co_await std::move(pushing);
    if (!pushingDone.ok())
        throw GitSyncException(QStringLiteral("Не удалось опубликовать ") + tag + QStringLiteral(". Проверьте доступ и удалённый тег; затем повторите."));
    // For an annotated tag the plain line carries the id of the tag object and the "^{}" line the
    // commit; a lightweight tag has just the plain line. Asking for both covers either kind.
    auto listing = git(exe, folder, {QStringLiteral("ls-remote"), QStringLiteral("origin"), ref, ref + QStringLiteral("^{}")});
    const GitResult remote = co_await std::move(listing);
    QString peeled;
    QString plain;
    for (const QString &line : remote.out.trimmed().split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1Char('\t')))
            continue;
        // ls-remote matches patterns against the end of ref names, so longer names can turn up.
        // The tab before the name demands the whole of it.
        if (peeled.isEmpty() && line.endsWith(QLatin1Char('\t') + ref + QStringLiteral("^{}")))
            peeled = line;
        else if (plain.isEmpty() && line.endsWith(QLatin1Char('\t') + ref))
            plain = line;
    }
    const QString chosen = peeled.isEmpty() ? plain : peeled;
    // With no matching line the chosen text is empty, differs from the sha and ends in the same
    // error.
    if (!remote.ok() || chosen.section(QLatin1Char('\t'), 0, 0).trimmed() != sha)
        throw GitSyncException(QStringLiteral("Удалённый тег ") + tag + QStringLiteral(" не подтвердил проверенный SHA ") + sha + QLatin1Char('.'));
}

QCoro::Task<QStringList> ExpressGit::expressResultFiles(QString folder)
{
    auto finding = GitRunner::_git();
    const QString exe = co_await std::move(finding);
    // --no-renames matters for the parsing: with -z a rename adds a second field holding a bare
    // path, and cutting three characters from it would damage the name. Listing all untracked
    // files gives each file instead of just its folder.
    QStringList args{QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("--no-renames"), QStringLiteral("-z"),
                     QStringLiteral("--untracked-files=all"), QStringLiteral("--")};
    args += expressResultCandidates;
    auto listing = git(exe, folder, args, {.encoding = GitEncoding::utf8});
    const GitResult status = co_await std::move(listing);
    GitRunner::_requireGit(status, QStringLiteral("Не удалось прочитать изменения результата"));
    QStringList files;
    for (const QString &entry : status.out.split(QChar(0)))
        if (entry.size() > 3)
            files.append(entry.mid(3));
    std::sort(files.begin(), files.end());
    co_return files;
}

// expectedHead and files must be what was read before the user agreed, and they are checked again
// here. With no files the commit is skipped and HEAD is pushed as it is, so a commit whose push
// failed can be sent by a second call that passes the new HEAD.
QCoro::Task<QString> ExpressGit::saveExpressResult(QString folder, Json repo, QString expectedHead, QStringList files, QString version)
{
    auto finding = GitRunner::_git();
    const QString exe = co_await std::move(finding);
    const QString cloneUrl = json::string(repo, "clone_url");
    const QString webUrl = json::string(repo, "web_url");
    auto originReading = readGit(exe, folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
    const QString origin = co_await std::move(originReading);
    if (origin.isEmpty() || cloneUrl.isEmpty() || !(sameGitRepo(origin, cloneUrl) || (!webUrl.isEmpty() && sameGitRepo(origin, webUrl))))
        throw GitForeignOrigin(publicGitUrl(origin), publicGitUrl(cloneUrl));

    auto branchReading = readGit(exe, folder, {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    const QString branch = co_await std::move(branchReading);
    auto headReading = readGit(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const QString head = co_await std::move(headReading);
    if (branch != QLatin1String("local") || expectedHead.isEmpty() || head != expectedHead)
        throw GitSyncException(QStringLiteral("Изменились ветка local или коммит. Откройте сохранение результата ещё раз."));
    auto listing = expressResultFiles(folder);
    const QStringList changed = co_await std::move(listing);
    // Lists are compared in order, so files has to keep the sorting of expressResultFiles.
    if (changed != files)
        throw GitSyncException(QStringLiteral("Состав файлов изменился. Проверьте список ещё раз."));

    if (!files.isEmpty()) {
        // Looks at the whole index and not just the result files, as git makes no commit while
        // conflicts remain.
        auto unmergedReading = readGit(exe, folder, {QStringLiteral("ls-files"), QStringLiteral("--unmerged")});
    const QString unmerged = co_await std::move(unmergedReading);
        if (!unmerged.isEmpty())
            throw GitSyncException(QStringLiteral("Разрешите конфликт в разделе «Файлы» и повторите сохранение."));
        auto finding = literalGit(exe, folder, QStringList{QStringLiteral("ls-files"), QStringLiteral("--others"), QStringLiteral("--exclude-standard"), QStringLiteral("-z"),
                                           QStringLiteral("--")} + files);
        const GitResult others = co_await std::move(finding);
        GitRunner::_requireGit(others, QStringLiteral("Не удалось проверить новые файлы результата"));
        const QStringList fresh = nulEntries(others.out);
        if (!fresh.isEmpty()) {
            // commit --only rejects paths git does not know yet. Intent-to-add records the name
            // without content, and the commit then takes the content from disk.
            auto adding = literalGit(exe, folder, QStringList{QStringLiteral("add"), QStringLiteral("--intent-to-add"), QStringLiteral("--")} + fresh);
            const GitResult addingDone = co_await std::move(adding);
            GitRunner::_requireGit(addingDone, QStringLiteral("Не удалось подготовить новые файлы"));
        }
        const AppSettings *settings = AppSettings::instance();
        const QString email = settings && !settings->userEmail().trimmed().isEmpty() ? settings->userEmail().trimmed() : GitSync::programEmail;
        QStringList commit = GitWorkTree::committer(email);
        // What committer returns stands before the word commit, among git's global options. --only
        // commits just the named files, so other changes the user has staged stay staged and out
        // of this commit.
        commit << QStringLiteral("commit") << QStringLiteral("--only") << QStringLiteral("-m") << QStringLiteral("Сохранить результат сборки v") + version
               << QStringLiteral("--");
        auto committing = literalGit(exe, folder, commit + files);
        const GitResult committingDone = co_await std::move(committing);
        GitRunner::_requireGit(committingDone, QStringLiteral("Не удалось сохранить результат сборки"));
    }
    // Read again because the commit above moved HEAD; without files it is still expectedHead.
    auto sentReading = readGit(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const QString sent = co_await std::move(sentReading);
    GitRemote::noteRepository(cloneUrl, json::string(repo, "provider") == QLatin1String("external"));
    auto pushing = GitRemote::_authed(cloneUrl, [exe, folder, sent](QString address) {
        // The id is pushed rather than the branch name, so a commit made meanwhile does not slip
        // in. A remote branch that has gone another way rejects the push, as nothing here forces
        // it.
        return literalGit(exe, folder, {QStringLiteral("push"), QStringLiteral("--"), address, sent + QStringLiteral(":refs/heads/local")});
    });
    const GitResult pushed = co_await std::move(pushing);
    if (!pushed.ok())
        throw GitSyncException(QStringLiteral("Коммит ") + sent + QStringLiteral(" сохранён на этой машине. ")
                               + (pushRejected(pushed.err) ? QStringLiteral("Удалённая ветка изменилась. Сверьте изменения в разделе «Файлы».")
                                                           : QStringLiteral("Проверьте доступ к репозиторию и повторите отправку.")));
    // Reads the branch back from the remote instead of relying on the push result. If someone
    // else's commit lands in between, the fetched tip is no longer the one sent and the result
    // counts as unconfirmed.
    auto confirming = GitRemote::_authed(cloneUrl, [exe, folder](QString address) {
        return literalGit(exe, folder, {QStringLiteral("fetch"), QStringLiteral("--no-tags"), QStringLiteral("--"), address,
                        QStringLiteral("refs/heads/local:refs/remotes/origin/local")});
    });
    const GitResult confirmed = co_await std::move(confirming);
    if (confirmed.ok()) {
        auto resolving = literalGit(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("refs/remotes/origin/local")});
        const GitResult remote = co_await std::move(resolving);
        if (remote.ok() && remote.out.trimmed() == sent)
            co_return sent;
    }
    throw GitSyncException(QStringLiteral("Репозиторий не подтвердил коммит ") + sent + QStringLiteral(" в ветке local. Повторите синхронизацию."));
}
