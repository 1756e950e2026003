/*
 * Makes sure that the plan the user approved is held by a local Git commit and returns that
 * commit's id. save queues savePlanNow for the folder, which checks file, HEAD and branch, then
 * reuses the pinned commit or HEAD if it already holds the plan, and commits only otherwise. Since
 * every Git call and worker read suspends the coroutine, the file is compared with the given text
 * again before each id is returned. Git failures that stop the save become an
 * ExpressPlanCommitError with a hint from _failure.
 */
#include "services/express/express_plan_commit.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/express/express_paths.h"
#include "services/repo_sync/git_in_folder.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString planChangedText =
    QStringLiteral("План изменился во время сохранения. Проверьте его на этапе «План» и нажмите «Начать сборку» снова.");
// ExpressPaths::usesDocs goes by this file, so a checkout of a commit that lacks it would not be
// taken for the docs layout; savePlanNow therefore commits it along with the plan.
const QString planLayoutMarker = QStringLiteral("docs/express/.layout");

// Git may convert line endings between a commit and the working folder, so texts are compared with
// "\r\n" reduced to "\n". A lone "\r" still counts as a difference.
QString lfOnly(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// A git that cannot run or exceeds its time is one more failed command here, reported with its text.
QCoro::Task<GitResult> planGit(QString exe, QString folder, QStringList args)
{
    // The strings are taken by value, as in the other coroutines here: the frame keeps its own
    // copies, where a reference could outlive the caller's temporaries across a co_await.
    try {
        auto running = git_in_folder::git(std::move(exe), std::move(folder), std::move(args), {.encoding = GitEncoding::utf8});
        GitResult result = co_await std::move(running);
        co_return result;
    } catch (const std::exception &error) {
        co_return GitResult{-1, {}, failureText(error), {}};
    }
}

QCoro::Task<QString> planGitExe()
{
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        co_return exe;
    } catch (const std::exception &error) {
        // Rethrown as the commit error, so that a failure to get Git reaches the caller in the
        // same form as a failed command.
        throw ExpressPlanCommit::_failure(GitResult{-1, {}, failureText(error), {}});
    }
}

QCoro::Task<QString> planRevisionOf(QString exe, QString folder, QString name)
{
    // With --verify Git fails when the name leads to no object, so "" for "HEAD" covers both a
    // folder without a repository and a repository without a first commit.
    auto asking = planGit(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), name});
    const GitResult run = co_await std::move(asking);
    co_return run.ok() ? run.out.trimmed() : QString();
}

QCoro::Task<bool> planAt(QString exe, QString folder, QString commit, QString plan)
{
    // Reads the raw blob at "<commit>:<path>" without touching the working folder. The path
    // follows the folder's present layout, so a commit that has the plan only in another place
    // does not match.
    auto reading = planGit(exe, folder, {QStringLiteral("cat-file"), QStringLiteral("blob"), commit + QLatin1Char(':') + ExpressPlanCommit::pathIn(folder)});
    const GitResult run = co_await std::move(reading);
    co_return run.ok() && lfOnly(run.out) == lfOnly(plan);
}

bool planFileHolds(const QString &folder, const QString &plan)
{
    const QString file = ExpressPaths::path(folder, QStringLiteral("PLAN.md"));
    // Blocks on the disk, which is why the coroutines go through planFileHoldsNow.
    return QFileInfo(file).isFile() && lfOnly(files::readTextOrEmpty(file, files::Cap::plan)) == lfOnly(plan);
}

// The same, read on a worker.
QCoro::Task<bool> planFileHoldsNow(QString folder, QString plan)
{
    auto reading = onWorker([folder, plan] { return planFileHolds(folder, plan); });
    co_return co_await std::move(reading);
}

QCoro::Task<void> planBranchCheck(QString exe, QString folder, QString branch)
{
    // An empty name means that no branch is required.
    if (branch.isEmpty())
        co_return;
    // On a detached HEAD this fails quietly, `current` stays empty and the message says that no
    // branch is chosen.
    auto asking = planGit(exe, folder, {QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    const GitResult run = co_await std::move(asking);
    const QString current = run.ok() ? run.out.trimmed() : QString();
    if (current != branch)
        throw ExpressPlanCommitError(QStringLiteral("Сборка публикуется в ветку ") + branch + QStringLiteral(". Текущая ветка: ")
                                     + (current.isEmpty() ? QStringLiteral("не выбрана") : current)
                                     + QStringLiteral(". Сохраните план, затем откройте рабочую ветку ") + branch
                                     + QStringLiteral(" в разделе «Файлы» и повторите запуск."));
}

QCoro::Task<QString> savePlanNow(QString folder, QString email, QString branch, QString pinned, QString plan, qint64 version)
{
    if (plan.trimmed().isEmpty() || !QFileInfo(ExpressPaths::path(folder, QStringLiteral("PLAN.md"))).isFile())
        throw ExpressPlanCommitError(QStringLiteral("Не найден PLAN.md. Вернитесь к этапу «План» и подготовьте план версии."));
    auto finding = planGitExe();
    const QString exe = co_await std::move(finding);
    auto heading = planRevisionOf(exe, folder, QStringLiteral("HEAD"));
    const QString head = co_await std::move(heading);
    if (head.isEmpty())
        throw ExpressPlanCommitError(
            QStringLiteral("В папке нет рабочего коммита Git. Откройте «Файлы», подключите репозиторий проекта и повторите запуск."));
    // Comes before any step that writes to the index, so a wrong branch is refused with the
    // repository unchanged.
    auto branching = planBranchCheck(exe, folder, branch);
    co_await std::move(branching);
    auto checkingAtStart = planFileHoldsNow(folder, plan);
    const bool heldAtStart = co_await std::move(checkingAtStart);
    if (!heldAtStart)
        throw ExpressPlanCommitError(planChangedText);

    // An attempt that already has its commit never gets a second one: the pinned id is either
    // confirmed by all three tests or refused.
    if (!pinned.isEmpty()) {
        // Only a full id goes on to Git; a branch name could point to another commit later.
        bool accepted = ExpressPlanCommit::isCommitId(pinned);
        if (accepted) {
            auto comparing = planAt(exe, folder, pinned, plan);
            accepted = co_await std::move(comparing);
        }
        if (accepted) {
            // HEAD may have moved on since the pin, so ancestry is enough, and a commit counts as
            // its own ancestor. With HEAD two commits ahead the result is still the pinned id.
            auto tracing = planGit(exe, folder, {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), pinned, head});
            const GitResult traced = co_await std::move(tracing);
            accepted = traced.ok();
        }
        if (!accepted)
            throw ExpressPlanCommitError(QStringLiteral("Для этой попытки уже закреплён другой план или коммит. Верните закреплённый план в папку "
                                                        "сборки либо внесите изменения через уточнение Экспресса."));
        auto checkingPinned = planFileHoldsNow(folder, plan);
        const bool heldWhenPinned = co_await std::move(checkingPinned);
        if (!heldWhenPinned)
            throw ExpressPlanCommitError(planChangedText);
        co_return pinned;
    }

    // Stays true outside the docs layout, where there is no marker to commit.
    bool markerCommitted = true;
    if (ExpressPaths::usesDocs(folder)) {
        auto probing = planGit(exe, folder, {QStringLiteral("cat-file"), QStringLiteral("-e"), head + QLatin1Char(':') + planLayoutMarker});
        const GitResult probed = co_await std::move(probing);
        markerCommitted = probed.ok();
    }
    // With an uncommitted marker a matching plan at HEAD is not enough, and a new commit follows.
    // Otherwise a repeated save of the same plan ends here with the same id, where Git would
    // refuse a commit without changes.
    if (markerCommitted) {
        auto comparing = planAt(exe, folder, head, plan);
        const bool atHead = co_await std::move(comparing);
        if (atHead) {
            auto checkingAtHead = planFileHoldsNow(folder, plan);
            const bool heldAtHead = co_await std::move(checkingAtHead);
            if (!heldAtHead)
                throw ExpressPlanCommitError(planChangedText);
            co_return head;
        }
    }

    auto listing = planGit(exe, folder, {QStringLiteral("ls-files"), QStringLiteral("--unmerged")});
    const GitResult unmerged = co_await std::move(listing);
    // Conflicts are refused before the index is touched. A listing that itself fails is not read
    // as a conflict; the commands after it decide.
    if (unmerged.ok() && !unmerged.out.trimmed().isEmpty())
        throw ExpressPlanCommitError(QStringLiteral("В папке есть конфликт Git. Разрешите конфликт в «Файлах» и повторите запуск."));

    QStringList paths{ExpressPlanCommit::pathIn(folder)};
    if (!markerCommitted)
        paths << planLayoutMarker;
    for (const QString &path : std::as_const(paths)) {
        // "commit --only" accepts only paths Git already knows, so an untracked file must be
        // announced first. --error-unmatch turns "not tracked" into a failed command.
        auto checking = planGit(exe, folder, {QStringLiteral("ls-files"), QStringLiteral("--error-unmatch"), QStringLiteral("--"), path});
        const GitResult tracked = co_await std::move(checking);
        if (tracked.ok())
            continue;
        // Records the path without its content, which the commit takes from the working folder. An
        // ignored file fails here, and _failure has a hint for that.
        auto marking = planGit(exe, folder, {QStringLiteral("add"), QStringLiteral("--intent-to-add"), QStringLiteral("--"), path});
        const GitResult marked = co_await std::move(marking);
        if (!marked.ok())
            throw ExpressPlanCommit::_failure(marked);
    }
    // The commit stores what is on disk, not the `plan` string, so the two are compared as late as
    // possible. A difference skips the commit and ends in the throw at the bottom.
    auto checkingBeforeCommit = planFileHoldsNow(folder, plan);
    const bool heldBeforeCommit = co_await std::move(checkingBeforeCommit);
    if (heldBeforeCommit) {
        QStringList args = GitSync::committer(email.isEmpty() ? GitSync::programEmail : email);
        // --only commits the listed paths alone and leaves whatever else the user has staged out
        // of it; "--" keeps the paths from being read as options or revisions.
        args << QStringLiteral("commit") << QStringLiteral("--only") << QStringLiteral("-m") << QStringLiteral("Сохранить план v") + QString::number(version)
             << QStringLiteral("--");
        auto committing = planGit(exe, folder, args + paths);
        const GitResult committed = co_await std::move(committing);
        if (!committed.ok())
            throw ExpressPlanCommit::_failure(committed);
        // An edit or a commit hook may have changed what went in, so the new commit is read back
        // and the file compared once more. If either differs, the commit stays in the history but
        // its id is not returned.
        auto reheading = planRevisionOf(exe, folder, QStringLiteral("HEAD"));
        const QString made = co_await std::move(reheading);
        if (!made.isEmpty()) {
            auto comparing = planAt(exe, folder, made, plan);
            const bool holds = co_await std::move(comparing);
            if (holds) {
                auto holdingStill = planFileHoldsNow(folder, plan);
                const bool stillHolds = co_await std::move(holdingStill);
                if (stillHolds)
                    co_return made;
            }
        }
    }
    throw ExpressPlanCommitError(planChangedText);
}

} // namespace

// Reading the blob and making the commit both take the path from here, so they cannot disagree
// about the layout.
QString ExpressPlanCommit::pathIn(const QString &folder) { return ExpressPaths::gitPath(folder, QStringLiteral("PLAN.md")); }

bool ExpressPlanCommit::isCommitId(const QString &text)
{
    // 40 digits is a SHA-1 id and 64 a SHA-256 one. Short ids, upper-case digits and names such as
    // "HEAD" do not match.
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9a-f]{40}|[0-9a-f]{64})$"));
    return hex.match(text).hasMatch();
}

ExpressPlanCommitError ExpressPlanCommit::_failure(const GitResult &run)
{
    // The error stream goes first, so the line shown to the user comes from it when it has text,
    // and from the normal output otherwise.
    const QString output = run.err + QLatin1Char('\n') + run.out;
    const QString first = output.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString lower = output.toLower();
    QString hint;
    // The first match wins and the order matters: "Unable to create '.git/index.lock': Permission
    // denied" fits two branches and must give the advice about access, since waiting would not
    // help.
    if (lower.contains(QLatin1String("permission denied")) || lower.contains(QLatin1String("operation not permitted")))
        hint = QStringLiteral("Проверьте, что Helper может писать в папку проекта и в её .git.");
    else if (lower.contains(QLatin1String("index.lock")))
        hint = QStringLiteral("Дождитесь завершения другой операции Git в этой папке.");
    else if (lower.contains(QLatin1String("ignored")))
        hint = QStringLiteral("Уберите правило, которое исключает .trelk/express/PLAN.md, из .gitignore или настроек Git.");
    else if (lower.contains(QLatin1String("merge")) || lower.contains(QLatin1String("cherry-pick")) || lower.contains(QLatin1String("rebase")))
        hint = QStringLiteral("Завершите текущую операцию Git в папке проекта.");
    else
        hint = QStringLiteral("Проверьте состояние Git в разделе «Файлы».");
    QString message = QStringLiteral("Не удалось создать локальный коммит плана. ") + hint + QStringLiteral(" Повторите запуск.");
    // Only the first line is shown, though the hint was chosen from the whole output.
    if (!first.isEmpty())
        message += QLatin1Char('\n') + first;
    return ExpressPlanCommitError(message);
}

QCoro::Task<QString> ExpressPlanCommit::save(QString folder, QString email, QString branch, QString pinned, QString plan, qint64 version)
{
    // The plan commit changes the index: it waits for the folder's other git work.
    const QString dir = folder;
    const QString committer = email;
    const QString publication = branch;
    const QString pin = pinned;
    const QString text = plan;
    const qint64 number = version;
    // The whole check-and-commit sequence is one turn, so other work in the same queue cannot move
    // HEAD between its steps. The lambda holds copies because it may run long after this call
    // began.
    auto turn = GitSync::queued(dir, [dir, committer, publication, pin, text, number] { return savePlanNow(dir, committer, publication, pin, text, number); });
    co_return co_await std::move(turn);
}

QCoro::Task<void> ExpressPlanCommit::verifyBranch(QString folder, QString branch)
{
    // Returns before Git is looked for, so without a required branch a missing Git is no error
    // here.
    if (branch.isEmpty())
        co_return;
    auto finding = planGitExe();
    const QString exe = co_await std::move(finding);
    // Reads only, and outside the queue: the answer holds for this moment, and save checks the
    // branch again in its own turn.
    auto checking = planBranchCheck(exe, folder, branch);
    co_await std::move(checking);
}
