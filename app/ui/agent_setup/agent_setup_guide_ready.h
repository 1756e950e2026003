#pragma once

#include "ui/agent_setup/agent_setup_guide_widgets.h"

#include <QPointer>
#include <QWidget>

class AgentSetup;
class QPushButton;

// The guide's last step: the agent is ready, and a sign-in with another account.
class AgentSetupReadyStep : public QWidget {
    Q_OBJECT
public:
    AgentSetupReadyStep(AgentSetup &setup, QWidget *parent);

    void refresh();

private:
    QPointer<AgentSetup> _setup;
    setupGuide::Message _ready;
    QPushButton *_relogin;
};
