#pragma once

#include "module_host.h"

#include <QMainWindow>

#include <chrono>

class MessengerPair;

// The window "Trelk Helper": hosts the module's root view, appears once that view has painted, and
// hands close requests to the module.
class MainWindow final : public QMainWindow, public ModuleHost {
    Q_OBJECT
public:
    explicit MainWindow(MessengerPair &channels);

    QMainWindow *mainWindow() override { return this; }
    Messenger &messenger() override;
    void setRootView(QWidget *view) override;
    void setCloseRequestHandler(std::function<void()> handler) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void uncloak();

    // Should the first paint not come, the window appears without it.
    static constexpr std::chrono::milliseconds uncloakLimit{1000};

    MessengerPair &channels_;
    std::function<void()> closeRequestHandler_;
    QWidget *rootView_ = nullptr;
    bool shown_ = false;
    bool cloaked_ = true;
};
