#include "services/agents/shell_env.h"

#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

using namespace std::chrono_literals;

// The merged PATH's rules with Windows paths, the registry query and the child's PATH variable name.
class TestShellEnv : public QObject {
    Q_OBJECT

    QByteArray savedPath;

private Q_SLOTS:
    void initTestCase() { savedPath = qgetenv("PATH"); }

    void cleanup()
    {
        ShellEnv::useRegistryKeys(std::nullopt);
        ShellEnv::limits() = {};
        qunsetenv("Path");
        qputenv("PATH", savedPath);
        testenv::await(ShellEnv::refresh());
    }

    void merge_data()
    {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("merged");
        QTest::newRow("machine PATH first, each folder once")
            << "C:\\Windows;C:\\Git\\cmd" << "C:\\Node;C:\\Windows" << QStringList{"C:\\Git\\cmd", "C:\\Py"}
            << QStringList{"C:\\Windows", "C:\\Git\\cmd", "C:\\Node", "C:\\Py"} << "C:\\Windows;C:\\Git\\cmd;C:\\Node;C:\\Py";
        QTest::newRow("case and separators are not normalised")
            << "C:\\Tools" << "c:\\tools;C:\\Tools\\" << QStringList{}
            << QStringList{"C:\\Tools", "c:\\tools", "C:\\Tools\\"} << "C:\\Tools;c:\\tools;C:\\Tools\\";
        QTest::newRow("blanks trimmed, empty and missing dropped")
            << " C:\\A ;;C:\\Gone" << "  ; C:\\B;C:\\Old" << QStringList{"%ANDROID_HOME%\\platform-tools", "C:\\A"}
            << QStringList{"C:\\A", "C:\\B"} << "C:\\A;C:\\B";
        QTest::newRow("no usable source") << "" << "C:\\Gone" << QStringList{"C:\\Old"} << QStringList{} << "";
    }

    void merge()
    {
        QFETCH(QString, registry);
        QFETCH(QString, own);
        QFETCH(QStringList, known);
        QFETCH(QStringList, folders);
        const QSet<QString> existing(folders.begin(), folders.end());
        const auto isFolder = [&existing](const QString &dir) { return existing.contains(dir); };
        QTEST(ShellEnv::merge(isFolder, known, own, registry, QLatin1Char(';')), "merged");
    }

    void parseRegQuery_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("value");
        QTest::newRow("expandable value")
            << "\r\nHKEY_CURRENT_USER\\Environment\r\n    Path    REG_EXPAND_SZ    %USERPROFILE%\\AppData\\Local\\Microsoft\\WindowsApps;C:\\Go\\bin  \r\n\r\n"
            << "%USERPROFILE%\\AppData\\Local\\Microsoft\\WindowsApps;C:\\Go\\bin";
        QTest::newRow("name in capitals")
            << "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\n    PATH    REG_SZ    C:\\Windows\\system32\n"
            << "C:\\Windows\\system32";
        QTest::newRow("other value only") << "    PATHEXT    REG_SZ    .COM;.EXE\n" << "";
        QTest::newRow("error") << "ERROR: The system was unable to find the specified registry key or value.\r\n" << "";
        QTest::newRow("empty") << "" << "";
    }

    void parseRegQuery()
    {
        QFETCH(QString, output);
        QTEST(ShellEnv::parseRegQuery(output), "value");
    }

    void expandWindowsVars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("name in any case") << "%userprofile%\\bin;%USERPROFILE%\\.local" << "C:\\Users\\u\\bin;C:\\Users\\u\\.local";
        QTest::newRow("undefined stays") << "%UNSET%\\x;%SystemRoot%" << "%UNSET%\\x;C:\\Windows";
        QTest::newRow("one pass only") << "%NESTED%\\y" << "%SystemRoot%\\x\\y";
        QTest::newRow("lone percent signs") << "100%;%%;50%" << "100%;%%;50%";
    }

    void expandWindowsVars()
    {
        const QHash<QString, QString> environment{{"UserProfile", "C:\\Users\\u"},
                                                  {"SystemRoot", "C:\\Windows"},
                                                  {"NESTED", "%SystemRoot%\\x"}};
        QFETCH(QString, text);
        QTEST(ShellEnv::expandWindowsVars(text, environment), "expanded");
    }

    void knownWindowsDirs()
    {
        const QHash<QString, QString> environment{{"ProgramFiles", "C:\\Program Files"},
                                                  {"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"},
                                                  {"APPDATA", "C:\\Users\\u\\AppData\\Roaming"},
                                                  {"USERPROFILE", "C:\\Users\\u"},
                                                  {"ANDROID_SDK_ROOT", "D:\\sdk"}};
        QCOMPARE(ShellEnv::knownWindowsDirs(environment),
                 (QStringList{"C:\\Program Files\\Docker\\Docker\\resources\\bin",
                              "C:\\Program Files\\Git\\cmd",
                              "%ANDROID_HOME%\\platform-tools",
                              "D:\\sdk\\platform-tools",
                              "C:\\Users\\u\\AppData\\Local\\Android\\Sdk\\platform-tools",
                              "C:\\Users\\u\\AppData\\Roaming\\npm",
                              "C:\\Users\\u\\.local\\bin",
                              "C:\\Users\\u\\AppData\\Local\\Microsoft\\WinGet\\Links",
                              "C:\\src\\flutter\\bin",
                              "C:\\Users\\u\\flutter\\bin",
                              "C:\\Users\\u\\dev\\flutter\\bin",
                              "C:\\Users\\u\\AppData\\Local\\Pub\\Cache\\bin",
                              "C:\\Users\\u\\AppData\\Local\\Programs\\Python\\Python313",
                              "C:\\Users\\u\\AppData\\Local\\Programs\\Python\\Python312",
                              "C:\\Users\\u\\AppData\\Local\\Programs\\Python\\Python311",
                              "C:\\Users\\u\\AppData\\Local\\Programs\\Python\\Python310",
                              "C:\\Program Files\\Python313",
                              "C:\\Program Files\\Python312",
                              "C:\\Program Files\\Python311",
                              "C:\\Program Files\\Python310"}));
    }

    void computedFromOwnPath()
    {
        QTemporaryDir root;
        const QString a = root.filePath("a");
        const QString b = root.filePath("b");
        QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
        qputenv("PATH", QStringLiteral("%1:%2:%1:%3").arg(a, root.filePath("gone"), b).toUtf8());
        QCOMPARE(*testenv::await(ShellEnv::refresh()), QStringLiteral("%1:%2").arg(a, b));
        QCOMPARE(ShellEnv::cached(), QStringLiteral("%1:%2").arg(a, b));
        // Cached until the next refresh.
        qputenv("PATH", a.toUtf8());
        QCOMPARE(*testenv::await(ShellEnv::path()), QStringLiteral("%1:%2").arg(a, b));
        const auto overrides = testenv::await(ShellEnv::env({{"TRELK_URL", "http://127.0.0.1:1"}}));
        QCOMPARE(*overrides, (QMap<QString, QString>{{"PATH", a + ":" + b}, {"TRELK_URL", "http://127.0.0.1:1"}}));
    }

    void registryComputation()
    {
        // A stand-in "reg" on the PATH answers per key and counts its calls.
        QTemporaryDir root;
        const QString bin = root.filePath("bin");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(root.filePath("a")) && QDir().mkpath(root.filePath("b")));
        QFile reg(bin + "/reg");
        QVERIFY(reg.open(QIODevice::WriteOnly));
        reg.write("#!/bin/sh\n"
                  "echo \"$*\" >> \"${0%/*}/calls\"\n"
                  "case \"$2\" in\n"
                  "  machine) printf '\\r\\nHKEY_LOCAL_MACHINE\\\\machine\\r\\n    Path    REG_EXPAND_SZ    %%TRELK_T_ROOT%%/a:%%TRELK_T_NONE%%/a  \\r\\n' ;;\n"
                  "  failing) echo 'ERROR: nothing' >&2; exit 1 ;;\n"
                  "  hanging) exec /bin/sleep 30 ;;\n"
                  "  user) printf '    PATH    REG_SZ    %s\\n' \"$TRELK_T_ROOT/b\" ;;\n"
                  "esac\n");
        reg.close();
        reg.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("TRELK_T_ROOT", root.path().toUtf8());
        qputenv("PATH", bin.toUtf8());
        ShellEnv::useRegistryKeys(QStringList{"machine", "failing", "hanging", "user"});
        ShellEnv::limits().registry = 1500ms;

        QElapsedTimer clock;
        clock.start();
        auto first = ShellEnv::refresh();
        auto second = ShellEnv::path();
        const auto merged = testenv::await(std::move(first), 20000);
        const auto shared = testenv::await(std::move(second), 20000);
        // The hanging key is given up after its limit; the undefined variable stays and names no folder.
        QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        const QString expected = QStringLiteral("%1:%2:%3").arg(root.filePath("a"), root.filePath("b"), bin);
        QCOMPARE(*merged, expected);
        QCOMPARE(*shared, expected);
        QFile calls(bin + "/calls");
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(calls.readAll()),
                 QStringLiteral("query machine /v Path\nquery failing /v Path\nquery hanging /v Path\nquery user /v Path\n"));
        QCOMPARE(ShellEnv::cached(), expected);
        qunsetenv("TRELK_T_ROOT");
    }

    void pathKeyAsSpelled()
    {
        QCOMPARE(ShellEnv::pathKey(), QStringLiteral("PATH"));
        qunsetenv("PATH");
        QCOMPARE(ShellEnv::pathKey(), QStringLiteral("Path"));
        qputenv("Path", "/usr/bin");
        QCOMPARE(ShellEnv::pathKey(), QStringLiteral("Path"));
        const auto overrides = testenv::await(ShellEnv::env({{"TRELK_TOKEN", "t"}}));
        QVERIFY(overrides && overrides->contains("Path") && !overrides->contains("PATH"));
        const auto replaced = testenv::await(ShellEnv::env({{"Path", "C:\\mine"}}));
        QCOMPARE(*replaced, (QMap<QString, QString>{{"Path", "C:\\mine"}}));
    }
};

TRELK_TEST_MAIN(TestShellEnv)
#include "test_shell_env.moc"
