#pragma once

#include "core/backend.h"
#include "core/notifier.h"
#include "services/shell/error_info.h"

#include <qcoro/qcorotask.h>

#include <functional>

class Account;
class AppSettings;

// The working state of the login screen: the chosen server, the fields, and the sign-in itself.
class LoginState : public Notifier {
    Q_OBJECT
public:
    // The settings a sign-in stores into and the account it fills; `global()` the program's own.
    struct Services {
        AppSettings *settings;
        Account *account;
        static Services global();
    };

    // Starts from the stored server, e-mail and bench address.
    explicit LoginState(QObject *parent = nullptr, Services services = Services::global());

    const Backend &backend() const { return _backend; }
    QString email() const { return _email; }
    QString password() const { return _password; }
    QString benchUrl() const { return _benchUrl; }
    bool busy() const { return _busy; }
    // The last failure, empty when there is none.
    const ErrorSubject &error() const { return _error; }
    QString errorText() const { return _error.text; }
    bool registrationOpen() const { return _registrationOpen; }
    bool emailNotVerified() const { return _emailNotVerified; }
    QString resendNote() const { return _resendNote; }

    // The server a sign-in goes to, and its site (for the registration and password pages).
    QString targetUrl() const;
    QString site() const;
    QString forgotUrl() const;
    QString registerUrl() const;

    // Field edits; the bench address changes the target at once.
    void setEmail(const QString &email);
    void setPassword(const QString &password);
    void setBenchUrl(const QString &url);
    // A choice of segment ("bench" or "prod"); loads the options of the new server.
    void chooseBackend(const QString &id);

    QCoro::Task<void> loadOptions();
    QCoro::Task<void> submit();
    QCoro::Task<void> resend();

    // Called once a sign-in has stored everything: the screen replaces itself by the signed-in root.
    void setOnSignedIn(std::function<void()> signedIn) { _onSignedIn = std::move(signedIn); }

private:
    QCoro::Task<void> signIn(QString target, QString email, QString password, bool bench);

    Services _services;
    Backend _backend;
    QString _email;
    QString _password;
    QString _benchUrl;
    bool _busy = false;
    ErrorSubject _error;
    bool _registrationOpen = false;
    bool _emailNotVerified = false;
    QString _resendNote;
    std::function<void()> _onSignedIn;
};
