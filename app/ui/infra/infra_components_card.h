#pragma once

#include "core/json.h"
#include "ui/infra/infra_card_frame.h"

#include <QString>

class InfraScreenState;

// The components card: one row per component with its domain in the chosen environment.
class InfraComponentsCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraComponentsCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_componentRow(int index, const Json &component, const QString &domain, QWidget *parent);

    InfraScreenState *_state;
};
