#include "ui/files/files_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/code_docs/docs_channel.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/local_store.h"
#include "services/repo_sync/auto_sync.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

FilesScreenState::FilesScreenState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project))
{
    connect(&AutoSync::instance(), &AutoSync::changed, this, &FilesScreenState::_onAutoSync);
    _autoSyncRevision = AutoSync::instance().revisionFor(_project.id);
    CodeDocsRun &run = CodeDocsRuns::of(_project.id);
    connect(&run, &CodeDocsRun::changed, this, &FilesScreenState::_onCodeRun);
    _codeStage = run.stage();
    _codeRunActive = _codeStage != CodeDocsStage::idle;
    runDetached(load(), "project documents");
}

// The listeners go with the object; the generating timer is its child.
FilesScreenState::~FilesScreenState() = default;

std::optional<bool> FilesScreenState::cached(const QString &documentId) const
{
    if (!_cached.contains(documentId))
        return std::nullopt;
    return _cached.value(documentId);
}

QString FilesScreenState::syncDir() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
}

QCoro::Task<void> FilesScreenState::load()
{
    QPointer<FilesScreenState> self = this;
    const quint64 seq = ++_loadSeq;
    if (!_error.isEmpty()) {
        _error.clear();
        notifyChanged();
    }
    try {
        auto reading = TrelkApi::documents(_project.id);
        QList<Json> docs = co_await std::move(reading);
        // Dropped only when a newer load's reply is already shown: loads that start faster than their
        // replies come (the poll against a slow server) still show each newer one.
        if (!self || seq < _shownLoad)
            co_return;
        _shownLoad = seq;
        _docs = docs;
        _error.clear();
        notifyChanged();
        runDetached(_refreshCached(docs), "document cache marks");
        runDetached(_uploadPending(_project.id), "pending recordings");
        _watchGenerating();
        runDetached(loadMaterials(), "project materials");
    } catch (...) {
        if (!self || seq < _shownLoad)
            co_return;
        _shownLoad = seq;
        _error = failureText();
        _errorSubject = ErrorSubject::fromException(std::current_exception());
        notifyChanged();
    }
}

QCoro::Task<void> FilesScreenState::_uploadPending(QString projectId)
{
    auto uploading = LocalStore::uploadPending(std::move(projectId));
    co_await std::move(uploading);
}

QCoro::Task<void> FilesScreenState::_refreshCached(QList<Json> docs)
{
    QPointer<FilesScreenState> self = this;
    const QString projectId = _project.id;
    for (const Json &doc : docs) {
        auto checking = bestEffort(LocalStore::isFresh(projectId, doc), "document cache mark");
        const std::optional<bool> fresh = co_await std::move(checking);
        if (!self)
            co_return;
        if (fresh)
            _cached.insert(json::string(doc, "id"), *fresh);
    }
    notifyChanged();
}

void FilesScreenState::_watchGenerating()
{
    bool generating = false;
    for (const Json &doc : _docs.value_or(QList<Json>()))
        generating = generating || json::boolean(doc, "generating");
    if (generating && !_generatingTimer) {
        // Never restarted while it runs, so the ticks keep their rhythm across reloads.
        _generatingTimer = new QTimer(this);
        _generatingTimer->setInterval(generatingPoll);
        connect(_generatingTimer, &QTimer::timeout, this, [this] { runDetached(load(), "generating documents poll"); });
        _generatingTimer->start();
    } else if (!generating && _generatingTimer) {
        delete _generatingTimer;
        _generatingTimer = nullptr;
    }
}

QCoro::Task<void> FilesScreenState::loadMaterials()
{
    if (client())
        co_return;
    QPointer<FilesScreenState> self = this;
    auto reading = bestEffort(TrelkApi::materials(_project.id), "project materials");
    const std::optional<Json> materials = co_await std::move(reading);
    if (!self || !materials)
        co_return;
    _materials = *materials;
    notifyChanged();
}

void FilesScreenState::_mergeChanges(const QList<DocChange> &changes)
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

QCoro::Task<void> FilesScreenState::refreshDocs()
{
    const QString folder = syncDir();
    if (folder.isEmpty())
        co_return;
    QPointer<FilesScreenState> self = this;
    auto mirroring = bestEffort(DocsChannel::sync(_project.id, folder), "documents mirror");
    const std::optional<QList<DocChange>> changes = co_await std::move(mirroring);
    if (!self || !changes || changes->isEmpty())
        co_return;
    _mergeChanges(*changes);
    ++_treeRevision;
    notifyChanged();
    QStringList kept;
    for (const DocChange &change : *changes)
        if (!change.keptAs.isEmpty())
            kept << change.path + QStringLiteral(" → ") + change.keptAs;
    if (!kept.isEmpty())
        Q_EMIT message(QStringLiteral("Ваша версия сохранена рядом: ") + kept.join(QStringLiteral(", ")));
}

void FilesScreenState::_onAutoSync()
{
    const int revision = AutoSync::instance().revisionFor(_project.id);
    if (revision != _autoSyncRevision) {
        _autoSyncRevision = revision;
        ++_treeRevision;
        runDetached(load(), "project documents after automatic sync");
    }
    notifyChanged();
}

void FilesScreenState::setRepoView(bool on)
{
    if (_repoView == on)
        return;
    _repoView = on;
    notifyChanged();
}

void FilesScreenState::setDragging(bool on)
{
    if (_dragging == on)
        return;
    _dragging = on;
    notifyChanged();
}

DocListing FilesScreenState::listing() const { return listDocuments(_docs.value_or(QList<Json>()), _showArchive, _folder); }

void FilesScreenState::chooseFolder(const QString &folder)
{
    _folder = _folder == folder ? QString() : folder;
    notifyChanged();
}

void FilesScreenState::setShowArchive(bool on)
{
    if (_showArchive == on)
        return;
    _showArchive = on;
    notifyChanged();
}

void FilesScreenState::hideUpdated()
{
    if (_recentChanges.isEmpty())
        return;
    _recentChanges.clear();
    notifyChanged();
}
