#include "services/express/express_environment.h"
#include "services/express/express_paths.h"

#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// What a version's environment.json asks, read from a real express folder and compared with this machine.
class TestExpressEnvironment : public QObject {
    Q_OBJECT

    QTemporaryDir project;

    void writeEnvironment(const QByteArray &text)
    {
        QDir().mkpath(ExpressPaths::dirIn(project.path()));
        testfiles::writeFile(QDir(ExpressPaths::dirIn(project.path())).filePath(QStringLiteral("environment.json")), text);
    }

private Q_SLOTS:
    void cleanup() { QFile::remove(QDir(ExpressPaths::dirIn(project.path())).filePath(QStringLiteral("environment.json"))); }

    void abiMatches_data()
    {
        QTest::addColumn<QString>("required");
        QTest::addColumn<bool>("matches");
        QTest::newRow("own name") << ExpressEnvironment::abi() << true;
        QTest::newRow("AMD64 in capitals") << QStringLiteral(" AMD64 ") << true;
        QTest::newRow("x86_64") << QStringLiteral("x86_64") << true;
        QTest::newRow("windows_X64") << QStringLiteral("WINDOWS_X64") << true;
        QTest::newRow("arm64") << QStringLiteral("arm64") << false;
        QTest::newRow("32-bit") << QStringLiteral("i686") << false;
    }

    void abiMatches()
    {
        QFETCH(QString, required);
        QFETCH(bool, matches);
        QCOMPARE(ExpressEnvironment::abi(), QStringLiteral("windows_x64"));
        QCOMPARE(ExpressEnvironment::abiMatches(ExpressEnvironment::abi(), required), matches);
    }

    void otherAbiNames()
    {
        QVERIFY(ExpressEnvironment::abiMatches(QStringLiteral("aarch64"), QStringLiteral("windows_ARM64")));
        QVERIFY(ExpressEnvironment::abiMatches(QStringLiteral("ia32"), QStringLiteral("i386")));
        QVERIFY(!ExpressEnvironment::abiMatches(QStringLiteral("x86"), QStringLiteral("x64")));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("not JSON") << QByteArray("{\"tools\": ") << QStringLiteral("Проверьте environment.json. Ошибка JSON: ");
        QTest::newRow("a list") << QByteArray("[1]")
                                << QStringLiteral("Проверьте environment.json. В файле нужен объект с параметрами среды.");
    }

    void read()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        writeEnvironment(text);
        try {
            ExpressEnvironment::read(project.path());
            QFAIL("a malformed file is refused");
        } catch (const ExpressEnvironmentError &error) {
            QVERIFY2(error.text().startsWith(message), qPrintable(error.text()));
            QVERIFY(error.text().endsWith(QLatin1Char('.')));
            QCOMPARE(error.code(), QStringLiteral("invalid_config"));
            QCOMPARE(error.tool(), QString());
        }
    }

    void readsTheFileOrNothing()
    {
        QCOMPARE(json::dump(ExpressEnvironment::read(project.path())), QByteArray("{}"));
        writeEnvironment("{\"target\": \"web\", \"tools\": {\"node\": \"20\"}}");
        QCOMPARE(json::dump(ExpressEnvironment::read(project.path())), QByteArray("{\"target\":\"web\",\"tools\":{\"node\":\"20\"}}"));
    }

    void stringValues_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("refused");
        QTest::newRow("absent") << QByteArray("{}") << QStringList() << false;
        QTest::newRow("null") << QByteArray("{\"k\": null}") << QStringList() << false;
        QTest::newRow("a text, trimmed") << QByteArray("{\"k\": \" Windows \"}") << QStringList{"Windows"} << false;
        QTest::newRow("a list, trimmed") << QByteArray("{\"k\": [\"a\", \" b\"]}") << QStringList{"a", "b"} << false;
        QTest::newRow("a blank element") << QByteArray("{\"k\": [\"a\", \"  \"]}") << QStringList() << true;
        QTest::newRow("a number element") << QByteArray("{\"k\": [\"a\", 1]}") << QStringList() << true;
        QTest::newRow("an object") << QByteArray("{\"k\": {}}") << QStringList() << true;
    }

    void stringValues()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, values);
        QFETCH(bool, refused);
        try {
            QCOMPARE(ExpressEnvironment::stringValues(*json::parse(text), "k"), values);
            QVERIFY(!refused);
        } catch (const ExpressEnvironmentError &error) {
            QVERIFY(refused);
            QCOMPARE(error.text(), QStringLiteral("Проверьте environment.json. В поле «k» нужна строка или список непустых строк."));
            QCOMPARE(error.code(), QStringLiteral("invalid_config"));
        }
    }

    void checkHost_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("forLaunch");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing asked") << QByteArray("{}") << false << QString();
        QTest::newRow("windows in capitals, AMD64") << QByteArray("{\"development_os\": [\"Windows\", \"linux\"], \"development_abi\": \"AMD64\"}")
                                                   << false << QString();
        QTest::newRow("arm64 for development")
            << QByteArray("{\"development_os\": \"windows\", \"development_abi\": [\"arm64\"]}") << false
            << QStringLiteral("Для разработки нужны ОС [windows] и архитектура [arm64]. Эта машина: windows, windows_x64.");
        QTest::newRow("macos for development, target ignored")
            << QByteArray("{\"development_os\": [\"MacOS\", \"linux\"], \"target_os\": \"windows\"}") << false
            << QStringLiteral("Для разработки нужны ОС [macos, linux] и архитектура []. Эта машина: windows, windows_x64.");
        QTest::newRow("phones for a launch, any ABI")
            << QByteArray("{\"target_os\": [\"android\", \"iOS\"], \"target_abi\": \"arm64\"}") << true << QString();
        QTest::newRow("phone and linux for a launch")
            << QByteArray("{\"target_os\": [\"android\", \"linux\"]}") << true
            << QStringLiteral("Для запуска нужны ОС [android, linux] и архитектура []. Эта машина: windows, windows_x64.");
        QTest::newRow("launch reads the target, not development")
            << QByteArray("{\"development_os\": \"linux\", \"target_abi\": \"x86_64\"}") << true << QString();
    }

    void checkHost()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, forLaunch);
        QFETCH(QString, message);
        try {
            ExpressEnvironment::checkHost(*json::parse(text), forLaunch);
            QCOMPARE(QString(), message);
        } catch (const ExpressEnvironmentError &error) {
            QCOMPARE(error.text(), message);
            QCOMPARE(error.code(), QStringLiteral("unsupported_host"));
            QCOMPARE(error.tool(), QString());
        }
    }
};

TRELK_TEST_MAIN(TestExpressEnvironment)
#include "test_express_environment.moc"
