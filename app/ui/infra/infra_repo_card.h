#pragma once

#include "ui/infra/infra_card_frame.h"

class InfraScreenState;
class QVBoxLayout;

// The repository card: the clone address, the default branch and the latest commits, and the mirror of
// an outside repository.
class InfraRepoCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraRepoCard(InfraScreenState *state, QWidget *parent);

private:
    void _mirrorState(QVBoxLayout *body, QWidget *parent);

    InfraScreenState *_state;
};
