#pragma once

#include "services/coding_chats/coding_chat.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The lane's display title and working folder, as "lane.json" keeps them.
struct LaneFile {
    QString title;
    QString dir;
};

// The files of a chats folder: one compact UTF-8 JSON file per chat, named by its id, and a lane's
// "lane.json". The file work runs on a worker thread; every write into one folder goes through that
// folder's queue, so two services that share a folder never write under each other.
class ChatFiles {
public:
    // "<folder>\<id>.json".
    static QString chatPath(const QString &folder, const QString &id);
    // The chats folder is named by its root and the path below it: every level between them is walked,
    // and a link at any of them refuses the write. Its queue is that of "<root>/<relative>".
    // Writes the chat through a temporary file of a unique name beside it, which then replaces the chat
    // file in one rename. Throws FileError.
    static QCoro::Task<void> write(QString root, QString relative, CodingChat chat);
    // Removes the chat file after the folder's queued writes; a failure is ignored.
    static QCoro::Task<void> remove(QString root, QString relative, QString id);
    // Resolves once every write queued for the folder so far has ended.
    static QCoro::Task<void> drain(QString folder);
    // The chats of the folder's "*.json" files, newest id first; unreadable and duplicate files, and those
    // whose id is empty or no plain file name (a path, a device name), are skipped.
    static QCoro::Task<QList<CodingChat>> read(QString folder);
    // Written through a temporary name like a chat. Throws FileError.
    static QCoro::Task<void> writeLane(QString root, QString relative, LaneFile lane);
    // An empty record when the file is missing or unreadable (a link, a pipe, too big). Off the UI thread.
    static LaneFile readLane(const QString &folder);

    // The synchronous parts, for the worker thread and the benchmarks.
    static QByteArray encode(const CodingChat &chat);
    static void writeNow(const QString &root, const QString &relative, const CodingChat &chat);
    static QList<CodingChat> readNow(const QString &folder);

    // Descending code-unit order of the ids: newest first for ids of equal length.
    static void sortNewestFirst(QList<CodingChat> &chats);
};
