#pragma once

#include "ui/agent_setup/agent_setup_guide_widgets.h"

#include <QPointer>
#include <QWidget>

class AgentSetup;
class AgentSetupGuide;
class AgentSetupManualInstall;
class QLabel;
class QPushButton;
class SpinningIcon;

// The guide's install step: the installer found and its advice, or the tools missing for one; the
// install under way with its error or notice; the buttons that start, stop or check it; and the
// manual command as the other way.
class AgentSetupInstallStep : public QWidget {
    Q_OBJECT
public:
    AgentSetupInstallStep(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent);

    void refresh();
    void paintIcons();

private:
    void buildExplanation(QWidget *parent);
    void buildButtons(QWidget *parent);

    AgentSetupGuide &_guide;
    QPointer<AgentSetup> _setup;
    QLabel *_installed;
    QWidget *_installPart;

    // Before an install: what it takes.
    QWidget *_explanation;
    QLabel *_hint;
    setupGuide::Message _advice;
    QLabel *_agreement;
    QLabel *_noTool;
    QPushButton *_store;
    QPushButton *_nodejs;

    // The install.
    setupGuide::Progress _installing;
    setupGuide::Message _installError;
    setupGuide::Message _installNotice;
    QPushButton *_checkCodex;
    QPushButton *_install;
    SpinningIcon *_installIcon;
    QPushButton *_otherWay;
    QPushButton *_stop;
    QPushButton *_checkNow;
    AgentSetupManualInstall *_manual;
};
