/*
 * Pins down the verdicts that the connection tests give: a level, a Russian text and, for servers,
 * the list of models. A test stores settings or prepares a reply on a local fake server, awaits
 * AiChecks and compares the verdict, often together with the request that arrived. Programs are
 * played by a small shell script. init() makes a new server and restores the default limits before
 * each row, so rows may change both freely. The last tests need neither server nor program: they
 * compare roles, notes and result lines worked out from settings or plain values.
 */
#include "core/app_settings.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/connection_checks.h"
#include "services/agents/remote_conn.h"

#include "../agents/stored_settings.h"
#include "fake_platform.h"
#include "dripping_server.h"
#include "test_env.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

// Longer than the 10 s and 15 s limits named in the expected texts, so a check has time to reach
// its own verdict before the test stops waiting.
constexpr int checkWaitMs = 20000;
const QString modelsPath = QStringLiteral("/v1/models");

// A port on which nobody listens.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free one. The number has to be read before close(), after
    // which serverPort() returns 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// An agent program that answers "--version" with `version` and exit code `code`, and "auth status" (the
// sign-in state of Claude Code) with `status`.
QString writeProgram(const QTemporaryDir &dir, const QString &version, int code, const QString &status)
{
    const QString path = dir.filePath(QStringLiteral("claude"));
    QFile file(path);
    // An empty path tells the caller that no program was written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // Both texts become printf formats inside single quotes, so they must hold neither a percent
    // sign nor a single quote. A backslash followed by n in them turns into a line end when the
    // script runs. Commands other than the two known ones end with 3.
    file.write(QStringLiteral("#!/bin/sh\n"
                              "if [ \"$1\" = --version ]; then printf '%1'; exit %2; fi\n"
                              "if [ \"$1\" = auth ]; then printf '%3'; exit 0; fi\n"
                              "exit 3\n")
                   .arg(version)
                   .arg(code)
                   .arg(status)
                   .toUtf8());
    // Closing writes out the buffered text and releases the file; a system may refuse to run a
    // program that is still open for writing.
    file.close();
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class TestConnectionChecks : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fake;

private Q_SLOTS:
    void initTestCase() { testenv::isolateUserFolders(); }
    void init()
    {
        // Replaces the server of the previous row, and its replies and recorded requests go with
        // it.
        fake = std::make_unique<FakePlatform>();
        QVERIFY(fake->isListening());
        // The limits are shared by all tests, and those that shorten them don't put them back, so
        // it happens here.
        AiChecks::limits() = {};
    }

    // The verdict of a models server for each kind of answer, and what the request carried.
    void modelsServer_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("trelk");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("models");
        const int ok = int(AiCheckLevel::ok), warn = int(AiCheckLevel::warn), fail = int(AiCheckLevel::fail);
        // Three entries, but the last has no "id" and is skipped, which is why the texts speak of
        // 2 models.
        const QByteArray data = R"({"data": [{"id": "qwen3"}, {"id": "glm-5", "object": "model"}, {"object": "model"}]})";
        // The blanks around the chosen model are trimmed before it is looked up and quoted.
        QTest::newRow("data with the model") << FakeReply(200, data) << " qwen3 " << false << ok
                                             << "сервер отвечает, моделей: 2, «qwen3» есть" << QStringList{"qwen3", "glm-5"};
        QTest::newRow("data without the model") << FakeReply(200, data) << "llama" << false << warn
                                                << "сервер отвечает, моделей: 2, но «llama» среди них нет" << QStringList{"qwen3", "glm-5"};
        // An ordinary server without a chosen model is only a warning, while the platform row
        // below is fine without one.
        QTest::newRow("data, no model chosen") << FakeReply(200, data) << "" << false << warn
                                               << "сервер отвечает, моделей: 2 — выберите модель из списка" << QStringList{"qwen3", "glm-5"};
        // Entries may carry "name" instead of "id", and a number there is turned into text: 7
        // becomes "7".
        QTest::newRow("models member with names") << FakeReply(200, R"({"models": [{"name": "llama3:8b"}, {"name": 7}]})") << "llama3:8b"
                                                  << false << ok << "сервер отвечает, моделей: 2, «llama3:8b» есть"
                                                  << QStringList{"llama3:8b", "7"};
        // In a bare array only non-empty strings count, so the empty one and the 3 are dropped and
        // two models remain.
        QTest::newRow("bare array") << FakeReply(200, R"(["a", "", 3, "b"])") << "b" << false << ok
                                    << "сервер отвечает, моделей: 2, «b» есть" << QStringList{"a", "b"};
        // A list that is present but empty is a warning, because the server does speak the right
        // protocol. In the next row the list itself is absent, and that is a failure.
        QTest::newRow("empty data") << FakeReply(200, R"({"data": []})") << "x" << false << warn
                                    << "сервер отвечает, но моделей не отдал — загрузите модель (в LM Studio — Load)" << QStringList{};
        QTest::newRow("empty object") << FakeReply(200, "{}") << "" << false << fail
                                      << "сервер ответил, но не списком моделей OpenAI API (%1/v1/models)" << QStringList{};
        QTest::newRow("not JSON") << FakeReply(200, "<html>LM Studio</html>") << "" << false << fail
                                  << "сервер ответил, но не списком моделей OpenAI API (%1/v1/models)" << QStringList{};
        QTest::newRow("platform with models") << FakeReply(200, data) << "" << true << ok
                                              << "доступ к модели платформы есть: qwen3, glm-5" << QStringList{"qwen3", "glm-5"};
        // For the platform an empty list still means access, unlike the warning that an ordinary
        // server gets.
        QTest::newRow("platform without models") << FakeReply(200, "[]") << "" << true << ok
                                                 << "платформа отвечает, доступ к модели есть" << QStringList{};
        QTest::newRow("401") << FakeReply(401, R"({"detail": "bad key"})") << "" << false << fail << "401 — ключ не подходит" << QStringList{};
        QTest::newRow("401 platform") << FakeReply(401) << "" << true << fail << "401 — токен входа Helper не подходит: войдите заново"
                                      << QStringList{};
        QTest::newRow("403 with detail") << FakeReply(403, R"({"detail": "  только для команды Alpha "})") << "" << false << fail
                                         << "403 — доступ запрещён: только для команды Alpha" << QStringList{};
        QTest::newRow("403 bare") << FakeReply(403) << "" << false << fail << "403 — доступ запрещён" << QStringList{};
        // The platform's own detail takes the place of the general words about denied access,
        // where an ordinary server's detail is added after them.
        QTest::newRow("403 platform with detail") << FakeReply(403, R"({"detail": "нет подписки"})") << "" << true << fail
                                                  << "403 — нет подписки" << QStringList{};
        // A detail of blanks counts as none, so the fixed text for the platform is used and the
        // raw JSON is not shown.
        QTest::newRow("403 platform, detail is JSON") << FakeReply(403, R"({"detail": "  ", "x": 1})") << "" << true << fail
                                                      << "403 — модель платформы — для команды" << QStringList{};
        QTest::newRow("404") << FakeReply(404, "Not Found") << "" << false << fail << "404 — по этому адресу нет API: %1/v1/models"
                             << QStringList{};
        QTest::newRow("500 with an error object") << FakeReply(500, R"({"error": {"message": "model crashed"}})") << "" << false << fail
                                                  << "HTTP 500: model crashed" << QStringList{};
        // Only the first line with text is kept and cut to 160 characters plus an ellipsis: of 200
        // letters 160 remain, and "second" is gone.
        QTest::newRow("502 with a long page") << FakeReply(502, QByteArray("\n  ") + QByteArray(200, 'x') + "\nsecond") << "" << false
                                              << fail << "HTTP 502: " + QString(160, 'x') + "…" << QStringList{};
        // The wording names 10 s even though the test shortens the limit to 400 ms, so the text
        // does not follow the limit in force.
        QTest::newRow("slow") << FakeReply(200, data).withDelay(3000) << "" << false << fail
                              << "нет связи: сервер не ответил за 10 с (%1/v1/models)" << QStringList{};
    }
    void modelsServer()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, model);
        QFETCH(bool, trelk);
        QFETCH(int, level);
        QFETCH(QString, text);
        QFETCH(QStringList, models);
        AiChecks::limits().models = milliseconds(400);
        fake->reply("GET", modelsPath, reply);
        QElapsedTimer timer;
        timer.start();
        // The address ends with a slash and a blank on purpose. The fake has a reply only for the
        // plain models path, so both must be removed before the path is built.
        const std::optional<AiCheck> check =
            testenv::await(AiChecks::testModels(fake->baseUrl() + QStringLiteral("/v1/ "), QStringLiteral("sk-31337"), model, trelk), checkWaitMs);
        QVERIFY(check);
        QCOMPARE(int(check->level), level);
        // Rows write %1 for the server's address because Qt Test calls a data function before
        // init(), when the server for the row does not exist yet.
        QCOMPARE(check->text, text.arg(fake->baseUrl()));
        QCOMPARE(check->models, models);
        QVERIFY(check->took > microseconds(0));
        // The slow reply comes after 3000 ms, so staying below 2500 shows that the check stopped
        // at its limit and did not wait for the answer.
        QVERIFY(timer.elapsed() < 2500);
        const FakeRequest request = fake->lastRequest();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-31337"));
        // The header must be there exactly when the platform is asked; other servers don't get it.
        QCOMPARE(request.header("X-Trelk-Client").isEmpty(), !trelk);
    }

    // A server that keeps the reply dripping: the check gives up at its limit and ends the request with it,
    // so no connection stays open behind it, one more per press.
    void aDrippingServerIsCutOff()
    {
        DrippingServer server;
        AiChecks::limits().models = milliseconds(300);
        for (int press = 0; press < 2; ++press) {
            const std::optional<AiCheck> check = testenv::await(AiChecks::testModels(server.baseUrl(), {}, {}, false), checkWaitMs);
            QVERIFY(check);
            QCOMPARE(int(check->level), int(AiCheckLevel::fail));
        }
        // One connection for each press: no retry after the limit, and the second press does not
        // depend on the first.
        QCOMPARE(server.accepted(), 2);
        // Polled, since the server may notice a closed connection a moment after the check has
        // ended.
        QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, 5000);
    }

    // What is refused before any request, where the models list is asked for, and a server nobody runs.
    void addresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path"); // the request's path, "" when none is sent
        QTest::addColumn<QString>("text");
        // This row and the next three end on the address alone, so their path is empty and the
        // fake must see no request.
        QTest::newRow("blanks") << "   " << "" << "адрес не указан";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/v1" << "" << "адрес должен начинаться с http:// или https://";
        QTest::newRow("no host") << "http:///v1" << "" << "адрес должен начинаться с http:// или https://";
        QTest::newRow("not parsed") << "http://[::1" << "" << "адрес не разобрать: http://[::1";
        QTest::newRow("v1 with a slash") << "{base}/v1/" << "/v1/models" << "сервер отвечает, моделей: 1 — выберите модель из списка";
        // The version segment is added when the address lacks it and, as the row above shows, not
        // doubled when it is there.
        QTest::newRow("no path") << "{base}" << "/v1/models" << "сервер отвечает, моделей: 1 — выберите модель из списка";
        // A path of the user's own is kept, and the version segment goes after it.
        QTest::newRow("gateway path") << "{base}/openai" << "/openai/v1/models" << "сервер отвечает, моделей: 1 — выберите модель из списка";
        QTest::newRow("refused") << "http://127.0.0.1:{port}/v1" << ""
                                 << "нет связи: по адресу никто не принимает соединения (http://127.0.0.1:{port}/v1/models)";
    }
    void addresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, text);
        const QString port = QString::number(closedPort());
        fake->reply("GET", modelsPath, FakeReply(200, R"({"data": [{"id": "m"}]})"));
        fake->reply("GET", QStringLiteral("/openai/v1/models"), FakeReply(200, R"({"data": [{"id": "m"}]})"));
        // Takes its argument by value because replace() changes the string in place. The same
        // filling serves the address and the expected text, since both ports are known only at run
        // time.
        const auto fill = [&](QString pattern) { return pattern.replace("{base}", fake->baseUrl()).replace("{port}", port); };
        const std::optional<AiCheck> check = testenv::await(AiChecks::testModels(fill(base), QString()), checkWaitMs);
        QVERIFY(check);
        QCOMPARE(check->text, fill(text));
        QCOMPARE(fake->requests().size(), path.isEmpty() ? 0 : 1);
        if (!path.isEmpty()) {
            QCOMPARE(fake->lastRequest().path, path);
            // An empty key must leave the header out altogether, not send it with an empty token.
            QVERIFY(fake->lastRequest().header("Authorization").isEmpty());
        }
    }

    // Each card's test reads its own settings; the image and platform cards refuse without address or token.
    void dispatch()
    {
        // The two paths give different model names, so the verdict's text also tells which address
        // was asked.
        fake->reply("GET", modelsPath, FakeReply(200, R"({"data": [{"id": "glm-5"}]})"));
        fake->reply("GET", QStringLiteral("/api/llm/v1/models"), FakeReply(200, R"({"data": [{"id": "trelk"}]})"));
        // One address has no version segment and the other has it, yet both must reach the same
        // models path. The image address is only blanks, which has to count as not set.
        QVERIFY(storeOnly({{"agent_server_url", fake->baseUrl()}, {"agent_server_model", "glm-5"},
                           {"mockup_api_base", fake->baseUrl() + "/v1"}, {"mockup_api_key", "remote-key"}, {"mockup_api_model", "other"},
                           {"image_api_base", "  "}}));
        std::optional<AiCheck> check = testenv::await(AiChecks::test(AiLink::server), checkWaitMs);
        QCOMPARE(check->text, QStringLiteral("сервер отвечает, моделей: 1, «glm-5» есть"));
        QCOMPARE(fake->lastRequest().header("Authorization"), QByteArray("Bearer vorpaxel")); // the default token
        check = testenv::await(AiChecks::test(AiLink::remote), checkWaitMs);
        QCOMPARE(check->text, QStringLiteral("сервер отвечает, моделей: 1, но «other» среди них нет"));
        QCOMPARE(fake->lastRequest().header("Authorization"), QByteArray("Bearer remote-key"));
        // Remembered so that the two refusals below can be shown to send nothing.
        const int requests = int(fake->requests().size());
        check = testenv::await(AiChecks::test(AiLink::image), checkWaitMs);
        // The image card has its own wording for a missing address, which tells the user the
        // consequence. No request was made, so the time is 0.0.
        QCOMPARE(check->line(), QStringLiteral("✗ адрес не указан — заказанные картинки останутся заглушками · 0.0 с"));
        check = testenv::await(AiChecks::test(AiLink::trelk), checkWaitMs);
        QCOMPARE(check->text, QStringLiteral("вход в Helper не выполнен — токена нет"));
        QCOMPARE(int(fake->requests().size()), requests);

        // The platform's model at the platform's own address gets the sign-in token.
        QVERIFY(storeOnly({{"server_url", fake->baseUrl()}, {"token", "tok-platform-77"}}));
        check = testenv::await(AiChecks::test(AiLink::trelk), checkWaitMs);
        QCOMPARE(check->text, QStringLiteral("доступ к модели платформы есть: trelk"));
        // Only the server's address is stored; the path of the model service is added to it.
        QCOMPARE(fake->lastRequest().path, QStringLiteral("/api/llm/v1/models"));
        QCOMPARE(fake->lastRequest().header("Authorization"), QByteArray("Bearer tok-platform-77"));
    }

    // The sign-in token goes to an overridden platform-model address only over https, to the platform's
    // own origin, or to the address the user allowed.
    void platformToken_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no override, platform address") << "%1" << "" << "" << true;
        QTest::newRow("https elsewhere") << "%1" << "https://gw.example.org/v1" << "" << true;
        // The trailing slash and the different path don't matter, because scheme, host and port
        // are what is compared.
        QTest::newRow("same origin, other path") << "%1/" << "%1/gateway/v1" << "" << true;
        QTest::newRow("plain http elsewhere") << "%1" << "http://gw.lan:9000/v1" << "" << false;
        // The host is the same, but another port makes it another origin, so the token stays back.
        QTest::newRow("same host, other port") << "%1" << "http://127.0.0.1:1/v1" << "" << false;
        QTest::newRow("allowed by the user") << "%1" << "http://gw.lan:9000/v1" << "http://gw.lan:9000/v1" << true;
        // The user's permission covers the one address it was given for: allowing port 9001 does
        // not open port 9000.
        QTest::newRow("another address allowed") << "%1" << "http://gw.lan:9000/v1" << "http://gw.lan:9001/v1" << false;
    }
    void platformToken()
    {
        QFETCH(QString, server);
        QFETCH(QString, override);
        QFETCH(QString, trusted);
        QFETCH(bool, allowed);
        const QString serverUrl = server.arg(fake->baseUrl());
        QVERIFY(storeOnly({{"server_url", serverUrl}, {"token", "tok-secret-5"}}));
        AppSettings &settings = *AppSettings::instance();
        // Without a marker in the row the value stays as it is, so an empty override means that
        // the platform's own address is used.
        QVERIFY(testenv::awaitVoid(settings.setTrelkModelBase(override.arg(fake->baseUrl()))));
        QVERIFY(testenv::awaitVoid(settings.setTrelkModelTrusted(trusted)));
        const RemoteConn conn = RemoteConn::platformModel();
        QCOMPARE(!conn.withheld, allowed);
        // A withheld token is absent from the connection itself, not just flagged, so code that
        // overlooks the flag has nothing to send.
        QCOMPARE(conn.key, allowed ? QStringLiteral("tok-secret-5") : QString());
        bool refused = false;
        try {
            // Throws for a withheld connection. The outcome is kept in a flag so that one
            // comparison covers both directions: refused when not allowed, and not refused when
            // allowed.
            checkRemoteRoute(conn);
        } catch (const RemoteRouteError &) {
            refused = true;
        }
        QCOMPARE(refused, !allowed);
        // Only the refused rows go on to a full check, as an allowed one could send a request to a
        // host outside this test. The count of 0 shows that the refusal comes before any traffic.
        if (!allowed) {
            const std::optional<AiCheck> check = testenv::await(AiChecks::test(AiLink::trelk), checkWaitMs);
            QCOMPARE(check->text, QStringLiteral("токен входа Helper не отправлен: адрес не https и не адрес платформы"));
            QCOMPARE(fake->requests().size(), 0);
        }
    }

    void versionResult_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        // Code 124 stands for a program that ran out of time; its partial output is not quoted.
        QTest::newRow("time-out") << 124 << "partial\n" << int(AiCheckLevel::fail) << "не ответила на --version за 15 с";
        // Code 127 stands for a program that could not be started, and the reason is added when
        // there is one.
        QTest::newRow("not started") << 127 << "No such file or directory\n" << int(AiCheckLevel::fail)
                                     << "не запускается: No such file or directory";
        QTest::newRow("not started, silent") << 127 << "" << int(AiCheckLevel::fail) << "не запускается";
        // After a failure the last line with text is quoted, without colour codes and blanks:
        // "boom" is passed over for "last words".
        QTest::newRow("failed") << 2 << "boom\n\x1b[31mlast words\x1b[0m  \n\n" << int(AiCheckLevel::fail) << "завершилась с кодом 2: last words";
        // On success it is the first line with text that counts, so "more" is dropped.
        QTest::newRow("version") << 0 << "\n \x1b[1m2.1.3 (Claude Code)\x1b[0m\nmore\n" << int(AiCheckLevel::ok) << "2.1.3 (Claude Code)";
        // Long output is cut to 100 characters plus an ellipsis, so 120 letters lose 20.
        QTest::newRow("long") << 0 << QString(120, 'v') << int(AiCheckLevel::ok) << QString(100, 'v') + "…";
        // Exit code 0 is enough for a good verdict; silence only changes the text.
        QTest::newRow("silent") << 0 << "  \n" << int(AiCheckLevel::ok) << "программа запускается";
    }
    void versionResult()
    {
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(int, level);
        QFETCH(QString, text);
        const AiCheck check = AiChecks::versionResult(code, output);
        QCOMPARE(int(check.level), level);
        QCOMPARE(check.text, text);
    }

    // A program's test adds its sign-in state; a signed-out account makes it a warning.
    void program_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        // The doubled backslash keeps the two characters for the script, where printf makes a line
        // end of them.
        QTest::newRow("signed in") << "2.1.3 (Claude Code)\\n" << 0 << R"({"loggedIn": true, "email": "ann@example.com"})"
                                   << int(AiCheckLevel::ok) << "2.1.3 (Claude Code) · вошёл: ann@example.com";
        QTest::newRow("signed in, no account") << "2.1.3\\n" << 0 << R"({"loggedIn": true})" << int(AiCheckLevel::ok)
                                               << "2.1.3 · вход выполнен";
        // The program itself is fine, so being signed out lowers the verdict to a warning and not
        // to a failure.
        QTest::newRow("silent and signed out") << "" << 0 << R"({"loggedIn": false})" << int(AiCheckLevel::warn)
                                               << "программа запускается · вход не выполнен — нажмите «Войти»";
        // The sign-in state is not mentioned once the version command has failed, even though the
        // script would report a signed-in account.
        QTest::newRow("exits with 3") << "oops\\n" << 3 << R"({"loggedIn": true})" << int(AiCheckLevel::fail) << "завершилась с кодом 3: oops";
    }
    void program()
    {
        QFETCH(QString, version);
        QFETCH(int, code);
        QFETCH(QString, status);
        QFETCH(int, level);
        QFETCH(QString, text);
        // Has to live until the check is over, as the script is run from this folder.
        QTemporaryDir dir;
        const QString path = writeProgram(dir, version, code, status);
        QVERIFY(storeOnly({{"agent_path", path}}));
        const std::optional<AiCheck> check = testenv::await(AiChecks::test(AiLink::claude), checkWaitMs);
        QVERIFY(check);
        QCOMPARE(check->text, text);
        QCOMPARE(int(check->level), level);
    }

    void programMissing()
    {
        QVERIFY(storeOnly({{"agent_path", "/nowhere/claude"}}));
        const ProgramAddress address = ProgramAddress::of(AiLink::claude);
        QVERIFY(address.broken());
        // A program found elsewhere is used in place of the missing file, so the verdict below
        // holds only on a machine without one.
        if (!address.found.isEmpty())
            QSKIP("a Claude Code is installed on this machine");
        const std::optional<AiCheck> check = testenv::await(AiChecks::test(AiLink::claude), checkWaitMs);
        QCOMPARE(check->text, QStringLiteral("программа не найдена — кнопка «Подключить» поставит её"));
        // Exactly zero, because no program was started and nothing was timed.
        QCOMPARE(check->took, microseconds(0));
    }

    // Which roles use each connection, and the routing in one line.
    void roles_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QStringList>("claude");
        QTest::addColumn<QStringList>("codex");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("image");
        QTest::addColumn<QStringList>("trelk");
        QTest::addColumn<QString>("summary");
        QTest::newRow("defaults") << Stored{} << QStringList{"разработка", "прототипы и дизайн", "картинки", "промо"} << QStringList{}
                                  << QStringList{} << QStringList{} << QStringList{"работа ИИ"}
                                  << "Разработка: Claude Code · Прототип и дизайн: Claude Code · Работа ИИ: модель Trelk";
        // Local work follows the agent chosen for design, so one setting moves two roles to codex.
        QTest::newRow("codex designs, remote images, local work")
            << Stored{{"mockup_engine", "codex"}, {"image_engine", "remote"}, {"docs_engine", "local"}}
            << QStringList{"разработка", "промо"} << QStringList{"прототипы и дизайн", "работа ИИ"} << QStringList{} << QStringList{"картинки"}
            << QStringList{} << "Разработка: Claude Code · Прототип и дизайн: Codex · Работа ИИ: агент на этом компьютере (Codex)";
        // With a server of one's own a role is listed twice: under the program that does the work
        // and under the server that supplies its model.
        QTest::newRow("own server")
            << Stored{{"coding_engine", "claude-server"}, {"image_engine", "codex"}}
            << QStringList{"разработка", "прототипы и дизайн", "промо"} << QStringList{"картинки"}
            << QStringList{"разработка", "прототипы и дизайн"} << QStringList{} << QStringList{"работа ИИ"}
            << "Разработка: Claude Code со своей моделью · Прототип и дизайн: Claude Code со своей моделью · Работа ИИ: модель Trelk";
        // The {model} placeholder is what ties the command to the server card, since the command
        // then takes its model from there.
        QTest::newRow("command line with a placeholder")
            << Stored{{"coding_engine", "cli"}, {"agent_cli", "aider --model {model} {prompt}"}} << QStringList{"промо"} << QStringList{}
            << QStringList{"разработка", "прототипы и дизайн", "картинки"} << QStringList{} << QStringList{"работа ИИ"}
            << "Разработка: своя программа-агент · Прототип и дизайн: своя программа-агент · Работа ИИ: модель Trelk";
        // The same engine without {model} leaves the server card with no roles, and no other card
        // takes them over; only the summary names the program.
        QTest::newRow("command line without one")
            << Stored{{"coding_engine", "cli"}, {"agent_cli", "qwen -p {prompt}"}} << QStringList{"промо"} << QStringList{} << QStringList{}
            << QStringList{} << QStringList{"работа ИИ"}
            << "Разработка: своя программа-агент · Прототип и дизайн: своя программа-агент · Работа ИИ: модель Trelk";
        // Tasks named in the list run on this computer and the others go to the platform. A role
        // can be split between the two, which is why «работа ИИ» appears under both.
        QTest::newRow("AI table")
            << Stored{{"ai_table_on", "1"}, {"ai_table_local", "coding,critic,express_build,promo"}}
            << QStringList{"разработка", "промо", "работа ИИ"} << QStringList{} << QStringList{} << QStringList{}
            << QStringList{"прототипы и дизайн", "картинки", "работа ИИ"}
            << "Разработка: Claude Code · Прототип и дизайн: модель Trelk · Работа ИИ: по таблице «Модель по задачам»";
    }
    void roles()
    {
        QFETCH(Stored, stored);
        QFETCH(QStringList, claude);
        QFETCH(QStringList, codex);
        QFETCH(QStringList, server);
        QFETCH(QStringList, image);
        QFETCH(QStringList, trelk);
        QFETCH(QString, summary);
        // Has to come first, because the calls below take no arguments and work from the stored
        // settings.
        QVERIFY(storeOnly(stored));
        QCOMPARE(AiChecks::usesOf(AiLink::claude), claude);
        QCOMPARE(AiChecks::usesOf(AiLink::codex), codex);
        QCOMPARE(AiChecks::usesOf(AiLink::server), server);
        QCOMPARE(AiChecks::usesOf(AiLink::image), image);
        QCOMPARE(AiChecks::usesOf(AiLink::trelk), trelk);
        QCOMPARE(AiChecks::summary(), summary);
    }

    void addressNotes()
    {
        // The first value is what the user typed and the second the default. The typed one wins
        // once trimmed, and blanks alone fall back to the default.
        QCOMPARE((ApiAddress{" http://gpu:1234 ", "http://localhost:1234"}).effective(), QStringLiteral("http://gpu:1234"));
        QCOMPARE((ApiAddress{" http://gpu:1234 ", "http://localhost:1234"}).note(), QStringLiteral("указано вручную; по умолчанию: http://localhost:1234"));
        QCOMPARE((ApiAddress{"  ", "http://localhost:1234"}).effective(), QStringLiteral("http://localhost:1234"));
        QCOMPARE((ApiAddress{"", ""}).note(), QStringLiteral("не задан"));
        QCOMPARE((ApiAddress{"x", ""}).note(), QStringLiteral("указано вручную"));
        // The values are the typed path, the path found by searching, whether the typed file is
        // usable, and whether the search is still running.
        QCOMPARE((ProgramAddress{"/a/claude", "/b/claude", true, false}).note(), QStringLiteral("указано вручную; само нашлось бы: /b/claude"));
        // A typed path without a file gives way to the found one, and the note then names both so
        // that the switch is visible.
        QCOMPARE((ProgramAddress{"/a/claude", "/b/claude", false, false}).effective(), QStringLiteral("/b/claude"));
        QCOMPARE((ProgramAddress{"/a/claude", "/b/claude", false, false}).note(),
                 QStringLiteral("файла нет: /a/claude — сейчас работает найденный сам: /b/claude"));
        QCOMPARE((ProgramAddress{"/a/claude", "", false, false}).note(), QStringLiteral("файла нет: /a/claude, и сам не найден"));
        // While the search runs, an empty result is not yet called a failure; the next line shows
        // the text once it is over.
        QCOMPARE((ProgramAddress{"", "", false, true}).note(), QStringLiteral("ищу на этом компьютере…"));
        QCOMPARE((ProgramAddress{"", "", false, false}).note(), QStringLiteral("само не найдено — подключите кнопкой выше или укажите путь"));
        // A warning gets the same tick as a good result; only a failure gets the cross.
        QCOMPARE((AiCheck{AiCheckLevel::warn, "сервер отвечает", milliseconds(412), {}}).line(), QStringLiteral("✓ сервер отвечает · 0.4 с"));
        // The time is rounded to tenths and not cut off: 1260 ms is 1.26 s and shows as 1.3, while
        // 412 ms above shows as 0.4.
        QCOMPARE((AiCheck{AiCheckLevel::fail, "нет", milliseconds(1260), {}}).line(), QStringLiteral("✗ нет · 1.3 с"));
    }
};

TRELK_TEST_MAIN(TestConnectionChecks)
#include "test_connection_checks.moc"
