#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "models.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// What one local git query gave.
struct LocalGitRun {
    QString err; // git's error line of standard error (else its first line), trimmed; the failure's text when git did not start
    bool ok = false;
    QString out; // standard output as UTF-8, untrimmed
};

// Where a folder's HEAD is: the branch (empty when detached or no repository) and the commit.
struct LocalHead {
    QString branch;
    QString sha;
    bool operator==(const LocalHead &) const = default;
};

// Read-only answers about a project's own folder for the history screens, in the records the platform's
// repository endpoints give, so a local commit and a platform one draw with the same code. Nothing is
// kept between calls; no lock against the sync is taken, and only `checkout` changes the folder.
class LocalGit {
public:
    struct Hooks {
        // Whether the project's express build is running (project id).
        Hook<bool(const QString &)> expressRunning;
    };
    static Hooks &hooks();

    static constexpr int pageSize = 30;
    static constexpr qsizetype diffLimit = 200000;
    static const QString emptyTree;

    static bool isRepo(const QString &folder);
    static QCoro::Task<LocalHead> head(QString folder);
    static QCoro::Task<QStringList> branches(QString folder);
    // {"items": at most 30 commit summaries, newest first, "more": bool}; throws GitSyncException.
    static QCoro::Task<Json> commits(QString folder, QString ref, int skip = 0);
    // The commit with its changed files, counted against its first parent; throws GitSyncException.
    static QCoro::Task<Json> commit(QString folder, QString sha);
    // {"patch", "truncated", "binary"} of one file between two commits; throws GitSyncException.
    static QCoro::Task<Json> diff(QString folder, QString base, QString head, QString path, QString oldPath);
    // Why the folder may not be moved to another branch or commit now; empty when it may.
    static QCoro::Task<QString> blockers(Project project, QString folder);
    // Moves the folder to a branch or, detached, to a commit; empty on success, else the reason.
    static QCoro::Task<QString> checkout(Project project, QString folder, QString target, bool commit);

    static QCoro::Task<LocalGitRun> _run(QString folder, QStringList args);
};
