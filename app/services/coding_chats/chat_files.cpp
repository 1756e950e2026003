#include "services/coding_chats/chat_files.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/file_name.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/projects/folder_queues.h"

#include <QDir>
#include <QSet>

#include <functional>
#include <memory>

namespace {

using Job = std::function<QCoro::Task<void>()>;

// Not a coroutine itself: the job is moved into the queue's frame as a plain function object.
QCoro::Task<void> queued(const QString &folder, Job job)
{
    return FolderQueues::run(folder, std::move(job));
}

QString folderOf(const QString &root, const QString &relative)
{
    return QDir::toNativeSeparators(root + QLatin1Char('/') + relative);
}

} // namespace

QString ChatFiles::chatPath(const QString &folder, const QString &id)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + id + QStringLiteral(".json"));
}

QByteArray ChatFiles::encode(const CodingChat &chat)
{
    return json::dump(chat.toJson());
}

void ChatFiles::writeNow(const QString &root, const QString &relative, const CodingChat &chat)
{
    if (!files::makeFolderUnder(root, relative))
        throw FileError::notWritten(folderOf(root, relative));
    // A temporary name of its own for every write, so even another copy of the program writing the same
    // chat never writes into this one's temporary file.
    files::replaceUnderOrThrow(root, relative + QLatin1Char('/') + chat.id + QStringLiteral(".json"), encode(chat));
}

QCoro::Task<void> ChatFiles::write(QString root, QString relative, CodingChat chat)
{
    // The chat is a copy: its texts are shared, not copied, and the worker never sees a change.
    auto snapshot = std::make_shared<const CodingChat>(std::move(chat));
    return queued(folderOf(root, relative), [root, relative, snapshot] {
        return onWorker([root, relative, snapshot] { writeNow(root, relative, *snapshot); });
    });
}

QCoro::Task<void> ChatFiles::drain(QString folder)
{
    return queued(folder, doneTask);
}

QCoro::Task<void> ChatFiles::remove(QString root, QString relative, QString id)
{
    const QString file = relative + QLatin1Char('/') + id + QStringLiteral(".json");
    // A file that stays is loaded again at the next start.
    return queued(folderOf(root, relative), [root, file] { return onWorker([root, file] { (void)files::removeUnder(root, file); }); });
}

void ChatFiles::sortNewestFirst(QList<CodingChat> &chats)
{
    std::stable_sort(chats.begin(), chats.end(),
                     [](const CodingChat &a, const CodingChat &b) { return QString::compare(a.id, b.id) > 0; });
}

QList<CodingChat> ChatFiles::readNow(const QString &folder)
{
    QList<CodingChat> chats;
    QSet<QString> ids;
    const QDateTime loadedAt = QDateTime::currentDateTime();
    QStringList names = files::list(folder);
    names.sort();
    for (const QString &name : std::as_const(names)) {
        if (!name.endsWith(QStringLiteral(".json")))
            continue;
        try {
            // A link, a pipe or a folder under a chat's name is refused; so is a file past the cap.
            const std::optional<Json> value = json::parse(files::read(QDir(folder).filePath(name), files::Cap::chat));
            if (!value || !value->is_object())
                continue;
            CodingChat chat = CodingChat::fromJson(*value, loadedAt);
            // The id names the chat's file: one that is no plain file name would save and delete elsewhere.
            if (!isPlainFileName(chat.id) || ids.contains(chat.id))
                continue;
            ids.insert(chat.id);
            chats.append(std::move(chat));
        } catch (...) {
            // One bad file never keeps the other chats from loading.
            logSwallowed("coding chat file");
        }
    }
    sortNewestFirst(chats);
    return chats;
}

QCoro::Task<QList<CodingChat>> ChatFiles::read(QString folder)
{
    return onWorker([folder] { return readNow(folder); });
}

QCoro::Task<void> ChatFiles::writeLane(QString root, QString relative, LaneFile lane)
{
    Json object = Json::object();
    object["title"] = json::str(lane.title);
    object["dir"] = json::str(lane.dir);
    const QByteArray bytes = json::dump(object);
    return queued(folderOf(root, relative), [root, relative, bytes] {
        return onWorker([root, relative, bytes] {
            if (!files::makeFolderUnder(root, relative))
                throw FileError::notWritten(folderOf(root, relative));
            files::replaceUnderOrThrow(root, relative + QStringLiteral("/lane.json"), bytes);
        });
    });
}

LaneFile ChatFiles::readLane(const QString &folder)
{
    std::optional<Json> value;
    try {
        if (const std::optional<QByteArray> bytes = files::readIfAny(folder + QStringLiteral("/lane.json"), files::Cap::settings))
            value = json::parse(*bytes);
    } catch (const FileError &) {
        logSwallowed("lane file");
    }
    if (!value || !value->is_object())
        return {};
    return {json::text(*value, "title"), json::text(*value, "dir")};
}
