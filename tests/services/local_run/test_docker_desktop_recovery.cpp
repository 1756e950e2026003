/*
 * Exercises DockerDesktopRecovery without a real engine, using a shell script in a temporary
 * folder as the docker program. A test first writes the small files that steer the script, then
 * calls detect or restart, and finally compares the script's log of calls with the exact commands
 * expected. The log, the answer files and the two Docker variables are shared by the tests, so
 * init() clears them before each one. The script itself is written once, before the first test.
 */
#include "services/agents/shell_env.h"
#include "services/local_run/docker_desktop_recovery.h"

#include "test_env.h"
#include "test_files.h"

#include <QFile>

namespace {

using testfiles::writeFile;

} // namespace

// Whether docker talks to Docker Desktop's own engine, and its restart with the wait for the engine, against
// a fake docker: "context" prints the endpoint file, "desktop" exits with its code file, "version" prints
// the next line of its answers file on each call.
class TestDockerDesktopRecovery : public QObject {
    Q_OBJECT

    QTemporaryDir bin;
    QString docker;
    QString desktopSocket;

    QStringList calls()
    {
        // The script creates this log on its first call, so a missing file means docker was never
        // run and gives an empty list.
        QFile file(bin.filePath(QStringLiteral("calls")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        docker = bin.filePath(QStringLiteral("docker"));
        writeFile(docker, "#!/bin/sh\nd='" + bin.path().toUtf8() + "'\n"
                          "(IFS='|'; printf '%s\\n' \"$*\") >> \"$d/calls\"\n"
                          "case \"$1\" in\n"
                          "context) cat \"$d/endpoint\" ;;\n"
                          "desktop) exit $(cat \"$d/desktop.code\" 2>/dev/null || echo 0) ;;\n"
                          "version) n=$(cat \"$d/n\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/n\"\n"
                          "  sed -n \"${n}p\" \"$d/versions\" ;;\n"
                          "esac\n");
        QFile(docker).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        testenv::await(ShellEnv::refresh());
        // Docker Desktop's socket in the user's folder is this system's form of its engine pipe.
        desktopSocket = QStringLiteral("unix://") + QDir::homePath() + QStringLiteral("/.docker/desktop/docker.sock");
    }

    void init()
    {
        // Removing "n" matters as much as removing the log: a counter left over from an earlier
        // test would make the first version call print a later line.
        for (const char *file : {"calls", "endpoint", "desktop.code", "n", "versions"})
            QFile::remove(bin.filePath(QString::fromLatin1(file)));
        // Values from the developer's own shell, or from an earlier test, would change what detect
        // looks at and which context name it passes to docker.
        qunsetenv("DOCKER_CONTEXT");
        qunsetenv("DOCKER_HOST");
    }

    void hostWithoutContextNeedsNoDocker()
    {
        // The outer spaces, the upper-case scheme and ".Docker" must not prevent the match. No
        // endpoint file exists here, and the empty call log proves that the variable alone gave
        // the answer.
        qputenv("DOCKER_HOST", (QStringLiteral("  UNIX://") + QDir::homePath() + QStringLiteral("/.Docker/desktop/docker.sock ")).toUtf8());
        const auto found = testenv::await(DockerDesktopRecovery::detect(docker));
        // The first check is on the awaited result, the second on the recovery inside it, which is
        // empty when the endpoint is not Docker Desktop's.
        QVERIFY(found && *found);
        QCOMPARE((*found)->dockerPath(), docker);
        QCOMPARE(calls(), QStringList{});
    }

    void contextWinsOverHost()
    {
        // The spaces must be gone from the name by the time docker gets it, as the logged call
        // below shows. The TCP host alone would not count as Docker Desktop, so finding a recovery
        // proves that the context was used.
        qputenv("DOCKER_CONTEXT", " desktop-linux ");
        qputenv("DOCKER_HOST", "tcp://10.0.0.5:2375");
        writeFile(bin.filePath(QStringLiteral("endpoint")), desktopSocket.toUtf8() + "\n");
        const auto found = testenv::await(DockerDesktopRecovery::detect(docker));
        QVERIFY(found && *found);
        // The script printed the endpoint with a line break after it, which must not end up in the
        // stored value.
        QCOMPARE((*found)->endpoint(), desktopSocket);
        QCOMPARE(calls(), QStringList{"context|inspect|--format|{{.Endpoints.docker.Host}}|desktop-linux"});
    }

    void otherEndpoints_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("tcp") << "tcp://127.0.0.1:2375";
        // Being a local Unix socket is not enough: only the one in the user's Docker Desktop
        // folder counts.
        QTest::newRow("default socket") << "unix:///var/run/docker.sock";
        QTest::newRow("nothing") << "";
    }

    void otherEndpoints()
    {
        QFETCH(QString, endpoint);
        writeFile(bin.filePath(QStringLiteral("endpoint")), endpoint.toUtf8());
        QVERIFY(!*testenv::await(DockerDesktopRecovery::detect(docker)));
        // With DOCKER_CONTEXT unset no name follows the format, so docker inspects its current
        // context.
        QCOMPARE(calls(), QStringList{"context|inspect|--format|{{.Endpoints.docker.Host}}"});
        // A docker that cannot be started also gives no recovery.
        QVERIFY(!*testenv::await(DockerDesktopRecovery::detect(QStringLiteral("/nonexistent/docker"))));
    }

    // "<no value>" means the client runs without its engine: the waiting goes on until a version comes.
    void restartWaitsForTheEngine()
    {
        writeFile(bin.filePath(QStringLiteral("endpoint")), desktopSocket.toUtf8());
        // One line for each version call: "<no value>", then an empty line, then 27.3.1. Only the
        // third ends the wait, hence the three version entries in the log below.
        writeFile(bin.filePath(QStringLiteral("versions")), "<no value>\n\n27.3.1\n");
        const DockerDesktopRecovery recovery(docker, desktopSocket);
        QStringList progress;
        auto restarting = recovery.restart([&](const QString &text) { progress << text; });
        // The flag is already up when restart() returns, before anything is awaited.
        QVERIFY(DockerDesktopRecovery::restarting());
        // A second request while the first runs is refused and leaves the first one's flag alone.
        try {
            testenv::awaitVoid(recovery.restart({}));
            QFAIL("a second restart ran");
        } catch (const DockerDesktopRecoveryException &refused) {
            QCOMPARE(refused.text(), QStringLiteral("Docker Desktop уже перезапускается. Дождитесь окончания и повторите запуск проекта."));
        }
        QVERIFY(DockerDesktopRecovery::restarting());
        QVERIFY(testenv::awaitVoid(std::move(restarting), 30000));
        QVERIFY(!DockerDesktopRecovery::restarting());
        // Three polls still report progress only once.
        QCOMPARE(progress, QStringList{"Жду ответа движка Docker…"});
        // The endpoint is inspected again before the restart command. The single "context" and
        // "desktop" entries also show that the refused request never reached docker.
        QCOMPARE(calls(), (QStringList{"context|inspect|--format|{{.Endpoints.docker.Host}}", "desktop|restart|--timeout|20",
                                       "version|--format|{{.Server.Version}}", "version|--format|{{.Server.Version}}",
                                       "version|--format|{{.Server.Version}}"}));
    }

    void restartRefusals_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("desktopCode");
        QTest::addColumn<QString>("message");
        // Tells whether the restart command was reached, not whether it succeeded.
        QTest::addColumn<bool>("restarted");
        // The recovery is built with Docker Desktop's socket while docker now reports another
        // endpoint, so restart() must stop before touching Docker Desktop.
        QTest::newRow("context switched") << "tcp://127.0.0.1:2375" << 0
                                          << "Подключение к Docker изменилось. Повторите запуск проекта, чтобы проверить новый контекст." << false;
        // The test puts the real socket in place of "{desktop}", so the endpoint check passes and
        // the exit code 1 causes the failure. The script logs a call before it exits, so the
        // command still shows up.
        QTest::newRow("restart command fails") << "{desktop}" << 1
                                               << "Не удалось перезапустить Docker Desktop из Helper. Закройте и снова откройте Docker Desktop, затем повторите запуск проекта." << true;
    }

    void restartRefusals()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, desktopCode);
        QFETCH(bool, restarted);
        writeFile(bin.filePath(QStringLiteral("endpoint")), endpoint.replace(QStringLiteral("{desktop}"), desktopSocket).toUtf8());
        writeFile(bin.filePath(QStringLiteral("desktop.code")), QByteArray::number(desktopCode));
        try {
            testenv::awaitVoid(DockerDesktopRecovery(docker, desktopSocket).restart({}));
            QFAIL("the restart went through");
        } catch (const DockerDesktopRecoveryException &failure) {
            QTEST(failure.text(), "message");
        }
        // A flag left up after a failure would make every later restart be refused.
        QVERIFY(!DockerDesktopRecovery::restarting());
        QCOMPARE(calls().contains(QStringLiteral("desktop|restart|--timeout|20")), restarted);
    }
};

TRELK_TEST_MAIN(TestDockerDesktopRecovery)
#include "test_docker_desktop_recovery.moc"
