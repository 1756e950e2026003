#pragma once

// The profiles that bench_start_up starts the runner with, shared with start_up_profile, which writes
// the signed-in one for scripts/start_up_order.sh.
#include "core/app_settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace startupprofile {

// A profile of its own: fresh user folders, every address but the platform's on a closed port.
inline QProcessEnvironment isolated(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
    const QString closed = QStringLiteral("http://127.0.0.1:1");
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        env.insert(QString::fromLatin1(name), closed);
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
    env.remove(QStringLiteral("NO_PROXY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("trelk.startup.info=true"));
    return env;
}

// Runs a task of the module to its end in this process.
inline bool runToEnd(QCoro::Task<void> task)
{
    bool done = false;
    auto wrapper = [](QCoro::Task<void> inner, bool *flag) -> QCoro::Task<void> {
        co_await std::move(inner);
        *flag = true;
    };
    auto running = wrapper(std::move(task), &done);
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done;
}

// The demo platform's state that holds `token` as issued.
inline bool writeDemoState(const QString &stateFile, const QString &token)
{
    QFile state(stateFile);
    return state.open(QIODevice::WriteOnly) && state.write("{\"tokens\": [\"" + token.toUtf8() + "\"]}\n") > 0;
}

// The signed-in profile, written through the module's own settings (the token is stored encrypted):
// this process takes the profile's folders for that.
inline bool writeSignedInSettings(const QString &root, const QString &server, const QString &token)
{
    const QProcessEnvironment env = isolated(root);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, env.value(QString::fromLatin1(name)).toUtf8());
    AppSettings *settings = nullptr;
    auto init = [](AppSettings **out) -> QCoro::Task<void> { *out = co_await AppSettings::init(); };
    if (!runToEnd(init(&settings)) || !settings)
        return false;
    return runToEnd(settings->setServerUrl(server)) && runToEnd(settings->setBenchUrl(server))
        && runToEnd(settings->setToken(token)) && runToEnd(settings->setOpenProjectIds({QStringLiteral("p-101")}))
        && runToEnd(settings->setActiveProjectTab(1));
}

} // namespace startupprofile
