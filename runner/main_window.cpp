#include "main_window.h"

#include "messenger.h"
#include "native_shell.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>

// Off unless asked for ("trelk.startup.info=true"): the start-up benchmark waits for this line.
Q_LOGGING_CATEGORY(lcStartUp, "trelk.startup", QtWarningMsg)

MainWindow::MainWindow(MessengerPair &channels) : channels_(channels)
{
    setWindowTitle(QStringLiteral("Trelk Helper"));
    // Logical pixels: Qt scales them for the monitor's DPI.
    setGeometry(10, 10, 1280, 720);
}

Messenger &MainWindow::messenger() { return channels_.moduleEnd(); }

void MainWindow::setRootView(QWidget *view)
{
    if (rootView_)
        rootView_->removeEventFilter(this);
    rootView_ = view;
    setCentralWidget(view);
    if (shown_ || !view)
        return;
    view->installEventFilter(this);
    // The window appears with the view's first frame: it is shown cloaked, and uncloaked once that
    // paint is in it (eventFilter). One paint, where an off-screen one before the show made two.
    QTimer::singleShot(0, this, [this, view] {
        if (shown_ || view != rootView_)
            return;
        shown_ = true;
        nativeshell::cloak(winId(), true);
        show();
        // A window that never got its paint still appears.
        QTimer::singleShot(uncloakLimit, this, &MainWindow::uncloak);
    });
}

void MainWindow::uncloak()
{
    if (!cloaked_)
        return;
    cloaked_ = false;
    nativeshell::cloak(winId(), false);
}

void MainWindow::setCloseRequestHandler(std::function<void()> handler) { closeRequestHandler_ = std::move(handler); }

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (closeRequestHandler_) {
        event->ignore();
        // Copy: the handler may replace itself.
        const auto handler = closeRequestHandler_;
        handler();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == rootView_ && event->type() == QEvent::Paint && isVisible()) {
        // The first frame is the view's first paint in the shown window, what the user sees.
        qCInfo(lcStartUp, "first frame");
        rootView_->removeEventFilter(this);
        // Once the paint has reached the window, not from inside it.
        QTimer::singleShot(0, this, &MainWindow::uncloak);
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (nativeshell::isColourChange(message))
        nativeshell::decorateWindow(winId());
    return QMainWindow::nativeEvent(eventType, message, result);
}
