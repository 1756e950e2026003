#pragma once

#include "ui/admin/admin_card.h"

#include <QPointer>

class ProjectAdminScreenState;
class QCheckBox;
class QLabel;

// The card "Этапы проекта": the stage gates' switch. Switching them off asks first.
class GatesCard : public AdminCard {
    Q_OBJECT
public:
    explicit GatesCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    QPointer<ProjectAdminScreenState> _state;
    QCheckBox *_switch;
    QLabel *_about;
    QLabel *_warning;
};
