// The folder side of the files section: the manual sync with its folder choice, the upload question,
// conflicts and failures, the automatic sync's line and changing the folder.
#include "ui/files/files_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/dates.h"
#include "core/detached.h"
#include "services/agents/secret_mask.h"
#include "services/projects/project_paths.h"
#include "services/repo_sync/auto_sync.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/files/files_dialogs.h"
#include "ui/intake/docs_fold_dialog.h"
#include "ui/repo_sync/git_access_dialog.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QFileInfo>

#include <optional>

namespace {

// Git's output can carry a remote address with its credentials; what the screen shows never does.
QString maskedGitText(const QString &text) { return SecretMask::apply(text, SecretMask::storedSecrets()); }

QCoro::Task<void> noteFolderChosen(QString projectId, QString previous, QString slug)
{
    auto preparing = ProjectPaths::folderChosen(std::move(projectId), std::move(previous), std::move(slug));
    co_await std::move(preparing);
}

enum class SyncRetry { none, again };

// What a failed sync asks of the user: to switch a foreign origin, to give access, to settle a
// conflict, or only to read why.
struct SyncFailure {
    std::optional<GitForeignOrigin> foreign;
    std::optional<GitAccessNeeded> access;
    std::optional<GitSyncException> conflict;
    QString text;
};

SyncFailure syncFailureOf(std::exception_ptr failure)
{
    SyncFailure said;
    try {
        std::rethrow_exception(failure);
    } catch (const GitForeignOrigin &error) {
        said.foreign = error;
    } catch (const GitAccessNeeded &error) {
        said.access = error;
    } catch (const GitSyncException &error) {
        if (!error.fixes().isEmpty())
            said.conflict = error;
        else
            said.text = error.message();
    } catch (const std::exception &error) {
        said.text = repoFailureText(error);
    } catch (...) {
        said.text = failureText();
    }
    return said;
}

} // namespace

FilesScreenState::GitOps FilesScreenState::defaultGitOps()
{
    return GitOps{[](Project project, QString folder, SyncOptions options) { return GitSync::sync(std::move(project), std::move(folder), std::move(options)); },
                  [](Project project, QString side) { return GitSync::resolveConflict(std::move(project), std::move(side)); }};
}

FilesScreenState::GitOps &FilesScreenState::gitOps()
{
    static GitOps ops = defaultGitOps();
    return ops;
}

void FilesScreenState::_setBusy(bool on, const QString &stage)
{
    _busy = on;
    _syncStage = stage;
    notifyChanged();
}

QCoro::Task<void> FilesScreenState::startSync()
{
    if (_busy || _syncing)
        co_return;
    auto syncing = _sync();
    co_await std::move(syncing);
}

QCoro::Task<void> FilesScreenState::sync()
{
    if (_busy || _syncing)
        co_return;
    auto syncing = _sync();
    co_await std::move(syncing);
}

QCoro::Task<QString> FilesScreenState::_pickSyncDir()
{
    QPointer<FilesScreenState> self = this;
    auto picking = NativePicker::pickDirectory();
    const std::optional<QString> picked = co_await std::move(picking);
    if (!self || !picked || picked->trimmed().isEmpty())
        co_return QString();
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        co_return QString();
    const QString previous = settings->syncDir(_project.id);
    auto storing = settings->setSyncDir(_project.id, *picked);
    co_await std::move(storing);
    if (!self)
        co_return QString();
    runDetached(noteFolderChosen(_project.id, previous, _project.slug), "project layout in the chosen folder");
    co_return settings->syncDir(_project.id);
}

QCoro::Task<void> FilesScreenState::_sync()
{
    QPointer<FilesScreenState> self = this;
    _syncing = true;
    const auto finished = [self] {
        if (self)
            self->_syncing = false;
    };
    QString folder = syncDir();
    bool chosenNow = false;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        auto asking = showConfirmDialog(_navigator, QStringLiteral("sync-folder"), QStringLiteral("Папка проекта на этом компьютере"),
                                        QStringLiteral("Выберите папку, где будет храниться копия проекта. Туда приедет репозиторий проекта с "
                                                       "утверждёнными документами (docs/), а новые файлы из папки будут подниматься на "
                                                       "платформу. Если в папке уже есть код, он уйдёт в репозиторий проекта в Trelk; файлы, "
                                                       "совпавшие по имени с файлами репозитория, отложим рядом (.local) — в папке ничего не "
                                                       "удаляется. Папку, подключённую к другому репозиторию, без вашего разрешения не "
                                                       "переключим."),
                                        QStringLiteral("Выбрать папку"), QStringLiteral("sync-folder.pick"));
        const bool pick = co_await std::move(asking);
        if (!self || !pick) {
            finished();
            co_return;
        }
        auto choosing = _pickSyncDir();
        folder = co_await std::move(choosing);
        if (!self || folder.isEmpty()) {
            finished();
            co_return;
        }
        chosenNow = true;
    }
    _setBusy(true, QStringLiteral("начинаю"));
    SyncOptions options;
    options.onStage = [self](const QString &stage) {
        if (self) {
            self->_syncStage = stage;
            self->notifyChanged();
        }
    };
    options.confirmUpload = [self](QStringList paths) -> QCoro::Task<QStringList> {
        if (!self)
            return []() -> QCoro::Task<QStringList> { co_return QStringList(); }();
        return self->_confirmUpload(std::move(paths));
    };
    options.chooseDocs = [](QList<DocsDuplicate> duplicates) { return showDocsFoldDialog(appNavigator(), std::move(duplicates)); };
    SyncRetry retry = SyncRetry::none;
    std::exception_ptr failure;
    try {
        auto syncing = gitOps().sync(_project, folder, std::move(options));
        const SyncOutcome outcome = co_await std::move(syncing);
        if (!self)
            co_return;
        auto reloading = load();
        co_await std::move(reloading);
        if (!self)
            co_return;
        ++_treeRevision;
        if (!outcome.docChanges.isEmpty())
            _recentChanges = outcome.docChanges;
        // A sync may have brought the repository's code into the folder: the offers look again.
        _hasCodeCache.remove(folder);
        notifyChanged();
        Q_EMIT message(maskedGitText(QStringLiteral("Синхронизация: ") + outcome.message()));
        if (chosenNow)
            runDetached(offerCodeDocs(folder), "code documentation offer");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        const SyncFailure said = syncFailureOf(failure);
        const std::optional<GitForeignOrigin> &foreign = said.foreign;
        const std::optional<GitAccessNeeded> &access = said.access;
        const std::optional<GitSyncException> &conflict = said.conflict;
        const QString &failed = said.text;
        std::exception_ptr dialogFailure;
        try {
            if (foreign) {
                auto asking = confirmSwitchOrigin(_navigator, *foreign, folder);
                retry = co_await std::move(asking) ? SyncRetry::again : SyncRetry::none;
            } else if (access) {
                auto asking = showGitAccessDialog(_navigator, access->url,
                                                  access->hadSavedAccess ? QStringLiteral("Сохранённый доступ сервер не принял — нужен новый токен.")
                                                                         : QString());
                retry = co_await std::move(asking) ? SyncRetry::again : SyncRetry::none;
            } else if (conflict) {
                auto resolving = _resolveConflict(*conflict);
                co_await std::move(resolving);
            } else {
                auto telling = showFilesTextDialog(_navigator, QStringLiteral("sync-error"), QStringLiteral("Синхронизация не прошла"),
                                                   maskedGitText(failed), QStringLiteral("Закрыть"));
                co_await std::move(telling);
            }
        } catch (...) {
            dialogFailure = std::current_exception();
        }
        if (dialogFailure) {
            if (self) {
                _setBusy(false);
                finished();
            }
            std::rethrow_exception(dialogFailure);
        }
    }
    if (!self)
        co_return;
    _setBusy(false);
    finished();
    if (retry == SyncRetry::again)
        runDetached(_sync(), "folder sync again");
}

QCoro::Task<QStringList> FilesScreenState::_confirmUpload(QStringList paths)
{
    if (!_navigator)
        co_return QStringList();
    auto asking = showNewFilesDialog(_navigator, syncDir(), std::move(paths));
    co_return co_await std::move(asking);
}

QCoro::Task<void> FilesScreenState::_resolveConflict(GitSyncException conflict)
{
    QPointer<FilesScreenState> self = this;
    auto asking = showSyncConflictDialog(_navigator, conflict);
    const QString fix = co_await std::move(asking);
    if (!self || fix.isEmpty())
        co_return;
    _setBusy(true, QStringLiteral("развожу спорные файлы"));
    QString failed;
    try {
        auto resolving = gitOps().resolveConflict(_project, fix);
        const SyncOutcome outcome = co_await std::move(resolving);
        if (!self)
            co_return;
        auto reloading = load();
        co_await std::move(reloading);
        if (!self)
            co_return;
        ++_treeRevision;
        notifyChanged();
        Q_EMIT message(maskedGitText(QStringLiteral("Разведено: ") + outcome.message()));
    } catch (const std::exception &error) {
        failed = maskedGitText(repoFailureText(error));
    } catch (...) {
        failed = maskedGitText(failureText());
    }
    if (!self)
        co_return;
    if (!failed.isEmpty()) {
        auto telling = showFilesTextDialog(_navigator, QStringLiteral("sync-conflict-result"), QStringLiteral("Развести не удалось"), failed,
                                           QStringLiteral("Закрыть"));
        co_await std::move(telling);
        if (!self)
            co_return;
    }
    _setBusy(false);
}

QCoro::Task<void> FilesScreenState::changeSyncDir()
{
    QPointer<FilesScreenState> self = this;
    auto choosing = _pickSyncDir();
    const QString folder = co_await std::move(choosing);
    if (!self || folder.isEmpty())
        co_return;
    notifyChanged();
    auto offering = offerCodeDocs(folder);
    co_await std::move(offering);
}

AutoSyncLine FilesScreenState::autoSyncLine() const
{
    const AutoSync &autoSync = AutoSync::instance();
    return autoSyncLineOf(autoSync.enabled(), autoSync.stateFor(_project.id), autoSync.errorFor(_project.id), autoSync.lastFor(_project.id));
}

AutoSyncLine FilesScreenState::autoSyncLineOf(bool enabled, SyncState state, const QString &error, const std::optional<QDateTime> &last)
{
    if (!enabled)
        return {QStringLiteral("автосинхронизация выключена в настройках"), DocStatusRole::muted};
    switch (state) {
    case SyncState::failed:
        return {QStringLiteral("⚠ не сошлось: ") + maskedGitText(error.section(QLatin1Char('\n'), 0, 0)), DocStatusRole::error};
    case SyncState::offline:
        return {QStringLiteral("⚠ ") + maskedGitText(error), DocStatusRole::warning};
    case SyncState::syncing:
        return {QStringLiteral("синхронизирую…"), DocStatusRole::accent};
    case SyncState::idle:
        break;
    }
    if (!last)
        return {QStringLiteral("сходится сама при изменениях"), DocStatusRole::muted};
    return {QStringLiteral("синхронизировано в ") + last->toLocalTime().toString(dates::clock), DocStatusRole::muted};
}
