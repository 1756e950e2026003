#pragma once

#include "ui/admin/admin_card.h"

#include "core/json.h"
#include "ui/common/keyed_rows.h"

#include <QColor>
#include <QPointer>

#include <optional>

class ProjectAdminScreenState;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The card "Команда проекта": the members with their role and right, the result of the last
// invitation, and the pending invitations. A refresh touches only the rows whose member or
// invitation changed.
class TeamCard : public AdminCard {
    Q_OBJECT
public:
    explicit TeamCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    void _showMembers();
    void _showInvites();

    QPointer<ProjectAdminScreenState> _state;
    QPushButton *_invite = nullptr;
    QColor _inviteColour;
    QLabel *_info;
    QWidget *_loadingMembers;
    QLabel *_noMembers;
    KeyedRows _members;
    QLabel *_waiting;
    KeyedRows _invites;
    std::optional<QList<Json>> _shownMembers;
    QByteArray _membersTheme;
    QList<Json> _shownInvites;
    QByteArray _invitesTheme;
};
