#pragma once

#include "core/backend.h"
#include "core/notifier.h"

#include <qcoro/qcorotask.h>

#include <functional>

class Account;
class AppSettings;
class Notices;
class SelfUpdate;
class SettingsPanel;
class UpdateChecker;

// The working data and actions of the settings screen, without widgets. The view hands in how to ask
// and tell the user; every flow looks again after each wait whether the screen still exists.
class SettingsState : public Notifier {
    Q_OBJECT
public:
    struct Ui {
        // A yes/no question in a dialog named for telemetry; true for yes.
        std::function<QCoro::Task<bool>(QString name, QString title, QString text, QString yes)> confirm;
        // A short message at the bottom of the window for 4 s.
        std::function<void(QString text)> snack;
        // Shows only the login screen in the window.
        std::function<void()> showLogin;
    };

    // The services the settings read and act on; the view passes `global()`, the program's own.
    struct Services {
        AppSettings *settings;
        Notices *notices;
        UpdateChecker *updates;
        SelfUpdate *selfUpdate;
        SettingsPanel *panel;
        Account *account;
        static Services global();
    };

    SettingsState(Ui ui, Services services, QObject *parent = nullptr);

    // "Платформа": the server in use and the signed-in user.
    QString serverAddress() const;
    QString accountLine() const;
    QString currentBackendId() const;
    QString logoutLabel() const;

    // "Обновления".
    QString versionLine() const;
    const QString &updateResult() const { return _updateResult; }
    QCoro::Task<void> checkUpdates();
    void startDownload() const;
    QCoro::Task<void> restart();

    // "Уведомления" and "Папка проекта".
    // What is unread: the project counters, or the bell's unread history when that is more (agent
    // notices and ones seen in passing stay unread there), so this screen never says none while the
    // bell shows some; the reset clears both.
    int unreadCount() const;
    QString unreadLine() const;
    QCoro::Task<void> setNotificationsOff(bool off);
    QCoro::Task<void> resetCounters();
    QCoro::Task<void> setAutoSync(bool on);

    // Account and server.
    QCoro::Task<void> logout();
    QCoro::Task<void> switchBackend(Backend chosen);
    // Returns the address to show in the field (the normalised one once stored; the typed one when refused).
    QCoro::Task<QString> applyBenchUrl(QString typed);

private:
    QCoro::Task<void> leaveAccount();
    QCoro::Task<void> afterServerChange();

    AppSettings &settings() const { return *_services.settings; }

    Ui _ui;
    Services _services;
    QString _updateResult;
};
