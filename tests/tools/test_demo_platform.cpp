#include "demo_platform.h"
#include "fake_platform.h"
#include "test_env.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

// The demo platform's sign-in and project list, through real HTTP.
class TestDemoPlatform : public QObject {
    Q_OBJECT
private:
    QNetworkAccessManager nam;
    QTemporaryDir scratch;

    struct Answer {
        int status = 0;
        Json body;
    };

    Answer call(const FakePlatform &server, const QByteArray &method, const QString &path, const Json &body = {},
                const QByteArray &token = {})
    {
        QNetworkRequest request(QUrl(server.baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply *reply = nam.sendCustomRequest(request, method, body.is_null() ? QByteArray() : json::dump(body));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return {};
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      json::parse(reply->readAll()).value_or(Json())};
        reply->deleteLater();
        return answer;
    }

    QByteArray signIn(const FakePlatform &server)
    {
        const Answer login = call(server, "POST", "/api/auth/login",
                                  Json{{"email", "Demo@trelk.local"}, {"password", "demo"}});
        const QByteArray access = json::string(login.body, "access_token").toUtf8();
        const Answer issued = call(server, "POST", "/api/mcp/tokens", Json{{"name", "Trelk Helper (pc)"}}, access);
        if (issued.status != 201)
            return {};
        return json::string(issued.body, "token").toUtf8();
    }

private Q_SLOTS:
    void signInAndList()
    {
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("state.json"));
        QCOMPARE(json::dump(call(server, "GET", "/api/auth/options").body), QByteArray(R"({"registration_open":false})"));

        const QByteArray token = signIn(server);
        QVERIFY(token.startsWith("trelk_demo_"));
        const Answer me = call(server, "GET", "/api/me", {}, token);
        QCOMPARE(me.status, 200);
        QCOMPARE(json::string(me.body, "email"), QString("demo@trelk.local"));
        QCOMPARE(json::string(me.body, "full_name"), QString("Анна Демидова"));
        QVERIFY(!me.body.contains("password"));

        const Answer patched = call(server, "PATCH", "/api/me", Json{{"timezone", "UTC+03:00"}}, token);
        QCOMPARE(json::string(patched.body, "timezone"), QString("UTC+03:00"));

        const Answer projects = call(server, "GET", "/api/projects", {}, token);
        QCOMPARE(projects.status, 200);
        QCOMPARE(int(projects.body["items"].size()), 5);
        QCOMPARE(json::string(projects.body["items"][0], "name"), QString("Доставка продуктов"));
        QCOMPARE(json::string(projects.body["items"][1], "flow"), QString("express"));
    }

    // The local environment panel of every demo project shows filled cards.
    void developmentEnvironment()
    {
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("state.json"));
        const Answer environment = call(server, "GET", "/api/projects/p-101/dev-environment", {}, signIn(server));
        QCOMPARE(environment.status, 200);
        QVERIFY(json::string(environment.body, "compose").contains(QStringLiteral("POSTGRES_PASSWORD")));
        QCOMPARE(int(json::array(environment.body, "components").size()), 3);
        QCOMPARE(int(json::array(environment.body, "services").size()), 2);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("wrong password") << QByteArray("POST") << "/api/auth/login"
                                        << R"({"email":"demo@trelk.local","password":"x"})" << QByteArray() << 401;
        QTest::newRow("login without json") << QByteArray("POST") << "/api/auth/login" << "" << QByteArray() << 422;
        QTest::newRow("token without access") << QByteArray("POST") << "/api/mcp/tokens" << R"({"name":"n"})"
                                              << QByteArray("guess") << 401;
        QTest::newRow("me without token") << QByteArray("GET") << "/api/me" << "" << QByteArray() << 401;
        QTest::newRow("projects with a made-up token") << QByteArray("GET") << "/api/projects" << ""
                                                       << QByteArray("trelk_demo_0") << 401;
    }
    void refusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QByteArray, token);
        QFETCH(int, status);
        FakePlatform server;
        DemoPlatform demo(server, {});
        const Json payload = body.isEmpty() ? Json() : json::parse(body.toUtf8()).value_or(Json());
        const Answer answer = call(server, method, path, payload, token);
        QCOMPARE(answer.status, status);
        QVERIFY(!json::string(answer.body, "detail").isEmpty());
    }

    void issuedTokensSurviveARestart()
    {
        const QString state = scratch.filePath("restart.json");
        QByteArray token;
        {
            FakePlatform server;
            DemoPlatform demo(server, state);
            token = signIn(server);
        }
        FakePlatform server;
        DemoPlatform demo(server, state);
        QCOMPARE(call(server, "GET", "/api/me", {}, token).status, 200);
    }
};

TRELK_TEST_MAIN(TestDemoPlatform)
#include "test_demo_platform.moc"
