#pragma once

#include "core/app_settings.h"
#include "services/agents/shell_env.h"
#include "services/express/express_run.h"

#include "git_repos.h"
#include "test_env.h"
#include "test_files.h"

#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// A loopback HTTP server that answers with `status` once `answering` is set, and until then keeps every
// request waiting without a word.
class SilentUntilServer {
public:
    SilentUntilServer()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                ++requests;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    if (answering)
                        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int port() const { return _server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }

    bool answering = false;
    int status = 200;
    int requests = 0;

private:
    QTcpServer _server;
};

// What the express run tests share: a project folder that is a git repository with a committed run file,
// and stand-ins for docker, adb and the toolkit command, alone on the PATH with the few system programs
// the scripts use. Each stand-in records its arguments ("|"-joined) in "<tool>.calls" of its folder.
class ExpressRunFixture : public QObject {
protected:
    QTemporaryDir root;
    QString bin;
    QString folder;
    Project shop{.id = QStringLiteral("p-shop"), .slug = QStringLiteral("shop")};

    void setUpTools()
    {
        testenv::await(AppSettings::init());
        bin = root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // Docker answers each kind of call from "<key>.out", "<key>.err" and "<key>.code"; with "<key>.hang" it never ends.
        tool(QStringLiteral("docker"),
             "key=$1\n"
             "case \"$1\" in\n"
             "  compose) for a in \"$@\"; do case \"$a\" in up|down|config) key=c-$a; break;; esac; done;;\n"
             "  ps) for a in \"$@\"; do case \"$a\" in -a) key=ps-a;; -q|-aq) key=ps-q;; esac; done;;\n"
             "esac\n"
             "[ -f \"$d/$key.hang\" ] && exec sleep 60\n"
             "[ -f \"$d/$key.out\" ] && cat \"$d/$key.out\"\n"
             "[ -f \"$d/$key.err\" ] && cat \"$d/$key.err\" >&2\n"
             "exit $(cat \"$d/$key.code\" 2>/dev/null || echo 0)\n");
        // adb lists "adb.devices", and the emulator once the toolkit booted it.
        tool(QStringLiteral("adb"),
             "[ \"$1\" = devices ] || exit 0\n"
             "printf 'List of devices attached\\n'\n"
             "[ -f \"$d/adb.devices\" ] && cat \"$d/adb.devices\"\n"
             "[ -f \"$d/booted\" ] && printf 'emulator-5554          device product:sdk model:Pixel_7\\n'\n"
             "exit 0\n");
        // The toolkit lists "flutter.devices" and "flutter.emulators", a launch boots the emulator when "boots"
        // exists, and a run prints its arguments and the ready line.
        tool(QStringLiteral("flutter"),
             "case \"$1\" in\n"
             "  devices) cat \"$d/flutter.devices\" 2>/dev/null;;\n"
             "  run) echo \"flutter: $*\"; echo 'Flutter run key commands.'; exec sleep 30;;\n"
             "  emulators) if [ \"$2\" = --launch ]; then [ -f \"$d/boots\" ] && touch \"$d/booted\"; else cat \"$d/flutter.emulators\"; fi;;\n"
             "esac\n");
        for (const char *program : {"git", "sh", "bash", "cat", "sleep", "seq", "printf", "touch", "sed", "env", "echo", "true"})
            if (const QString found = QStandardPaths::findExecutable(QString::fromLatin1(program)); !found.isEmpty())
                QFile::link(found, bin + QLatin1Char('/') + QString::fromLatin1(program));
        _savedPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8());
        testenv::await(ShellEnv::refresh());
        LocalRun::useBash(QStringLiteral("/bin/bash"));
        ExpressRun::limits() = {.urlWait = std::chrono::milliseconds(1500),
                                .urlPoll = std::chrono::milliseconds(50),
                                .probe = std::chrono::milliseconds(200),
                                .emulatorList = std::chrono::milliseconds(5000),
                                .emulatorLaunch = std::chrono::milliseconds(5000),
                                .emulatorPolls = 3,
                                .emulatorPause = std::chrono::milliseconds(20),
                                .acceptanceWait = std::chrono::milliseconds(1500),
                                .acceptancePoll = std::chrono::milliseconds(30)};
    }

    void tearDownTools()
    {
        qputenv("PATH", _savedPath);
        testenv::await(ShellEnv::refresh());
        LocalRun::useBash(std::nullopt);
        ExpressRun::limits() = {};
    }

    // A fresh project folder: a repository whose one commit holds the run file and the compose file.
    void newProject(const QByteArray &runFile)
    {
        for (const QString &file : QDir(bin).entryList(QDir::Files))
            if (QFileInfo(bin + QLatin1Char('/') + file).isSymLink() == false && !isTool(file))
                QFile::remove(bin + QLatin1Char('/') + file);
        folder = root.filePath(QStringLiteral("shop-%1").arg(++_projects));
        QDir().mkpath(folder);
        gitrepo::must(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        gitrepo::commit(folder, {{QStringLiteral(".trelk/express/run.json"), QString::fromUtf8(runFile)},
                                 {QStringLiteral("docker-compose.yml"), QStringLiteral("services:\n  db:\n    image: postgres\n")},
                                 {QStringLiteral(".gitignore"), QStringLiteral(".trelk/dev/\n")}},
                        QStringLiteral("run file"));
    }

    QString head() { return gitrepo::must(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed(); }

    void answer(const QString &key, const QByteArray &out, int code = 0, const QByteArray &err = {})
    {
        testfiles::writeFile(bin + QLatin1Char('/') + key + QStringLiteral(".out"), out);
        testfiles::writeFile(bin + QLatin1Char('/') + key + QStringLiteral(".err"), err);
        testfiles::writeFile(bin + QLatin1Char('/') + key + QStringLiteral(".code"), QByteArray::number(code));
    }

    void put(const QString &name, const QByteArray &bytes) { testfiles::writeFile(bin + QLatin1Char('/') + name, bytes); }

    QStringList calls(const QString &tool)
    {
        return testfiles::readAll(bin + QLatin1Char('/') + tool + QStringLiteral(".calls")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // One line of "docker ps" in the listing format: id, names, project, working folder, files, state,
    // commit, service, hash.
    QByteArray container(const QString &id, const QString &project, const QString &commit, const QString &state = QStringLiteral("running"))
    {
        return QStringList{id, id + QStringLiteral("-name"), project, folder, folder + QStringLiteral("/docker-compose.yml"), state, commit,
                           QStringLiteral("db"), QStringLiteral("h1")}
                   .join(QLatin1Char('\t'))
                   .toUtf8()
               + '\n';
    }

    // The run file's components, read as the run reads them.
    std::unique_ptr<ExpressRun> loadedRun(const QString &version = {})
    {
        auto run = std::make_unique<ExpressRun>(shop, version, folder);
        if (!testenv::awaitVoid(run->load(), 30000))
            qWarning("the run file did not load in time");
        return run;
    }

    static ExpressComponent named(ExpressRun &run, const QString &name)
    {
        for (const ExpressComponent &component : run.components())
            if (component.name == name)
                return component;
        qWarning("no component %s", qPrintable(name));
        return {};
    }

    // Ends every process the run still holds and waits for their ends.
    static void endProcesses(ExpressRun &run)
    {
        QList<QPointer<QProcess>> ending;
        for (const ExpressComponent &component : run.components())
            if (QProcess *process = run.launches().process(component.name); process && process->state() != QProcess::NotRunning) {
                process->kill();
                ending << process;
            }
        QVERIFY(QTest::qWaitFor([&ending] {
            return std::all_of(ending.cbegin(), ending.cend(), [](const QPointer<QProcess> &p) { return !p || p->state() == QProcess::NotRunning; });
        }, 10000));
    }

private:
    void tool(const QString &name, const QByteArray &body)
    {
        const QString path = bin + QLatin1Char('/') + name;
        testfiles::writeFile(path, "#!/bin/sh\nd='" + bin.toUtf8() + "'\n(IFS='|'; printf '%s\\n' \"$*\") >> \"$d/" + name.toUtf8()
                                       + ".calls\"\n" + body);
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    static bool isTool(const QString &file)
    {
        return file == QLatin1String("docker") || file == QLatin1String("adb") || file == QLatin1String("flutter");
    }

    QByteArray _savedPath;
    int _projects = 0;
};
