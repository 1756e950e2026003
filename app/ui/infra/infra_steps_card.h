#pragma once

#include "ui/infra/infra_screen_state_deploy.h"
#include "ui/infra/infra_card_frame.h"

class InfraScreenState;

// The infrastructure card: the provisioning steps and the button that creates the infrastructure.
class InfraStepsCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraStepsCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_stepRow(const InfraDeploy::Step &step, QWidget *parent);

    InfraScreenState *_state;
};
