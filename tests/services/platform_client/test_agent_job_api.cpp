#include "endpoint_rows.h"

#include "services/platform_client/trelk_api.h"

using rows::call;
using rows::reply;

class TestAgentJobApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void operations_data();
    void operations();
    void promoPromptNeverFails_data();
    void promoPromptNeverFails();

private:
    FakePlatform platform;
};

void TestAgentJobApi::initTestCase()
{
    QVERIFY(platform.isListening());
    rows::signIn(platform.baseUrl());
}

void TestAgentJobApi::operations_data()
{
    QTest::addColumn<rows::Row>("row");
    auto add = [](const char *name, rows::Row row) { QTest::newRow(name) << row; };
    QByteArray device = AppSettings::instance()->deviceId().toUtf8().toPercentEncoding();
    QVERIFY(!device.isEmpty());

    add("jobs", {call([] { return TrelkApi::agentJobs("my pc#1a2b3c4d"); }), "GET", "/api/agent-jobs",
                 "device=my+pc%231a2b3c4d", "", reply(R"({"items":[{"id":"j1","system":"s"},[]]})"),
                 R"([{"id":"j1","system":"s"}])"});
    add("jobs empty", {call([] { return TrelkApi::agentJobs("pc"); }), "GET", "/api/agent-jobs", "device=pc", "", reply(""), "[]"});
    add("claim", {call([] { return TrelkApi::claimAgentJob("j1"); }), "POST", "/api/agent-jobs/j1/claim", "", "{}",
                  reply(R"({"id":"j1"})"), R"({"id":"j1"})"});
    add("claim taken", {call([] { return TrelkApi::claimAgentJob("j1"); }), "POST", "/api/agent-jobs/j1/claim", "", "{}",
                        reply(R"({"detail":"taken"})", 409), "ApiError 409 taken"});
    add("result ok", {call([] { return TrelkApi::agentJobResult("j1", "", "answer"); }), "POST", "/api/agent-jobs/j1/result",
                      "", R"({"text":"answer","error":""})", reply(""), "null"});
    add("result failed", {call([] { return TrelkApi::agentJobResult("j1", "boom"); }), "POST", "/api/agent-jobs/j1/result",
                          "", R"({"text":"","error":"boom"})", reply(R"({"ok":true})"), R"({"ok":true})"});
    add("ai log", {call([] { return TrelkApi::aiLog(0, 30); }), "GET", "/api/ai-log",
                   "device=" + device + "&after=0&limit=30", "", reply(R"({"items":[{"id":1}]})"), R"([{"id":1}])"});
    add("probe", {call([] { return TrelkApi::probeModel(); }), "POST", "/api/diagnostics/llm", "", "{}",
                  reply(R"({"model":"m","ok":true})"), R"({"model":"m","ok":true})"});
    add("prompt", {call([] { return TrelkApi::promoPrompt("video"); }), "GET", "/api/promo/prompts/video", "", "",
                   reply(R"({"prompt":"Сними ролик"})"), R"("Сними ролик")"});
    add("prompt number", {call([] { return TrelkApi::promoPrompt("video"); }), "GET", "/api/promo/prompts/video", "", "",
                          reply(R"({"prompt":12})"), R"("12")"});
    add("prompt 404", {call([] { return TrelkApi::promoPrompt("video"); }), "GET", "/api/promo/prompts/video", "", "",
                       reply(R"({"detail":"unknown endpoint"})", 404), R"("")"});
    add("prompt list", {call([] { return TrelkApi::promoPrompt("video"); }), "GET", "/api/promo/prompts/video", "", "",
                        reply("[1]"), R"("")"});
    add("task", {call([] { return TrelkApi::promoTask("p1", "v1", "video", "portrait", "ads"); }), "GET",
                 "/api/projects/p1/promo/task", "version_id=v1&kind=video&purpose=ads&orientation=portrait", "",
                 reply(R"({"prompt":"p"})"), R"({"prompt":"p"})"});
}

void TestAgentJobApi::operations()
{
    QFETCH(rows::Row, row);
    rows::check(platform, row);
}

void TestAgentJobApi::promoPromptNeverFails_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("tries");
    QTest::newRow("cut twice") << FakeReply(200, R"({"prompt":"xxxxxxxx"})").cutAfter(4) << 2;
    QTest::newRow("server error") << FakeReply(500, "oops") << 1;
}

void TestAgentJobApi::promoPromptNeverFails()
{
    QFETCH(FakeReply, reply);
    QFETCH(int, tries);
    platform.clearReplies();
    platform.clearRequests();
    platform.reply("GET", "/api/promo/prompts/video", reply);
    QCOMPARE(rows::outcome(call([] { return TrelkApi::promoPrompt("video"); })), QByteArray(R"("")"));
    QCOMPARE(platform.requestCount("GET", "/api/promo/prompts/video"), tries);
}

QTEST_GUILESS_MAIN(TestAgentJobApi)
#include "test_agent_job_api.moc"
