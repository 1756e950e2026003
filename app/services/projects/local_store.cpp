#include "services/projects/local_store.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/fs_entries.h"
#include "services/projects/project_layout.h"
#include "services/projects/project_paths.h"
#include "services/projects/shared_run.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <functional>

namespace {

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A record's value as text: strings as they are, numbers as written, absent or null as "".
QString textOf(const Json &record, const char *key)
{
    const Json *value = json::field(record, key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return json::toQString(*value);
    return QString::fromStdString(value->dump());
}

QString indexPath(const QString &store) { return ProjectLayout::join(store, QStringLiteral("index.json")); }

Json readIndex(const QString &store)
{
    QFile file(indexPath(store));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const auto parsed = json::parse(file.readAll());
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// Read, change and write happen in one go on the UI thread, with no wait in between, so two updates
// of one project (an upload mark and a document download) can never interleave and lose an entry.
void updateIndex(const QString &store, const std::function<void(Json &)> &change)
{
    Json index = readIndex(store);
    change(index);
    QSaveFile file(indexPath(store));
    if (!file.open(QIODevice::WriteOnly))
        throw LayoutError(QStringLiteral("Не удалось записать %1").arg(indexPath(store)));
    file.write(json::dump(index, 1));
    if (!file.commit())
        throw LayoutError(QStringLiteral("Не удалось записать %1").arg(indexPath(store)));
}

SharedRun<int> &adopting()
{
    static SharedRun<int> *runs = new SharedRun<int>;
    return *runs;
}

QCoro::Task<int> adoptNow(QString projectId, QString storeDir, QString slug)
{
    const QString support = co_await ProjectPaths::support();
    const QString stored = AppSettings::instance() ? AppSettings::instance()->syncDir(projectId).trimmed() : QString();
    QList<MoveStep> candidates;
    if (ProjectLayout::isSafeSegment(projectId))
        candidates << MoveStep{QStringLiteral("store"), ProjectLayout::legacyStore(support, projectId), storeDir};
    QStringList names;
    for (const QString &name : {slug, projectId})
        if (ProjectLayout::isSafeSegment(name) && !names.contains(name))
            names << name;
    const QString media = ProjectLayout::join(storeDir, QStringLiteral("media"));
    for (const QString &name : names)
        candidates << MoveStep{QStringLiteral("recordings"),
                               ProjectLayout::join(ProjectLayout::join(support, QStringLiteral("recordings")), name), media};
    if (!stored.isEmpty())
        candidates << MoveStep{QStringLiteral("docs-tmp"),
                               ProjectLayout::join(ProjectLayout::join(stored, QStringLiteral("docs")), QStringLiteral("tmp")),
                               ProjectLayout::join(storeDir, QStringLiteral("files"))};
    QList<MoveStep> steps;
    for (const MoveStep &step : candidates)
        if (fsentries::kindOf(step.from) == fsentries::Kind::Dir && !ProjectLayout::samePath(step.from, step.to))
            steps << step;
    if (steps.isEmpty())
        co_return 0;
    QFuture<MoveReport> moving = QtConcurrent::run([steps] { return ProjectLayout::apply(steps); });
    const MoveReport report = co_await moving;
    co_return report.moved + report.copied;
}

} // namespace

QCoro::Task<QString> LocalStore::dirFor(QString projectId, QString slug)
{
    const QString folder = ProjectPaths::folder(projectId);
    if (folder.isEmpty()) {
        const QString support = co_await ProjectPaths::support();
        co_return ProjectLayout::makeDir(ProjectLayout::legacyStore(support, ProjectLayout::requireSegment(projectId)));
    }
    const QString store = ProjectLayout::makeDir(ProjectLayout::trelkIn(folder));
    const auto moved = co_await adopt(projectId, store, slug);
    Q_UNUSED(moved);
    co_return store;
}

QCoro::Task<int> LocalStore::adopt(QString projectId, QString storeDir, QString slug)
{
    // One adoption per project at a time: two would move the same folders under each other.
    // Temporaries stay out of the awaited expression (g++ 12 destroys them twice there).
    std::function<QCoro::Task<int>()> start = [=] { return adoptNow(projectId, storeDir, slug); };
    QCoro::Task<int> running = adopting().run(projectId, std::move(start));
    const int moved = co_await std::move(running);
    co_return moved;
}

QCoro::Task<QString> LocalStore::mediaDir(QString projectId, QString slug)
{
    const QString store = co_await dirFor(projectId, slug);
    co_return ProjectLayout::makeDir(ProjectLayout::join(store, QStringLiteral("media")));
}

QCoro::Task<QString> LocalStore::filesDir(QString projectId)
{
    const QString store = co_await dirFor(projectId);
    co_return ProjectLayout::makeDir(ProjectLayout::join(store, QStringLiteral("files")));
}

QCoro::Task<QStringList> LocalStore::pendingMedia(QString projectId)
{
    const QString store = co_await dirFor(projectId);
    const QString media = ProjectLayout::makeDir(ProjectLayout::join(store, QStringLiteral("media")));
    const Json uploaded = json::object(readIndex(store), "media");
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-pendingAge.count());
    bool ok = false;
    QStringList pending;
    for (const QString &name : fsentries::list(media, &ok)) {
        const QString path = ProjectLayout::join(media, name);
        if (!name.endsWith(QLatin1String(".wav")) || fsentries::kindOf(path) != fsentries::Kind::File
            || uploaded.contains(name.toStdString()))
            continue;
        if (QFileInfo(path).lastModified() <= cutoff)
            pending << path;
    }
    co_return pending;
}

QCoro::Task<int> LocalStore::uploadPending(QString projectId)
{
    int count = 0;
    try {
        const QStringList pending = co_await pendingMedia(projectId);
        for (const QString &file : pending) {
            const QString kind = QFileInfo(file).fileName().startsWith(QLatin1String("answer")) ? QStringLiteral("answer")
                                                                                                 : QStringLiteral("full");
            RecordingUploadOptions options;
            options.apply = false;
            const Json reply = co_await TrelkApi::uploadRecording(projectId, file, kind, options);
            const QString recordingId = textOf(reply, "id");
            co_await markUploaded(projectId, file, recordingId);
            ++count;
        }
    } catch (...) {
        // The rest stays pending for the next pass.
        logSwallowed("recording upload");
    }
    co_return count;
}

QCoro::Task<void> LocalStore::markUploaded(QString projectId, QString file, QString recordingId)
{
    const QString store = co_await dirFor(projectId);
    const std::string name = QFileInfo(file).fileName().toStdString();
    updateIndex(store, [&](Json &index) {
        Json media = json::object(index, "media");
        Json entry = Json::object();
        entry["at"] = nowText().toStdString();
        if (!recordingId.isEmpty())
            entry["recording_id"] = recordingId.toStdString();
        media[name] = entry;
        index["media"] = media;
    });
}

QString LocalStore::stamp(const Json &document)
{
    return textOf(document, "version") + QLatin1Char(':') + textOf(document, "updated_at") + QLatin1Char(':')
           + textOf(document, "file_size");
}

QString LocalStore::cacheName(const Json &document)
{
    const QString id = textOf(document, "id").left(8);
    QString name = textOf(document, "file_name").trimmed();
    if (name.isEmpty()) {
        const QString title = textOf(document, "title");
        name = (title.isEmpty() ? QStringLiteral("документ") : title) + QStringLiteral(".md");
    }
    // Both parts come from the platform: the result is kept to one plain file name.
    const QString safe = ProjectLayout::safeSegment(id + QLatin1Char('-') + name);
    return safe.isEmpty() ? QStringLiteral("документ.md") : safe;
}

QCoro::Task<QString> LocalStore::fileFor(QString projectId, Json document)
{
    const QString files = co_await filesDir(projectId);
    co_return ProjectLayout::join(files, cacheName(document));
}

QCoro::Task<bool> LocalStore::isFresh(QString projectId, Json document)
{
    const QString file = co_await fileFor(projectId, document);
    if (!QFileInfo::exists(file))
        co_return false;
    const QString store = co_await dirFor(projectId);
    const Json entry = json::object(readIndex(store), textOf(document, "id").toUtf8().constData());
    co_return textOf(entry, "stamp") == stamp(document);
}

QCoro::Task<QString> LocalStore::ensure(QString projectId, Json document, bool force)
{
    const QString file = co_await fileFor(projectId, document);
    if (!force) {
        const bool fresh = co_await isFresh(projectId, document);
        if (fresh)
            co_return file;
    }
    ProjectLayout::makeDir(QFileInfo(file).absolutePath());
    const QString id = textOf(document, "id");
    co_await TrelkApi::downloadDocument(projectId, id, file);
    const QString store = co_await dirFor(projectId);
    updateIndex(store, [&](Json &index) {
        Json entry = Json::object();
        entry["stamp"] = stamp(document).toStdString();
        entry["file"] = QFileInfo(file).fileName().toStdString();
        const Json *title = json::field(document, "title");
        entry["title"] = title ? *title : Json();
        entry["at"] = nowText().toStdString();
        index[id.toStdString()] = entry;
    });
    co_return file;
}
