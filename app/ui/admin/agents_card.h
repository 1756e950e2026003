#pragma once

#include "ui/admin/admin_card.h"

#include <QList>
#include <QPointer>

class ProjectAdminScreenState;
class QLabel;
class QPushButton;
class QWidget;

// The card "Агенты сборки": one agent or a team, and how many helpers the team runs at once. A
// version being built keeps its way; the card then only shows it.
class AgentsCard : public AdminCard {
    Q_OBJECT
public:
    explicit AgentsCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    void _choose(int count);

    QPointer<ProjectAdminScreenState> _state;
    QPushButton *_one;
    QPushButton *_team;
    QLabel *_about;
    QLabel *_lock;
    QWidget *_helpers;
    QList<QPushButton *> _chips;
};
