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
    // The team and the source chosen, only while the lists they were chosen from are the workgroup's:
    // a choice made from a previous workgroup's lists, shown until the new ones came, is never sent.
    QString teamId() const;
    QString sourceId() const;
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
    // The workgroup whose lists are shown, and the one whose lists each choice was made from.
    QString _teamsOf;
    QString _sourcesOf;
    QString _teamFrom;
    QString _sourceFrom;
    // Counts the workgroup choices: a teams or sources reply of an earlier one is dropped.
    quint64 _groupLoad = 0;
};
