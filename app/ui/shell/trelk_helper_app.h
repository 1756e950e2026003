#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class ModuleHost;
class Navigator;
class QStackedWidget;

// The root view: the app navigator with its first screen, wrapped in the hosts of the side panels
// and agent windows, with the overlays above; it watches the application's lifecycle and routes
// every request to close the window through the exit guard.
class TrelkHelperApp : public QWidget {
    Q_OBJECT
public:
    // `host` may be null (tests): then nothing is bound to the runner's window.
    explicit TrelkHelperApp(ModuleHost *host, QWidget *parent = nullptr);
    ~TrelkHelperApp() override;

    Navigator &navigator() const { return *_navigator; }

    // Hosts around the navigator's content, inner first (lower order), and overlays above it.
    // Each subsystem adds its own from its code before the root view is built.
    using Wrapper = std::function<QWidget *(QWidget *child)>;
    using Overlay = std::function<QWidget *(QWidget *frame)>;
    static void addWrapper(int order, Wrapper wrapper);
    static void addOverlay(int order, Overlay overlay);

    // What a close request does: the exit guard's answer, then telemetry's last send, then the exit.
    static QCoro::Task<bool> exitRequested();

private:
    void watchLifecycle();

    QStackedWidget *_pages;
    Navigator *_navigator;
};
