// The side panel's settings and notices screens in a fresh process, as at a start: the time and the
// heap of building them, and the time from opening the settings panel to its screen's first paint
// (which includes the slide's first step). One round per process, since first-use costs are what it
// measures: run it several times and take the medians (docs/start-up.md).
#include "core/app_settings.h"
#include "services/shell/side_panels.h"
#include "start_up_profile.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/shell/settings_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <malloc.h>

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer &clock) : clock_(clock) {}
    double atMs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && atMs < 0)
            atMs = double(clock_.nsecsElapsed()) / 1e6;
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &clock_;
};

double heapMb() { return double(mallinfo2().uordblks) / 1048576; }

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    const QProcessEnvironment env = startupprofile::isolated(home.path());
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QT_QPA_PLATFORM"})
        qputenv(name, env.value(QString::fromLatin1(name)).toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Trelk Helper"));
    QCoreApplication::setOrganizationName(QStringLiteral("Trelk"));
    followSystemTheme();
    auto init = []() -> QCoro::Task<void> { co_await AppSettings::init(); };
    if (!startupprofile::runToEnd(init()))
        return 1;
    QMainWindow window;
    window.setGeometry(10, 10, 1280, 720);
    auto *host = new SettingsHost(new QLabel(QStringLiteral("Вход")));
    window.setCentralWidget(host);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    // Asked for before the host builds them by itself.
    const double heapBefore = heapMb();
    QElapsedTimer clock;
    clock.start();
    QWidget *screen = host->settingsNavigator().currentPage();
    const double builtMs = double(clock.nsecsElapsed()) / 1e6;
    const double builtHeap = heapMb() - heapBefore;

    FirstPaint painted(clock);
    screen->installEventFilter(&painted);
    clock.restart();
    SettingsPanel::instance().open();
    while (painted.atMs < 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("built in %.1f ms (heap %.2f MB), first paint %.1f ms after opening\n", builtMs, builtHeap, painted.atMs);
    return painted.atMs < 0 ? 1 : 0;
}
