#include "https_site.h"
#include "test_env.h"

#include "core/app_settings.h"
#include "services/shell/update_checker.h"
#include "services/shell/update_site.h"
#include "services/shell/whats_new.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Awaits `task` into `result` and notes when it ended.
template<typename T>
QCoro::Task<void> finishInto(QCoro::Task<T> task, T *result, qint64 *endedAt, const QElapsedTimer *clock)
{
    *result = co_await std::move(task);
    *endedAt = clock->elapsed();
}

} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT

    HttpsSite site_;

    static QByteArray changelog()
    {
        return R"({"versions":[
            {"version":"2.0.0","date":"x","ru":["Новое"],"en":["New"]},
            {"version":"2.1.0","ru":[],"en":["Only English"]},
            {"version":"2.2.0"},
            {"version":"2.2.0","ru":["Later twin"]},
            {"version":3,"ru":["Number version", 7]}
        ]})";
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.9.9"));
        QVERIFY(testenv::await(AppSettings::init()).value());
        QVERIFY(site_.listening());
        update_site::setBaseUrlForTesting(site_.base());
    }

    void isNewer_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        QTest::newRow("minor beyond nine") << "1.10.0" << "1.9.9" << true;
        QTest::newRow("shorter equal") << "1.4" << "1.4.0" << false;
        QTest::newRow("longer newer") << "1.4.0.1" << "1.4.0" << true;
        QTest::newRow("non-number part") << "1.4.x" << "1.4.0" << false;
        QTest::newRow("beta counts as zero") << "2.0.0-beta" << "2.0.0" << false;
        QTest::newRow("older") << "1.3.9" << "1.4.0" << false;
        QTest::newRow("same") << "1.4.0" << "1.4.0" << false;
        QTest::newRow("empty offer") << "" << "1.0.0" << false;
        QTest::newRow("spaces trimmed") << " 2 . 0" << "1.9" << true;
    }
    void isNewer()
    {
        QFETCH(QString, offered);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewer(offered, running), newer);
    }

    void parseWhatsNew_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("russian") << "ru" << "2.0.0" << QStringList{QString::fromUtf8("Новое")};
        QTest::newRow("english") << "en" << "2.0.0" << QStringList{"New"};
        QTest::newRow("empty russian falls back") << "ru" << "2.1.0" << QStringList{"Only English"};
        QTest::newRow("first twin without lines") << "ru" << "2.2.0" << QStringList{};
        QTest::newRow("text form of version and lines") << "ru" << "3" << QStringList{QString::fromUtf8("Number version"), "7"};
        QTest::newRow("unknown version") << "ru" << "9.9.9" << QStringList{};
    }
    void parseWhatsNew()
    {
        QFETCH(QString, language);
        QFETCH(QString, version);
        QFETCH(QStringList, lines);
        testenv::awaitVoid(AppSettings::instance()->setLanguage(language));
        const std::optional<WhatsNew> found = ::parseWhatsNew(changelog(), version);
        QCOMPARE(found ? found->items : QStringList{}, lines);
        QCOMPARE(bool(found), !lines.isEmpty());
    }

    void parseWhatsNewRejectsBadShapes()
    {
        QVERIFY(!::parseWhatsNew("not json", "1"));
        QVERIFY(!::parseWhatsNew(R"({"versions":{}})", "1"));
        QVERIFY(!::parseWhatsNew(R"({"versions":[1,{"version":"1","ru":["a"]}]})", "1"));
        QVERIFY(!::parseWhatsNew(R"({"versions":[{"version":"1","ru":"a"}]})", "1"));
    }

    void whatsNewDecision()
    {
        QVERIFY(!shouldShowWhatsNew("1.0.0", ""));
        QVERIFY(!shouldShowWhatsNew("1.0.0", "1.0.0"));
        QVERIFY(shouldShowWhatsNew("1.1.0", "1.0.0"));
    }

    void checkAgainstTheSite()
    {
        testenv::awaitVoid(AppSettings::instance()->setLanguage("ru"));
        auto &checker = UpdateChecker::instance();
        site_.put("/downloads/changelog.json", {200, changelog()});
        site_.put("/downloads/windows.json",
                  {200, "{\"version\":\"2.0.0\",\"url\":\"https://x/app.zip\",\"installer_url\":\"https://x/setup.exe\",\"size\":12}"});
        QSignalSpy changed(&checker, &Notifier::changed);
        QCOMPARE(testenv::await(checker.check()).value(), std::optional<bool>(true));
        QCOMPARE(checker.current(), QString("1.9.9"));
        QCOMPARE(checker.available(), std::optional<QString>("2.0.0"));
        QVERIFY(checker.latest());
        QCOMPARE(checker.latest()->url, QString("https://x/app.zip"));
        QCOMPARE(checker.latest()->installerUrl, QString("https://x/setup.exe"));
        QCOMPARE(checker.latest()->notes, QStringList{QString::fromUtf8("Новое")});
        QCOMPARE(checker.latest()->size, 12);
        QCOMPARE(changed.count(), 1);

        // Failed checks leave the earlier offer in place.
        site_.put("/downloads/windows.json", {404, "{}"});
        QCOMPARE(testenv::await(checker.check()).value(), std::nullopt);
        site_.put("/downloads/windows.json", {200, "[1,2]"});
        QCOMPARE(testenv::await(checker.check()).value(), std::nullopt);
        site_.put("/downloads/windows.json", {200, R"({"version":"2.0.0","size":"12"})"});
        QCOMPARE(testenv::await(checker.check()).value(), std::nullopt);
        site_.put("/downloads/windows.json", {200, R"({"version":2})"});
        QCOMPARE(testenv::await(checker.check()).value(), std::nullopt);
        site_.put("/downloads/windows.json", {200, "{\"version\":\"2.0.0\xff\"}"});
        QCOMPARE(testenv::await(checker.check()).value(), std::nullopt);
        QCOMPARE(checker.available(), std::optional<QString>("2.0.0"));
        QCOMPARE(changed.count(), 1);

        // An unreachable changelog still offers the version, without notes.
        site_.put("/downloads/changelog.json", {500, ""});
        site_.put("/downloads/windows.json", {200, R"({"version":"2.0.1"})"});
        QCOMPARE(testenv::await(checker.check()).value(), std::optional<bool>(true));
        QCOMPARE(checker.latest()->notes, QStringList{});
        QCOMPARE(changed.count(), 2);

        // Nothing newer: the offer goes.
        site_.put("/downloads/windows.json", {200, R"({"version":"1.9.9"})"});
        QCOMPARE(testenv::await(checker.check()).value(), std::optional<bool>(false));
        QCOMPARE(checker.available(), std::nullopt);
        QVERIFY(!checker.latest());
    }

    void checkNowNotifiesAroundTheCheck()
    {
        auto &checker = UpdateChecker::instance();
        site_.put("/downloads/windows.json", {200, R"({})"});
        testenv::await(checker.check());
        QSignalSpy changed(&checker, &Notifier::changed);
        QList<bool> seen;
        connect(&checker, &Notifier::changed, this, [&] { seen << checker.checking(); });
        QCOMPARE(testenv::await(checker.checkNow()).value(), std::optional<bool>(false));
        QCOMPARE(seen, (QList<bool>{true, false}));
    }

    void siteFetchHonoursItsLimit()
    {
        site_.put("/slow", {200, "", true});
        bool failed = false;
        try {
            testenv::await(update_site::fetch("/slow", {5000, 300, 300}), 5000);
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // A site that takes the connection and never completes it: the version file is given up after
    // its connection limit and the changelog after its own, each before its reply limit (all limits
    // a fifth of the real ones here).
    void connectionLimitsComeBeforeTheReplyLimits()
    {
        QTcpServer mute;
        QList<QTcpSocket *> held;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        connect(&mute, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = mute.nextPendingConnection())
                held << socket;
        });
        constexpr int shorter = 5;
        update_site::setBaseUrlForTesting(QStringLiteral("https://127.0.0.1:") + QString::number(mute.serverPort()), shorter);
        QElapsedTimer clock;
        clock.start();
        qint64 checkEnded = -1;
        qint64 changelogEnded = -1;
        std::optional<bool> checked = true;
        std::optional<WhatsNew> notes = WhatsNew{{QStringLiteral("x")}};
        auto check = finishInto(UpdateChecker::instance().check(), &checked, &checkEnded, &clock);
        auto changelog = finishInto(fetchWhatsNew(QStringLiteral("2.0.0")), &notes, &changelogEnded, &clock);
        testenv::awaitVoid(std::move(check), 30000);
        testenv::awaitVoid(std::move(changelog), 30000);
        update_site::setBaseUrlForTesting(site_.base());
        QVERIFY(!held.isEmpty());
        QCOMPARE(checked, std::nullopt);
        QVERIFY(!notes);
        const auto endedBetween = [](qint64 ended, int fromMs, int beforeMs) {
            return ended >= fromMs / shorter - 20 && ended < beforeMs / shorter;
        };
        QVERIFY2(endedBetween(checkEnded, update_site::versionFileLimits.connectMs, update_site::versionFileLimits.replyMs),
                 qPrintable(QString::number(checkEnded)));
        QVERIFY2(endedBetween(changelogEnded, update_site::changelogLimits.connectMs, update_site::changelogLimits.replyMs),
                 qPrintable(QString::number(changelogEnded)));
    }

    void whatsNewIsMarkedSeenTrimmed()
    {
        testenv::awaitVoid(markWhatsNewSeen("  1.2.3 "));
        QCOMPARE(AppSettings::instance()->lastSeenVersion(), QString("1.2.3"));
        const auto shipped = testenv::await(loadWhatsNew("1.0.0")).value();
        QVERIFY(shipped);
        QVERIFY(!shipped->items.isEmpty());
    }
};

TRELK_TEST_MAIN(TestUpdateChecker)
#include "test_update_checker.moc"
