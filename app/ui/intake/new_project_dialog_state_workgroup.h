#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class NewProjectDialogState;

// Where the new project goes: the owning workgroup, its teams, and the projects of it that can be
// copied. A teams or sources reply of an earlier workgroup choice is dropped.
class NewProjectDialogWorkgroup {
public:
    explicit NewProjectDialogWorkgroup(NewProjectDialogState &owner);

    const QList<Json> &groups() const { return _groups; }
    const QList<Json> &teams() const { return _teams; }
    const QList<Json> &sources() const { return _sources; }
    QString groupId() const { return _groupId; }
    QString teamId() const { return _teamId; }
    QString sourceId() const { return _sourceId; }
    QString sourceName() const;
    bool canClone() const;

    void chooseGroup(const QString &groupId);
    void chooseTeam(const QString &teamId);
    void chooseSource(const QString &sourceId);

    // The workgroups, the first one chosen, and its teams; a failure goes to the dialog's error line.
    QCoro::Task<void> loadGroups();

private:
    QCoro::Task<void> _loadTeams();

    NewProjectDialogState &_owner;
    QList<Json> _groups;
    QList<Json> _teams;
    QList<Json> _sources;
    QString _groupId;
    QString _teamId;
    QString _sourceId;
    // Counts the workgroup choices: a teams or sources reply of an earlier one is dropped.
    quint64 _groupLoad = 0;
};
