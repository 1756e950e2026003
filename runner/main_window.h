#pragma once

#include "module_host.h"

#include <QMainWindow>

class MessengerPair;

// The window "Trelk Helper"; it hosts the module's root view and routes close requests to it.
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

private:
    MessengerPair &channels_;
    std::function<void()> closeRequestHandler_;
    bool shownOnce_ = false;
};
