// The POSIX twin of the swap script, run for real on a temporary install folder.
#include "platform/swap_command.h"
#include "test_env.h"

#include <QDir>
#include <QDirIterator>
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

// Every file under `folder`, hidden ones included, with its content.
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), read(path));
    }
    return files;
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
    QMap<QString, QByteArray> oldTree_, newTree_;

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

    // A stand-in for `tool` that fails when its arguments match `pattern`, to reach the script's failure
    // branches as root: cp is matched on each argument, mv on "from:to". With `copyFirst` the copy
    // happens before the failure, as when a copy breaks off at its last file.
    QProcessEnvironment failing(const QString &tool, const QString &pattern, bool copyFirst = false)
    {
        const QByteArray name = tool.toUtf8();
        const QByteArray test = tool == QLatin1String("mv") ? R"(set -- "$1:$2" "$@"; a=$1; shift; )" : QByteArray();
        const QByteArray loop = tool == QLatin1String("mv") ? "for _ in 1; do " : R"(for a in "$@"; do )";
        const QByteArray before = copyFirst ? "/bin/" + name + R"( "$@"; )" : QByteArray();
        write(tools_ + QStringLiteral("/") + tool,
              "#!/bin/sh\n" + test + loop + R"(case "$a" in )" + pattern.toUtf8() + ") " + before + R"(echo ")" + name
                  + R"(: сбой $a" >&2; exit 1;; esac; done)" + "\nexec /bin/" + name + R"( "$@")" + "\n",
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
        write(new_ + QStringLiteral("/data/only-new.txt"), "added");
        oldTree_ = tree(old_);
        newTree_ = tree(new_);
        QDir().mkpath(tools_);
    }

    // The program folder ends up exactly the new version: a file only the old one had is gone.
    void installsAndStartsTheNewVersion()
    {
        const Run run = runScript(endedPid());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, QByteArray("TRELK_SWAP_READY\n"));
        QCOMPARE(tree(old_), newTree_);
        QVERIFY(!QFileInfo::exists(old_ + QStringLiteral("/only-old.txt")));
        QVERIFY(!QFileInfo::exists(old_ + QStringLiteral(".old")));
        QVERIFY(!QFileInfo::exists(old_ + QStringLiteral(".new")));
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
        QCOMPARE(tree(old_), newTree_);
        QVERIFY(!QFileInfo::exists(old_ + QStringLiteral("/../launched")));
    }

    // Whatever fails, the old version stays whole and unmixed: every old file as it was (the one only
    // it had included) and nothing of the new one.
    void failures_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("failsOn");
        QTest::addColumn<bool>("copyFirst");
        QTest::addColumn<bool>("programStaysAlive");
        QTest::addColumn<bool>("newLacksProgram");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reasonStart");
        QTest::addColumn<QString>("oldVersionAt");
        QTest::addColumn<QByteArray>("launched");

        const QString here;
        const QString backup = QStringLiteral(".old");
        QTest::newRow("program does not end") << QString() << QString() << false << true << false << 1
                                              << QString::fromUtf8("приложение не закрылось за минуту") << here << QByteArray();
        QTest::newRow("folder cannot be renamed") << "mv" << "*Helper:*Helper.old" << false << false << false << 2
                                                  << QString::fromUtf8("папка приложения занята, скопировать не удалось: mv: сбой")
                                                  << here << QByteArray("old\n");
        QTest::newRow("copy fails") << "cp" << "*/staged/." << false << false << false << 4
                                    << QString::fromUtf8("новая версия не встала на место: cp: сбой") << here << QByteArray("old\n");
        QTest::newRow("copy breaks off at the end") << "cp" << "*/staged/." << true << false << false << 4
                                                    << QString::fromUtf8("новая версия не встала на место: cp: сбой") << here
                                                    << QByteArray("old\n");
        QTest::newRow("new version does not move in") << "mv" << "*Helper.new:*Helper" << false << false << false << 4
                                                      << QString::fromUtf8("новая версия не встала на место: mv: сбой") << here
                                                      << QByteArray("old\n");
        QTest::newRow("new version does not start") << QString() << QString() << false << false << true << 4
                                                    << QString::fromUtf8("не удалось запустить новую версию: ") << here
                                                    << QByteArray("old\n");
        QTest::newRow("restore fails") << "mv" << "*Helper.new:*Helper|*Helper.old:*Helper" << false << false << false << 3
                                       << QString::fromUtf8("новая версия не встала на место: mv: сбой") << backup << QByteArray();
    }

    void failures()
    {
        QFETCH(QString, tool);
        QFETCH(QString, failsOn);
        QFETCH(bool, copyFirst);
        QFETCH(bool, programStaysAlive);
        QFETCH(bool, newLacksProgram);
        QFETCH(int, exitCode);
        QFETCH(QString, reasonStart);
        QFETCH(QString, oldVersionAt);
        QFETCH(QByteArray, launched);

        QProcessEnvironment env = tool.isEmpty() ? QProcessEnvironment() : failing(tool, failsOn, copyFirst);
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
        QCOMPARE(tree(old_ + oldVersionAt), oldTree_);
        // Only when the old version could not move back does the new one wait beside it, whole.
        if (exitCode == 3)
            QCOMPARE(tree(old_ + QStringLiteral(".new")), newTree_);
        else
            QVERIFY(!QFileInfo::exists(old_ + QStringLiteral(".new")));
        if (launched.isEmpty())
            QVERIFY(!QFileInfo::exists(old_ + QStringLiteral("/../launched")));
        else
            QVERIFY(QTest::qWaitFor([&] { return read(old_ + QStringLiteral("/../launched")) == launched; }, 10000));
        QVERIFY(read(log_).contains("ОТКАЗ: "));
    }
};

TRELK_TEST_MAIN(TestSwapScript)
#include "test_swap_script.moc"
