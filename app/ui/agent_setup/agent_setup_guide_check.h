#pragma once

#include "ui/agent_setup/agent_setup_guide_widgets.h"

#include <QPointer>
#include <QWidget>

class AgentSetup;
class QLabel;

// The guide's first step: the check under way, then what it found.
class AgentSetupCheckStep : public QWidget {
    Q_OBJECT
public:
    AgentSetupCheckStep(AgentSetup &setup, QWidget *parent);

    void refresh();

private:
    QPointer<AgentSetup> _setup;
    setupGuide::Progress _checking;
    QLabel *_found;
};
