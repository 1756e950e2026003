#include "main_window.h"
#include "messenger.h"
#include "module_host.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>

#include <cstdio>
#include <vector>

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
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Trelk Helper"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELK_VERSION));

    QLibrary module(modulePath());
    const auto entry = reinterpret_cast<TrelkModuleEntry>(module.resolve(TRELK_MODULE_ENTRY_NAME));
    if (!entry)
        return fail(QStringLiteral("cannot load the application module: ") + module.errorString());

    MessengerPair channels;
    MainWindow window(channels);

    // Arguments after the program name, as UTF-8.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    std::vector<QByteArray> utf8;
    for (const QString &argument : arguments)
        utf8.push_back(argument.toUtf8());
    std::vector<const char *> pointers;
    for (const QByteArray &bytes : utf8)
        pointers.push_back(bytes.constData());

    if (entry(&window, int(pointers.size()), pointers.data()) != 0)
        return fail(QStringLiteral("the application module refused to start"));
    return app.exec();
}
