#pragma once

#include <QPointer>
#include <QWidget>

class AgentSetup;
class AgentSetupGuide;
class QFrame;
class QLabel;
class QPushButton;

// The install step's other way: the official command to paste into PowerShell, a button that opens
// the terminal and one that copies the command; what they did goes to the guide's note.
class AgentSetupManualInstall : public QWidget {
    Q_OBJECT
public:
    AgentSetupManualInstall(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent);

    // No terminal opens while an install runs.
    void setBusy(bool busy);
    void paintIcons();

private:
    void openTerminal();

    AgentSetupGuide &_guide;
    QPointer<AgentSetup> _setup;
    QPushButton *_openTerminal;
    QFrame *_panel;
    QLabel *_command;
    QPushButton *_copyCommand;
};
