#pragma once

#include "ui/admin/admin_card.h"

#include <QList>
#include <QPointer>

class ProjectAdminScreenState;
class QCheckBox;
class QLabel;

// The card "Уведомления": which of the project's notice kinds this computer shows and counts.
class NotifyCard : public AdminCard {
    Q_OBJECT
public:
    explicit NotifyCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    QPointer<ProjectAdminScreenState> _state;
    QLabel *_allOff;
    QList<QCheckBox *> _switches;
};
