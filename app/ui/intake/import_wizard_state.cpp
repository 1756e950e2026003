/*
 * Keeps the picked paths, their last scan and the upload progress, and tells listeners of each
 * step through notifyChanged(). add() leads to a scan of all paths together and start() to uploads
 * one after another; both run as detached coroutines. Uploading is a one-way step: once it has
 * begun, add() and start() are refused. The object can be destroyed while a coroutine waits, so
 * members are touched after an await only once the QPointer is checked.
 */
#include "ui/intake/import_wizard_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

ImportWizardState::ImportWizardState(QString projectId, QObject *parent) : Notifier(parent), _projectId(std::move(projectId)) {}

ImportWizardState::~ImportWizardState()
{
    _closed->store(true);
}

// 1536 bytes give 1.5, rounded to "2 КБ"; 1572864 bytes give "1.5 МБ". Anything under half a KiB
// reads "0 КБ".
QString ImportWizardState::sizeText(qint64 bytes)
{
    if (bytes < 1048576)
        return QString::number(qRound64(double(bytes) / 1024)) + QStringLiteral(" КБ");
    return QString::number(double(bytes) / 1048576, 'f', 1) + QStringLiteral(" МБ");
}

// Ticks are stored as exclusions by path, so newly found files start ticked and an unticked one
// stays so after another scan.
QList<ImportFile> ImportWizardState::chosen() const
{
    QList<ImportFile> picked;
    if (_scan)
        for (const ImportFile &file : _scan->files)
            if (!_unticked.contains(file.path))
                picked << file;
    return picked;
}

void ImportWizardState::add(const QStringList &paths)
{
    if (_uploading)
        return;
    if (_scanning) {
        for (const QString &path : paths)
            if (!_queued.contains(path))
                _queued << path;
        return;
    }
    runDetached(_add(paths), "import scan");
}

void ImportWizardState::setTicked(const QString &path, bool ticked)
{
    if (ticked == !_unticked.contains(path))
        return;
    if (ticked)
        _unticked.remove(path);
    else
        _unticked.insert(path);
    notifyChanged();
}

void ImportWizardState::setDragOver(bool over)
{
    if (over == _dragOver)
        return;
    _dragOver = over;
    notifyChanged();
}

// Takes the paths by value because the coroutine outlives the caller's list. Known and repeated
// paths are dropped first, and if none are left no scan starts.
QCoro::Task<void> ImportWizardState::_add(QStringList paths)
{
    const QPointer<ImportWizardState> self(this);
    QStringList fresh;
    for (const QString &path : paths)
        if (!_paths.contains(path) && !fresh.contains(path))
            fresh << path;
    if (fresh.isEmpty())
        co_return;
    _scanning = true;
    _error.clear();
    notifyChanged();
    const QStringList all = _paths + fresh;
    const QString projectId = _projectId;
    std::optional<QList<Json>> documents;
    try {
        auto listing = TrelkApi::documents(projectId);
        documents = co_await std::move(listing);
    } catch (...) {
        // Without the list nothing is marked as already there.
        logSwallowed("documents before an import");
    }
    if (!self)
        co_return;
    try {
        auto scanning = scanImport(all, documents, _closed);
        ImportScan scan = co_await std::move(scanning);
        if (!self)
            co_return;
        // The paths are stored only after a successful scan. After a failure they still count as
        // new, so adding them again retries.
        _paths = all;
        _scan = std::move(scan);
        ++_scanCount;
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
    }
    // Must be cleared before add() below, which would otherwise put the same paths back in the
    // queue.
    _scanning = false;
    // What came while the walk ran is scanned now, with everything before it.
    const QStringList queued = std::exchange(_queued, {});
    notifyChanged();
    if (!queued.isEmpty())
        add(queued);
}

void ImportWizardState::start()
{
    if (!canStart())
        return;
    runDetached(_start(), "import upload");
}

// Works on a snapshot of the chosen files, so ticks changed during the uploads have no effect. One
// failed file is noted and the loop goes on.
QCoro::Task<void> ImportWizardState::_start()
{
    const QPointer<ImportWizardState> self(this);
    const QList<ImportFile> picked = chosen();
    const QString projectId = _projectId;
    _uploading = true;
    _handled = 0;
    _total = int(picked.size());
    _failed.clear();
    notifyChanged();
    for (const ImportFile &file : picked) {
        if (!self)
            co_return;
        _current = file.rel;
        notifyChanged();
        try {
            DocumentUploadOptions options;
            options.folder = file.folder();
            options.origin = file.rel;
            auto uploading = TrelkApi::uploadDocument(projectId, file.path, file.name(), options);
            const Json reply = co_await std::move(uploading);
            if (!self)
                co_return;
            const QString id = json::scalarText(reply, "id");
            if (!id.isEmpty() && !_uploaded.contains(id))
                _uploaded << id;
        } catch (...) {
            if (!self)
                co_return;
            _failed << file.rel + QStringLiteral(": ") + failureText();
        }
        // Counts failed files too, so the total is reached either way.
        ++_handled;
        notifyChanged();
    }
    runDetached(TrelkApi::appEvent(projectId, QStringLiteral("app.import.upload"),
                                   QString::number(_uploaded.size()) + QStringLiteral(" из ") + QString::number(_total)),
                "import event");
    // With every file handled, the empty name is what makes finishedUploads() true. After a
    // failure no signal follows and the list of failures stays readable.
    _current.clear();
    notifyChanged();
    if (_failed.isEmpty())
        Q_EMIT finished(_uploaded);
}
