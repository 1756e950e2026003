#include "main_window.h"

#include "messenger.h"
#include "native_shell.h"

#include <QCloseEvent>
#include <QEvent>
#include <QImage>
#include <QLayout>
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
    // The window appears with the view's first frame: render it once off screen, and show the
    // window when that paint has happened (eventFilter); the paint in the shown window is logged.
    QTimer::singleShot(0, this, [this, view] {
        if (shown_ || view != rootView_)
            return;
        ensurePolished();
        if (layout())
            layout()->activate();
        // Every widget paints, into one pixel: a full-size image would cost more in fresh memory
        // than the whole paint.
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        view->render(&probe, QPoint(), QRegion(view->rect()));
    });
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
    if (watched == rootView_ && event->type() == QEvent::Paint) {
        if (!shown_) {
            shown_ = true;
            // Not from inside the paint.
            QTimer::singleShot(0, this, [this] { show(); });
        } else if (isVisible()) {
            // The first frame is the view's first paint in the shown window, what the user sees.
            qCInfo(lcStartUp, "first frame");
            rootView_->removeEventFilter(this);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (nativeshell::isColourChange(message))
        nativeshell::decorateWindow(winId());
    return QMainWindow::nativeEvent(eventType, message, result);
}
