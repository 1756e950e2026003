#pragma once

#include "ui/infra/infra_card_frame.h"
#include "core/json.h"

#include <QString>

class InfraScreenState;

// The builds card: the last build of every component in the chosen environment and the deployed version.
class InfraBuildsCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraBuildsCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_buildRow(const QString &component, const Json &build, QWidget *parent);

    InfraScreenState *_state;
};
