#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class ProjectAdminScreenState;

// The members and the pending invitations of the administration section, and who may change whom.
// Each write reads the whole section again; a refusal is the section's error.
class ProjectAdminTeam {
public:
    explicit ProjectAdminTeam(ProjectAdminScreenState &owner);

    // Nothing until the first members read succeeded.
    const std::optional<QList<Json>> &members() const { return _members; }
    const QList<Json> &invites() const { return _invites; }
    const QString &workgroupId() const { return _workgroupId; }
    const QString &info() const { return _info; }

    // The rules, read from the membership at every use.
    bool _canInvite() const;
    bool _canRemove(const Json &member) const;
    bool _canEdit(const Json &member) const;
    QStringList _inviteFuncs() const;

    QCoro::Task<void> _writeThenReload(QCoro::Task<Json> write);
    QCoro::Task<void> _editMember(Json member);
    QCoro::Task<void> _removeMember(Json member);
    QCoro::Task<void> _invite();
    QCoro::Task<void> _revokeInvite(Json invitation);
    void copyLink(const Json &invitation);

private:
    friend class ProjectAdminScreenState;

    QCoro::Task<void> _inviteByLink(QString email, QString func);

    ProjectAdminScreenState &_owner;
    std::optional<QList<Json>> _members;
    QList<Json> _invites;
    QString _workgroupId;
    QString _info;
};
