#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AgentSetup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SetupBox;
class SetupSpinner;
class SpinningIcon;
enum class SetupStep;

// The step list of one agent's setup: check, install, sign-in and ready, drawn from the state of the
// agent's setup service on every change; its buttons call the service. Of its own it keeps only a
// note line and the two text fields of the sign-in (the page's code and the API key).
class AgentSetupGuide : public QWidget {
    Q_OBJECT
public:
    explicit AgentSetupGuide(AgentSetup &setup, QWidget *parent = nullptr);
    ~AgentSetupGuide() override;

    AgentSetup &setup() const;
    QString note() const { return _noteText; }
    void setNote(const QString &text);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct StepRow {
        SetupStep step;
        QLabel *icon;
        QLabel *title;
        QWidget *body;
    };
    struct Progress {
        QWidget *row;
        QLabel *text;
    };
    struct Message {
        SetupBox *box;
        QLabel *text;
    };

    void refresh();
    void paintIcons();
    void refreshStep1();
    void refreshStep2();
    void refreshGit();
    void refreshSignIn();
    void refreshSignInBox();
    void elideAddress();

    QWidget *buildStep1();
    QWidget *buildStep2();
    QWidget *buildManual(QWidget *parent);
    QWidget *buildStep3();
    QWidget *buildSignIn(QWidget *parent);
    QWidget *buildSignInBox(QWidget *parent);
    QWidget *buildStep4();
    SetupBox *buildGitCard();
    StepRow addStep(int number, const QString &title, SetupStep step, QWidget *body);
    Progress progressRow(QWidget *parent);
    Message messageBox(const QColor &accent, QWidget *parent, bool selectable, const QString &name);
    QPushButton *button(const QString &text, const char *variant, const char *name, QWidget *parent);

    void copy(const QString &text, const QString &note);
    void openPage();
    void openManual();
    void sendCode();
    void sendKey();

    QPointer<AgentSetup> _setup;
    QString _noteText;
    QVBoxLayout *_column;
    QLabel *_intro;
    QList<StepRow> _steps;
    QLabel *_note;

    // The Git card.
    SetupBox *_git;
    QLabel *_gitTitle;
    QLabel *_gitText;
    QWidget *_gitStatusRow;
    SetupSpinner *_gitSpinner;
    QLabel *_gitStatus;
    QPushButton *_gitInstall;
    SpinningIcon *_gitInstallIcon;
    QPushButton *_gitSite;

    // Step 1.
    Progress _checking;
    QLabel *_found;

    // Step 2.
    QLabel *_installed;
    QWidget *_installPart;
    QWidget *_explanation;
    QLabel *_hint;
    Message _advice;
    QLabel *_agreement;
    QLabel *_noTool;
    QPushButton *_store;
    QPushButton *_nodejs;
    Progress _installing;
    Message _installError;
    Message _installNotice;
    QPushButton *_checkCodex;
    QPushButton *_install;
    SpinningIcon *_installIcon;
    QPushButton *_otherWay;
    QPushButton *_stop;
    QPushButton *_checkNow;
    QWidget *_manual;
    QPushButton *_openTerminal;
    QLabel *_command;
    QPushButton *_copyCommand;

    // Step 3.
    QLabel *_signedIn;
    QWidget *_signIn;
    QLabel *_signInText;
    QWidget *_methods;
    QList<QPushButton *> _methodButtons;
    QLabel *_methodHint;
    QWidget *_keyRow;
    QLineEdit *_keyField;
    QPushButton *_keyButton;
    Progress _signingIn;
    SetupBox *_signInBox;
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
    Message _signInNotice;
    Message _signInError;
    QPushButton *_login;
    QPushButton *_cancelLogin;
    QPushButton *_confirm;
    QPushButton *_terminal;

    // Step 4.
    Message _ready;
    QPushButton *_relogin;
};
