// The folder side of the files section: the manual sync with its folder choice, the upload question,
// conflicts and failures, the documents mirror, the automatic sync's line and changing the folder.
#include "ui/files/files_folder_sync.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/dates.h"
#include "core/detached.h"
#include "services/agents/secret_mask.h"
#include "services/code_docs/docs_channel.h"
#include "services/projects/project_paths.h"
#include "services/repo_sync/auto_sync.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/files/files_dialogs.h"
#include "ui/files/files_screen_state.h"
#include "ui/intake/docs_fold_dialog.h"
#include "ui/repo_sync/git_access_dialog.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <optional>

namespace {

// Git's output can carry a remote address with its credentials; what the screen shows never does.
QString maskedGitText(const QString &text) { return SecretMask::apply(text, SecretMask::storedSecrets()); }

// Takes its strings by value because it runs detached: the coroutine that started it may finish,
// and its locals vanish, before this does.
QCoro::Task<void> noteFolderChosen(QString projectId, QString previous, QString slug)
{
    auto preparing = ProjectPaths::folderChosen(std::move(projectId), std::move(previous), std::move(slug));
    co_await std::move(preparing);
}

// What a failed sync asks of the user: to switch a foreign origin, to give access, to settle a
// conflict, or only to read why.
struct SyncFailure {
    // Copies of the caught errors, so they can be used after the handler has ended. A failure
    // fills at most one of the three; when none is set, the text is shown.
    std::optional<GitForeignOrigin> foreign;
    std::optional<GitAccessNeeded> access;
    std::optional<GitSyncException> conflict;
    QString text;
};

// Only sorts the failure, with no dialogs and no waiting, so the caller can act on the result
// outside a catch block, where co_await is allowed.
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
        // A git error that brings possible fixes is a conflict the user can settle; one without
        // fixes can only be read, so just its text is kept.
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

FilesFolderSync::FilesFolderSync(FilesScreenState &state) : _state(state)
{
    // The state is the context object, so Qt drops the connection when the state is destroyed and
    // the lambda isn't called with a dangling this.
    QObject::connect(_state.services().autoSync, &AutoSync::changed, &_state, [this] { _onAutoSync(); });
    // Starting from the current revision keeps the first signal from causing a reload for a sync
    // that had ended before the screen opened.
    _autoSyncRevision = _state.services().autoSync->revisionFor(_state.project().id);
}

// The real git calls, packed as replaceable functions. The sync and the conflict resolution below
// go through the services' gitOps rather than calling GitSync directly, so other implementations
// can be supplied there.
FilesFolderSync::GitOps FilesFolderSync::defaultGitOps()
{
    return GitOps{[](Project project, QString folder, SyncOptions options) { return GitSync::sync(std::move(project), std::move(folder), std::move(options)); },
                  [](Project project, QString side) { return GitSync::resolveConflict(std::move(project), std::move(side)); }};
}

// Adds new changes to the list on screen, with one entry per path taken from the new batch. If the
// list holds a.md (1 → 2) and b.md, and a.md (2 → 3) arrives, the result is b.md, then a.md (2 →
// 3).
void FilesFolderSync::_mergeChanges(const QList<DocChange> &changes)
{
    QSet<QString> paths;
    for (const DocChange &change : changes)
        paths.insert(change.path);
    QList<DocChange> merged;
    for (const DocChange &old : _recentChanges)
        if (!paths.contains(old.path))
            merged << old;
    merged << changes;
    _recentChanges = merged;
}

// Brings the documents mirror up to date without disturbing the user: no folder, a failed attempt
// or no changes all end it silently. It neither checks nor raises the busy flag.
QCoro::Task<void> FilesFolderSync::refreshDocs()
{
    const QString folder = _state.syncDir();
    if (folder.isEmpty())
        co_return;
    QPointer<FilesScreenState> self = &_state;
    auto mirroring = bestEffort(DocsChannel::sync(_state.project().id, folder), "documents mirror");
    const std::optional<QList<DocChange>> changes = co_await std::move(mirroring);
    if (!self || !changes || changes->isEmpty())
        co_return;
    _mergeChanges(*changes);
    // Raised before the notification, so whoever reacts to it already reads the new number.
    ++_treeRevision;
    _state.notifyChanged();
    QStringList kept;
    // An entry with keptAs set means the user's own version was put aside under that name. The
    // message lists such pairs as "path → kept name", so the user can find them.
    for (const DocChange &change : *changes)
        if (!change.keptAs.isEmpty())
            kept << change.path + QStringLiteral(" → ") + change.keptAs;
    if (!kept.isEmpty())
        Q_EMIT _state.message(QStringLiteral("Ваша версия сохранена рядом: ") + kept.join(QStringLiteral(", ")));
}

void FilesFolderSync::_onAutoSync()
{
    const int revision = _state.services().autoSync->revisionFor(_state.project().id);
    // The signal also comes for mere state changes. With the revision still at 4 only the status
    // line needs a refresh; a step from 4 to 5 means a sync brought something, and the documents
    // are loaded again.
    if (revision != _autoSyncRevision) {
        // Remembered before the load starts, so further signals with the same revision don't start
        // a second load while the first is running.
        _autoSyncRevision = revision;
        ++_treeRevision;
        runDetached(_state.loads().load(), "project documents after automatic sync");
    }
    _state.notifyChanged();
}

void FilesFolderSync::hideUpdated()
{
    if (_recentChanges.isEmpty())
        return;
    _recentChanges.clear();
    _state.notifyChanged();
}

QCoro::Task<void> FilesFolderSync::startSync()
{
    // Two flags are needed: _syncing is raised as soon as _sync starts and covers the time the
    // folder question is open, when _busy isn't set yet.
    if (_state._busy || _syncing)
        co_return;
    auto syncing = _sync();
    co_await std::move(syncing);
}

QCoro::Task<void> FilesFolderSync::sync()
{
    if (_state._busy || _syncing)
        co_return;
    auto syncing = _sync();
    co_await std::move(syncing);
}

// Returns the stored folder, or an empty string when the user cancels, the screen has closed or
// there are no settings to store it in. Callers treat all of these as "no folder".
QCoro::Task<QString> FilesFolderSync::_pickSyncDir()
{
    QPointer<FilesScreenState> self = &_state;
    auto picking = NativePicker::pickDirectory();
    const std::optional<QString> picked = co_await std::move(picking);
    if (!self || !picked || picked->trimmed().isEmpty())
        co_return QString();
    AppSettings *settings = _state.services().settings;
    if (!settings)
        co_return QString();
    // Has to be read before the new folder is stored, or the previous one would be lost to the
    // layout step below.
    const QString previous = settings->syncDir(_state.project().id);
    auto storing = settings->setSyncDir(_state.project().id, *picked);
    co_await std::move(storing);
    if (!self)
        co_return QString();
    runDetached(noteFolderChosen(_state.project().id, previous, _state.project().slug), "project layout in the chosen folder");
    // Answers with what the settings now hold rather than the raw pick, so the caller works with
    // the same value as later readers of the settings.
    co_return settings->syncDir(_state.project().id);
}

// One full round: settle the folder, sync, reload the documents, and on failure ask the user what
// to do. The public entry points check the flags; this method doesn't, so a new caller has to
// check them itself.
QCoro::Task<void> FilesFolderSync::_sync()
{
    QPointer<FilesScreenState> self = &_state;
    _syncing = true;
    // Tests self first because _syncing belongs to this object, which is reached through the state
    // and must not be touched once the state is gone.
    const auto finished = [self, this] {
        if (self)
            _syncing = false;
    };
    QString folder = _state.syncDir();
    bool chosenNow = false;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        auto asking = _askSyncFolder();
        folder = co_await std::move(asking);
        if (!self || folder.isEmpty()) {
            finished();
            co_return;
        }
        // The offer to document existing code is made only after a sync into a folder picked in
        // this round, not after each routine sync.
        chosenNow = true;
    }
    _state._setBusy(true, QStringLiteral("начинаю"));
    bool again = false;
    std::exception_ptr failure;
    try {
        auto syncing = _state.services().gitOps.sync(_state.project(), folder, _syncOptions());
        const SyncOutcome outcome = co_await std::move(syncing);
        if (!self)
            co_return;
        // Documents are reloaded before the tree revision changes, so a redraw caused by the new
        // number already finds the fresh list.
        auto reloading = _state.loads().load();
        co_await std::move(reloading);
        if (!self)
            co_return;
        ++_treeRevision;
        // A sync with document changes replaces the list, unlike the mirror, which merges into it.
        // A sync without any leaves the earlier entries visible.
        if (!outcome.docChanges.isEmpty())
            _recentChanges = outcome.docChanges;
        // A sync may have brought the repository's code into the folder: the offers look again.
        _state.offers().forgetCode(folder);
        _state.notifyChanged();
        Q_EMIT _state.message(maskedGitText(QStringLiteral("Синхронизация: ") + outcome.message()));
        if (chosenNow)
            runDetached(_state.offers().offerCodeDocs(folder), "code documentation offer");
    } catch (...) {
        // Kept for later, because the dialogs below have to be awaited and a catch block can't do
        // that.
        failure = std::current_exception();
    }
    if (failure && self) {
        std::exception_ptr dialogFailure;
        try {
            auto answering = _answerSyncFailure(failure, folder);
            // True asks for another round, for instance after access was given or the origin
            // switch was confirmed.
            again = co_await std::move(answering);
        } catch (...) {
            dialogFailure = std::current_exception();
        }
        // A dialog that itself failed must not leave the section locked, so both flags are lowered
        // before the error travels on.
        if (dialogFailure) {
            if (self) {
                _state._setBusy(false);
                finished();
            }
            std::rethrow_exception(dialogFailure);
        }
    }
    if (!self)
        co_return;
    _state._setBusy(false);
    // Both flags go down before a repeat is started. The repeat raises _syncing itself as soon as
    // it begins, so lowering them after it would wipe its mark.
    finished();
    if (again)
        runDetached(_sync(), "folder sync again");
}

// Explains what will happen to the folder before the system picker opens. Declining the
// explanation and cancelling the picker look the same to the caller: an empty string.
QCoro::Task<QString> FilesFolderSync::_askSyncFolder()
{
    QPointer<FilesScreenState> self = &_state;
    auto asking = showConfirmDialog(_state.links().navigator(), QStringLiteral("sync-folder"), QStringLiteral("Папка проекта на этом компьютере"),
                                    QStringLiteral("Выберите папку, где будет храниться копия проекта. Туда приедет репозиторий проекта с "
                                                   "утверждёнными документами (docs/), а новые файлы из папки будут подниматься на "
                                                   "платформу. Если в папке уже есть код, он уйдёт в репозиторий проекта в Trelk; файлы, "
                                                   "совпавшие по имени с файлами репозитория, отложим рядом (.local) — в папке ничего не "
                                                   "удаляется. Папку, подключённую к другому репозиторию, без вашего разрешения не "
                                                   "переключим."),
                                    QStringLiteral("Выбрать папку"), QStringLiteral("sync-folder.pick"));
    const bool pick = co_await std::move(asking);
    if (!self || !pick)
        co_return QString();
    auto choosing = _pickSyncDir();
    co_return co_await std::move(choosing);
}

// Builds the callbacks a running sync uses to reach the user. They hold a guarded pointer instead
// of this, since the sync can still be working after the screen has closed.
SyncOptions FilesFolderSync::_syncOptions()
{
    QPointer<FilesScreenState> self = &_state;
    SyncOptions options;
    options.onStage = [self](const QString &stage) {
        if (self) {
            self->_syncStage = stage;
            self->notifyChanged();
        }
    };
    options.confirmUpload = [self](QStringList paths) -> QCoro::Task<QStringList> {
        // With the screen gone there is nobody to ask, and an empty list means that no file was
        // agreed to. The inner lambda captures nothing, because a coroutine's captures live in the
        // lambda object, and this one is a temporary.
        if (!self)
            return []() -> QCoro::Task<QStringList> { co_return QStringList(); }();
        return self->folderSync()._confirmUpload(std::move(paths));
    };
    // Uses the application's navigator rather than the state's, so this question doesn't depend on
    // the files screen still being open.
    options.chooseDocs = [](QList<DocsDuplicate> duplicates) { return showDocsFoldDialog(appNavigator(), std::move(duplicates)); };
    return options;
}

// Turns a failure into the matching dialog and returns whether the sync should run again. The
// tests go from errors with their own remedy down to plain text, the only kind with nothing to
// decide.
QCoro::Task<bool> FilesFolderSync::_answerSyncFailure(std::exception_ptr failure, QString folder)
{
    const SyncFailure said = syncFailureOf(failure);
    Navigator *navigator = _state.links().navigator();
    if (said.foreign) {
        auto asking = confirmSwitchOrigin(navigator, *said.foreign, folder);
        co_return co_await std::move(asking);
    }
    if (said.access) {
        auto asking = showGitAccessDialog(navigator, said.access->url,
                                          said.access->hadSavedAccess ? QStringLiteral("Сохранённый доступ сервер не принял — нужен новый токен.")
                                                                      : QString());
        co_return co_await std::move(asking);
    }
    if (said.conflict) {
        auto resolving = _resolveConflict(*said.conflict);
        co_await std::move(resolving);
        // No second round is needed: the resolution makes its own git call and reloads the
        // documents itself.
        co_return false;
    }
    auto telling = showFilesTextDialog(navigator, QStringLiteral("sync-error"), QStringLiteral("Синхронизация не прошла"), maskedGitText(said.text),
                                       QStringLiteral("Закрыть"));
    co_await std::move(telling);
    co_return false;
}

// Returns the paths the user agreed to upload. Without a navigator the question can't be asked,
// and the answer is that none are.
QCoro::Task<QStringList> FilesFolderSync::_confirmUpload(QStringList paths)
{
    if (!_state.links().navigator())
        co_return QStringList();
    auto asking = showNewFilesDialog(_state.links().navigator(), _state.syncDir(), std::move(paths));
    co_return co_await std::move(asking);
}

QCoro::Task<void> FilesFolderSync::_resolveConflict(GitSyncException conflict)
{
    QPointer<FilesScreenState> self = &_state;
    auto asking = showSyncConflictDialog(_state.links().navigator(), conflict);
    const QString fix = co_await std::move(asking);
    // Closing the dialog without a choice leaves the busy flag as it was; _sync, which is waiting
    // for this method, lowers it.
    if (!self || fix.isEmpty())
        co_return;
    _state._setBusy(true, QStringLiteral("развожу спорные файлы"));
    // The handlers only store a masked text, because the result dialog has to be awaited outside
    // them. Empty means the resolution succeeded.
    QString failed;
    try {
        auto resolving = _state.services().gitOps.resolveConflict(_state.project(), fix);
        const SyncOutcome outcome = co_await std::move(resolving);
        if (!self)
            co_return;
        auto reloading = _state.loads().load();
        co_await std::move(reloading);
        if (!self)
            co_return;
        ++_treeRevision;
        _state.notifyChanged();
        Q_EMIT _state.message(maskedGitText(QStringLiteral("Разведено: ") + outcome.message()));
    } catch (const std::exception &error) {
        failed = maskedGitText(repoFailureText(error));
    } catch (...) {
        failed = maskedGitText(failureText());
    }
    if (!self)
        co_return;
    if (!failed.isEmpty()) {
        auto telling = showFilesTextDialog(_state.links().navigator(), QStringLiteral("sync-conflict-result"),
                                           QStringLiteral("Развести не удалось"), failed, QStringLiteral("Закрыть"));
        co_await std::move(telling);
        if (!self)
            co_return;
    }
    // Lowers the flag for this method's own stage; _sync lowers it once more on its way out, which
    // changes nothing.
    _state._setBusy(false);
}

// Stores another folder without starting a sync. The notification lets the screen show the new
// path before the code documentation offer opens.
QCoro::Task<void> FilesFolderSync::changeSyncDir()
{
    QPointer<FilesScreenState> self = &_state;
    auto choosing = _pickSyncDir();
    const QString folder = co_await std::move(choosing);
    if (!self || folder.isEmpty())
        co_return;
    _state.notifyChanged();
    auto offering = _state.offers().offerCodeDocs(folder);
    co_await std::move(offering);
}

// Gathers the current values and leaves the wording to autoSyncLineOf, which works from its
// arguments and can be called without a screen.
AutoSyncLine FilesFolderSync::autoSyncLine() const
{
    const AutoSync &autoSync = *_state.services().autoSync;
    const QString &id = _state.project().id;
    return autoSyncLineOf(autoSync.enabled(), autoSync.stateFor(id), autoSync.errorFor(id), autoSync.lastFor(id));
}

AutoSyncLine FilesFolderSync::autoSyncLineOf(bool enabled, SyncState state, const QString &error, const std::optional<QDateTime> &last)
{
    // Checked before the state, so a failure left from before the setting was turned off no longer
    // shows.
    if (!enabled)
        return {QStringLiteral("автосинхронизация выключена в настройках"), DocStatusRole::muted};
    switch (state) {
    case SyncState::failed:
        // The line has room for one row, so only the text before the first line break is used:
        // "conflict\ndetails" becomes "conflict".
        return {QStringLiteral("⚠ не сошлось: ") + maskedGitText(error.section(QLatin1Char('\n'), 0, 0)), DocStatusRole::error};
    case SyncState::offline:
        return {QStringLiteral("⚠ ") + maskedGitText(error), DocStatusRole::warning};
    case SyncState::syncing:
        return {QStringLiteral("синхронизирую…"), DocStatusRole::accent};
    // Idle has no text of its own: it leaves the switch, and the time of the last sync decides
    // which of the two lines below is shown.
    case SyncState::idle:
        break;
    }
    if (!last)
        return {QStringLiteral("сходится сама при изменениях"), DocStatusRole::muted};
    // Converted to the computer's own time zone: a sync at 09:30 UTC is shown as 12:30 where local
    // time is three hours ahead.
    return {QStringLiteral("синхронизировано в ") + last->toLocalTime().toString(dates::clock), DocStatusRole::muted};
}
