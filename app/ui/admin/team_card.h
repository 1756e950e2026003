#pragma once

#include "ui/admin/admin_card.h"

#include <QPointer>

class ProjectAdminScreenState;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The card "Команда проекта": the members with their role and right, the result of the last
// invitation, and the pending invitations. Its lists are built again on every change.
class TeamCard : public AdminCard {
    Q_OBJECT
public:
    explicit TeamCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    QPointer<ProjectAdminScreenState> _state;
    QPushButton *_invite = nullptr;
    QLabel *_info;
    QWidget *_lists;
    QVBoxLayout *_listColumn;
};
