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

#include <QMainWindow>
#include <QPointer>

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
    StartUp::program().run();
    // Built inside the window: a tree moved under a styled parent is styled again whole.
    host->setRootView(new TrelkHelperApp(host, host->mainWindow()));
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
