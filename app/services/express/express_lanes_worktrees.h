#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressLanes;
class LaneAgent;

// What a git run of the agent team gave: `err` is the first line of standard error.
struct LaneRun {
    bool ok = false;
    QString out;
    QString err;
};

// The lanes' git worktrees beside the project folder: made and filled for a lane's work, kept out of
// the project's status, removed when the team finishes.
class ExpressLanesWorktrees {
public:
    explicit ExpressLanesWorktrees(ExpressLanes &lanes) : _lanes(lanes) {}

    QCoro::Task<void> prepareForPlan();
    QCoro::Task<void> _exclude();
    // "" when the lane is ready for work, else what failed.
    QCoro::Task<QString> _prepare(LaneAgent *agent);
    QCoro::Task<std::optional<QString>> _addWorktree(QString project, QString lane, QString branch, QString start, QString failed);
    // What the copies into one lane did: the bytes each file got, and the files left with the lane's edits.
    struct CopyLog {
        QMap<QString, QString> copies; // file relative to the lane -> SHA-256 of the bytes copied
        QStringList kept;
    };
    // Copies a file, or a folder's files, never through a link: a link in the source is skipped, and so
    // is a target whose way below `within` passes a link. With a log, a file the lane changed since its
    // last copy stays as the lane left it. False after the first failure.
    static bool _copy(const QString &from, const QString &to, const QString &within, CopyLog *log = nullptr);
    static QCoro::Task<LaneRun> _run(QString folder, QStringList args);
    static QCoro::Task<QString> _git(QString folder, QStringList args);
    QCoro::Task<void> stopAll();
    QCoro::Task<void> finish();

    bool excluded = false;

private:
    ExpressLanes &_lanes;
};
