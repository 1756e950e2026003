#pragma once

#include "core/hook.h"

#include <QString>

#include <qcoro/qcorotask.h>

class CodingService;

// The sync of one coding service's work folder before an agent's task (an epic command, the
// docs-impact check, the audit of continuous development): the folder checked, the preparation line
// shown, the sync's note for the chat. Part of `CodingService`.
class CodingFolderSync {
public:
    explicit CodingFolderSync(CodingService &service) : _service(service) {}

    // One sync of the folder, through `standIn` when installed; the note for its chat, "" when all went out.
    QCoro::Task<QString> sync(QString folder);
    // The sync itself, with git and the platform.
    QCoro::Task<QString> gitSync(QString folder);

    // The work folder, synced with `progress` as the preparation line, and the sync's note; fails with
    // `missing` when no folder is chosen.
    struct SyncedFolder {
        QString folder;
        QString note;
    };
    QCoro::Task<SyncedFolder> syncWorkDir(QString missing, QString progress);

    // In place of the sync when installed (tests stand in here).
    Hook<QCoro::Task<QString>(QString folder)> standIn;

private:
    CodingService &_service;
};
