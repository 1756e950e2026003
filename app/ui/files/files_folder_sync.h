#pragma once

#include "services/files/doc_vocabulary.h"
#include "models.h"
#include "services/repo_sync/auto_sync.h"
#include "services/repo_sync/git_sync.h"
#include "services/repo_sync/sync_outcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FilesScreenState;

// The automatic sync's one line on the files screen, with the colour its state takes.
struct AutoSyncLine {
    QString text;
    DocStatusRole role = DocStatusRole::muted;
};

// The folder side of the files section: the manual sync with its folder question, the upload
// question, conflicts and failures; the documents mirror into the folder; the automatic sync's
// revision; the folder tree's revision and the documents a sync or the mirror just updated. One manual
// sync at a time, its folder question included; the section is busy while it runs.
class FilesFolderSync {
public:
    explicit FilesFolderSync(FilesScreenState &state);

    // The git side of the sync; the state's services hold it, a test its own.
    struct GitOps {
        std::function<QCoro::Task<SyncOutcome>(Project, QString, SyncOptions)> sync;
        std::function<QCoro::Task<SyncOutcome>(Project, QString)> resolveConflict;
    };
    static GitOps defaultGitOps();

    // A folder sync, unless a long action runs.
    QCoro::Task<void> startSync();
    // The manual sync (the sync buttons).
    QCoro::Task<void> sync();
    // Another folder, then the offer to write the documents from its code.
    QCoro::Task<void> changeSyncDir();
    // The platform's documents into the folder's docs; a user's own copy is kept beside it.
    QCoro::Task<void> refreshDocs();

    int treeRevision() const { return _treeRevision; }
    // The folder changed under the tree (a received version's code); the caller notifies.
    void treeMoved() { ++_treeRevision; }
    int autoSyncRevision() const { return _autoSyncRevision; }
    // The documents the last sync or mirror updated, until hidden.
    const QList<DocChange> &recentChanges() const { return _recentChanges; }
    void hideUpdated();

    AutoSyncLine autoSyncLine() const;
    static AutoSyncLine autoSyncLineOf(bool enabled, SyncState state, const QString &error, const std::optional<QDateTime> &last);

private:
    void _onAutoSync();
    void _mergeChanges(const QList<DocChange> &changes);
    QCoro::Task<void> _sync();
    // The question for a folder and its choice; empty when the user called it off.
    QCoro::Task<QString> _askSyncFolder();
    SyncOptions _syncOptions();
    // What a failed sync asks of the user; true when the sync is to run again.
    QCoro::Task<bool> _answerSyncFailure(std::exception_ptr failure, QString folder);
    QCoro::Task<QStringList> _confirmUpload(QStringList paths);
    QCoro::Task<void> _resolveConflict(GitSyncException conflict);
    // The folder stored after a choice; empty when the user called it off.
    QCoro::Task<QString> _pickSyncDir();

    FilesScreenState &_state;
    // A manual sync runs, its folder question included; a second start waits for none.
    bool _syncing = false;
    int _treeRevision = 0;
    int _autoSyncRevision = 0;
    QList<DocChange> _recentChanges;
};
