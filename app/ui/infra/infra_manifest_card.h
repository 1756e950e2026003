#pragma once

#include "ui/infra/infra_card_frame.h"

class InfraScreenState;

// The deployment manifest card: the manifest's first lines and its editor's button.
class InfraManifestCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraManifestCard(InfraScreenState *state, QWidget *parent);

private:
    InfraScreenState *_state;
};
