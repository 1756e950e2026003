/*
 * Moves chats between a list in memory and files on disk. load() fills the list, add() puts a new
 * chat into it without touching the disk, and save() hands a frozen copy to the queue _writes.
 * remove() goes through the same queue before it deletes a file. load() and remove() may outlive
 * the store, so they hold a QPointer and test it after their awaits before touching members again.
 */
#include "services/coding_chats/coding_chat_store.h"

#include "core/detached.h"
#include "services/coding_chats/chat_files.h"
#include "services/projects/project_paths.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace {

// A plain coroutine for the write queue: its arguments live in its own frame.
QCoro::Task<void> writeStoredChat(QString projectId, QString slug, QString lane, std::shared_ptr<const CodingChat> chat)
{
    auto finding = ProjectPaths::chatsArea(projectId, slug, lane);
    const ProjectPaths::Area area = co_await std::move(finding);
    // The file writer gets a reference into the snapshot, and the shared pointer in this frame
    // keeps it alive until the write ends.
    QCoro::Task<void> writing = ChatFiles::write(area.root, area.relative, *chat);
    co_await std::move(writing);
}

} // namespace

CodingChatStore::CodingChatStore(QString projectId, QString slug, QString lane)
    : _projectId(std::move(projectId)), _slug(std::move(slug)), _lane(std::move(lane))
{
}

ChatPtr CodingChatStore::chat(const QString &id) const
{
    for (const ChatPtr &chat : _chats)
        if (chat->id == id)
            return chat;
    return nullptr;
}

QCoro::Task<QString> CodingChatStore::folder() const
{
    return ProjectPaths::chatsDir(_projectId, _slug, _lane);
}

QCoro::Task<ProjectPaths::Area> CodingChatStore::area() const
{
    return ProjectPaths::chatsArea(_projectId, _slug, _lane);
}

QCoro::Task<void> CodingChatStore::load()
{
    if (_loaded)
        co_return;
    // Set before the first await, so a second call arriving during the read returns at once
    // instead of reading the folder again. loaded() therefore turns true before the chats are in
    // the list.
    _loaded = true;
    const QPointer<CodingChatStore> self(this);
    auto finding = folder();
    const QString dir = co_await std::move(finding);
    if (!self)
        co_return;
    auto reading = ChatFiles::read(dir);
    QList<CodingChat> read = co_await std::move(reading);
    if (!self)
        co_return;
    for (CodingChat &loaded : read) {
        // A chat already in the list wins over its stored copy, so one added or changed during the
        // read is not doubled or overwritten.
        if (chat(loaded.id))
            continue;
        // Nothing streams before a session starts: a live entry saved by an earlier run is finished.
        for (CodingMsg &msg : loaded.messages)
            if (msg.role == QStringLiteral("assistant-live"))
                msg.role = QStringLiteral("assistant");
        _chats.append(std::make_shared<CodingChat>(std::move(loaded)));
    }
    // Ids are decimal milliseconds compared as text, which gives time order while they have the
    // same number of digits.
    std::stable_sort(_chats.begin(), _chats.end(),
                     [](const ChatPtr &a, const ChatPtr &b) { return QString::compare(a->id, b->id) > 0; });
    _current = _chats.isEmpty() ? nullptr : _chats.first();
}

QString CodingChatStore::nextId(const QDateTime &now) const
{
    // Ids name files: a chat made in the same millisecond as another takes the next free one.
    static qint64 lastIssued = 0;
    // With lastIssued at 1000 and the clock still at 1000, this gives 1001; if a loaded chat
    // already has 1001, the loop moves on to 1002. The static counter is shared by the stores of
    // the process.
    qint64 id = std::max(now.toMSecsSinceEpoch(), lastIssued + 1);
    while (chat(QString::number(id)))
        ++id;
    lastIssued = id;
    return QString::number(id);
}

ChatPtr CodingChatStore::add(QString epic, QString kind, QString title, const QDateTime &now)
{
    const QString id = nextId(now);
    if (title.isEmpty())
        title = QStringLiteral("Чат %1").arg(_chats.size() + 1);
    auto made = std::make_shared<CodingChat>(epic, id, kind, title);
    _chats.prepend(made);
    _current = made;
    return made;
}

QCoro::Task<void> CodingChatStore::remove(QString chatId)
{
    const QPointer<CodingChatStore> self(this);
    const QString id = chatId;
    _chats.removeIf([id](const ChatPtr &chat) { return chat->id == id; });
    // No queued write may bring the file back after it is gone.
    auto waiting = waitWrites();
    co_await std::move(waiting);
    if (!self)
        co_return;
    try {
        auto finding = area();
        const ProjectPaths::Area area = co_await std::move(finding);
        if (!self)
            co_return;
        auto removing = ChatFiles::remove(area.root, area.relative, chatId);
        co_await std::move(removing);
    } catch (...) {
        logSwallowed("coding chat delete");
    }
    if (!self)
        co_return;
    // Checked after the awaits, because another chat may have been selected meanwhile and that
    // choice must stay.
    if (_current && _current->id == chatId)
        _current = _chats.isEmpty() ? nullptr : _chats.first();
}

QCoro::Task<void> CodingChatStore::save(ChatPtr chat)
{
    // This is a plain function, not a coroutine, so the copy is made during the call itself. The
    // chat must not be null.
    auto snapshot = std::make_shared<const CodingChat>(*chat);
    const QString projectId = _projectId;
    const QString slug = _slug;
    const QString lane = _lane;
    return _writes.run(std::function<QCoro::Task<void>()>(
        [projectId, slug, lane, snapshot] { return writeStoredChat(projectId, slug, lane, snapshot); }));
}

void CodingChatStore::queueSave(const ChatPtr &chat)
{
    runDetached(save(chat), "coding chat write");
}

QCoro::Task<void> CodingChatStore::waitWrites()
{
    // An empty job joins the queue; its turn comes after the writes queued before it.
    return _writes.run(std::function<QCoro::Task<void>()>(doneTask));
}
