#pragma once

#include "test_env.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

// A PulseAudio server of a test's own (Debian's pulseaudio) in a folder of the test's, with its native
// socket and the modules asked for; the test and the children it starts reach it through PULSE_SERVER.
// Ended with the object.
class PulseServer {
public:
    ~PulseServer() { stop(); }

    // True once its socket is there, and `alsoWaitFor` (a pipe a module makes) when named.
    bool start(const QString &folder, const QStringList &modules, const QString &alsoWaitFor = {})
    {
        const QString socket = folder + QStringLiteral("/native");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder + QStringLiteral("/pulse"));
        environment.insert(QStringLiteral("HOME"), folder);
        _server.setProcessEnvironment(environment);
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                              "--log-level=error", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        for (const QString &module : modules)
            arguments << QStringLiteral("-L") << module;
        _server.start(QStringLiteral("pulseaudio"), arguments);
        if (!_server.waitForStarted(10000))
            return false;
        if (!testenv::waitFor([&] { return QFileInfo::exists(socket) && (alsoWaitFor.isEmpty() || QFileInfo::exists(alsoWaitFor)); }, 20000))
            return false;
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        return true;
    }

    bool running() const { return _server.state() != QProcess::NotRunning; }

    void stop()
    {
        if (!running())
            return;
        _server.terminate();
        (void)testenv::waitFor([&] { return !running(); }, 10000);
    }

private:
    QProcess _server;
};
