#include "core/app_settings.h"
#include "core/json_text.h"
#include "fake_platform.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>

#include <memory>

Q_DECLARE_METATYPE(Json)

namespace {

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray dump(const Json &value) { return json::dump(value); }

} // namespace

class TestApiTransport : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakePlatform> fake;
    AppSettings *settings = nullptr;

    void useServer(const QString &url) { QVERIFY(testenv::awaitVoid(settings->setServerUrl(url))); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        settings = *testenv::await(AppSettings::init());
        QVERIFY(testenv::awaitVoid(settings->setToken(QStringLiteral("tok-1"))));
    }

    void init()
    {
        fake = std::make_unique<FakePlatform>();
        QVERIFY(fake->isListening());
        useServer(fake->baseUrl());
        HttpClient::setSilenceLimit(HttpClient::silenceLimitMs);
    }
    void cleanup() { fake.reset(); }

    // Replies and what each form makes of them.
    void replyDecoding_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("result"); // JSON text of the result, or empty when an ApiError is expected
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<QString>("errorCode");

        const QString behind = QStringLiteral("Платформа, к которой подключён Helper, ещё не обновлена: эта "
                                              "возможность появится после обновления платформы. Сама работа и "
                                              "данные проекта не затронуты.");
        QTest::newRow("unknown endpoint") << QByteArray("get") << 404 << QByteArray(R"({"detail":"unknown endpoint","code":"X"})")
                                          << QByteArray() << 404 << behind << QStringLiteral("PLATFORM_BEHIND");
        QTest::newRow("not found") << QByteArray("get") << 404 << QByteArray(R"({"detail":"Not Found"})") << QByteArray()
                                   << 404 << QStringLiteral("Not Found") << QString();
        QTest::newRow("500 empty") << QByteArray("post") << 500 << QByteArray() << QByteArray() << 500
                                   << QStringLiteral("HTTP 500") << QString();
        QTest::newRow("500 not json") << QByteArray("get") << 500 << QByteArray("<html>oops</html>") << QByteArray() << 500
                                      << QStringLiteral("HTTP 500") << QString();
        QTest::newRow("null detail") << QByteArray("post") << 409
                                     << QByteArray(R"({"detail":null,"message":"Занято","code":"BUSY"})") << QByteArray()
                                     << 409 << QStringLiteral("Занято") << QStringLiteral("BUSY");
        QTest::newRow("empty detail") << QByteArray("get") << 422 << QByteArray(R"({"detail":"","error":"bad"})")
                                      << QByteArray() << 422 << QStringLiteral("HTTP 422") << QString();
        QTest::newRow("list detail") << QByteArray("get") << 422 << QByteArray(R"({"detail":[{"loc":"x"}],"code":7})")
                                     << QByteArray() << 422 << QStringLiteral(R"([{"loc":"x"}])") << QStringLiteral("7");
        QTest::newRow("body a list") << QByteArray("get") << 400 << QByteArray(R"(["detail"])") << QByteArray() << 400
                                     << QStringLiteral("HTTP 400") << QString();
        QTest::newRow("get empty") << QByteArray("get") << 200 << QByteArray() << QByteArray("null") << 0 << QString() << QString();
        QTest::newRow("post empty") << QByteArray("post") << 200 << QByteArray() << QByteArray("null") << 0 << QString() << QString();
        QTest::newRow("getMap empty") << QByteArray("getMap") << 200 << QByteArray() << QByteArray("{}") << 0 << QString() << QString();
        QTest::newRow("getItems empty") << QByteArray("getItems") << 204 << QByteArray() << QByteArray("[]") << 0 << QString() << QString();
        QTest::newRow("items filtered") << QByteArray("getItems") << 200
                                        << QByteArray(R"({"items":[{"a":1},2,"x",{"b":2}]})")
                                        << QByteArray(R"([{"a":1},{"b":2}])") << 0 << QString() << QString();
        QTest::newRow("items null") << QByteArray("getItems") << 200 << QByteArray(R"({"items":null})") << QByteArray("[]")
                                    << 0 << QString() << QString();
        QTest::newRow("key order kept") << QByteArray("put") << 201 << QByteArray(R"({"z":1,"a":2.5})")
                                        << QByteArray(R"({"z":1,"a":2.5})") << 0 << QString() << QString();
        QTest::newRow("delete text") << QByteArray("delete") << 200 << QByteArray(R"("ok")") << QByteArray(R"("ok")") << 0
                                     << QString() << QString();
    }

    void replyDecoding()
    {
        QFETCH(QByteArray, form);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, result);
        QFETCH(int, errorStatus);
        QFETCH(QString, errorMessage);
        QFETCH(QString, errorCode);

        const QString path = QStringLiteral("/api/things");
        const QByteArray method = form.startsWith("get") ? QByteArray("GET") : form.toUpper();
        fake->reply(method, path, status, body, {{"Content-Type", "application/json"}});

        // (g++ 12 rejects string literals inside coroutine bodies, so the form is chosen out here.)
        const int which = QByteArrayList{"get", "getMap", "getItems", "post", "put", "delete"}.indexOf(form);
        const Json sent{{"k", 1}};
        auto call = [&]() -> QCoro::Task<QByteArray> {
            switch (which) {
            case 0:
                co_return dump(co_await TrelkApi::_get(path));
            case 1:
                co_return dump(co_await TrelkApi::_getMap(path));
            case 2: {
                const QList<Json> items = co_await TrelkApi::_getItems(path);
                co_return dump(Json(std::vector<Json>(items.begin(), items.end())));
            }
            case 3:
                co_return dump(co_await TrelkApi::_post(path, sent));
            case 4:
                co_return dump(co_await TrelkApi::_put(path, sent));
            default:
                co_return dump(co_await TrelkApi::_delete(path));
            }
        };
        try {
            const auto got = testenv::await(call());
            QVERIFY(got.has_value());
            QVERIFY2(!result.isEmpty(), "expected an ApiError");
            QCOMPARE(*got, result);
        } catch (const ApiError &error) {
            QVERIFY2(result.isEmpty(), qPrintable(error.toString()));
            QCOMPARE(error.status, errorStatus);
            QCOMPARE(error.message, errorMessage);
            QCOMPARE(error.code, errorCode);
            QCOMPARE(error.toString(), errorMessage);
        } catch (const std::exception &other) {
            QFAIL(other.what());
        }
        QCOMPARE(fake->requestCount(method, path), 1);
    }

    void wrongShapes_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("map of a list") << QByteArray("getMap") << QByteArray("[1]");
        QTest::newRow("map of a number") << QByteArray("getMap") << QByteArray("3");
        QTest::newRow("items not a list") << QByteArray("getItems") << QByteArray(R"({"items":{"a":1}})");
    }

    void wrongShapes()
    {
        QFETCH(QByteArray, form);
        QFETCH(QByteArray, body);
        fake->reply("GET", QStringLiteral("/api/shape"), 200, body);
        const bool map = form == "getMap";
        const QString path = QStringLiteral("/api/shape");
        auto call = [map, path]() -> QCoro::Task<int> {
            if (map)
                (void)co_await TrelkApi::_getMap(path);
            else
                (void)co_await TrelkApi::_getItems(path);
            co_return 0;
        };
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, testenv::await(call()));
    }

    void apiErrorText()
    {
        QCOMPARE(ApiError(0, QString()).toString(), QStringLiteral("HTTP 0"));
        QCOMPARE(QString::fromUtf8(ApiError(502, QString()).what()), QStringLiteral("HTTP 502"));
    }

    void componentQuery_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank becomes plus") << QStringLiteral("ui kit") << QStringLiteral("?component=ui+kit");
        QTest::newRow("plain id") << QStringLiteral("c-1_x.y~") << QStringLiteral("?component=c-1_x.y~");
        QTest::newRow("reserved") << QStringLiteral("a&b=c") << QStringLiteral("?component=a%26b%3Dc");
    }
    void componentQuery()
    {
        QFETCH(QString, id);
        QFETCH(QString, query);
        QCOMPARE(TrelkApi::_comp(id), query);
    }
};

QTEST_GUILESS_MAIN(TestApiTransport)
#include "test_api_transport.moc"
