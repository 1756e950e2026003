/*
 * Carries one folder through a whole sync. sync() queues _sync for the folder's turn; _sync
 * readies the platform's repository, then either updates a connected folder through syncExisting
 * and syncPull or connects it through syncConnect and _adopt. Both ways meet again for the service
 * folders, agent rules, commit, push, uploads and documents mirror. One SyncOutcome lives in _sync
 * and is filled by reference along the way. A git step that cannot be settled throws and ends the
 * sync, while failed uploads and a failed mirror are only noted in the outcome.
 */
#include "services/repo_sync/git_folder_sync.h"

#include "services/repo_sync/git_sync.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "core/files.h"
#include "core/files_under.h"
#include "services/projects/local_store.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_urls.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/repo_sync/interrupt_mark.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <memory>

namespace {

using git_in_folder::git;
using git_in_folder::inFolder;

// The callback is optional, and calling an empty std::function would throw.
void stage(const SyncOptions &options, const QString &text)
{
    if (options.onStage)
        options.onStage(text);
}

} // namespace

QCoro::Task<SyncOutcome> GitFolderSync::sync(Project project, QString dir, SyncOptions options)
{
    // The lambda is not a coroutine itself: it returns the task of _sync, which takes its
    // arguments by value. The running sync therefore does not depend on the lambda's captures
    // staying alive.
    auto turn = GitSync::queued(dir, [project, dir, options]() -> QCoro::Task<SyncOutcome> { return _sync(project, dir, options); });
    // C++ does not allow co_await inside a catch handler, so the failure is carried out of it, the
    // marks are waited for, and only then is it thrown again.
    std::exception_ptr failure;
    SyncOutcome outcome;
    try {
        outcome = co_await std::move(turn);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sync's marks are gone once it ends, whichever way it ended.
    auto settling = InterruptMark::settled();
    co_await std::move(settling);
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

// Builds the exception and leaves the throwing to the caller. In a merge run in the folder, git's
// "ours" is the folder's side and "theirs" the side of origin, which is how the two choices and
// their commands are paired.
GitSyncException GitFolderSync::conflictException(const QString &branch, const QStringList &files)
{
    return GitSyncException(
        QStringLiteral("Вы и платформа поменяли одни и те же файлы, и свести их автоматически не вышло. Ничего не потеряно: "
                       "папка осталась как была. Выберите, чья версия главнее — вторая сохранится рядом отдельным файлом."),
        {GitFix{QStringLiteral("ours"), QStringLiteral("Оставить мои файлы"),
                QStringLiteral("Спорные файлы останутся вашими. Версия из репозитория ляжет рядом с суффиксом .repo — сравните и "
                               "перенесите нужное."),
                QStringLiteral("git merge -X ours origin/") + branch},
         GitFix{QStringLiteral("theirs"), QStringLiteral("Взять из репозитория"),
                QStringLiteral("Спорные файлы заменятся версией из репозитория. Ваша ляжет рядом с суффиксом .local — ничего не "
                               "пропадёт."),
                QStringLiteral("git merge -X theirs origin/") + branch}},
        files);
}

namespace {

// What the platform holds of the project's repository, made first when there is none; the platform's
// files go into it on the way.
QCoro::Task<Json> syncPlatformRepo(Project project, SyncOptions options, SyncOutcome &outcome)
{
    stage(options, QStringLiteral("обновляю файлы платформы в репозитории"));
    auto reading = TrelkApi::repo(project.id);
    Json repo = co_await std::move(reading);
    // After creating the repository it is asked for again, because the callers read clone_url,
    // provider and the other fields from this answer.
    if (!json::boolean(repo, "exists")) {
        stage(options, QStringLiteral("создаю репозиторий проекта"));
        auto creating = TrelkApi::createRepo(project.id);
        co_await std::move(creating);
        auto again = TrelkApi::repo(project.id);
        repo = co_await std::move(again);
    }
    // Publishing comes before any fetch or clone, so the history the folder receives already
    // includes these files. A failure counts as 0 updated files and the sync goes on.
    auto publishing = bestEffort(TrelkApi::publishDocs(project.id), "publish docs");
    outcome.platformFilesUpdated = (co_await std::move(publishing)).value_or(0);
    co_return repo;
}

// A folder with git, after an interrupted operation is recovered: refused when its origin is another
// repository; true when a connection cut short after "git init" left it without a commit, which is
// then finished on the platform's history, never started afresh beside it.
QCoro::Task<bool> syncCheckOrigin(QString exe, QString dir, Json repo, QString cloneUrl, SyncOptions options)
{
    stage(options, QStringLiteral("забираю свежее из репозитория"));
    // Recovery has to come before the refusal below; otherwise the program's own interrupted
    // rebase would be reported to the user as theirs.
    auto recovering = GitFolderGuard::_recoverInterrupted(exe, dir);
    co_await std::move(recovering);
    GitFolderGuard::_refuseUnfinished(dir);
    auto asking = git(exe, dir, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}, {.encoding = GitEncoding::utf8});
    const GitResult originResult = co_await std::move(asking);
    // A repository without an origin gives an empty address here and is refused just like one that
    // points elsewhere.
    const QString origin = originResult.ok() ? originResult.out.trimmed() : QString();
    const QString webUrl = json::text(repo, "web_url");
    // The folder may have been cloned by the address of the web page, so either address will do.
    // An empty web_url is left out of the comparison.
    if (origin.isEmpty() || !(sameGitRepo(origin, cloneUrl) || (!webUrl.isEmpty() && sameGitRepo(origin, webUrl))))
        throw GitForeignOrigin(publicGitUrl(origin), publicGitUrl(cloneUrl));
    // HEAD names no commit right after "git init", so this fails in a repository without commits.
    // The result `true` sends _sync to syncConnect even though .git exists.
    auto born = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), QStringLiteral("HEAD")});
    const GitResult head = co_await std::move(born);
    co_return !head.ok();
}

// The pull of the folder's branch: with the access renewed once, local files in the way set aside, and
// own work put on top of diverged history (or merged, the platform's files resolved); whether it pulled.
QCoro::Task<bool> syncPull(QString exe, QString dir, QString cloneUrl, bool external, SyncOptions options, SyncOutcome &outcome)
{
    // Three obstacles are tried in turn: refused access, local files in the way, diverged history.
    // Each retry replaces `result`, so one sync can pass through several of them, and each check
    // judges the latest pull.
    auto pulling = GitWorkTree::_pullTracked(exe, dir, &outcome);
    GitResult result = co_await std::move(pulling);
    bool pulled = result.ok();
    if (!result.ok() && gitAuthFailed(result.output())) {
        // For an external repository no new address is requested; the sync stops and asks for
        // access.
        if (external)
            throw GitRemote::_accessNeeded(cloneUrl, result.quoted());
        // The pull uses the address stored under origin, so the renewed one has to be written
        // there before trying again.
        auto reissuing = GitRemote::_authUrl(cloneUrl, true);
        const QString renewed = co_await std::move(reissuing);
        auto repointing = git(exe, dir, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), renewed});
        co_await std::move(repointing);
        auto again = GitWorkTree::_pullTracked(exe, dir, &outcome);
        result = co_await std::move(again);
        // A second refusal with fresh access ends the sync instead of looping.
        if (!result.ok() && gitAuthFailed(result.output()))
            throw GitRemote::_authException(QStringLiteral("обновление"), result.quoted());
        pulled = result.ok();
    }
    if (!result.ok() && !blockedByLocalFiles(result.output()).isEmpty()) {
        // The files are renamed before the retry, so git finds their places free. What was renamed
        // is added to keptLocal, which tells the user where the copies are.
        auto setting = GitFolderGuard::_setAside(dir, blockedByLocalFiles(result.output()));
        const QStringList kept = co_await std::move(setting);
        outcome.keptLocal << kept;
        auto again = GitWorkTree::_pullTracked(exe, dir, &outcome);
        result = co_await std::move(again);
        pulled = result.ok();
    }
    if (!result.ok() && divergedBranches(result.output())) {
        stage(options, QStringLiteral("переношу свою работу поверх свежего"));
        // A rebase keeps the history straight and is tried first; the merge is used only when it
        // fails.
        auto rebasing = GitWorkTree::_rebaseOnRemote(exe, dir);
        const GitResult rebase = co_await std::move(rebasing);
        if (!rebase.ok()) {
            stage(options, QStringLiteral("развожу спорные файлы"));
            auto naming = GitWorkTree::_branchOf(exe, dir);
            const QString branch = co_await std::move(naming);
            // The placeholder keeps the list from being empty when the folder is on no branch. The
            // merge is then not tried, and the conflict is still reported.
            QStringList remaining{QStringLiteral("?")};
            if (!branch.isEmpty()) {
                auto merging = GitWorkTree::_mergeResolvingPlatform(exe, dir, branch, outcome);
                remaining = co_await std::move(merging);
            }
            if (!remaining.isEmpty())
                throw GitFolderSync::conflictException(branch, remaining);
        }
        // Also set when the merge settled the matter, so here it means that own work was joined
        // with diverged history, whichever way that happened.
        outcome.rebased = true;
        pulled = true;
    } else if (!result.ok()) {
        // A branch the remote does not have yet is no failure: there is simply nothing to pull,
        // and the result is false. Every other failure still standing at this point is thrown with
        // git's own words.
        if (!result.err.contains(QLatin1String("couldn't find remote ref")))
            throw GitSyncException(QStringLiteral("git pull не прошёл:\n") + result.quoted());
        pulled = false;
    }
    co_return pulled;
}

// A connected folder brought up to date: fetched with the platform's documents folded in, off the
// platform's former main branch, its own work committed, in the user's own branch, then pulled.
QCoro::Task<void> syncExisting(QString exe, QString dir, Json repo, QString cloneUrl, QString remote, QString myBranch,
                               SyncOptions options, SyncOutcome &outcome)
{
    const QString provider = json::text(repo, "provider");
    const bool external = provider == QLatin1String("external");
    const bool isPlatform = provider == QLatin1String("gitea");
    // The address is stored again on each sync, so the fetch and pull that follow use the access
    // obtained for this run and not what an earlier one left behind.
    auto pointing = git(exe, dir, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remote});
    co_await std::move(pointing);
    auto fetching = git(exe, dir, {QStringLiteral("fetch"), QStringLiteral("origin")});
    const GitResult fetched = co_await std::move(fetching);
    // A failed fetch is not reported here. It only skips the fold; the pull below contacts the
    // remote again and deals with the failure.
    if (fetched.ok()) {
        auto naming = GitWorkTree::_defaultBranch(exe, dir);
        const QString branch = co_await std::move(naming);
        // The fold comes before the commit of local work. _foldLocal acts only while HEAD equals
        // the remote tip, and a fresh local commit would make the two differ.
        auto folding = GitDocsFold::_foldDocs(exe, dir, branch, outcome, options.chooseDocs);
        co_await std::move(folding);
    }
    if (isPlatform) {
        // Without an own branch the name "local" is used, so there is a branch to move to.
        auto leaving = GitWorkTree::_leaveLegacyMain(exe, dir, myBranch.isEmpty() ? QStringLiteral("local") : myBranch,
                                                     json::text(repo, "former_branch"));
        co_await std::move(leaving);
    }
    auto committing = GitWorkTree::_commitLocalWork(exe, dir);
    // Work is committed before the branch changes and the pull runs, since git may refuse both
    // over modified files. The number is kept, and _sync adds that of its later commit to it.
    outcome.ownWorkPushed = co_await std::move(committing);
    if (!myBranch.isEmpty()) {
        stage(options, QStringLiteral("перехожу в свою ветку ") + myBranch);
        auto entering = GitWorkTree::_toOwnBranch(exe, dir, myBranch);
        co_await std::move(entering);
    }

    auto pulling = syncPull(exe, dir, cloneUrl, external, options, outcome);
    outcome.pulled = co_await std::move(pulling);
}

// A folder without git, or without a commit yet, gets the repository: connected when it holds files,
// cloned into when empty; then the platform's documents are folded in.
QCoro::Task<void> syncConnect(QString exe, QString dir, QString cloneUrl, bool finishConnecting, SyncOptions options,
                              SyncOutcome &outcome)
{
    // Git refuses to clone into a folder that is not empty, so hidden and system entries are
    // counted too: a folder with nothing but ".env" is adopted. A folder that does not exist yet
    // fails isDir() and is cloned.
    if (finishConnecting
        || (QFileInfo(dir).isDir() && !QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))) {
        stage(options, QStringLiteral("подключаю репозиторий к папке"));
        auto adopting = GitFolderSync::_adopt(exe, dir, cloneUrl, outcome);
        co_await std::move(adopting);
    } else {
        stage(options, QStringLiteral("клонирую репозиторий в папку"));
        // The address is a parameter of the lambda, so _authed decides which one the clone is run
        // with.
        auto cloning = GitRemote::_authed(cloneUrl, [exe, dir](QString given) {
            return GitRunner::_run(exe, {QStringLiteral("clone"), given, QDir::toNativeSeparators(dir)});
        });
        const GitResult cloned = co_await std::move(cloning);
        if (!cloned.ok()) {
            if (gitAuthFailed(cloned.output()))
                throw GitRemote::_authException(QStringLiteral("клонирование"), cloned.quoted());
            throw GitSyncException(QStringLiteral("git clone не прошёл:\n") + cloned.quoted());
        }
    }
    // Set for an adopted folder as well as for a cloned one.
    outcome.cloned = true;
    auto naming = GitWorkTree::_defaultBranch(exe, dir);
    const QString branch = co_await std::move(naming);
    auto folding = GitDocsFold::_foldDocs(exe, dir, branch, outcome, options.chooseDocs);
    co_await std::move(folding);
}

// The new own files the user chose, uploaded to the platform's documents (those under docs/) or files.
QCoro::Task<void> syncUploadNewFiles(Project project, QString dir, SyncOptions options, SyncOutcome &outcome)
{
    QStringList candidates;
    // Both the question to the user and the hook that finds the files are needed. Without either
    // one the list stays empty and nothing is uploaded.
    if (options.confirmUpload && GitSync::hooks().newOwnFiles.installed()) {
        auto listing = bestEffort(GitSync::hooks().newOwnFiles(project.id, dir), "new own files");
        const std::optional<QStringList> found = co_await std::move(listing);
        // The user is shown full paths in the system's own form; the upload below turns each back
        // into a path relative to the folder.
        for (const QString &path : found.value_or(QStringList()))
            candidates << QDir::toNativeSeparators(QDir(dir).filePath(path));
    }
    if (!candidates.isEmpty()) {
        auto asking = options.confirmUpload(candidates);
        const QStringList chosen = co_await std::move(asking);
        if (!chosen.isEmpty())
            stage(options, QStringLiteral("загружаю файлы на платформу"));
        for (const QString &file : chosen) {
            const QString relative = QDir::fromNativeSeparators(QDir(dir).relativeFilePath(file));
            // With the folder "/w", "/w/docs/a.md" gives "docs/a.md" and is uploaded and counted
            // as a document. "/w/b.txt" gives an empty path and counts as an ordinary file.
            const QString docsPath = relative.startsWith(QLatin1String("docs/")) ? relative : QString();
            const QString name = QFileInfo(file).fileName();
            // Each file has its own try, so one that fails is listed with its reason and the rest
            // are still uploaded.
            try {
                auto uploading = TrelkApi::uploadDocument(project.id, file, name, {.path = docsPath});
                co_await std::move(uploading);
                if (docsPath.isEmpty())
                    ++outcome.uploadedNew;
                else
                    ++outcome.uploadedDocs;
            } catch (...) {
                outcome.failedUploads << name + QStringLiteral(": ") + shownFailureText(std::current_exception());
            }
        }
    }
}

// The documents mirror; its failure is the outcome's, not the sync's.
QCoro::Task<void> syncMirrorDocs(Project project, QString dir, SyncOutcome &outcome)
{
    // When no hook is installed, the mirror is skipped and no error is noted.
    if (GitSync::hooks().docsSync.installed()) {
        try {
            auto mirroring = GitSync::hooks().docsSync(project.id, dir);
            outcome.docChanges = co_await std::move(mirroring);
            // A document kept under another name is listed in the same form as the files
            // GitFolderGuard sets aside, so the user sees one list of copies.
            for (const DocChange &change : std::as_const(outcome.docChanges))
                if (!change.keptAs.isEmpty())
                    outcome.keptLocal << change.path + QStringLiteral(" → ") + change.keptAs;
        } catch (...) {
            outcome.docsError = shownFailureText(std::current_exception());
        }
    }
}

} // namespace

// Runs inside the turn that sync() takes. It sets no marks right itself at the end; sync() waits
// for that after success and failure alike.
QCoro::Task<SyncOutcome> GitFolderSync::_sync(Project project, QString dir, SyncOptions options)
{
    auto finding = GitRunner::_git();
    const QString exe = co_await std::move(finding);
    SyncOutcome outcome;

    auto preparing = syncPlatformRepo(project, options, outcome);
    const Json repo = co_await std::move(preparing);

    const QString cloneUrl = json::text(repo, "clone_url");
    if (cloneUrl.isEmpty())
        throw GitSyncException(QStringLiteral("у проекта нет адреса репозитория"));
    const QString provider = json::text(repo, "provider");
    const bool external = provider == QLatin1String("external");
    const bool isPlatform = provider == QLatin1String("gitea");
    GitRemote::noteRepository(cloneUrl, external);

    QString myBranch = options.myBranch;
    // A branch given in the options wins. Otherwise the platform is asked, and if that fails the
    // name stays empty and the folder keeps its current branch.
    if (myBranch.isEmpty()) {
        auto asking = bestEffort(TrelkApi::mergeInfo(project.id), "my branch");
        const std::optional<Json> merges = co_await std::move(asking);
        if (merges)
            myBranch = json::text(*merges, "my_branch");
    }
    // This address is for syncExisting; syncConnect gets its own through _authed.
    auto addressing = GitRemote::_authUrl(cloneUrl);
    const QString remote = co_await std::move(addressing);

    // Any entry named .git counts, whether it is a folder or a file that points elsewhere.
    const bool hasGit = QFileInfo::exists(QDir(dir).filePath(QStringLiteral(".git")));
    bool finishConnecting = false;
    if (hasGit) {
        auto checking = syncCheckOrigin(exe, dir, repo, cloneUrl, options);
        finishConnecting = co_await std::move(checking);
    }
    if (hasGit && !finishConnecting) {
        auto updating = syncExisting(exe, dir, repo, cloneUrl, remote, myBranch, options, outcome);
        co_await std::move(updating);
    } else {
        auto connecting = syncConnect(exe, dir, cloneUrl, finishConnecting, options, outcome);
        co_await std::move(connecting);
    }

    // These folders are made only after the repository is in place. Made earlier, they would leave
    // an empty folder no longer empty, and it would be adopted instead of cloned.
    const QString root = dir;
    auto making = onWorker([root] {
        (void)files::makeFolderUnder(root, QStringLiteral("docs"));
        (void)files::makeFolderUnder(root, QStringLiteral(".trelk"));
    });
    co_await std::move(making);
    auto moving = LocalStore::adopt(project.id, QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral(".trelk"))), project.slug);
    outcome.movedToServiceFolder = co_await std::move(moving);

    stage(options, QStringLiteral("обновляю правила для агента"));
    // The rules are written before the commit below so that their changes can travel with this
    // sync's push.
    auto rules = GitAgentRules::_writeAgentRules(dir, isPlatform, project.id);
    co_await std::move(rules);

    stage(options, QStringLiteral("отправляю изменения в репозиторий"));
    // The first commit was made before the pull; this one takes what has changed since. The counts
    // add up: 2 then 1 gives 3. A freshly connected folder starts from 0, as syncConnect commits
    // nothing itself.
    auto committing = GitWorkTree::_commitLocalWork(exe, dir);
    outcome.ownWorkPushed += co_await std::move(committing);
    auto pushing = GitWorkTree::_pushCommits(exe, dir, outcome, cloneUrl);
    co_await std::move(pushing);

    stage(options, QStringLiteral("ищу новые файлы в папке"));
    // Uploads and the mirror follow the push, so trouble there cannot hold back the user's
    // commits.
    auto uploading = syncUploadNewFiles(project, dir, options, outcome);
    co_await std::move(uploading);

    stage(options, QStringLiteral("сверяю документы с платформой"));
    auto mirroring = syncMirrorDocs(project, dir, outcome);
    co_await std::move(mirroring);
    // A quiet sync leaves no event on the platform. The message is made here at the end, when the
    // outcome holds the counts of all the steps.
    if (!options.quiet) {
        auto telling = TrelkApi::appEvent(project.id, QStringLiteral("app.files.sync"), outcome.message());
        co_await std::move(telling);
    }
    co_return outcome;
}

// Connects a folder that already holds files, leaving aside those that stand in the way of the
// checkout. Running init again keeps an existing .git as it is, so a connection that was cut short
// can pass through the same steps.
QCoro::Task<void> GitFolderSync::_adopt(QString exe, QString dir, QString cloneUrl, SyncOutcome &outcome)
{
    auto initialising = git(exe, dir, {QStringLiteral("init")});
    const GitResult init = co_await std::move(initialising);
    if (!init.ok())
        throw GitSyncException(QStringLiteral("git init не прошёл: ") + init.err);
    auto connecting = GitRemote::_authed(cloneUrl, [exe, dir](QString remote) -> QCoro::Task<GitResult> {
        // An earlier attempt may have left an origin, and "remote add" fails if there is one. When
        // there is none, the removal fails instead, and its result is not looked at.
        auto removing = git(exe, dir, {QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
        co_await std::move(removing);
        auto adding = git(exe, dir, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
        co_await std::move(adding);
        auto fetching = git(exe, dir, {QStringLiteral("fetch"), QStringLiteral("origin")});
        // The fetch alone decides the result, because it is the step that contacts the remote and
        // shows whether access was granted.
        co_return co_await std::move(fetching);
    });
    const GitResult fetched = co_await std::move(connecting);
    if (!fetched.ok()) {
        if (gitAuthFailed(fetched.quoted()))
            throw GitRemote::_authException(QStringLiteral("подключение папки"), fetched.quoted());
        throw GitSyncException(QStringLiteral("git fetch не прошёл: ") + fetched.err);
    }
    auto naming = GitWorkTree::_defaultBranch(exe, dir);
    const QString branch = co_await std::move(naming);
    // Ignored files of the folder are not overwritten either: git names them as blocking too.
    const QStringList checkout{QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("checkout"),
                               QStringLiteral("--no-overwrite-ignore"), QStringLiteral("-B"), branch, QStringLiteral("origin/") + branch};
    // The same arguments serve both attempts. -B creates the branch or moves it to the remote's
    // commit, and quotepath is off so that names with non-Latin letters arrive as they are on disk
    // and not as escapes.
    auto switching = git(exe, dir, checkout, {.encoding = GitEncoding::utf8});
    GitResult result = co_await std::move(switching);
    if (result.ok())
        co_return;
    const QStringList blocking = blockedByLocalFiles(result.output());
    if (!blocking.isEmpty()) {
        // This must be asked before the renaming: once a file has moved, git no longer lists it
        // under its old name, and its copy would show up as a new file.
        auto filtering = GitFolderGuard::_ignoredAmong(exe, dir, blocking);
        const QStringList ignored = co_await std::move(filtering);
        auto setting = GitFolderGuard::_setAside(dir, blocking, ignored);
        const QStringList kept = co_await std::move(setting);
        outcome.keptLocal << kept;
        // There is one retry only. If files still block it, for instance because one could not be
        // renamed, the error below carries git's text.
        auto again = git(exe, dir, checkout, {.encoding = GitEncoding::utf8});
        result = co_await std::move(again);
        if (result.ok())
            co_return;
    }
    throw GitSyncException(QStringLiteral("папку не удалось подключить к репозиторию:\n") + result.err.trimmed());
}
