#include "core/app_settings.h"
#include "core/detached.h"
#include "module_host.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/error_info.h"
#include "services/shell/notices.h"
#include "services/shell/start_up.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/shell/trelk_helper_app.h"

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace {

// The account flags are read again at every start while a token is stored.
[[maybe_unused]] const bool accountStep =
    StartUp::program().add(StartUpStep::AccountRefresh, [] { runDetached(Account::instance().refresh(), "account refresh"); });

QWidget *settingsFailure(std::exception_ptr failure)
{
    ErrorSubject subject = ErrorSubject::fromException(failure);
    subject.text = QStringLiteral("Не удалось загрузить настройки приложения\n") + subject.text;
    subject.apiMessage.reset();
    auto *notice = new ErrorNotice;
    notice->setError(subject);
    return notice;
}

// Tells start-up when the root view first paints on screen (a paint while the window is hidden does
// not count), and at the latest after `firstFrameLimit` (a window that starts hidden).
class FirstFrameWatch : public QObject {
public:
    static constexpr std::chrono::seconds firstFrameLimit{3};

    explicit FirstFrameWatch(QWidget *view) : QObject(view)
    {
        view->installEventFilter(this);
        QTimer::singleShot(firstFrameLimit, this, [this] { shown(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && static_cast<QWidget *>(watched)->isVisible())
            // After the paint, not inside it.
            QTimer::singleShot(0, this, [this] { shown(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void shown()
    {
        parent()->removeEventFilter(this);
        deleteLater();
        if (!_done) {
            _done = true;
            StartUp::firstFrameShown();
        }
    }

    bool _done = false;
};

QCoro::Task<void> startUp(ModuleHost *host)
{
    // The theme is in place before the first screen is built.
    followSystemTheme();
    try {
        co_await AppSettings::init();
    } catch (...) {
        host->setRootView(settingsFailure(std::current_exception()));
        co_return;
    }
    co_await Telemetry::init();
    Notices::useChannel(&host->messenger());
    Notices::instance();
    // What the first screen does not need waits until it is on screen.
    StartUp::holdUntilFirstFrame();
    // The version's bookkeeping first: what the program runs may look at an update's end.
    StartUp::afterFirstFrame([] { runDetached(Telemetry::noteVersion(), "telemetry version"); });
    StartUp::afterFirstFrame([] { StartUp::program().run(); });
    // Built inside the window: a tree moved under a styled parent is styled again whole.
    auto *appView = new TrelkHelperApp(host, host->mainWindow());
    new FirstFrameWatch(appView);
    host->setRootView(appView);
}

} // namespace

extern "C" Q_DECL_EXPORT int trelk_module_start(ModuleHost *host, int argc, const char *const *argv)
{
    // The module uses none of the runner's arguments.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    runDetached(startUp(host), "start-up");
    return 0;
}
