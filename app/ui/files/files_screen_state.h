#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/code_docs/code_docs_run.h"
#include "services/repo_sync/sync_outcome.h"
#include "services/shell/error_info.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QTimer;

// The working state of the project's section "Файлы": the platform's documents and materials as last
// loaded, the refresh rules (the poll while documents are generated, the automatic sync's revisions,
// the documents mirror) and the folder sync the section runs. Lives exactly as long as its view.
class FilesScreenState : public Notifier {
    Q_OBJECT
public:
    // Dialogs of subsystems built later; each installs its part when it lands.
    struct Hooks {
        // The import wizard, started with dropped paths; gives the documents the import brought.
        Hook<QCoro::Task<QStringList>(QString projectId, QStringList paths)> importWizard;
    };
    static Hooks &hooks();

    explicit FilesScreenState(Project project, QObject *parent = nullptr);
    ~FilesScreenState() override;

    const Project &project() const { return _project; }
    const std::optional<QList<Json>> &docs() const { return _docs; }
    const QString &error() const { return _error; }
    // The last load failure as the error block explains it.
    const ErrorSubject &errorSubject() const { return _errorSubject; }
    bool busy() const { return _busy; }
    const QString &syncStage() const { return _syncStage; }
    int treeRevision() const { return _treeRevision; }
    bool generatingWatched() const { return _generatingTimer != nullptr; }
    bool codeRunActive() const { return _codeRunActive; }
    CodeDocsStage codeStage() const { return _codeStage; }
    int autoSyncRevision() const { return _autoSyncRevision; }
    const std::optional<Json> &materials() const { return _materials; }
    bool importing() const { return _importing; }
    bool dragging() const { return _dragging; }
    const QString &uploadLabel() const { return _uploadLabel; }
    std::optional<bool> cached(const QString &documentId) const;
    const QList<DocChange> &recentChanges() const { return _recentChanges; }
    bool repoView() const { return _repoView; }
    // The project's sync folder; empty when none is chosen.
    QString syncDir() const;
    // Clients see no materials, no offers and drop nothing.
    bool client() const { return _project.isClient(); }

    // Called by the project screen while the section exists.
    QCoro::Task<void> load();
    QCoro::Task<void> loadMaterials();
    QCoro::Task<void> refreshDocs();
    // A folder sync, unless a long action runs.
    QCoro::Task<void> startSync();

    void setRepoView(bool on);
    void setDragging(bool on);
    // Files or folders dropped on the documents pane, in drop order.
    QCoro::Task<void> importPaths(QStringList paths);

    static constexpr std::chrono::seconds generatingPoll{10};

Q_SIGNALS:
    // A short outcome for a snack bar.
    void message(const QString &text);

private:
    QCoro::Task<void> _refreshCached(QList<Json> docs);
    // The recordings still waiting in the project's local store go to the platform.
    static QCoro::Task<void> _uploadPending(QString projectId);
    void _watchGenerating();
    void _onAutoSync();
    void _onCodeRun();
    void _mergeChanges(const QList<DocChange> &changes);
    QCoro::Task<void> _sync();

    Project _project;
    std::optional<QList<Json>> _docs;
    QString _error;
    ErrorSubject _errorSubject;
    bool _busy = false;
    QString _syncStage;
    int _treeRevision = 0;
    QTimer *_generatingTimer = nullptr;
    bool _codeRunActive = false;
    CodeDocsStage _codeStage = CodeDocsStage::idle;
    int _autoSyncRevision = 0;
    std::optional<Json> _materials;
    bool _importing = false;
    bool _dragging = false;
    QString _uploadLabel;
    QHash<QString, bool> _cached;
    QList<DocChange> _recentChanges;
    bool _repoView = false;
    // Only the newest load's reply is shown: a slow older one never covers newer data.
    quint64 _loadSeq = 0;
};
