#pragma once

#include "core/json.h"
#include "ui/infra/infra_card_frame.h"

class InfraScreenState;

// The domains card: the platform's domains and the project's own, each with its DNS check.
class InfraDomainsCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraDomainsCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_domainRow(const Json &domain, bool own, QWidget *parent);

    InfraScreenState *_state;
};
