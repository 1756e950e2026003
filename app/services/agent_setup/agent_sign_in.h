#pragma once

#include "services/agent_setup/agent_recipe.h"
#include "services/agent_setup/setup_process.h"

#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AgentSetup;

// Signing the agent in: the account it answers with, the chosen method, and the hidden login's process
// with what its output shows (the page, the code, whether it asks for one).
class AgentSignIn {
public:
    // How long a hidden login may stay silent before the wizard offers the console.
    static constexpr std::chrono::seconds promptGrace{25};

    explicit AgentSignIn(AgentSetup &setup);

    // Set once Claude Code could not sign in without a console; every later Claude Code login opens one.
    static bool terminalOnly();

    // Asks the agent whether it is signed in.
    QCoro::Task<void> checkLogin();
    void selectMethod(const LoginMethod &method);
    QCoro::Task<void> login();
    void sendCode(const QString &text);
    bool openLoginPage() const;
    QCoro::Task<void> loginWithKey(QString key);
    QCoro::Task<void> loginInTerminal();
    QCoro::Task<void> confirmLogin();
    void cancelLogin();
    void relogin();
    // Stops the hidden login, if one runs.
    void endSession();

    std::optional<bool> loggedIn() const { return _loggedIn; }
    const QString &account() const { return _account; }
    const LoginMethod &method() const { return _method; }
    const QString &loginUrl() const { return _loginUrl; }
    const QString &loginCode() const { return _loginCode; }
    bool wantsCode() const { return _wantsCode; }
    bool codeSent() const { return _codeSent; }
    bool slowPrompt() const { return _slowPrompt; }
    const QString &loginOutput() const { return _loginOutput; }
    bool hasLoginProcess() const { return bool(_loginProcess); }
    const QString &startError() const { return _startError; }

private:
    static void _needTerminal();
    void _resetLogin();
    void _loggedInNow(const LoginState &answer);
    QString _loginStage() const;
    void _onLoginOutput(const SetupProcess *process, const QString &piece);
    QCoro::Task<std::shared_ptr<SetupProcess>> _start(QStringList command);

    AgentSetup &_setup;
    std::optional<bool> _loggedIn;
    QString _account;
    LoginMethod _method;
    QString _loginUrl;
    QString _loginCode;
    bool _wantsCode = false;
    bool _codeSent = false;
    bool _slowPrompt = false;
    QString _loginOutput;
    std::shared_ptr<SetupProcess> _loginProcess;
    QString _startError;
    QTimer _promptTimer;
};
