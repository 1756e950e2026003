#pragma once

#include "core/json.h"
#include "ui/infra/infra_card_frame.h"

class InfraScreenState;

// The jobs card: the project's declared one-off jobs with their start, edit and remove, and the latest
// runs, each opening its console.
class InfraJobsCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraJobsCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_jobRow(int index, const Json &job, bool enabled, QWidget *parent);
    QWidget *_runRow(const Json &run, QWidget *parent);

    InfraScreenState *_state;
};
