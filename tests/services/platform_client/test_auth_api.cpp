/*
 * Checks the account side of TrelkApi and the Account singleton against a local fake platform, in
 * both directions: the request that leaves and the value or exception that comes back. A test
 * scripts a reply for a method and path, runs the coroutine to its end through testenv, then reads
 * the recorded request from the fake. The settings object is created once and shared, while init
 * builds a new fake for each run and stores its address and a token. Calls such as me take no
 * address and depend on those stored values; login and registrationOpen get the address as an
 * argument and must send no stored token.
 */
#include "core/app_settings.h"
#include "core/json.h"
#include "fake_platform.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QSignalSpy>

#include <ctime>
#include <memory>

using namespace std::chrono_literals;

class TestAuthApi : public QObject {
    Q_OBJECT
private:
    // Null between cleanup and the next init. The stored server address names the old fake until
    // init writes the new one.
    std::unique_ptr<FakePlatform> fake;
    // Set once, so a value written by one test stays until init overwrites it; accountFlags leaves
    // the token empty, for example.
    AppSettings *settings = nullptr;

    // QVERIFY returns only from the function it stands in, so after a failed wait the calling test
    // still goes on with its next line.
    void done(QCoro::Task<void> task) { QVERIFY(testenv::awaitVoid(std::move(task))); }

private Q_SLOTS:
    void initTestCase()
    {
        // The computer's zone for the time-zone report: three hours east of UTC, no summer time.
        qputenv("TZ", "MSK-3");
        // Must follow qputenv, as the C library takes TZ over here. POSIX counts offsets westward,
        // so minus three means UTC+03:00, the value meReportsTheTimeZone expects.
        tzset();
        testenv::isolateUserFolders();
        settings = *testenv::await(AppSettings::init());
    }

    // Qt Test runs this before every data row too, so replies and request counts start from
    // nothing each time. The address is read only after the fake is known to listen.
    void init()
    {
        fake = std::make_unique<FakePlatform>();
        QVERIFY(fake->isListening());
        done(settings->setServerUrl(fake->baseUrl()));
        done(settings->setToken(QStringLiteral("stored-token")));
    }
    void cleanup() { fake.reset(); }

    void utcOffsetName_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("name");
        QTest::newRow("+3 h") << 3 * 3600 << "UTC+03:00";
        // The sign has to be split off before dividing: -19800 seconds is 5 h 30 min behind, while
        // rounding the signed hours down would give -6 h and 30 min.
        QTest::newRow("-5 h 30 min") << -(5 * 3600 + 1800) << "UTC-05:30";
        QTest::newRow("zero") << 0 << "UTC+00:00";
        QTest::newRow("+5 h 45 min") << 5 * 3600 + 2700 << "UTC+05:45";
        // 10859 seconds is 3 h 0 min 59 s; the rest is cut off, not rounded up to 03:01.
        QTest::newRow("seconds dropped") << 3 * 3600 + 59 << "UTC+03:00";
        QTest::newRow("+14 h") << 14 * 3600 << "UTC+14:00";
    }
    void utcOffsetName()
    {
        QFETCH(int, seconds);
        QFETCH(QString, name);
        QCOMPARE(TrelkApi::utcOffsetName(std::chrono::seconds(seconds)), name);
    }

    void login()
    {
        fake->replyJson("POST", QStringLiteral("/api/auth/login"), 200, Json{{"access_token", "acc-1"}});
        const auto token = testenv::await(TrelkApi::login(fake->baseUrl(), QStringLiteral("a@b.ru"), QStringLiteral("пароль")));
        QCOMPARE(*token, QStringLiteral("acc-1"));
        const FakeRequest request = fake->lastRequest("POST", QStringLiteral("/api/auth/login"));
        // Comparing the dumped text pins the key order as well, and that Cyrillic goes out as
        // plain UTF-8 without escapes.
        QCOMPARE(json::dump(request.json()), QStringLiteral(R"({"email":"a@b.ru","password":"пароль"})").toUtf8());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(!request.header("X-Trelk-Session").isEmpty());
        QVERIFY(request.header("Authorization").isEmpty()); // nothing of the stored login

        // A null token is an empty string to the caller, not an error. The newest reply scripted
        // for a method and path is the one served, which the rest of this test builds on.
        fake->replyJson("POST", QStringLiteral("/api/auth/login"), 200, Json{{"access_token", nullptr}});
        QCOMPARE(*testenv::await(TrelkApi::login(fake->baseUrl(), QString(), QString())), QString());
        fake->replyJson("POST", QStringLiteral("/api/auth/login"), 200, Json::array({1}));
        // The status is 200 here, so the wrong shape shows up as a type error and not as an
        // ApiError.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, testenv::await(TrelkApi::login(fake->baseUrl(), QString(), QString())));
        fake->replyJson("POST", QStringLiteral("/api/auth/login"), 403,
                        Json{{"detail", "Подтвердите почту"}, {"code", "EMAIL_NOT_VERIFIED"}});
        // A try block instead of the macro, because the fields of the error are compared: detail
        // becomes the message and code is carried over unchanged.
        try {
            testenv::await(TrelkApi::login(fake->baseUrl(), QString(), QString()));
            QFAIL("no error");
        } catch (const ApiError &error) {
            QCOMPARE(error.status, 403);
            QCOMPARE(error.code, QStringLiteral("EMAIL_NOT_VERIFIED"));
            QCOMPARE(error.message, QStringLiteral("Подтвердите почту"));
        }
    }

    void issueToken()
    {
        fake->replyJson("POST", QStringLiteral("/api/mcp/tokens"), 200, Json{{"token", "prog-1"}});
        const auto token = testenv::await(TrelkApi::issueToken(fake->baseUrl(), QStringLiteral("acc-1"), QStringLiteral("Trelk Helper")));
        QCOMPARE(*token, QStringLiteral("prog-1"));
        const FakeRequest request = fake->lastRequest("POST", QStringLiteral("/api/mcp/tokens"));
        // The token passed in must win over stored-token from the settings.
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-1"));
        QCOMPARE(json::dump(request.json()), QByteArray(R"({"name":"Trelk Helper"})"));
    }

    // Only the JSON value true means open. Every other body here, even an empty one that is not
    // valid JSON, counts as closed without an exception.
    void registrationOpen_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("open");
        QTest::newRow("true") << QByteArray(R"({"registration_open":true})") << true;
        QTest::newRow("text true") << QByteArray(R"({"registration_open":"true"})") << false;
        QTest::newRow("missing") << QByteArray(R"({})") << false;
        QTest::newRow("list") << QByteArray(R"([true])") << false;
        QTest::newRow("no body") << QByteArray() << false;
    }
    void registrationOpen()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, open);
        fake->reply("GET", QStringLiteral("/api/auth/options"), 200, body);
        QCOMPARE(*testenv::await(TrelkApi::registrationOpen(fake->baseUrl())), open);
        QVERIFY(fake->lastRequest().header("Authorization").isEmpty());
    }

    // An error status is not taken for closed registration: the caller can tell a 500 from a
    // false.
    void registrationOptionsError()
    {
        fake->reply("GET", QStringLiteral("/api/auth/options"), 500);
        QVERIFY_THROWS_EXCEPTION(ApiError, testenv::await(TrelkApi::registrationOpen(fake->baseUrl())));
    }

    void resendVerification()
    {
        fake->reply("POST", QStringLiteral("/api/auth/verify/resend"), 204);
        done(TrelkApi::resendVerification(fake->baseUrl(), QStringLiteral("a@b.ru")));
        QCOMPARE(json::dump(fake->lastRequest().json()), QByteArray(R"({"email":"a@b.ru"})"));
    }

    // The record is both the reply and the expected dump of the result, so rows must be written
    // the way dump prints them, without spaces.
    void meReportsTheTimeZone_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("reported");
        QTest::newRow("no zone") << QByteArray(R"({"id":"u1"})") << true;
        QTest::newRow("empty zone") << QByteArray(R"({"timezone":""})") << true;
        QTest::newRow("null zone") << QByteArray(R"({"timezone":null})") << true;
        QTest::newRow("other offset") << QByteArray(R"({"timezone":"UTC+02:00"})") << true;
        QTest::newRow("same offset") << QByteArray(R"({"timezone":"UTC+03:00"})") << false;
        // A zone stored by name is left alone and not replaced by a bare offset.
        QTest::newRow("named zone") << QByteArray(R"({"timezone":"Europe/Moscow"})") << false;
    }
    void meReportsTheTimeZone()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, reported);
        fake->reply("GET", QStringLiteral("/api/me"), 200, record);
        fake->reply("PATCH", QStringLiteral("/api/me"), 200);
        fake->reply("GET", QStringLiteral("/api/ping"), 200);
        const auto account = testenv::await(TrelkApi::me());
        QCOMPARE(json::dump(*account), record);
        if (reported) {
            // The report is not part of the awaited result, so me may return before the PATCH has
            // arrived.
            QVERIFY(fake->waitForRequests("PATCH", QStringLiteral("/api/me"), 1));
            QCOMPARE(json::dump(fake->lastRequest("PATCH", QStringLiteral("/api/me")).json()),
                     QByteArray(R"({"timezone":"UTC+03:00"})"));
            QCOMPARE(fake->lastRequest("PATCH", QStringLiteral("/api/me")).header("Authorization"),
                     QByteArray("Bearer stored-token"));
        } else {
            // Absence needs a point in time to be checked at: this extra round trip gives a report
            // started by me the chance to reach the fake before the count is read.
            testenv::await(TrelkApi::_getOnce(QStringLiteral("/api/ping")));
            QCOMPARE(fake->requestCount("PATCH", QStringLiteral("/api/me")), 0);
        }
    }

    void meFailures()
    {
        fake->reply("GET", QStringLiteral("/api/me"), 200, "[]");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, testenv::await(TrelkApi::me()));
        fake->reply("GET", QStringLiteral("/api/me"), 200);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, testenv::await(TrelkApi::me()));
        // A single GET: a broken reply is not tried again.
        fake->clearRequests();
        fake->reply("GET", QStringLiteral("/api/me"), FakeReply(200, R"({"id":"u1","padding":"xxxxxxxx"})")).cutAfter(4);
        QVERIFY_THROWS_EXCEPTION(NetworkException, testenv::await(TrelkApi::me()));
        // The count would be 2 with a retry. The two GETs made above do not count, since the
        // record was cleared.
        QCOMPARE(fake->requestCount("GET", QStringLiteral("/api/me")), 1);
        // A failing report stays quiet.
        fake->reply("GET", QStringLiteral("/api/me"), 200, R"({"id":"u1"})");
        fake->reply("PATCH", QStringLiteral("/api/me"), 500);
        QVERIFY(testenv::await(TrelkApi::me()));
        // Waiting for the PATCH shows that the report was really tried and that its 500 did not
        // spoil the result of me.
        QVERIFY(fake->waitForRequests("PATCH", QStringLiteral("/api/me"), 1));
    }

    void colours()
    {
        fake->replyJson("GET", QStringLiteral("/api/me/colors"), 200, Json{{"palette", Json::array({"#111"})}, {"colors", Json::object()}});
        QCOMPARE(json::dump(*testenv::await(TrelkApi::myColors({}))), QByteArray("{\"palette\":[\"#111\"],\"colors\":{}}"));
        QCOMPARE(fake->lastRequest().rawQuery, QByteArray());
        testenv::await(TrelkApi::myColors({QStringLiteral("a"), QStringLiteral("b")}));
        // The keys are joined with a comma and then encoded as one value, so a and b become a%2Cb.
        // An empty list leaves the query out altogether.
        QCOMPARE(fake->lastRequest().rawQuery, QByteArray("keys=a%2Cb"));

        fake->reply("PUT", QStringLiteral("/api/me/colors/*"), 200);
        // With no body in the reply, the colour that was sent is returned; further down, a colour
        // in the reply takes precedence over it.
        QCOMPARE(*testenv::await(TrelkApi::setMyColor(QStringLiteral("p:42"), QStringLiteral("#ABCDEF"))), QStringLiteral("#ABCDEF"));
        const FakeRequest put = fake->lastRequest("PUT", QStringLiteral("/api/me/colors/*"));
        // The fake keeps the path encoded, which shows that the colon in the key was escaped.
        QCOMPARE(put.path, QStringLiteral("/api/me/colors/p%3A42"));
        QCOMPARE(json::dump(put.json()), QByteArray("{\"color\":\"#ABCDEF\"}"));
        QCOMPARE(put.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        fake->replyJson("PUT", QStringLiteral("/api/me/colors/*"), 200, Json{{"color", "#000000"}});
        QCOMPARE(*testenv::await(TrelkApi::setMyColor(QStringLiteral("k"), QStringLiteral("#ABCDEF"))), QStringLiteral("#000000"));
    }

    void developerSkills()
    {
        fake->replyJson("GET", QStringLiteral("/api/me/developer-skills"), 200, Json{{"revision", "r1"}, {"files", {{"a.md", "x"}}}});
        QCOMPARE(json::text(*testenv::await(TrelkApi::developerSkills()), "revision"), QStringLiteral("r1"));
        fake->replyJson("POST", QStringLiteral("/api/me/developer-skills"), 200, Json{{"revision", "r2"}, {"slug", "s"}});
        const auto saved = testenv::await(TrelkApi::backupDeveloperSkills(QStringLiteral("r1"), Json{{"a.md", "y"}}));
        QCOMPARE(json::dump(*saved), QByteArray(R"({"revision":"r2","slug":"s"})"));
        QCOMPARE(json::dump(fake->lastRequest().json()), QByteArray(R"({"revision":"r1","files":{"a.md":"y"}})"));
        fake->reply("POST", QStringLiteral("/api/me/developer-skills"), 200);
        // Unlike setMyColor, a save without a body fails: there is no new revision to hand back.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, testenv::await(TrelkApi::backupDeveloperSkills(QString(), Json::object())));
    }

    void accountFlags()
    {
        Account &account = Account::instance();
        QSignalSpy changes(&account, &Notifier::changed);
        // Flags are strict: the text "true" and the number 1 both leave them off.
        account.apply(Json{{"express", "true"}, {"platform_admin", 1}});
        QVERIFY(!account.express());
        QVERIFY(!account.platformAdmin());
        account.apply(Json{{"express", true}, {"platform_admin", true}});
        QVERIFY(account.express());
        QVERIFY(account.platformAdmin());
        QCOMPARE(changes.count(), 2);

        // A failed refresh keeps the flags and tells nobody.
        fake->reply("GET", QStringLiteral("/api/me"), 500);
        done(account.refresh());
        QVERIFY(account.express());
        QCOMPARE(changes.count(), 2);

        // The zone equals the one set for this run, so the record gives no cause for a time-zone
        // PATCH.
        fake->replyJson("GET", QStringLiteral("/api/me"), 200, Json{{"express", false}, {"platform_admin", true}, {"timezone", "UTC+03:00"}});
        done(account.refresh());
        QVERIFY(!account.express());
        QVERIFY(account.platformAdmin());
        QCOMPARE(changes.count(), 3);

        // Signed out: reset, and listeners hear of it even when nothing was set.
        done(settings->setToken(QString()));
        done(account.refresh());
        QVERIFY(!account.platformAdmin());
        done(account.refresh());
        // Three signals so far plus one for each of the two signed-out refreshes makes 5.
        QCOMPARE(changes.count(), 5);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
TRELK_TEST_MAIN(TestAuthApi)
#include "test_auth_api.moc"
