#pragma once

#include "core/serial_queue.h"
#include "services/coding_chats/coding_chat.h"
#include "services/projects/project_paths.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// Chats are shared so that work awaiting a step keeps its chat even when the chat is deleted meanwhile.
using ChatPtr = std::shared_ptr<CodingChat>;

// The chats of one coding service and their files: read once, kept newest first with the one shown,
// and written in call order through one queue, so that no late write brings a deleted chat back.
// Part of `CodingService`; a QObject only so that its coroutines can tell when it is gone.
class CodingChatStore : public QObject {
public:
    CodingChatStore(QString projectId, QString slug, QString lane);

    const QList<ChatPtr> &chats() const { return _chats; }
    const ChatPtr &current() const { return _current; }
    void setCurrent(ChatPtr chat) { _current = std::move(chat); }
    ChatPtr chat(const QString &id) const;
    bool loaded() const { return _loaded; }

    // Reads the chats of the folder once; later calls do nothing.
    QCoro::Task<void> load();
    // A new chat at the top, shown at once; saving it is the caller's.
    ChatPtr add(QString epic, QString kind, QString title, const QDateTime &now);
    // Takes the chat out of the list, then its file once every queued write has ended.
    QCoro::Task<void> remove(QString chatId);

    QCoro::Task<QString> folder() const;
    // The same folder, named by its root and the path below it for the writes.
    QCoro::Task<ProjectPaths::Area> area() const;
    // Queues a write of the chat as it stands now; later changes go out with later writes.
    QCoro::Task<void> save(ChatPtr chat);
    void queueSave(const ChatPtr &chat);
    // Resolves once every write queued so far has ended.
    QCoro::Task<void> waitWrites();

private:
    QString nextId(const QDateTime &now) const;

    QString _projectId;
    QString _slug;
    QString _lane;
    QList<ChatPtr> _chats; // newest first
    ChatPtr _current;
    bool _loaded = false;
    SerialQueue _writes;
};
