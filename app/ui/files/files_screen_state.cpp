#include "ui/files/files_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/code_docs/docs_channel.h"
#include "services/repo_sync/auto_sync.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

FilesScreenState::Hooks &FilesScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

FilesScreenState::FilesScreenState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project))
{
    connect(&AutoSync::instance(), &AutoSync::changed, this, &FilesScreenState::_onAutoSync);
    _autoSyncRevision = AutoSync::instance().revisionFor(_project.id);
    CodeDocsRun &run = CodeDocsRuns::of(_project.id);
    connect(&run, &CodeDocsRun::changed, this, &FilesScreenState::_onCodeRun);
    _codeStage = run.stage();
    _codeRunActive = _codeStage != CodeDocsStage::idle;
    runDetached(_loads.load(), "project documents");
}

// The listeners go with the object; the generating timer is its child.
FilesScreenState::~FilesScreenState() = default;

QString FilesScreenState::syncDir() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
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
        runDetached(_loads.load(), "project documents after automatic sync");
    }
    notifyChanged();
}

DocListing FilesScreenState::listing() const { return listDocuments(_loads.docs().value_or(QList<Json>()), _marks.showArchive(), _marks.folder()); }

void FilesScreenState::hideUpdated()
{
    if (_recentChanges.isEmpty())
        return;
    _recentChanges.clear();
    notifyChanged();
}
