/*
 * Keeps a project's local store: downloaded documents under files, recordings under media, and
 * index.json, which says what each file is. The index maps a document id to its file, stamp, title
 * and time, and its "media" object maps the names of uploaded recordings to their entries. Public
 * calls that touch the disk start from dirFor, which makes the store and first moves older data
 * into it. Changes to the index go through updateIndex, which reads, changes and writes it in the
 * store's turn, while plain reads take no turn. ensure ties this together: it claims a name,
 * downloads, then records the result.
 */
#include "services/projects/local_store.h"

#include "core/app_settings.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/trelk_api.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/projects/project_layout.h"
#include "services/projects/project_paths.h"
#include "services/projects/shared_run.h"
#include "services/projects/folder_queues.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <functional>
#include <optional>

namespace {

// cachedName compares these times as text, so the format has to sort in time order.
QString nowText()
{
    return QDateTime::currentDateTime().toString(dates::isoMillis);
}

QString indexPath(const QString &store) { return ProjectLayout::join(store, QStringLiteral("index.json")); }

// The store's index; empty when there is none or it cannot be read (a link or a pipe in its place, past
// the cap), which is logged.
Json readIndex(const QString &store)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = files::readIfAny(indexPath(store), files::Cap::journal);
    } catch (const FileError &error) {
        qWarning().noquote() << error.text();
    }
    // Text that does not parse, or parses to something other than an object, also counts as an
    // empty index, so callers can look up keys without checking the type.
    const auto parsed = bytes ? json::parse(*bytes) : std::nullopt;
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

void writeIndex(const QString &store, const Json &index)
{
    // Throwing keeps `written` false in updateIndex and carries the error to its caller, so a
    // change that was not saved is not taken as done.
    if (!files::replace(indexPath(store), json::dump(index, 1)))
        throw LayoutError(QStringLiteral("Не удалось записать %1").arg(indexPath(store)));
}

QCoro::Task<Json> indexOnWorker(QString store)
{
    auto offThread1 = onWorker([store] { return readIndex(store); });
    Json index = co_await std::move(offThread1);
    co_return index;
}

QCoro::Task<QString> storeFolder(QString dir)
{
    auto offThread2 = onWorker([dir] { return ProjectLayout::makeDir(dir); });
    QString made = co_await std::move(offThread2);
    co_return made;
}

// Every change of the index runs in its store's turn, and the store is resolved again inside it: a
// change never lands in a hidden folder that a folder change has just carried away.
QCoro::Task<void> updateIndex(QString projectId, std::function<void(Json &)> change)
{
    // Repeats when the project's folder changed while this call waited. If the store was resolved
    // under folder A and the project has moved to B by the time the turn comes, nothing is written
    // and the next round resolves the store under B.
    while (true) {
        const QString folder = ProjectPaths::folder(projectId);
        const QString store = co_await LocalStore::dirFor(projectId);
        bool written = false;
        // Capturing by reference works because updateIndex stays suspended until the turn is over,
        // so its locals outlive the work.
        std::function<QCoro::Task<void>()> work = [&]() -> QCoro::Task<void> {
            if (ProjectPaths::folder(projectId) != folder)
                co_return;
            // Reading, changing and writing form one job inside the turn, so no other updateIndex
            // can slip in between and lose a change. `change` runs on the worker thread and must
            // not touch objects that belong to the UI thread.
            auto offThread3 = onWorker([&] {
                Json index = readIndex(store);
                change(index);
                writeIndex(store, index);
            });
            co_await std::move(offThread3);
            written = true;
        };
        QCoro::Task<void> turn = FolderQueues::runAll({store}, std::move(work));
        co_await std::move(turn);
        if (written)
            co_return;
    }
}

// The file part of a cache name: the record's file name, else its title (or "документ") as markdown.
QString namePart(const Json &document)
{
    QString name = json::text(document, "file_name").trimmed();
    if (name.isEmpty()) {
        const QString title = json::text(document, "title");
        name = (title.isEmpty() ? QStringLiteral("документ") : title) + QStringLiteral(".md");
    }
    return name;
}

// The cached file of a document. The short cache name unless another document holds it; of two
// entries naming one file (written before names were kept apart) the later download holds it.
QString cachedName(const Json &index, const Json &document)
{
    const QString id = json::text(document, "id");
    const Json own = json::object(index, id.toUtf8().constData());
    const QString ownAt = json::text(own, "at");
    // An entry of another document with this name holds it, unless this document records the same
    // name with a later time. If A took x.md at 10:00 and B at 10:05, A finds it held and B keeps
    // it; with equal times both give it up.
    auto heldByOther = [&](const QString &name) {
        const bool ownsName = json::text(own, "file") == name;
        for (auto it = index.begin(); it != index.end(); ++it) {
            // "media" sits beside the document ids but describes recordings, and a document does
            // not compete with its own entry.
            if (!it.value().is_object() || it.key() == "media" || QString::fromStdString(it.key()) == id)
                continue;
            if (json::text(it.value(), "file") == name && (!ownsName || json::text(it.value(), "at") >= ownAt))
                return true;
        }
        return false;
    };
    const QString part = LocalStore::cacheName(document);
    if (!heldByOther(part))
        return part;
    const QString name = namePart(document);
    // Tries the whole id first, then numbered forms: id-plan.md, id-2-plan.md, id-3-plan.md. The
    // short name has just eight characters of the id, so two documents can meet there.
    for (int number = 1;; ++number) {
        const QString prefix = number == 1 ? id : QString(id + QLatin1Char('-') + QString::number(number));
        const QString candidate = ProjectLayout::safeSegment(prefix + QLatin1Char('-') + name);
        if (!candidate.isEmpty() && !heldByOther(candidate))
            return candidate;
    }
}

SharedRun<int> &adopting()
{
    static SharedRun<int> *runs = new SharedRun<int>;
    return *runs;
}

// `report` points into the caller's frame; the caller must await this task before that frame ends.
QCoro::Task<void> applyOnWorker(QList<MoveStep> steps, MoveReport *report)
{
    auto offThread4 = onWorker([steps] { return ProjectLayout::apply(steps); });
    *report = co_await std::move(offThread4);
}

// Lists the older places that may hold this project's data, keeps those that exist as folders, and
// moves them into the store. Returns how many items were moved or copied, 0 when there was nothing
// to do.
QCoro::Task<int> adoptNow(QString projectId, QString storeDir, QString slug)
{
    const QString support = co_await ProjectPaths::support();
    const QString stored = AppSettings::instance() ? AppSettings::instance()->syncDir(projectId).trimmed() : QString();
    QList<MoveStep> candidates;
    // The id becomes a folder name here, so an id that is not a plain segment adds no step.
    if (ProjectLayout::isSafeSegment(projectId))
        candidates << MoveStep{QStringLiteral("store"), ProjectLayout::legacyStore(support, projectId), storeDir};
    QStringList names;
    // Recordings may lie under the slug or under the id; both lead to the same media folder, and
    // equal names are tried once.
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
    auto offThread5 = onWorker([candidates] {
        QList<MoveStep> due;
        for (const MoveStep &step : candidates)
            if (files::kindOf(step.from) == files::Kind::Dir && !ProjectLayout::samePath(step.from, step.to))
                due << step;
        return due;
    });
    const QList<MoveStep> steps = co_await std::move(offThread5);
    // dirFor comes here on each call for a project with a folder, so a store with nothing left to
    // move returns without waiting for a turn.
    if (steps.isEmpty())
        co_return 0;
    // The store and the legacy store are both rewritten: the moves wait for their turn in both.
    MoveReport report;
    std::function<QCoro::Task<void>()> move = [steps, &report] { return applyOnWorker(steps, &report); };
    // Waits for the store's own turn, so dirFor must not be awaited by work that already holds
    // that turn: the two would wait on each other. This is why updateIndex calls dirFor before it
    // queues.
    QCoro::Task<void> turn = FolderQueues::runAll({storeDir, ProjectLayout::legacyStore(support, projectId)}, std::move(move));
    co_await std::move(turn);
    co_return report.moved + report.copied;
}

} // namespace

// Without a project folder the store lies in the support folder under the project id, and nothing
// is adopted. With one, it is .trelk in that folder, and the path is handed out after the
// adoption, so callers find the older files in place.
QCoro::Task<QString> LocalStore::dirFor(QString projectId, QString slug)
{
    const QString folder = ProjectPaths::folder(projectId);
    if (folder.isEmpty()) {
        const QString support = co_await ProjectPaths::support();
        const QString legacy = co_await storeFolder(ProjectLayout::legacyStore(support, ProjectLayout::requireSegment(projectId)));
        co_return legacy;
    }
    // Made from the project folder: a linked .trelk (a repository can carry one) is refused.
    auto making = onWorker([folder] { return ProjectLayout::makeDirUnder(folder, QStringLiteral(".trelk"), ProjectLayout::trelkIn(folder)); });
    const QString store = co_await std::move(making);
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
    const QString media = co_await storeFolder(ProjectLayout::join(store, QStringLiteral("media")));
    co_return media;
}

QCoro::Task<QString> LocalStore::filesDir(QString projectId)
{
    const QString store = co_await dirFor(projectId);
    const QString files = co_await storeFolder(ProjectLayout::join(store, QStringLiteral("files")));
    co_return files;
}

QCoro::Task<QStringList> LocalStore::pendingMedia(QString projectId)
{
    const QString store = co_await dirFor(projectId);
    // Taken once, so all files are measured against the same moment. A recording changed after it
    // is left for a later call.
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-pendingAge.count());
    auto offThread6 = onWorker([store, cutoff] {
        const QString media = ProjectLayout::makeDir(ProjectLayout::join(store, QStringLiteral("media")));
        const Json uploaded = json::object(readIndex(store), "media");
        bool ok = false;
        QStringList found;
        for (const QString &name : files::list(media, &ok)) {
            const QString path = ProjectLayout::join(media, name);
            // Being listed under "media" in the index is what marks a recording as uploaded;
            // markUploaded writes the same bare file name as the key.
            if (!name.endsWith(QLatin1String(".wav")) || files::kindOf(path) != files::Kind::File
                || uploaded.contains(name.toStdString()))
                continue;
            if (QFileInfo(path).lastModified() <= cutoff)
                found << path;
        }
        return found;
    });
    QStringList pending = co_await std::move(offThread6);
    co_return pending;
}

// Uploads one file after another and stops at the first failure, which is logged and not passed
// on. The result counts the files both uploaded and marked: if the third of five fails, it is 2.
QCoro::Task<int> LocalStore::uploadPending(QString projectId)
{
    int count = 0;
    try {
        const QStringList pending = co_await pendingMedia(projectId);
        for (const QString &file : pending) {
            // The name alone decides the kind: answer-1.wav is sent as "answer", any other name as
            // "full".
            const QString kind = QFileInfo(file).fileName().startsWith(QLatin1String("answer")) ? QStringLiteral("answer")
                                                                                                 : QStringLiteral("full");
            RecordingUploadOptions options;
            options.apply = false;
            const Json reply = co_await TrelkApi::uploadRecording(projectId, file, kind, options);
            const QString recordingId = json::text(reply, "id");
            // Marked right after its own upload, so a failure on a later file does not send this
            // one again.
            co_await markUploaded(projectId, file, recordingId);
            ++count;
        }
    } catch (...) {
        logSwallowed("pending local changes");
        // The rest stays pending for the next pass.
        logSwallowed("recording upload");
    }
    co_return count;
}

QCoro::Task<void> LocalStore::markUploaded(QString projectId, QString file, QString recordingId)
{
    const std::string name = QFileInfo(file).fileName().toStdString();
    QCoro::Task<void> update = updateIndex(projectId, [name, recordingId](Json &index) {
        // This is a copy of the "media" object, so it has to be put back into the index below or
        // the new entry is lost.
        Json media = json::object(index, "media");
        Json entry = Json::object();
        entry["at"] = nowText().toStdString();
        // The entry counts as uploaded even without a recording id; the id is extra information.
        if (!recordingId.isEmpty())
            entry["recording_id"] = recordingId.toStdString();
        media[name] = entry;
        index["media"] = media;
    });
    co_await std::move(update);
}

// Joins three texts, so a, b and c give "a:b:c". A change in any of them makes isFresh treat the
// cached file as out of date.
QString LocalStore::stamp(const Json &document)
{
    return json::text(document, "version") + QLatin1Char(':') + json::text(document, "updated_at") + QLatin1Char(':')
           + json::text(document, "file_size");
}

QString LocalStore::cacheName(const Json &document)
{
    // An id of 1234567890 with plan.md goes into safeSegment as "12345678-plan.md". The name can
    // clash with another document's; cachedName settles that.
    const QString id = json::text(document, "id").left(8);
    // Both parts come from the platform: the result is kept to one plain file name.
    const QString safe = ProjectLayout::safeSegment(id + QLatin1Char('-') + namePart(document));
    return safe.isEmpty() ? QStringLiteral("документ.md") : safe;
}

QCoro::Task<QString> LocalStore::fileFor(QString projectId, Json document)
{
    const QString files = co_await filesDir(projectId);
    // The parent of the files folder is the store, so the index is found without a second dirFor.
    // The name returned is not reserved; ensure does that.
    const Json index = co_await indexOnWorker(QFileInfo(files).absolutePath());
    co_return ProjectLayout::join(files, cachedName(index, document));
}

QCoro::Task<bool> LocalStore::isFresh(QString projectId, Json document)
{
    const QString file = co_await fileFor(projectId, document);
    auto offThread7 = onWorker([file] { return QFileInfo::exists(file); });
    const bool present = co_await std::move(offThread7);
    if (!present)
        co_return false;
    const QString store = co_await dirFor(projectId);
    // Only the document's own entry tells whether this file holds its current version.
    const Json index = co_await indexOnWorker(store);
    const Json entry = json::object(index, json::text(document, "id").toUtf8().constData());
    // Both must match: the entry has to name this very file and carry the document's present
    // stamp. A first claim from ensure has no stamp yet and so is not fresh, since a stamp holds
    // at least its two colons.
    co_return json::text(entry, "file") == QFileInfo(file).fileName() && json::text(entry, "stamp") == stamp(document);
}

// Returns the path of an up-to-date copy, downloading only when the cached one is stale or `force`
// is set. A failed download is rethrown to the caller after the claim is undone.
QCoro::Task<QString> LocalStore::ensure(QString projectId, Json document, bool force)
{
    if (!force) {
        const bool fresh = co_await isFresh(projectId, document);
        if (fresh) {
            const QString file = co_await fileFor(projectId, document);
            co_return file;
        }
    }
    const QString id = json::text(document, "id");
    const std::string key = id.toStdString();
    // The file is claimed in the index before the download, so that two documents downloading at the
    // same time never pick one name; a failed download puts the entry back as it was.
    QString name;
    std::optional<Json> before;
    QCoro::Task<void> claim = updateIndex(projectId, [&](Json &index) {
        // Chosen inside the turn from the index just read; a name picked earlier could have been
        // claimed by another document meanwhile.
        name = cachedName(index, document);
        const Json *own = json::field(index, key.c_str());
        // nullopt means there was no entry, so undoing the claim erases the key instead of writing
        // a value back.
        before = own ? std::optional<Json>(*own) : std::nullopt;
        // Other fields, the old stamp among them, stay during the download; just the file and the
        // time change.
        Json entry = own && own->is_object() ? *own : Json::object();
        entry["file"] = name.toStdString();
        entry["at"] = nowText().toStdString();
        index[key] = entry;
    });
    co_await std::move(claim);
    const QString files = co_await filesDir(projectId);
    const QString file = ProjectLayout::join(files, name);
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // index is restored after the handler ends.
    std::exception_ptr failure;
    try {
        co_await TrelkApi::downloadDocument(projectId, id, file);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<void> restore = updateIndex(projectId, [&](Json &index) {
            const Json *own = json::field(index, key.c_str());
            // Another call for the same document may have removed or renamed the entry during the
            // download; its state is then left alone.
            if (!own || json::text(*own, "file") != name)
                return;
            if (before)
                index[key] = *before;
            else
                index.erase(key);
        });
        co_await std::move(restore);
        std::rethrow_exception(failure);
    }
    // The new stamp is written only once the download has succeeded, so a new version that failed
    // to arrive does not pass as fresh. The entry is built anew, which drops any other fields it
    // had.
    QCoro::Task<void> record = updateIndex(projectId, [&](Json &index) {
        Json entry = Json::object();
        entry["stamp"] = stamp(document).toStdString();
        entry["file"] = name.toStdString();
        const Json *title = json::field(document, "title");
        // Stored as the Json value it came as, or null when the document has no title.
        entry["title"] = title ? *title : Json();
        entry["at"] = nowText().toStdString();
        index[key] = entry;
    });
    co_await std::move(record);
    co_return file;
}
