#pragma once

#include "ui/admin/admin_card.h"

#include <QPointer>

class ProjectAdminScreenState;
class QLabel;
class QPushButton;

// The card "Как ведём проект": the main process or the express flow, as the platform holds it.
class FlowCard : public AdminCard {
    Q_OBJECT
public:
    explicit FlowCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    void _choose(const QString &flow);

    QPointer<ProjectAdminScreenState> _state;
    QPushButton *_classic;
    QPushButton *_express;
    QLabel *_about;
};
