// The POSIX twin of the swap script, run for real on a temporary install folder.
#include "platform/swap_command.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

void write(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program that leaves a mark naming its version when it is started.
QByteArray program(const QByteArray &version)
{
    return "#!/bin/sh\necho " + version + " > \"$(dirname \"$0\")/../launched\"\n";
}

struct Run {
    int exitCode = -1;
    QByteArray output;
};

} // namespace

class TestSwapScript : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString old_, new_, log_, script_, tools_;

    Run runScript(qint64 pid, const QProcessEnvironment &extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/sh"),
                      {script_, QString::number(pid), old_, new_, QStringLiteral("trelk_helper"), log_});
        if (!process.waitForFinished(60000))
            return {};
        return {process.exitCode(), process.readAllStandardOutput()};
    }

    // A cp that fails for one kind of copy, to reach the script's failure branches as root.
    QProcessEnvironment failingCp(const QString &pattern)
    {
        write(tools_ + QStringLiteral("/cp"),
              "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in " + pattern.toUtf8()
                  + ") echo \"cp: сбой копирования $a\" >&2; exit 1;; esac; done\nexec /bin/cp \"$@\"\n",
              true);
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), tools_ + QStringLiteral(":") + qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("TRK_MOVE_TRIES"), QStringLiteral("2"));
        return env;
    }

    qint64 endedPid()
    {
        QProcess done;
        done.start(QStringLiteral("/bin/true"));
        done.waitForFinished();
        return done.processId() ? done.processId() : 999999;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(root_.isValid());
        const QString base = root_.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction())
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        old_ = base + QStringLiteral("/app/Trelk Helper");
        new_ = base + QStringLiteral("/work/staged");
        log_ = base + QStringLiteral("/work/swap.log");
        tools_ = base + QStringLiteral("/tools");
        script_ = base + QStringLiteral("/work/swap.sh");
        write(script_, swapScriptBytes());
        write(old_ + QStringLiteral("/trelk_helper"), program("old"), true);
        write(old_ + QStringLiteral("/data/libapp.so"), "old module");
        write(old_ + QStringLiteral("/.hidden"), "old hidden");
        write(old_ + QStringLiteral("/only-old.txt"), "kept");
        write(new_ + QStringLiteral("/trelk_helper"), program("new"), true);
        write(new_ + QStringLiteral("/data/libapp.so"), "new module");
        write(new_ + QStringLiteral("/.hidden"), "new hidden");
        QDir().mkpath(tools_);
    }

    void installsAndStartsTheNewVersion()
    {
        const Run run = runScript(endedPid());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, QByteArray("TRELK_SWAP_READY\n"));
        QCOMPARE(read(old_ + QStringLiteral("/data/libapp.so")), QByteArray("new module"));
        QCOMPARE(read(old_ + QStringLiteral("/.hidden")), QByteArray("new hidden"));
        QCOMPARE(read(old_ + QStringLiteral("/only-old.txt")), QByteArray("kept"));
        QVERIFY(!QFileInfo::exists(old_ + QStringLiteral(".old")));
        QVERIFY(QTest::qWaitFor([&] { return read(old_ + QStringLiteral("/../launched")) == "new\n"; }, 10000));
        QVERIFY(read(log_).contains("готово"));
        QVERIFY(!QFileInfo::exists(QFileInfo(log_).absolutePath() + QStringLiteral("/swap-failed.txt")));
    }

    void noLaunchStillSucceeds()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TRK_NO_LAUNCH"), QStringLiteral("1"));
        const Run run = runScript(endedPid(), env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(read(old_ + QStringLiteral("/data/libapp.so")), QByteArray("new module"));
        QVERIFY(!QFileInfo::exists(old_ + QStringLiteral("/../launched")));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("cpFailsOn");
        QTest::addColumn<bool>("programStaysAlive");
        QTest::addColumn<bool>("newLacksProgram");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reasonStart");
        QTest::addColumn<QByteArray>("moduleAfter");
        QTest::addColumn<QByteArray>("launched");

        QTest::newRow("program does not end") << QString() << true << false << 1
                                              << QString::fromUtf8("приложение не закрылось за минуту") << QByteArray("old module") << QByteArray();
        QTest::newRow("no backup") << QStringLiteral("*.old/") << false << false << 2
                                   << QString::fromUtf8("папка приложения занята, скопировать не удалось: cp: сбой копирования")
                                   << QByteArray("old module") << QByteArray("old\n");
        QTest::newRow("restore fails") << QStringLiteral("*/staged/.|*.old/.") << false << false << 3
                                       << QString::fromUtf8("новая версия не встала на место: cp: сбой копирования")
                                       << QByteArray("old module") << QByteArray();
        QTest::newRow("new copy fails") << QStringLiteral("*/staged/.") << false << false << 4
                                        << QString::fromUtf8("новая версия не встала на место: cp: сбой копирования")
                                        << QByteArray("old module") << QByteArray("old\n");
        QTest::newRow("new version does not start") << QString() << false << true << 4
                                                    << QString::fromUtf8("не удалось запустить новую версию: ")
                                                    << QByteArray("old module") << QByteArray("old\n");
    }

    void failures()
    {
        QFETCH(QString, cpFailsOn);
        QFETCH(bool, programStaysAlive);
        QFETCH(bool, newLacksProgram);
        QFETCH(int, exitCode);
        QFETCH(QString, reasonStart);
        QFETCH(QByteArray, moduleAfter);
        QFETCH(QByteArray, launched);

        QProcessEnvironment env = cpFailsOn.isEmpty() ? QProcessEnvironment() : failingCp(cpFailsOn);
        QProcess alive;
        qint64 pid = endedPid();
        if (programStaysAlive) {
            alive.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
            QVERIFY(alive.waitForStarted());
            pid = alive.processId();
            env.insert(QStringLiteral("TRK_SWAP_TRIES"), QStringLiteral("2"));
        }
        if (newLacksProgram)
            QVERIFY(QFile::setPermissions(new_ + QStringLiteral("/trelk_helper"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        const Run run = runScript(pid, env);
        alive.kill();
        alive.waitForFinished();

        QCOMPARE(run.exitCode, exitCode);
        const QString failure = QString::fromUtf8(read(QFileInfo(log_).absolutePath() + QStringLiteral("/swap-failed.txt")));
        QVERIFY2(failure.startsWith(reasonStart), qPrintable(failure));
        if (exitCode == 3)
            QVERIFY2(failure.contains(QString::fromUtf8(". Не удалось восстановить файлы из ") + old_ + QStringLiteral(".old: ")),
                     qPrintable(failure));
        QCOMPARE(read(old_ + QStringLiteral("/data/libapp.so")), moduleAfter);
        if (launched.isEmpty())
            QVERIFY(!QFileInfo::exists(old_ + QStringLiteral("/../launched")));
        else
            QVERIFY(QTest::qWaitFor([&] { return read(old_ + QStringLiteral("/../launched")) == launched; }, 10000));
        QVERIFY(read(log_).contains("ОТКАЗ: "));
    }
};

TRELK_TEST_MAIN(TestSwapScript)
#include "test_swap_script.moc"
