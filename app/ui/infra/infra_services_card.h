#pragma once

#include "core/json.h"
#include "ui/infra/infra_card_frame.h"

#include <QString>

class InfraScreenState;

// The services card: PostgreSQL and Redis of the chosen environment, their connection strings masked
// until asked, and the new-service form.
class InfraServicesCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraServicesCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_serviceRow(const Json &service, QWidget *parent);
    QWidget *_newServiceForm(QWidget *parent);

    InfraScreenState *_state;
};
