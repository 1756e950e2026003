#include "main_window.h"

#include "messenger.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTimer>

MainWindow::MainWindow(MessengerPair &channels) : channels_(channels)
{
    setWindowTitle(QStringLiteral("Trelk Helper"));
    setGeometry(10, 10, 1280, 720);
}

Messenger &MainWindow::messenger() { return channels_.moduleEnd(); }

void MainWindow::setRootView(QWidget *view)
{
    setCentralWidget(view);
    // The window appears once the root view has painted itself.
    view->installEventFilter(this);
    view->setAttribute(Qt::WA_DontShowOnScreen, false);
    view->ensurePolished();
    QTimer::singleShot(0, this, [this] {
        if (!shownOnce_) {
            shownOnce_ = true;
            show();
        }
    });
}

void MainWindow::setCloseRequestHandler(std::function<void()> handler) { closeRequestHandler_ = std::move(handler); }

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (closeRequestHandler_) {
        event->ignore();
        const auto handler = closeRequestHandler_;
        handler();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}
