#pragma once

#include "services/epic_file/epic_progress.h"
#include "core/files.h"
#include "core/json.h"
#include "services/coding_chats/coding_chat_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class CodingService;

// The platform's coding flow of one coding service and the views beside it: the epics, the user's
// branch and components, the questions that hold development up, the docs-impact tasks, and where
// each epic stands by its file in the working folder. Part of `CodingService`.
class CodingFlow {
public:
    explicit CodingFlow(CodingService &service) : _service(service) {}

    QCoro::Task<void> loadFlow();
    const std::optional<Json> &flow() const { return _flow; }
    const QString &flowError() const { return _flowError; }
    const QString &myBranch() const { return _myBranch; }
    const QList<Json> &openQuestions() const { return _openQuestions; }
    const QList<Json> &impactTasks() const { return _impactTasks; }
    void clearImpactTasks() { _impactTasks.clear(); }
    QList<Json> epics() const;
    std::optional<Json> currentEpic() const;
    QStringList myComponents() const;
    bool isMine(const Json &epic) const;
    ChatPtr chatFor(const QString &epicId) const;
    // Resolves the links on the way: off the UI thread.
    QString epicFile(const Json &epic) const;
    static QList<Json> holdingQuestions(const QList<Json> &questions, const std::optional<Json> &flow);

    // The epic's progress as last read from its file; a read runs on a worker when none is under way,
    // and the service notifies when it found something new.
    EpicProgress progressOf(const Json &epic) const;
    EpicPhase phaseOf(const Json &epic) const;
    // Reads the files of the flow's epics again on a worker; a file is parsed again only when its
    // modification time changed.
    QCoro::Task<void> readProgress() const;
    // Whether a read of an epic's file is under way.
    bool readingProgress() const { return _readsRunning > 0 || !_queued.isEmpty(); }

    struct ProgressEntry {
        QString file; // "" for a path that leads out of the folder
        files::Stamp stamp; // size -1: no regular file there
        EpicProgress progress;
        quint64 ticket = 0; // the read that gave it; an older read never replaces a newer one
    };

private:
    QCoro::Task<void> _readPaths(QString folder, QStringList paths) const;

    CodingService &_service;
    std::optional<Json> _flow;
    QString _flowError;
    QString _myBranch;
    QList<Json> _openQuestions;
    QList<Json> _impactTasks;
    // The epic's path in the folder (the folder, a line break, the path) -> what its file held when read.
    mutable QHash<QString, ProgressEntry> _progressCache;
    mutable QHash<QString, int> _reading; // the reads under way per path
    mutable QSet<QString> _queued; // reads asked for, to start from the event loop
    mutable int _readsRunning = 0;
    mutable quint64 _readTicket = 0;
};
