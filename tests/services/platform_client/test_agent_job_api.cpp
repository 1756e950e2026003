/*
 * Checks the agent job, AI log, model probe and promo calls against a fake platform. A row of the
 * operations table holds a call, the request it must put on the wire, the prepared reply and the
 * expected result or failure. promoPromptNeverFails instead sets up broken replies by hand and
 * compares the number of tries as well, since a prompt that can't be fetched must come back as an
 * empty string and not as an error.
 */
#include "outcome.h"

#include "services/platform_client/trelk_api.h"
#include "test_env.h"

using namespace endpoint;

class TestAgentJobApi : public TableTest
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs rows with a slot by name, so this one feeds a slot called operations; renaming
    // one without the other parts them.
    void operations_data();
    void promoPromptNeverFails_data();
    void promoPromptNeverFails();
};

void TestAgentJobApi::operations_data()
{
    Table::columns();
    // The id becomes part of the query text in the "ai log" row, so it is encoded as it travels.
    // Percent-encoding gives plain ASCII, which Latin-1 holds without loss.
    const QString device = QString::fromLatin1(AppSettings::instance()->deviceId().toUtf8().toPercentEncoding());
    QVERIFY(!device.isEmpty());

    // In the query a blank becomes a plus and # becomes %23, as a bare # would start a fragment.
    // Of the two items, the empty list is dropped because it isn't an object.
    Table::add("jobs", {.call = call([] { return TrelkApi::agentJobs("my pc#1a2b3c4d"); }), .method = "GET", .target = "/api/agent-jobs?device=my+pc%231a2b3c4d", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"id":"j1","system":"s"},[]]})"), .result = js(R"([{"id":"j1","system":"s"}])")});
    Table::add("jobs empty", {.call = call([] { return TrelkApi::agentJobs("pc"); }), .method = "GET", .target = "/api/agent-jobs?device=pc", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"([])")});
    Table::add("claim", {.call = call([] { return TrelkApi::claimAgentJob("j1"); }), .method = "POST", .target = "/api/agent-jobs/j1/claim", .body = js(R"({})"), .reply = replyJson(R"({"id":"j1"})"), .result = js(R"({"id":"j1"})")});
    Table::add("claim taken", {.call = call([] { return TrelkApi::claimAgentJob("j1"); }), .method = "POST", .target = "/api/agent-jobs/j1/claim", .body = js(R"({})"), .reply = replyJson(R"({"detail":"taken"})", 409), .failure = apiError(409, "taken")});
    // The error comes before the text in the call. An empty 200 body gives null here, but an empty
    // list for agentJobs.
    Table::add("result ok", {.call = call([] { return TrelkApi::agentJobResult("j1", "", "answer"); }), .method = "POST", .target = "/api/agent-jobs/j1/result", .body = js(R"({"text":"answer","error":""})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("result failed", {.call = call([] { return TrelkApi::agentJobResult("j1", "boom"); }), .method = "POST", .target = "/api/agent-jobs/j1/result", .body = js(R"({"text":"","error":"boom"})"), .reply = replyJson(R"({"ok":true})"), .result = js(R"({"ok":true})")});
    Table::add("ai log", {.call = call([] { return TrelkApi::aiLog(0, 30); }), .method = "GET", .target = "/api/ai-log?device=" + device + "&after=0&limit=30", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"id":1}]})"), .result = js(R"([{"id":1}])")});
    Table::add("probe", {.call = call([] { return TrelkApi::probeModel(); }), .method = "POST", .target = "/api/diagnostics/llm", .body = js(R"({})"), .reply = replyJson(R"({"model":"m","ok":true})"), .result = js(R"({"model":"m","ok":true})")});
    Table::add("prompt", {.call = call([] { return TrelkApi::promoPrompt("video"); }), .method = "GET", .target = "/api/promo/prompts/video", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":"Сними ролик"})"), .result = js(R"("Сними ролик")")});
    Table::add("prompt number", {.call = call([] { return TrelkApi::promoPrompt("video"); }), .method = "GET", .target = "/api/promo/prompts/video", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":12})"), .result = js(R"("12")")});
    // A 404 turns into an empty prompt, while the 409 of "claim taken" is raised as an error.
    Table::add("prompt 404", {.call = call([] { return TrelkApi::promoPrompt("video"); }), .method = "GET", .target = "/api/promo/prompts/video", .sent = Sent::Retried, .reply = replyJson(R"({"detail":"unknown endpoint"})", 404), .result = js(R"("")")});
    Table::add("prompt list", {.call = call([] { return TrelkApi::promoPrompt("video"); }), .method = "GET", .target = "/api/promo/prompts/video", .sent = Sent::Retried, .reply = replyJson(R"([1])"), .result = js(R"("")")});
    Table::add("task", {.call = call([] { return TrelkApi::promoTask("p1", "v1", "video", "portrait", "ads"); }), .method = "GET", .target = "/api/projects/p1/promo/task?version_id=v1&kind=video&purpose=ads&orientation=portrait", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":"p"})"), .result = js(R"({"prompt":"p"})")});
}

void TestAgentJobApi::promoPromptNeverFails_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("tries");
    // The reply stays registered, so the retry is cut after 4 bytes too: two requests, then the
    // empty prompt. A 500 is a finished reply and isn't retried.
    QTest::newRow("cut twice") << FakeReply(200, R"({"prompt":"xxxxxxxx"})").cutAfter(4) << 2;
    QTest::newRow("server error") << FakeReply(500, "oops") << 1;
}

void TestAgentJobApi::promoPromptNeverFails()
{
    QFETCH(FakeReply, reply);
    QFETCH(int, tries);
    table.platform().clearReplies();
    table.platform().clearRequests();
    table.platform().reply("GET", "/api/promo/prompts/video", reply);
    // An escaping exception would show here as text such as "ApiError 500 oops". The expected
    // value is the JSON form of an empty string: two quote characters.
    QCOMPARE(outcome::of(call([] { return TrelkApi::promoPrompt("video"); })), QByteArray(R"("")"));
    QCOMPARE(table.platform().requestCount("GET", "/api/promo/prompts/video"), tries);
}

TRELK_TEST_MAIN(TestAgentJobApi)
#include "test_agent_job_api.moc"
