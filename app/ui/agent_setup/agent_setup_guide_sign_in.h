#pragma once

#include "ui/agent_setup/agent_setup_guide_widgets.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AgentSetup;
class AgentSetupGuide;
class AgentSetupSignInBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The guide's sign-in step: the account signed in, or the sign-in itself: the methods, the API key
// row, the box of a sign-in under way, its notice and error, and the buttons that start, confirm,
// cancel or move it to a terminal.
class AgentSetupSignInStep : public QWidget {
    Q_OBJECT
public:
    AgentSetupSignInStep(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent);

    void refresh();
    void paintIcons();

private:
    QWidget *buildSignIn();
    void buildMethods(QWidget *parent);
    void buildKeyRow(QWidget *parent);
    void buildButtons(QWidget *parent);
    void refreshSignIn();
    void sendKey();

    AgentSetupGuide &_guide;
    QPointer<AgentSetup> _setup;
    QLabel *_signedIn;
    QWidget *_signIn;
    QLabel *_signInText;
    QWidget *_methods;
    QList<QPushButton *> _methodButtons;
    QLabel *_methodHint;
    QWidget *_keyRow;
    QLineEdit *_keyField;
    QPushButton *_keyButton;
    setupGuide::Progress _signingIn;
    AgentSetupSignInBox *_signInBox;
    setupGuide::Message _signInNotice;
    setupGuide::Message _signInError;
    QPushButton *_login;
    QPushButton *_cancelLogin;
    QPushButton *_confirm;
    QPushButton *_terminal;
};
