#pragma once

#include "core/app_error.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// A file-system refusal of the migration: a link on the way or two differing copies of one file.
class ExpressMigrationError : public AppError {
public:
    using AppError::AppError;
};

// Brings a project folder (or a lane worktree) to the current express contract: the express folder is
// tracked by git, the legacy ".express" folder is moved under ".trelk" and committed, and the express
// documents move to "docs/express" once a kit asks for the docs layout. Git failures never raise here:
// they decide the path taken or come back as the reason why the folder is not ready.
class ExpressMigration {
public:
    // Who else works in the folder right now; the migration waits for all of them.
    struct FolderUse {
        bool buildRunning = false;
        QString projectId;         // coding turns of this project, main or lane, keep the folder busy
        QSet<qint64> ownProcesses; // the build's own agent session, not counted as foreign
    };

    // The folder still needs `prepare`.
    static QCoro::Task<bool> pending(QString folder);
    // "" when done or nothing to do, else why the folder is not ready. Takes the folder's git turn.
    static QCoro::Task<QString> prepare(QString folder, QString email);
    // Moves the express documents to "docs/express" and writes the layout marker; nothing moves unless
    // every document passes. Throws ExpressMigrationError.
    static void prepareDocs(const QString &folder);
    // The project folder and its lane worktrees, prepared one after another; one preparation per
    // project folder at a time, a caller meanwhile shares the running one's answer.
    static QCoro::Task<QString> prepareFolder(QString folder, QString lanesRoot, FolderUse use);
    // The same, raising ExpressBuildException with the reason wrapped for the user.
    static QCoro::Task<void> requirePrepared(QString folder, QString lanesRoot, FolderUse use);

    static bool _sameBytes(const QString &a, const QString &b);
    static bool _isRepo(const QString &folder);
    // Moves the source folder's files under the target; a file that is in both places keeps the
    // target's copy and, when its bytes differ, the source's copy beside it as ".legacy".
    static void _move(const QString &from, const QString &to);
    static QCoro::Task<std::optional<QString>> _excludeFile(QString git, QString folder);
    static QCoro::Task<bool> _midway(QString git, QString folder);
    static QStringList _laneDirs(const QString &lanesRoot);
    static QCoro::Task<QString> _agentWorking(QString folder, FolderUse use);
};
