// The data-files card's side of the infrastructure state: walking the environment's /data volume,
// uploading into the folder shown, removing entries, and downloads that outlive the screen.
#include "ui/infra/infra_screen_state_files.h"

#include "core/app_error.h"
#include "core/file_name.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "ui/infra/infra_screen_state.h"

#include <QDir>

namespace {

// The last part of a name after any "/" or "\": what lands in a local folder is never a path.
QString bareName(const QString &name)
{
    // Without a separator both searches give -1, so the whole name is kept. "a/b\c.txt" gives
    // "c.txt", and "logs/" gives an empty name, which downloadFile refuses.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

// The first of "name", "name (2)", "name (3)" … (before the extension) that is neither on disk nor taken
// by a download of this run; a download never replaces a file already there.
QString freeTarget(const QString &folder, const QString &name, const QSet<QString> &taken)
{
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name with no dot, or with its only dot in front, counts as having no extension, so the
    // number goes at the end: ".env" becomes ".env (2)". Only the last dot splits a name:
    // "a.tar.gz" becomes "a.tar (2).gz".
    if (dot <= 0)
        dot = name.size();
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? name : name.left(dot) + QStringLiteral(" (%1)").arg(number) + name.mid(dot);
        const QString path = QDir(folder).filePath(candidate);
        // The disk alone is not enough to ask: a download under way may hold a path whose file
        // does not exist yet.
        if (!taken.contains(path) && files::kindOf(path) == files::Kind::Missing)
            return path;
    }
}

} // namespace

bool InfraFiles::filesAvailable() const { return json::boolean(record(), "available"); }

QList<Json> InfraFiles::fileEntries() const
{
    QList<Json> out;
    for (const Json &item : json::array(record(), "items"))
        if (item.is_object())
            out << item;
    return out;
}

bool InfraFiles::filesTruncated() const { return json::boolean(record(), "truncated"); }

// Does not look at "available", so it gives a text for a volume that lists well too. It has a
// meaning only while filesAvailable() is false.
QString InfraFiles::filesError() const
{
    const QString error = json::scalarText(record(), "error");
    return error.isEmpty() ? QStringLiteral("Список недоступен") : error;
}

// No leading "/" is added at the root, and goUp relies on that: a path without a slash is one
// level deep.
QString InfraFiles::filePath(const QString &name) const
{
    return _filesPath.isEmpty() ? name : _filesPath + QLatin1Char('/') + name;
}

// Looked up by project, environment and full path, so an entry of the same name in another folder
// does not match. Without a downloads service there is no match.
std::optional<PodDownload> InfraFiles::downloadOf(const QString &name) const
{
    if (!_state._services.downloads)
        return std::nullopt;
    return _state._services.downloads->of(_state.project().id, _state.env(), filePath(name));
}

// Not limited to running downloads: whatever the service still lists for this project and
// environment is returned.
QList<PodDownload> InfraFiles::downloadsHere() const
{
    QList<PodDownload> here;
    if (!_state._services.downloads)
        return here;
    for (const PodDownload &download : _state._services.downloads->all())
        if (download.projectId == _state.project().id && download.env == _state.env())
            here << download;
    return here;
}

QString InfraFiles::sizeText(qint64 bytes)
{
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = kb * 1024;
    constexpr qint64 gb = mb * 1024;
    // Zero and negative sizes give an empty text. Above that the units are powers of 1024: 1536
    // bytes are 1536 / 1024 = "1.5 КБ".
    if (bytes < 1)
        return {};
    if (bytes < kb)
        return QString::number(bytes) + QStringLiteral(" Б");
    // QString::number writes a point whatever the locale.
    if (bytes < mb)
        return QString::number(double(bytes) / kb, 'f', 1) + QStringLiteral(" КБ");
    if (bytes < gb)
        return QString::number(double(bytes) / mb, 'f', 1) + QStringLiteral(" МБ");
    return QString::number(double(bytes) / gb, 'f', 1) + QStringLiteral(" ГБ");
}

QString InfraFiles::downloadProgressText(const PodDownload &download, double *share)
{
    // This also keeps the divisions below from a zero total.
    if (download.total < 1) {
        if (share)
            *share = -1;
        return QStringLiteral("Скачивается…");
    }
    if (share)
        *share = std::clamp(double(download.received) / double(download.total), 0.0, 1.0);
    // Whole-number division rounds the percentage down, so 999 of 1000 bytes is still 99%. With
    // 1536 of 2048 bytes the text reads "75% (1.5 КБ из 2.0 КБ)" and the share is 0.75.
    return QStringLiteral("Скачивается: ") + QString::number(download.received * 100 / download.total) + QStringLiteral("% (")
        + sizeText(download.received) + QStringLiteral(" из ") + sizeText(download.total) + QStringLiteral(")");
}

QCoro::Task<void> InfraFiles::openFolder(QString name)
{
    // The path changes and is announced before the listing is read, so until the reply lands the
    // record may still hold the previous folder's entries.
    _filesPath = filePath(name);
    _state.notifyChanged();
    auto running = _state._run(QStringLiteral("files"), [this] { return _state._read(InfraScreenState::Field::files); });
    co_await std::move(running);
}

QCoro::Task<void> InfraFiles::goUp()
{
    // "logs/old" becomes "logs", and "logs" becomes the root, an empty path. At the root the path
    // stays empty and the listing is simply read again.
    const qsizetype cut = _filesPath.lastIndexOf(QLatin1Char('/'));
    _filesPath = cut < 0 ? QString() : _filesPath.left(cut);
    _state.notifyChanged();
    auto running = _state._run(QStringLiteral("files"), [this] { return _state._read(InfraScreenState::Field::files); });
    co_await std::move(running);
}

QCoro::Task<void> InfraFiles::uploadFile()
{
    if (!_state._ui.pickFile)
        co_return;
    const QPointer<InfraScreenState> self(&_state);
    auto picking = _state._ui.pickFile();
    const std::optional<QString> file = co_await std::move(picking);
    // A cancelled picker and an empty path both end here. The screen is checked first, because it
    // may have gone while the picker was open.
    if (!self || !file || file->isEmpty())
        co_return;
    // Only the last part of the local path goes to the volume, so a file picked from any local
    // folder lands directly in the folder shown.
    const QString name = bareName(*file);
    const QString target = filePath(name);
    // Project, environment and target are fixed before the upload starts, so moving to another
    // folder while it runs does not change where the file goes.
    const QString project = _state.project().id;
    const QString env = _state.env();
    auto running = _state._run(QStringLiteral("files"),
                               [this, project, file = *file, target, env]() -> QCoro::Task<void> {
                                   const QPointer<InfraScreenState> alive(&_state);
                                   auto uploading = TrelkApi::uploadDataFile(project, file, target, env);
                                   co_await std::move(uploading);
                                   if (!alive)
                                       co_return;
                                   // The listing is read only after the upload has finished, so
                                   // the new file can appear in it. An upload that throws never
                                   // reaches this step.
                                   auto listing = _state._read(InfraScreenState::Field::files);
                                   co_await std::move(listing);
                               },
                               QStringLiteral("Загружено: ") + name);
    co_await std::move(running);
}

QCoro::Task<void> InfraFiles::removeFile(QString name)
{
    const QPointer<InfraScreenState> self(&_state);
    auto asking = _state._confirm(QStringLiteral("Удалить «") + name + QStringLiteral("» из тома?"),
                                  QStringLiteral("Файл исчезнет из /data окружения ") + _state.env() + QStringLiteral(" безвозвратно."));
    // The await has to come before the check of self: the screen may be destroyed while the
    // question is open, and everything below uses _state.
    if (!co_await std::move(asking) || !self)
        co_return;
    const QString project = _state.project().id;
    const QString target = filePath(name);
    const QString env = _state.env();
    auto running = _state._run(QStringLiteral("files"),
                               [this, project, target, env]() -> QCoro::Task<void> {
                                   const QPointer<InfraScreenState> alive(&_state);
                                   auto removing = TrelkApi::deleteDataFile(project, target, env);
                                   co_await std::move(removing);
                                   // The entry is already deleted at this point; only the new
                                   // listing is given up when the screen has gone.
                                   if (!alive)
                                       co_return;
                                   auto listing = _state._read(InfraScreenState::Field::files);
                                   co_await std::move(listing);
                               },
                               QStringLiteral("Удалено: ") + name);
    co_await std::move(running);
}

QCoro::Task<void> InfraFiles::downloadFile(QString name)
{
    if (!_state._services.downloads)
        co_return;
    const QPointer<InfraScreenState> self(&_state);
    const QString path = filePath(name);
    const QString env = _state.env();
    const QString project = _state.project().id;
    // A second request for an entry still being downloaded does nothing. One that is no longer
    // running does not block a new download, which then looks for a free name again.
    if (const std::optional<PodDownload> running = _state._services.downloads->of(project, env, path); running && running->running())
        co_return;
    const QString bare = bareName(name);
    // These names stand for the download folder itself or its parent, not for a file in it, so
    // they are refused before anything is started.
    if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String("..")) {
        _state._error = QStringLiteral("Файл «") + name + QStringLiteral("» нельзя сохранить под таким именем");
        _state.notifyChanged();
        co_return;
    }
    const QString folder = _state._services.downloadsFolder;
    // The volume's name made one Windows holds: "CON", "a:b.txt", "report.txt." and the like.
    const QString local = safeFileName(bare, folder);
    // Read anew on each call, because other downloads may start or end while this one waits for
    // the worker.
    const auto takenNow = [this] {
        QSet<QString> taken;
        for (const PodDownload &download : _state._services.downloads->all())
            if (download.running())
                taken.insert(download.localPath);
        return taken;
    };
    // Empty at first, so the loop runs at least once. If the worker returns "report (2).txt" and
    // another download takes that path meanwhile, the next pass gets it in the taken set and moves
    // on to "report (3).txt".
    QString target;
    // Another download may take the name while the worker looks: then it looks again.
    while (target.isEmpty() || takenNow().contains(target)) {
        try {
            // The worker gets copies of the folder, the name and the taken set and never touches
            // the screen's state, which may be destroyed while it looks at the disk.
            auto picking = onWorker([folder, local, taken = takenNow()] {
                (void)files::makeFolder(folder);
                return freeTarget(folder, local, taken);
            });
            target = co_await std::move(picking);
        } catch (...) {
            // A failure ends the attempt before any download is started, and it is reported only
            // if the screen still exists.
            if (self) {
                _state._error = failureText();
                _state.notifyChanged();
            }
            co_return;
        }
        // This must precede the loop's condition, since takenNow reads through _state.
        if (!self)
            co_return;
    }
    // Nothing is awaited between the last look at the taken paths and this start, so the chosen
    // path is still free of other downloads. A screen already disposed of but not yet destroyed
    // starts its download too; it only skips the note below.
    _state._services.downloads->start(env, path, project, target);
    if (_state._disposed)
        co_return;
    _state._note = QStringLiteral("Скачиваю в ") + target;
    _state.notifyChanged();
}
