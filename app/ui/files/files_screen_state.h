#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/code_docs/code_docs_run.h"
#include "services/files/doc_vocabulary.h"
#include "services/repo_sync/auto_sync.h"
#include "services/repo_sync/git_sync.h"
#include "services/repo_sync/sync_outcome.h"
#include "services/shell/error_info.h"
#include "ui/common/navigator.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

// The automatic sync's one line on the files screen, with the colour its state takes.
struct AutoSyncLine {
    QString text;
    DocStatusRole role = DocStatusRole::muted;
};

// The working state of the project's section "Файлы": the platform's documents and materials as last
// loaded, the refresh rules (the poll while documents are generated, the automatic sync's revisions,
// the documents mirror) and the folder sync the section runs. Lives exactly as long as its view.
class FilesScreenState : public Notifier {
    Q_OBJECT
public:
    // The intake's wizards this screen opens: each state starts with `defaultIntake()`, a test puts its own in place.
    struct Intake {
        // The import wizard, started with dropped paths; gives the documents the import brought.
        std::function<QCoro::Task<QStringList>(QString projectId, QStringList paths)> importWizard;
        // The materials review: "@interview", the id of a document to show, or empty.
        std::function<QCoro::Task<QString>(QString projectId, bool importing, QSet<QString> preselect)> materialsWizard;
    };
    static Intake defaultIntake();
    Intake &intake() { return _intake; }

    // The dialogs of subsystems built before this one; tests put their own in place and restore them.
    struct Dialogs {
        // The code-documentation wizard over a folder: "interview", "prototype", "infra" or nothing.
        std::function<QCoro::Task<std::optional<QString>>(Navigator *, QString projectId, QString folder)> codeDocsWizard;
        // The import of an outside repository; nothing when closed without a result.
        std::function<QCoro::Task<std::optional<Json>>(Navigator *, QString projectId)> repoImport;
    };
    static Dialogs &dialogs();
    static Dialogs defaultDialogs();

    // The git side of the folder sync; tests put their own in place and restore it.
    struct GitOps {
        std::function<QCoro::Task<SyncOutcome>(Project, QString, SyncOptions)> sync;
        std::function<QCoro::Task<SyncOutcome>(Project, QString)> resolveConflict;
    };
    static GitOps &gitOps();
    static GitOps defaultGitOps();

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
    const QString &folder() const { return _folder; }
    bool showArchive() const { return _showArchive; }
    // The rows, folders and archive count the documents pane shows now.
    DocListing listing() const;
    bool canGenerate() const;
    AutoSyncLine autoSyncLine() const;
    static AutoSyncLine autoSyncLineOf(bool enabled, SyncState state, const QString &error, const std::optional<QDateTime> &last);

    // The offer above the documents: none, the import card or the code-documentation card.
    enum class Offer { none, import, codeDocs };
    // Asks the folder for code on a worker thread the first time; shows the import card meanwhile.
    Offer offer();
    bool noMainDocs() const;
    bool canImportRepo() const;
    // Whether the folder holds code as far as known now; the first question of a folder starts the
    // check, and its answer changes the state.
    bool hasCode(const QString &folder);
    // The receive button stands in express projects only.
    bool canReceiveCode() const { return _project.isExpress(); }

    // Dialogs open over it; without one, every dialog answers as cancelled.
    void setNavigator(Navigator *navigator) { _navigator = navigator; }
    // The project screen's ways to its interview and to one prototype.
    void setOnOpenInterview(std::function<void()> open) { _onOpenInterview = std::move(open); }
    void setOnOpenPrototype(std::function<void(QString)> open) { _onOpenPrototype = std::move(open); }
    // Where the code-documentation wizard's answer leads; without the infrastructure one, "infra" stays here.
    void setOnOpenPrototypes(std::function<void()> open) { _onOpenPrototypes = std::move(open); }
    void setOnOpenInfrastructure(std::function<void()> open) { _onOpenInfrastructure = std::move(open); }
    Navigator *navigator() const { return _navigator; }

    // Called by the project screen while the section exists.
    QCoro::Task<void> load();
    QCoro::Task<void> loadMaterials();
    QCoro::Task<void> refreshDocs();
    // A folder sync, unless a long action runs.
    QCoro::Task<void> startSync();

    void setRepoView(bool on);
    void setDragging(bool on);
    // A folder chip: chosen again it clears the filter.
    void chooseFolder(const QString &folder);
    void setShowArchive(bool on);
    void hideUpdated();

    // Document actions (each ends quietly when the section is gone).
    QCoro::Task<void> open(Json document);
    QCoro::Task<void> download(Json document);
    QCoro::Task<void> saveTo(Json document, QString folder, QString name);
    QCoro::Task<void> cacheFile(Json document);
    QCoro::Task<void> applyDocAction(Json document, QString key);
    QCoro::Task<void> edit(Json detail);
    QCoro::Task<void> toggleVisibility(Json document);
    QCoro::Task<void> restore(Json document);

    // Upload, generation and the materials review.
    QCoro::Task<void> upload();
    QCoro::Task<void> generate();
    QCoro::Task<void> openMaterials(bool importing = false, QSet<QString> preselect = {});
    QCoro::Task<void> showChanges(DocChange change);

    // The manual sync (the sync buttons), and choosing another folder.
    QCoro::Task<void> sync();
    QCoro::Task<void> changeSyncDir();
    // The import wizard, with the files or folders dropped on the documents pane in drop order.
    QCoro::Task<void> importPaths(QStringList paths = {});
    QCoro::Task<void> importRepo();
    // After a newly chosen folder: the offer to write the documents from its code.
    QCoro::Task<void> offerCodeDocs(QString folder);
    // The code-documentation wizard over the folder (the sync folder when none is given).
    QCoro::Task<void> codeDocs(QString folder = {});
    // The current express version's code onto this computer.
    QCoro::Task<void> receiveCode(bool chooseFolder = false);

    static constexpr std::chrono::seconds generatingPoll{10};

Q_SIGNALS:
    // A short outcome for a snack bar.
    void message(const QString &text);
    // A snack bar that stays until closed, with one action.
    void actionMessage(const QString &text, const QString &actionText, const QString &actionName, std::function<void()> act);
    // A folder's answer to the code question arrived.
    void codeChecked();

private:
    QCoro::Task<void> _refreshCached(QList<Json> docs);
    // The recordings still waiting in the project's local store go to the platform.
    static QCoro::Task<void> _uploadPending(QString projectId);
    void _watchGenerating();
    void _onAutoSync();
    void _onCodeRun();
    QCoro::Task<bool> _checkCode(QString folder);
    QCoro::Task<void> _receiveCode(bool chooseFolder);
    void _mergeChanges(const QList<DocChange> &changes);
    void _setBusy(bool on, const QString &stage = {});
    // Runs `work` with the screen busy, then loads it again; tells `done`, or the failure.
    QCoro::Task<void> _busyThenLoad(std::function<QCoro::Task<void>()> work, QString done);
    QCoro::Task<void> _sync();
    QCoro::Task<QStringList> _confirmUpload(QStringList paths);
    QCoro::Task<void> _resolveConflict(GitSyncException conflict);
    // The folder stored after a choice; empty when the user called it off.
    QCoro::Task<QString> _pickSyncDir();
    QCoro::Task<void> _afterUpload(QString type, bool many, int total, QStringList ids, QStringList failures);

    Project _project;
    Intake _intake = defaultIntake();
    std::optional<QList<Json>> _docs;
    QString _error;
    ErrorSubject _errorSubject;
    QString _folder;
    bool _busy = false;
    QString _syncStage;
    int _treeRevision = 0;
    QTimer *_generatingTimer = nullptr;
    bool _codeRunActive = false;
    CodeDocsStage _codeStage = CodeDocsStage::idle;
    int _autoSyncRevision = 0;
    std::optional<Json> _materials;
    bool _showArchive = false;
    bool _importing = false;
    bool _dragging = false;
    QString _uploadLabel;
    QHash<QString, bool> _cached;
    QList<DocChange> _recentChanges;
    bool _repoView = false;
    QPointer<Navigator> _navigator;
    std::function<void()> _onOpenInterview;
    std::function<void(QString)> _onOpenPrototype;
    std::function<void()> _onOpenPrototypes;
    std::function<void()> _onOpenInfrastructure;
    QHash<QString, bool> _hasCodeCache;
    QSet<QString> _codeChecks;
    bool _codeDocsOpen = false;
    // The offer dialog is open: a sync and a repository import that both chose a folder ask once.
    bool _offering = false;
    // A manual sync runs, its folder question included; a second start waits for none.
    bool _syncing = false;
    // A reply older than the one shown never covers it; every newer one is shown.
    quint64 _loadSeq = 0;
    quint64 _shownLoad = 0;
};
