/*
 * Checks how programs are found and probed while PATH holds just one temporary folder, which the
 * tests fill with small shell scripts. Each change of PATH is followed by ShellEnv::refresh(), so
 * that lookups work with the new value. The settings object is shared, so a stored program path
 * stays in force until a test sets another. The last two tests call ShellEnv's text functions
 * directly and need neither the scripts nor the settings.
 */
#include "core/app_settings.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/shell_env.h"
#include "services/local_run/local_env.h"

#include "test_env.h"

#include <QFile>

// The Docker probe's outcomes that the settings block does not reach, the program lookup and the PATH merge.
class TestLocalEnv : public QObject {
    Q_OBJECT

    AppSettings *settings = nullptr;
    QTemporaryDir bin;
    QByteArray savedPath;

    // Writes a script that runs body under sh and returns its full path, or an empty string if the
    // file cannot be opened. An existing script of the same name is overwritten.
    QString fakeProgram(const QString &name, const QByteArray &body)
    {
        const QString file = bin.filePath(name);
        QFile script(file);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write("#!/bin/sh\n" + body + "\n");
        // Closed before it is run, because Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        // Write permission stays on because dockerProbe() writes the same two scripts again for
        // each data row.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file;
    }

private Q_SLOTS:
    void initTestCase()
    {
        settings = *testenv::await(AppSettings::init());
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        testenv::await(ShellEnv::refresh());
    }

    void cleanupTestCase()
    {
        qputenv("PATH", savedPath);
        testenv::await(ShellEnv::refresh());
    }

    void dockerProbe_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("detail");
        QTest::newRow("cannot start") << "/nonexistent/docker" << "missing" << "";
        QTest::newRow("not even on PATH") << "" << "missing" << "";
        // The detail is the first non-blank line of the error output followed directly by the
        // standard output: the blank line and "second" are dropped, and "first problem" and
        // "Client: 27.0" are joined with no separator.
        QTest::newRow("error line and output") << "docker-stopped" << "stopped" << "first problemClient: 27.0";
        QTest::newRow("running") << "docker-running" << "running" << "27.3.1";
    }

    void dockerProbe()
    {
        // Neither script is named plain "docker", so a lookup by that name finds nothing in the
        // temporary folder.
        fakeProgram(QStringLiteral("docker-stopped"), "echo '   ' >&2; echo 'first problem' >&2; echo second >&2; echo 'Client: 27.0'; exit 1");
        fakeProgram(QStringLiteral("docker-running"), "echo 27.3.1");
        QFETCH(QString, stored);
        // The data rows give bare script names, which become full paths here; a value starting
        // with a slash is stored as it stands.
        if (!stored.isEmpty() && !stored.startsWith(QLatin1Char('/')))
            stored = bin.filePath(stored);
        QVERIFY(testenv::awaitVoid(settings->setDockerPath(stored)));
        const auto probe = testenv::await(LocalEnv::dockerProbe());
        QVERIFY(probe);
        QTEST(probe->state, "state");
        QTEST(probe->detail, "detail");
    }

    void resolveExecutable()
    {
        const QString found = fakeProgram(QStringLiteral("python3"), "exit 0");
        QVERIFY(testenv::awaitVoid(settings->setPythonPath(QStringLiteral("/opt/py/python.exe"))));
        // The stored Python path wins over the script on PATH, and neither the upper case nor the
        // ".exe" keeps the name from matching.
        QCOMPARE(*testenv::await(TerminalAgentSession::resolveExecutable(QStringLiteral("PYTHON3.exe"))),
                 QStringLiteral("/opt/py/python.exe"));
        // With false as the second argument the stored path is passed over and PATH decides.
        QCOMPARE(*testenv::await(TerminalAgentSession::resolveExecutable(QStringLiteral("python3"), false)), found);
        // No program called "python" was created, and a name that is not found comes back
        // unchanged.
        QCOMPARE(*testenv::await(TerminalAgentSession::resolveExecutable(QStringLiteral("python"), false)),
                 QStringLiteral("python"));
        // Stand-alone installs in the user's own tool folder.
        const QString localBin = QDir::home().filePath(QStringLiteral(".local/bin"));
        QVERIFY(QDir().mkpath(localBin));
        // The lookup asks for "kimi" and must find it with the ".cmd" ending. The file is empty
        // and gets no execute permission, so its presence is enough.
        QFile tool(localBin + QStringLiteral("/kimi.cmd"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.close();
        QCOMPARE(*testenv::await(TerminalAgentSession::resolveExecutable(QStringLiteral("kimi"))), tool.fileName());
    }

    // A relative PATH entry names the current folder, which never holds the program to start.
    void lookupSkipsTheCurrentFolder()
    {
        QTemporaryDir current;
        QFile planted(current.filePath(QStringLiteral("planted-tool")));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("#!/bin/sh\n");
        planted.close();
        // Made executable so that only the skipping of "." can keep it from being found.
        planted.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString own = QDir::currentPath();
        QVERIFY(QDir::setCurrent(current.path()));
        qputenv("PATH", ".:" + bin.path().toUtf8());
        testenv::await(ShellEnv::refresh());
        const auto found = testenv::await(TerminalAgentSession::resolveExecutable(QStringLiteral("planted-tool"), false));
        // The folder and PATH belong to the whole process, and a failing QCOMPARE leaves the
        // function at once, so both are put back before the result is compared.
        QDir::setCurrent(own);
        qputenv("PATH", bin.path().toUtf8());
        testenv::await(ShellEnv::refresh());
        QCOMPARE(*found, QStringLiteral("planted-tool"));
    }

    void merge()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));
        const QString c = root.filePath(QStringLiteral("c"));
        QVERIFY(QDir().mkpath(a) && QDir().mkpath(b) && QDir().mkpath(c));
        const auto isFolder = [](const QString &dir) { return QFileInfo(dir).isDir(); };
        // The last argument comes first in the result, then the middle one, then the list. "a:a"
        // gives a single a; from the middle text b is trimmed and kept, the empty entry and the
        // absent "old" are dropped, and "a/" stays because it differs from "a" as text. The list
        // adds only c, since "gone" does not exist and a is already there.
        QCOMPARE(ShellEnv::merge(isFolder, {c, root.filePath(QStringLiteral("gone")), a},
                                 QStringLiteral(" %1 ::%2:%3/").arg(b, root.filePath(QStringLiteral("old")), a),
                                 a + QStringLiteral(":") + a),
                 QStringLiteral("%1:%2:%3/:%4").arg(a, b, a, c));
    }

    void expandWindowsVars()
    {
        const QHash<QString, QString> environment{{QStringLiteral("LocalAppData"), QStringLiteral("C:\\Users\\u\\AppData\\Local")}};
        // Names match regardless of case, so LocalAppData fills %LOCALAPPDATA%. An unknown
        // variable and a lone percent sign stay as written.
        QCOMPARE(ShellEnv::expandWindowsVars(QStringLiteral("%LOCALAPPDATA%\\Pub\\Cache\\bin;%UNSET%\\x;100%"), environment),
                 QStringLiteral("C:\\Users\\u\\AppData\\Local\\Pub\\Cache\\bin;%UNSET%\\x;100%"));
        // These checks go by position, counted from zero, so adding or removing a folder earlier
        // in the list shifts the expected entries.
        QCOMPARE(ShellEnv::knownWindowsDirs(environment).at(12),
                 QStringLiteral("C:\\Users\\u\\AppData\\Local\\Programs\\Python\\Python313"));
        QCOMPARE(ShellEnv::knownWindowsDirs(environment).at(8), QStringLiteral("C:\\src\\flutter\\bin"));
    }
};

TRELK_TEST_MAIN(TestLocalEnv)
#include "test_local_env.moc"
