#include "badge_channel.h"
#include "main_window.h"
#include "messenger.h"
#include "module_arguments.h"
#include "module_host.h"
#include "native_shell.h"
#include "native_taskbar.h"
#include "qt_russian.h"
#include "single_copy.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QLibrary>
#include <QLoggingCategory>

#include <cstdio>
#include <thread>

// Off unless asked for ("trelk.copies.info=true"): what a second start did.
Q_LOGGING_CATEGORY(lcCopies, "trelk.copies", QtWarningMsg)

namespace {

QString modulePath()
{
    const QDir data(QCoreApplication::applicationDirPath() + QStringLiteral("/data"));
#ifdef Q_OS_WIN
    return data.filePath(QStringLiteral("app.dll"));
#else
    return data.filePath(QStringLiteral("libapp.so"));
#endif
}

int fail(const QString &message)
{
    std::fprintf(stderr, "trelk_helper: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return 1;
}

int run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Trelk Helper"));
    QCoreApplication::setOrganizationName(QStringLiteral("Trelk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELK_VERSION));
    // Before the first window: Qt's dialogs and standard buttons speak the program's language.
    installQtRussian(&app);

    // The module and the fonts load on threads of their own while this thread takes the profile and
    // makes the window: each takes about as long, so the first frame comes that much sooner.
    QLibrary module(modulePath());
    bool loaded = false;
    std::jthread loading([&module, &loaded] { loaded = module.load(); });
    std::jthread fonts([] { (void)QFontMetrics(QFont()).height(); });

    // A second copy on the same profile would write the same files and stop the first one's agents:
    // it brings the running window to the front instead and ends.
    SingleCopy copy;
    if (!copy.hold()) {
        copy.askHolder([] { QCoreApplication::quit(); });
        app.exec();
        qCInfo(lcCopies, "another copy holds the profile");
        return 0;
    }

    MessengerPair channels;
    MainWindow window(channels);
    // The native window exists from here on, hidden until the root view's first paint.
    if (!window.winId() || !window.windowHandle())
        return fail(QStringLiteral("cannot create the main window"));
    nativeshell::decorateWindow(window.winId());
    NativeTaskbar taskbar(&window);
    BadgeChannel badge(channels.runnerEnd(), taskbar);
    loading.join();
    const auto entry = loaded ? reinterpret_cast<TrelkModuleEntry>(module.resolve(TRELK_MODULE_ENTRY_NAME)) : nullptr;
    if (!entry)
        return fail(QStringLiteral("cannot load the application module: ") + module.errorString());

    const std::vector<QByteArray> utf8 = moduleArguments(QCoreApplication::arguments());
    std::vector<const char *> pointers;
    for (const QByteArray &bytes : utf8)
        pointers.push_back(bytes.constData());
    if (entry(&window, int(pointers.size()), pointers.data()) != 0)
        return fail(QStringLiteral("the application module refused to start"));
    copy.listen([&window] {
        qCInfo(lcCopies, "a second start: the window comes to the front");
        if (!window.isVisible())
            return; // it shows with its first frame anyway
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.raise();
        window.activateWindow();
    });
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    nativeshell::attachConsole();
    nativeshell::initThread();
    const int code = run(argc, argv);
    nativeshell::endThread();
    return code;
}
