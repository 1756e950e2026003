#pragma once

#include "ui/agent_setup/setup_widgets.h"

#include <QPointer>

class AgentSetup;
class AgentSetupGuide;
class QLabel;
class QPushButton;
class QWidget;
class SetupSpinner;
class SpinningIcon;

// The guide's Git card: why the agent needs Git for Windows, its install through winget with its
// status, and the Git site. Shown while Git is missing and the agent wants it, after the check.
class AgentSetupGitCard : public SetupBox {
    Q_OBJECT
public:
    AgentSetupGitCard(AgentSetupGuide &guide, AgentSetup &setup);

    void refresh();
    void paintIcons();

private:
    AgentSetupGuide &_guide;
    QPointer<AgentSetup> _setup;
    QLabel *_title;
    QLabel *_text;
    QWidget *_statusRow;
    SetupSpinner *_spinner;
    QLabel *_status;
    QPushButton *_install;
    SpinningIcon *_installIcon;
    QPushButton *_site;
};
