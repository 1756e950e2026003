#pragma once

#include "ui/agent_setup/setup_widgets.h"

#include <QPointer>

class AgentSetup;
class AgentSetupGuide;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The box of a sign-in under way: the code for the page, the page's address with its buttons, the
// field for the code the page shows, and what the agent printed while no address came.
class AgentSetupSignInBox : public SetupBox {
    Q_OBJECT
public:
    AgentSetupSignInBox(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent);

    void refresh();
    void paintIcons();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCode();
    void buildAddress();
    void elideAddress();
    void openPage();
    void sendCode();

    AgentSetupGuide &_guide;
    QPointer<AgentSetup> _setup;
    QLabel *_codeTitle;
    QWidget *_codeRow;
    QLabel *_code;
    QPushButton *_copyCode;
    QLabel *_urlLine;
    QWidget *_urlButtons;
    QPushButton *_page;
    QPushButton *_copyUrl;
    QLabel *_address;
    QLabel *_codeFieldLine;
    QWidget *_codeFieldRow;
    QLineEdit *_codeField;
    QPushButton *_sendCode;
    QLabel *_waiting;
    QLabel *_output;
};
