/*
 * Builds the main window and ties its life to the exit guard, notices and telemetry. Subsystems
 * register wrappers and overlays in two process-wide ordered lists, which the constructor reads
 * once, so registration has to come first. A close request from the host runs exitRequested(),
 * which asks the guard, awaits telemetry and then ends the event loop.
 */
#include "ui/shell/trelk_helper_app.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "module_host.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/exit_guard.h"
#include "services/shell/notices.h"
#include "ui/common/navigator.h"
#include "ui/common/telemetry_routes.h"
#include "ui/shell/exit_dialog.h"
#include "ui/shell/login_screen.h"
#include "ui/shell/signed_in_root.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

template<typename F>
struct Ordered {
    int order;
    F make;
};

// Built on first use, so a registration made during static initialisation already finds the list.
std::vector<Ordered<TrelkHelperApp::Wrapper>> &wrappers()
{
    static std::vector<Ordered<TrelkHelperApp::Wrapper>> list;
    return list;
}

std::vector<Ordered<TrelkHelperApp::Overlay>> &overlays()
{
    static std::vector<Ordered<TrelkHelperApp::Overlay>> list;
    return list;
}

template<typename F>
void insertOrdered(std::vector<Ordered<F>> &list, int order, F make)
{
    // upper_bound places a new entry after those of equal order: adding 10 to 10, 20 gives 10, the
    // new 10, 20. Equal orders thus keep their order of registration.
    const auto at = std::upper_bound(list.begin(), list.end(), order,
                                     [](int value, const Ordered<F> &other) { return value < other.order; });
    list.insert(at, {order, std::move(make)});
}

Telemetry::Lifecycle lifecycleOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return Telemetry::Lifecycle::resumed;
    case Qt::ApplicationInactive:
        return Telemetry::Lifecycle::inactive;
    case Qt::ApplicationHidden:
        return Telemetry::Lifecycle::hidden;
    case Qt::ApplicationSuspended:
        return Telemetry::Lifecycle::paused;
    }
    // Reached only by a value outside the four cases.
    return Telemetry::Lifecycle::inactive;
}

} // namespace

void TrelkHelperApp::addWrapper(int order, Wrapper wrapper)
{
    insertOrdered(wrappers(), order, std::move(wrapper));
}

void TrelkHelperApp::addOverlay(int order, Overlay overlay)
{
    insertOrdered(overlays(), order, std::move(overlay));
}

// _pages is declared before _navigator, so it already exists when the navigator takes it.
TrelkHelperApp::TrelkHelperApp(ModuleHost *host, QWidget *parent)
    : QWidget(parent)
    , _pages(new QStackedWidget)
    , _navigator(new Navigator(_pages, this))
{
    setWindowTitle(QStringLiteral("Trelk Helper"));
    setAutoFillBackground(true);
    setAppNavigator(_navigator);
    new TelemetryRoutes(_navigator);

    QWidget *content = _pages;
    // Each wrapper receives the previous result as its child: with orders 1 and 2, the second
    // holds the first, which holds the pages.
    for (const auto &wrapper : wrappers())
        content = wrapper.make(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    for (const auto &overlay : overlays()) {
        // An overlay may return null and is then skipped. Raising them in list order leaves the
        // highest order on top.
        if (QWidget *above = overlay.make(this))
            above->raise();
    }

    // The first screen is chosen once; later changes of the token go through the navigator.
    const AppSettings *settings = AppSettings::instance();
    const bool signedIn = settings && !settings->token().isEmpty();
    _navigator->replace(signedIn ? createSignedInRoot() : new LoginScreen(_pages));

    ExitGuard::setConfirm([](QStringList work) { return showExitDialog(std::move(work)); });
    if (host) {
        host->setCloseRequestHandler([] {
            // The lambda captures nothing, so the coroutine needs nothing from it once this
            // temporary is gone.
            runDetached([]() -> QCoro::Task<void> { co_await TrelkHelperApp::exitRequested(); }(), "exit request");
        });
    }
    watchLifecycle();
}

TrelkHelperApp::~TrelkHelperApp()
{
    // ExitGuard keeps the callback outside this widget, so it has to be taken back here.
    ExitGuard::setConfirm({});
}

void TrelkHelperApp::watchLifecycle()
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        Notices::instance().place().setFocused(state == Qt::ApplicationActive);
        Telemetry::lifecycle(lifecycleOf(state));
    });
}

QCoro::Task<bool> TrelkHelperApp::exitRequested()
{
    const ExitGuard::Answer answer = co_await ExitGuard::onExitRequested();
    if (answer != ExitGuard::Answer::Exit)
        co_return false;
    // Awaited before exit(), because the coroutine needs the event loop running to finish.
    co_await Telemetry::shutdown();
    QCoreApplication::exit(0);
    co_return true;
}
