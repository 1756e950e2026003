/*
 * Drives RemoteModel against an in-process fake server and checks the request sent, the answer or
 * failure handed back, and the entries left in the shared AiLog. Before each row init() starts a
 * new server, replaces the stored settings and empties the log; cleanup() undoes limits that a
 * case has changed. Connections are either the user's own, made by own(), or the platform's, and
 * the two differ in path, key, model name and headers. The last cases need no server: they cover
 * the choice of connection and the reading of a JSON object out of a model's prose.
 */
#include "core/app_settings.h"
#include "services/agents/ai_log.h"
#include "services/agents/remote_model.h"
#include "services/platform_client/network_exception.h"

#include "fake_platform.h"
#include "ui_stall.h"
#include "stored_settings.h"
#include "test_env.h"

using namespace std::chrono;

namespace {

const QString chatPath = QStringLiteral("/v1/chat/completions");
// Stored as the user's API key and also placed in a prompt, so that any copy reaching the log
// unmasked can be found by searching for it.
const QString canary = QStringLiteral("canary-key-5f1e9d");

// "kind title | meta | body" per entry of the shared log.
QStringList logLines()
{
    // Indexed by the numeric value of the entry's kind, so the names must stay in the order of
    // that enum.
    static const char *kinds[] = {"request", "response", "tool", "toolResult", "info", "error"};
    QStringList out;
    for (const AiLogEntry &entry : AiLog::instance().entries())
        out << QString::fromLatin1(kinds[int(entry.kind)]) + QLatin1Char(' ') + entry.source + QStringLiteral(" / ") + entry.title
                + QStringLiteral(" | ") + entry.meta + QStringLiteral(" | ") + entry.body;
    return out;
}

// Joins what a user would copy from the entries with their sources, so a search for a key covers
// both.
QString logText()
{
    QStringList texts;
    for (const AiLogEntry &entry : AiLog::instance().entries())
        texts << entry.copyText() + entry.source;
    return texts.join(QLatin1Char('\n'));
}

// Takes a callable instead of a started task, so an exception thrown while the call is being made
// is caught as well. When nothing is thrown, a fixed text comes back that shows up clearly in a
// failed comparison.
template<typename Call>
QString failureOf(Call call)
{
    try {
        (void)testenv::await(call(), 15000);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no failure)");
}

} // namespace

class TestRemoteModel : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fake;

    // The base ends in "/v1/" on purpose, so requests also pass through the joining of slashes.
    // With no key given the connection has none, although init() stores one.
    RemoteConn own(const QString &key = {}) const { return {fake->baseUrl() + QStringLiteral("/v1/"), key, QStringLiteral("qwen3"), false}; }

private Q_SLOTS:
    void initTestCase() { testenv::isolateUserFolders(); }

    void init()
    {
        // A new server per row, so recorded requests and prepared replies from an earlier row
        // cannot leak in.
        fake = std::make_unique<FakePlatform>();
        QVERIFY(storeOnly({{"token", "tok-platform-31337"}, {"mockup_api_key", canary}}));
        AiLog::instance().reset();
        QVERIFY(AiLog::instance().refreshAccess());
    }

    // Also runs after a failed check. The limits are shared by the process, so the 300 ms set by
    // one case would otherwise cut off later requests.
    void cleanup()
    {
        RemoteModel::limits() = {};
        AiLog::instance().reset();
        fake.reset();
    }

    // Blanks around the base are cut, and a /v1 that is already there is not added again.
    void chatUri_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("uri");
        QTest::newRow("v1 and a slash") << "http://127.0.0.1:1234/v1/" << "http://127.0.0.1:1234/v1/chat/completions";
        QTest::newRow("bare host") << " https://models.lan " << "https://models.lan/v1/chat/completions";
    }
    void chatUri()
    {
        QFETCH(QString, base);
        QFETCH(QString, uri);
        QCOMPARE(RemoteModel::chatUri(base), uri);
    }

    // The request as an OpenAI-compatible server sees it, the answer, and both sides in the log with usage.
    void completesAndLogs()
    {
        // Carries both the standard usage counts and a server's own timings, because the log line
        // for the answer combines the two.
        fake->replyJson("POST", chatPath, 200, Json::parse(R"({
            "choices": [{"message": {"role": "assistant", "content": "Готово: три экрана"}}],
            "usage": {"prompt_tokens": 1200, "completion_tokens": 300},
            "timings": {"prompt_n": 1200, "prompt_per_second": 850.2, "predicted_per_second": 41.2, "cache_n": 800}})"));
        const std::optional<QString> answer =
            testenv::await(RemoteModel::complete(QStringLiteral("Сделай прототип ") + canary, QStringLiteral("Ты дизайнер"), own(canary)));
        QCOMPARE(answer, std::optional(QStringLiteral("Готово: три экрана")));

        const FakeRequest request = fake->lastRequest("POST", chatPath);
        // The server must get the real key, and below the real prompt text as well; masking
        // applies to the log alone.
        QCOMPARE(request.header("Authorization"), ("Bearer " + canary).toUtf8());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(request.header("X-Trelk-Client").isEmpty()); // the platform's headers go to the platform only
        // Comparing the dumped text also pins the order of the fields and shows that nothing else
        // is sent.
        QCOMPARE(QString::fromUtf8(json::dump(request.json())),
                 QStringLiteral(R"({"model":"qwen3","temperature":0.2,"messages":[{"role":"system","content":"Ты дизайнер"},)"
                                R"({"role":"user","content":"Сделай прототип canary-key-5f1e9d"}]})"));

        const QStringList lines = logLines();
        // The system prompt and the user's prompt get an entry each, followed by one for the
        // answer.
        QCOMPARE(lines.size(), 3);
        const QString meta = QStringLiteral("Агент: своя удалённая модель · модель: qwen3");
        QCOMPARE(lines[0], QStringLiteral("request qwen3 · удалённая / system | ") + meta + QStringLiteral(" | Ты дизайнер"));
        QCOMPARE(lines[1], QStringLiteral("request qwen3 · удалённая / Запрос | ") + meta + QStringLiteral(" | Сделай прототип ••••••"));
        // The narrow no-break space that groups thousands: 1200 tokens appear as 1 and 200 with
        // this character between, while 800 and 300 need none. The rates 850.2 and 41.2 are shown
        // as whole numbers.
        const QChar thin(0x202F);
        QVERIFY2(lines[2].startsWith(QStringLiteral("response qwen3 · удалённая / Ответ | запрос 1") + thin
                                     + QStringLiteral("200 ток. (из кэша 800) · ответ 300 ток. · чтение 850 ток/с · генерация 41 ток/с · ")),
                 qPrintable(lines[2]));
        // The elapsed time in the middle varies from run to run, so the line is checked from its
        // two ends only.
        QVERIFY(lines[2].endsWith(QStringLiteral(" с | Готово: три экрана")));
        // Neither the prompt nor any other logged part may show the key.
        QVERIFY(!logText().contains(canary));
    }

    void platformModelCarriesTheClientHeaders()
    {
        // The message has no content field. That counts as an empty answer and not as a failure,
        // unlike a reply without choices.
        fake->replyJson("POST", QStringLiteral("/api/llm/v1/chat/completions"), 200,
                        Json::parse(R"({"choices": [{"message": {}}]})"));
        // Makes the fake act as the platform, so the URL has to be set before the request goes
        // out.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setServerUrl(fake->baseUrl())));
        const RemoteConn conn = RemoteConn::platformModel();
        QCOMPARE(conn.logName(), QStringLiteral("модель Trelk"));
        QCOMPARE(testenv::await(RemoteModel::complete(QStringLiteral("Привет"), QString(), conn)), std::optional(QString()));
        const FakeRequest request = fake->lastRequest();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-platform-31337"));
        // The client headers that a user's own server does not get are required here.
        QVERIFY(!request.header("X-Trelk-Client").isEmpty());
        QVERIFY(!request.header("X-Trelk-Session").isEmpty());
        // Without a system prompt the message is left out altogether instead of being sent empty.
        QCOMPARE(QString::fromUtf8(json::dump(request.json())),
                 QStringLiteral(R"({"model":"trelk","temperature":0.2,"messages":[{"role":"user","content":"Привет"}]})"));
        // One request entry without a system prompt, and the empty answer.
        QCOMPARE(logLines().size(), 2);
        QVERIFY(!logText().contains(QStringLiteral("tok-platform-31337")));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        // Only the first line of the server's text is quoted, trimmed of blanks; the request id on
        // the second line is dropped.
        QTest::newRow("401 with several lines") << 401 << QByteArray("  Unauthorized: bad key\nrequest id 42\n")
                                                << "Модель ответила 401: Unauthorized: bad key";
        // An empty list and a missing one lead to the same message, so a caller need not tell them
        // apart.
        QTest::newRow("empty choices") << 200 << QByteArray(R"({"choices": []})") << "Модель вернула пустой ответ";
        QTest::newRow("no choices") << 200 << QByteArray(R"({"error": null})") << "Модель вернула пустой ответ";
        // An empty expectation marks the row whose wording comes from the JSON decoder.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>gateway</html>") << "";
        // The answer itself is complete, and the deep nesting sits in usage. The limit of 512
        // levels covers the whole body, so the reply is refused even though its content could be
        // read.
        QTest::newRow("nested 100,000 deep")
            << 200 << R"({"choices": [{"message": {"content": "x"}}], "usage": {"deep": )" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}"
            << "Данные вложены глубже 512 уровней";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        fake->reply("POST", chatPath, status, body);
        // The lambda captures this because own() reads the fake server's address.
        const QString text = failureOf([this] { return RemoteModel::complete(QStringLiteral("Вопрос"), QString(), own()); });
        if (failure.isEmpty())
            QVERIFY2(text.contains(QStringLiteral("parse error")), qPrintable(text)); // the decoder's own words
        else
            QCOMPARE(text, failure);
        QVERIFY(!fake->lastRequest().header("Authorization").size()); // no key, no header
        const QStringList lines = logLines();
        // One entry for the request and one for the error, so a failed call can still be traced in
        // the log.
        QCOMPARE(lines.size(), 2);
        // The elapsed time is part of the title, with one decimal, and the meta field between the
        // bars is empty.
        QVERIFY2(QRegularExpression(QStringLiteral("^error qwen3 · удалённая / Ошибка · \\d+\\.\\d с \\|  \\| ")).match(lines[1]).hasMatch(),
                 qPrintable(lines[1]));
        // The log ends with the very text the caller gets from the exception.
        QVERIFY(lines[1].endsWith(text));
    }

    void slowReplyPastTheLimit()
    {
        // The reply is held back for 3000 ms, ten times this limit, so only the limit can end the
        // wait early.
        RemoteModel::limits().reply = milliseconds(300);
        fake->reply("POST", chatPath, FakeReply(200, R"({"choices": [{"message": {"content": "поздно"}}]})")).withDelay(3000);
        QElapsedTimer timer;
        timer.start();
        bool timedOut = false;
        try {
            (void)testenv::await(RemoteModel::complete(QStringLiteral("Долгий вопрос"), QString(), own()), 10000);
        } catch (const NetworkException &error) {
            // The kind tells a timeout from other network failures, so callers need not compare
            // texts.
            timedOut = error.kind() == NetworkException::Kind::TimeOut;
        }
        QVERIFY(timedOut);
        // Below the 3000 ms delay by a clear margin, which shows that the call did not simply wait
        // for the reply.
        QVERIFY(timer.elapsed() < 2500);
        QVERIFY(logLines().last().startsWith(QStringLiteral("error qwen3 · удалённая / Ошибка · 0.")));
    }

    // An answer of many megabytes is read and decoded without holding up the window.
    void aHugeAnswerKeepsTheLoopTurning()
    {
        // Plain ASCII, so the 20,971,520 bytes become as many characters and the sizes can be
        // compared directly below.
        const QByteArray content(20 * 1024 * 1024, 'a');
        fake->reply("POST", chatPath, 200, R"({"choices": [{"message": {"content": ")" + content + R"("}}], "usage": {"completion_tokens": 5}})");
        // Created before the request starts, so sending, reading and decoding all fall within the
        // measured time.
        UiStallMeter meter;
        auto completing = RemoteModel::complete(QStringLiteral("Большой ответ"), QString(), own());
        const std::optional<QString> answer = testenv::await(std::move(completing), 60000);
        QVERIFY(answer);
        QCOMPARE(answer->size(), content.size());
        // The in-process fake server writes the 20 MB on this thread too, which a loaded machine feels.
        QVERIFY2(meter.longest() < stallBound(1500), qPrintable(QStringLiteral("%1 ms").arg(meter.longest())));
        // The reply gives only completion_tokens, so the log line starts with the answer's count
        // and has no part for the prompt.
        QVERIFY(logLines().last().startsWith(QStringLiteral("response qwen3 · удалённая / Ответ | ответ 5 ток.")));
    }

    void refusedBeforeAnythingIsLogged()
    {
        // A model name of blanks counts as none. The refusal comes before any connection, so the
        // port given here does not matter.
        QCOMPARE(failureOf([] { return RemoteModel::complete(QStringLiteral("x"), QString(), RemoteConn{"http://127.0.0.1:9/v1", "", " ", false}); }),
                 QStringLiteral("Не выбрана модель: «Настройки» → «Работа с ИИ» → удалённая модель"));
        // From here on all work is done by the user's own means: coding gets the user's own
        // connection, which has no model yet, and the platform's model is turned down outright.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDocsEngine(QStringLiteral("local"))));
        QCOMPARE(failureOf([] { return RemoteModel::complete(QStringLiteral("x"), QString(), RemoteConn::of(QStringLiteral("coding"))); }),
                 QStringLiteral("Не выбрана модель: «Настройки» → «Работа с ИИ» → удалённая модель")); // own model, none chosen
        QCOMPARE(failureOf([] { return RemoteModel::complete(QStringLiteral("x"), QString(), RemoteConn::platformModel()); }),
                 QStringLiteral("Включена работа только своим агентом. Выберите его вместо модели Trelk."));
        // A refused call leaves no trace: neither a log entry nor a request at the server.
        QVERIFY(logLines().isEmpty());
        QCOMPARE(fake->requests().size(), 0);
    }

    void connectionPicks()
    {
        QVERIFY(storeOnly({{"ai_table_on", "1"}, {"ai_table_local", "mockup"}, {"mockup_api_model", "m1"}}));
        // The table is on and lists only mockup, so design goes to the platform while mockup gets
        // the user's own connection.
        QVERIFY(RemoteConn::of(QStringLiteral("design")).platform);
        const RemoteConn mine = RemoteConn::of(QStringLiteral("mockup"));
        QVERIFY(!mine.platform);
        // No base is stored, so the local default fills in, and a model alone is enough to make
        // the connection ready.
        QCOMPARE(mine.base, QStringLiteral("http://localhost:1234/v1"));
        QVERIFY(mine.ready());
        QCOMPARE(mine.label(), QStringLiteral("удалённая модель m1"));
        // Without a model name the log uses a general word in its place, so the source of an entry
        // is not left blank.
        QCOMPARE((RemoteConn{"b", "", "", false}).logName(), QStringLiteral("модель · удалённая"));
        QCOMPARE(RemoteConn::platformModel().label(), QStringLiteral("модель Trelk"));
    }

    void extractJson_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("object"); // "" when it fails
        QTest::addColumn<QString>("failure");
        // Two traps: a closing brace inside a string, and another pair of braces in the prose
        // after the fence. Cutting from the first brace to the last in the whole answer would take
        // in that prose and fail.
        QTest::newRow("fenced block in prose")
            << "Вот план:\n```json\n{\"screens\": [\"Вход\"], \"note\": \"}\"}\n```\nГотово {не это}" << "{\"screens\":[\"Вход\"],\"note\":\"}\"}" << "";
        // The fence counts without a language name too, and blanks around the object are ignored.
        QTest::newRow("bare fence") << "```\n {\"a\": 1} \n```" << "{\"a\":1}" << "";
        QTest::newRow("braces in prose") << "Ответ: {\"ok\": true} — всё." << "{\"ok\":true}" << "";
        // Valid JSON is not enough: the caller needs an object, so an array is refused.
        QTest::newRow("array of numbers") << "[1, 2, 3]" << "" << "в ответе модели нет JSON-объекта";
        // Both braces are present but in the wrong order, so there is no range to cut out.
        QTest::newRow("closing before opening") << "} и {" << "" << "в ответе модели нет JSON-объекта";
        // The braces are found, but the key has no quotes, so this failure comes from the decoder.
        QTest::newRow("not valid inside") << "{ключ: значение}" << "" << "parse error";
        // The depth limit for replies holds here too, for JSON that a model writes inside its
        // answer.
        QTest::newRow("nested 100,000 deep") << "{\"a\": " + QString(100000, '[') + QString(100000, ']') + "}" << ""
                                             << "Данные вложены глубже 512 уровней";
    }
    void extractJson()
    {
        QFETCH(QString, answer);
        QFETCH(QString, object);
        QFETCH(QString, failure);
        try {
            const Json value = RemoteModel::extractJson(answer);
            // Also catches a missing exception: rows that expect a failure have an empty object
            // text, which no dumped value equals.
            QCOMPARE(QString::fromUtf8(json::dump(value)), object);
        } catch (const RemoteFormatError &error) {
            // The check for an empty failure is needed because every string contains the empty
            // one; without it, a row that should succeed would pass on any format error.
            QVERIFY2(!failure.isEmpty() && QString::fromUtf8(error.what()).contains(failure), error.what());
        }
    }
};

TRELK_TEST_MAIN(TestRemoteModel)
#include "test_remote_model.moc"
