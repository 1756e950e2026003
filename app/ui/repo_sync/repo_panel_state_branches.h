#pragma once

#include "services/repo_sync/git_sync.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class RepoPanelState;

// The folder's branches and work: the branch it is on, what is not yet sent, switching, pulling, new
// branches, commits and the push.
class RepoBranches {
public:
    explicit RepoBranches(RepoPanelState &state) : _state(state) {}

    const LocalChanges &changes() const { return _changes; }
    const QString &branch() const { return _branch; }

    QStringList fixedBranches() const;
    bool allSent() const;
    QCoro::Task<void> switchTo(QString branch);
    QCoro::Task<void> pull(QString branch);
    QCoro::Task<void> newBranch();
    QCoro::Task<void> commit();
    QCoro::Task<void> send();

private:
    friend class RepoPanelState;

    RepoPanelState &_state;
    LocalChanges _changes;
    QString _branch;
};
