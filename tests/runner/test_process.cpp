/*
 * Runs the built runner as a separate process and judges it by its exit code, its standard error
 * and the JSON lines that the test module writes. start() covers runs that end by themselves: it
 * sets up the environment, waits and returns everything as a Run. Tests that need the runner alive
 * handle their own QProcess, poll for a sign of progress and kill it at the end. The categories of
 * the runner's log are switched on through QT_LOGGING_RULES, because some checks read its
 * messages.
 */
#include "test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real trelk_helper, started offscreen with a test module in data/ that records what it gets.
class TestRunnerProcess : public QObject {
    Q_OBJECT
private:
    // The starting values describe a failed run, so a Run that was never filled in cannot pass for
    // a good one.
    struct Run {
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::CrashExit;
        QString standardError;
        QList<QJsonObject> log;

        // Keeps the order of the log, so the first match is the earliest event of that name.
        QList<QJsonObject> events(const QString &name) const
        {
            QList<QJsonObject> matching;
            for (const QJsonObject &entry : log)
                if (entry.value("event").toString() == name)
                    matching.append(entry);
            return matching;
        }
    };

    // One folder serves all tests of this object and is removed with it, so the files in it need
    // names of their own.
    QTemporaryDir scratch;

    // Two runners come from the environment: this one finds the recording test module, while
    // plainRunner() is the one that loads the real module.
    static QString runnerUnderTest() { return qEnvironmentVariable("TRELK_RUNNER_UNDER_TEST"); }
    static QString plainRunner() { return qEnvironmentVariable("TRELK_RUNNER"); }

    // Blocks until the program has ended or was killed, then collects what it left behind. It
    // suits only runs that close by themselves; one with TRELK_TEST_MODULE_STAY set would use up
    // the whole minute.
    Run start(const QString &program, const QStringList &arguments, const QStringList &extraEnvironment = {})
    {
        // The module appends to its log, so each run gets a file of its own: module-1.jsonl,
        // module-2.jsonl and so on.
        const QString logPath = scratch.filePath(QStringLiteral("module-%1.jsonl").arg(++runs));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_LOGGING_RULES", "trelk.badge.info=true");
        environment.insert("TRELK_TEST_MODULE_LOG", logPath);
        // Splits at the first "=" only: "A=b=c" sets A to "b=c". These pairs are inserted last and
        // therefore override the values above.
        for (const QString &pair : extraEnvironment)
            environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        Run run;
        // After a kill the process has to be waited for before its state can be read. The status
        // is then CrashExit, which fails the tests that expect a normal exit.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            qWarning("the runner did not end in time");
        }
        run.exitCode = process.exitCode();
        run.exitStatus = process.exitStatus();
        run.standardError = QString::fromUtf8(process.readAllStandardError());
        QFile file(logPath);
        // If the module never ran there is no file, and the log stays empty; tests use this as
        // proof that the module was not started.
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    run.log.append(QJsonDocument::fromJson(line).object());
        return run;
    }
    int runs = 0;

private Q_SLOTS:
    void startsShowsDrivesBadgeAndRoutesClose()
    {
        const Run run = start(runnerUnderTest(), {QStringLiteral("Привет, мир"), QStringLiteral("--x")});
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);

        const QList<QJsonObject> started = run.events("start");
        QCOMPARE(started.size(), 1);
        // The module receives the arguments without the program name, and the Cyrillic one must
        // survive the way through the command line and UTF-8.
        QCOMPARE(started[0].value("arguments").toArray(), QJsonArray({"Привет, мир", "--x"}));
        QCOMPARE(started[0].value("windowVisible").toBool(), false);

        // The view's first paint is the one in the shown window (which stays cloaked until then on
        // Windows): nothing paints it off screen before, which would paint it twice.
        const QList<QJsonObject> painted = run.events("painted");
        // A failed check returns from the test, so this one also guards the access to the first
        // element below.
        QVERIFY(!painted.isEmpty());
        QCOMPARE(painted[0].value("windowVisible").toBool(), true);
        const QList<QJsonObject> shown = run.events("shown");
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].value("title").toString(), QString("Trelk Helper"));
        QCOMPARE(shown[0].value("x").toInt(), 10);
        QCOMPARE(shown[0].value("y").toInt(), 10);
        QCOMPARE(shown[0].value("width").toInt(), 1280);
        QCOMPARE(shown[0].value("height").toInt(), 720);
        // Read at the moment of the Show event: the first paint comes only after it.
        QCOMPARE(shown[0].value("viewPaintedBefore").toBool(), false);

        QStringList replies;
        for (const QJsonObject &entry : run.events("badge"))
            replies << entry.value("call").toString() + ": " + entry.value("reply").toString();
        QCOMPARE(replies, QStringList({"set 0: success", "set -1: success", "set text: success", "set 7: success",
                                       "set 42: success", "set 100: success", "set 64-bit: success",
                                       "notify map: success", "notify none: success", "open: not implemented"}));
        // What the taskbar was given, in order.
        QStringList taskbar;
        // Qt puts the category in front of each message; "trelk.badge: " is 13 characters long,
        // and the rest is the message itself.
        for (const QString &line : run.standardError.split('\n'))
            if (line.startsWith("trelk.badge: "))
                taskbar << line.mid(13);
        // Nine lines for ten calls: 0, -1 and the text each clear the overlay, 2^32 + 3 shows as
        // 3, both notify calls flash, and "open" leaves no trace.
        QCOMPARE(taskbar, QStringList({"overlay cleared", "overlay cleared", "overlay cleared",
                                       R"(overlay "7" 20 px, description "7")",
                                       R"(overlay "42" 20 px, description "42")",
                                       R"(overlay "99+" 15 px, description "100")",
                                       R"(overlay "3" 20 px, description "3")", "flash", "flash"}));

        // The first close request was handed to the module and refused; its own close went through.
        QCOMPARE(run.events("close requested").size(), 1);
        // The module calls close() twice but records one request, because it removes its handler
        // before the second call. This entry, made between the two, shows that the refusal kept
        // the window open.
        const QList<QJsonObject> afterRefusal = run.events("after refusal");
        QCOMPARE(afterRefusal.size(), 1);
        QCOMPARE(afterRefusal[0].value("windowVisible").toBool(), true);
    }

    // One copy per profile: a second start brings the running window to the front and ends without
    // loading the module; the hold of a copy that crashed is taken over.
    void oneCopyPerProfile()
    {
        const QString firstLog = scratch.filePath(QStringLiteral("first.jsonl"));
        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_LOGGING_RULES", "trelk.copies.info=true");
        environment.insert("TRELK_TEST_MODULE_LOG", firstLog);
        // Without this the first copy would go through its close scenario and be gone before the
        // second one starts.
        environment.insert("TRELK_TEST_MODULE_STAY", "1");
        first.setProcessEnvironment(environment);
        first.start(runnerUnderTest(), {});
        QVERIFY(first.waitForStarted(30000));
        // Opens the file anew on each poll, since the module is still adding to it. A missing file
        // just means not yet.
        const auto firstShown = [&] {
            QFile file(firstLog);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"shown\"");
        };
        // The second start has to meet a copy whose window is already shown, as it is this window
        // that should come forward.
        QTRY_VERIFY_WITH_TIMEOUT(firstShown(), 60000);

        // Returning within the time limit already shows that the second copy did not stay open
        // next to the first.
        const Run second = start(runnerUnderTest(), {});
        QCOMPARE(second.exitStatus, QProcess::NormalExit);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.log.isEmpty(), "the second copy started the module");
        QByteArray said;
        // The macro evaluates its expression again and again, and each read empties the channel.
        // The pieces are therefore collected in said, so that a message arriving in two parts is
        // still found.
        QTRY_VERIFY_WITH_TIMEOUT((said += first.readAllStandardError()).contains("trelk.copies: a second start: the window comes to the front"),
                                 30000);
        QCOMPARE(first.state(), QProcess::Running);

        // A crash leaves the lock file behind; the next start takes it over.
        first.kill();
        // A killed process runs no cleanup of its own, so the lock file must still be there
        // afterwards.
        QVERIFY(first.waitForFinished(30000));
        // The path is built from this process's XDG_DATA_HOME, which the runner has inherited, so
        // both look in the same place.
        QVERIFY(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trelk/Trelk Helper/trelk_helper.lock")));
        // Started without the stay variable, so the third copy runs the full scenario and ends by
        // itself. Its start and shown entries prove that the old lock did not turn it away.
        const Run third = start(runnerUnderTest(), {});
        QCOMPARE(third.exitCode, 0);
        QCOMPARE(third.events("start").size(), 1);
        QCOMPARE(third.events("shown").size(), 1);
    }

    // The libraries the module loads on first use stay out of a start-up: the real runner and module,
    // signed out, its mapped libraries read once the first frame is painted.
    void startUpLeavesLazyLibrariesUnloaded()
    {
        QProcess runner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Switches on the message about the first frame, which the wait below looks for.
        environment.insert("QT_LOGGING_RULES", "trelk.startup.info=true");
        runner.setProcessEnvironment(environment);
        runner.start(plainRunner(), {});
        QVERIFY(runner.waitForStarted(30000));
        QByteArray said;
        // From this message on the start-up counts as done. If it never comes, the failure prints
        // everything the runner said.
        QTRY_VERIFY2_WITH_TIMEOUT((said += runner.readAllStandardError()).contains("first frame"), said.constData(), 60000);
        // Reads the file names of all mapped libraries from /proc, so it works on Linux only and
        // only while the runner lives. The path begins at the first slash of a line, and lines
        // without ".so" are skipped.
        const auto mapped = [&] {
            QFile maps(QStringLiteral("/proc/%1/maps").arg(runner.processId()));
            QStringList names;
            if (maps.open(QIODevice::ReadOnly))
                for (const QByteArray &line : maps.readAll().split('\n'))
                    if (const qsizetype at = line.indexOf('/'); at >= 0 && line.contains(".so"))
                        names << QFileInfo(QString::fromUtf8(line.mid(at))).fileName();
            // A library is mapped in several pieces, each on its own line.
            names.removeDuplicates();
            return names;
        };
        // OpenSSL itself may come with Qt's TLS backend at the first request; the cipher's library may not.
        const QStringList lazy{"libapp_audio", "libapp_formulae", "libapp_cipher", "libapp_zip", "libQt6Multimedia",
                               "libQt6Qml", "libquazip", "libQt6Core5Compat", "libbz2", "libQt6WebEngine",
                               "libQt6WebChannel", "libQt6Pdf", "libpoppler", "libwhisper"};
        // Compares the beginnings of names, so version suffixes do not matter and one entry can
        // cover a family: "libQt6Pdf" also finds libQt6PdfWidgets.so.6.
        const auto loadedLazily = [&] {
            QStringList found;
            for (const QString &name : mapped())
                for (const QString &part : lazy)
                    if (name.startsWith(part))
                        found << name;
            return found;
        };
        // Proves that the list was read and the real module is loaded. Without this check an empty
        // list would pass the next one.
        QVERIFY2(mapped().contains("libapp.so"), qPrintable(mapped().join(' ')));
        QVERIFY2(loadedLazily().isEmpty(), qPrintable(loadedLazily().join(' ')));
        // Nobody closes the real window, so the runner has to be ended from here.
        runner.kill();
        QVERIFY(runner.waitForFinished(30000));
    }

    void failsWithoutModule()
    {
        // The build's runner, copied where no data/ folder is.
        const QString lonely = scratch.filePath(QStringLiteral("lonely/trelk_helper"));
        // QFile::copy() does not create folders, so the target folder has to exist first.
        QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("lonely"))));
        QVERIFY(QFile::copy(plainRunner(), lonely));
        QVERIFY(QFile::setPermissions(lonely, QFile::permissions(plainRunner())));
        const Run run = start(lonely, {});
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        // A missing module must end in an orderly exit with code 1 and a message, not in a crash.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.contains("trelk_helper: cannot load the application module"),
                 qPrintable(run.standardError));
        QVERIFY(run.log.isEmpty());
    }

    void failsWhenModuleRefuses()
    {
        const Run run = start(runnerUnderTest(), {}, {"TRELK_TEST_MODULE_REFUSE=1"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.contains("trelk_helper: the application module refused to start"),
                 qPrintable(run.standardError));
        // The start entry shows that the module was loaded and asked, which sets this failure
        // apart from a module that cannot be loaded.
        QCOMPARE(run.events("start").size(), 1);
        // No arguments were given, and the program name is not passed in their place.
        QCOMPARE(run.events("start")[0].value("arguments").toArray(), QJsonArray());
        // A refusal must end the runner before any window appears.
        QCOMPARE(run.events("shown").size(), 0);
    }
};

TRELK_TEST_MAIN(TestRunnerProcess)
#include "test_process.moc"
