#include "endpoint_rows.h"

#include "services/platform_client/trelk_api.h"

#include <chrono>

using rows::call;
using rows::reply;

Json asJson(const ExpressAnswerDelivery &delivery)
{
    return Json{{"duringBuild", delivery.duringBuild}, {"rows", rows::asJson(delivery.rows)}};
}

class TestExpressApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void operations_data();
    void operations();
    void actionRecordCarriesDevice();
    void actionRecordTimesOut();

private:
    FakePlatform platform;
};

void TestExpressApi::initTestCase()
{
    QVERIFY(platform.isListening());
    rows::signIn(platform.baseUrl());
}

void TestExpressApi::operations_data()
{
    QTest::addColumn<rows::Row>("row");
    const QString e = QStringLiteral("/api/projects/p1/express");
    const QString v = e + QStringLiteral("/versions/3");
    auto add = [](const char *name, rows::Row row) { QTest::newRow(name) << row; };

    add("express", {call([] { return TrelkApi::express("p1"); }), "GET", e, "", "", reply(R"({"state":"idle"})"),
                     R"({"state":"idle"})"});
    add("express empty reply", {call([] { return TrelkApi::express("p1"); }), "GET", e, "", "", reply(""), "{}"});
    add("express list reply", {call([] { return TrelkApi::express("p1"); }), "GET", e, "", "", reply("[1]"),
                               "JsonTypeError"});
    add("express id encoded", {call([] { return TrelkApi::express("a/b c"); }), "GET",
                               "/api/projects/a%2Fb%20c/express", "", "", reply("{}"), "{}"});
    add("actions", {call([] { return TrelkApi::expressActions("p1"); }), "GET", e + "/actions", "", "",
                    reply(R"({"items":[{"a":1},2,{"b":2}]})"), R"([{"a":1},{"b":2}])"});
    add("operation", {call([] { return TrelkApi::expressOperation("p1", 3, "plan-check", Json{{"z", 1}, {"a", 2}}); }),
                      "POST", v + "/plan-check", "", R"({"z":1,"a":2})", reply(R"({"ok":true})"), R"({"ok":true})"});
    add("operation on a change", {call([] { return TrelkApi::expressOperation("p1", 3, "changes/t 1/decide", Json::object()); }),
                                  "POST", v + "/changes/t%201/decide", "", "{}", reply("{}"), "{}"});
    add("operation empty reply", {call([] { return TrelkApi::expressOperation("p1", 3, "start", Json::object()); }),
                                  "POST", v + "/start", "", "{}", reply(""), "JsonTypeError"});
    add("build status", {call([] { return TrelkApi::expressBuildStatus("p1", 3, Json{{"state", "done"}}, "# ok"); }),
                         "POST", v + "/status", "", R"({"status":{"state":"done"},"report_md":"# ok"})", reply(""), "{}"});
    add("status refused", {call([] { return TrelkApi::expressBuildStatus("p1", 3, Json::object(), ""); }),
                           "POST", v + "/status", "", R"({"status":{},"report_md":""})",
                           reply(R"({"detail":"stale","code":"STALE"})", 409), "ApiError 409 stale [STALE]"});
    add("delivery", {call([] { return TrelkApi::expressTaskAnswerDelivery("p1", 3); }), "GET", v + "/questions",
                     "include_answered=true", "",
                     reply(R"({"supports_building_questions":true,"items":[{"key":"k"},"x"]})"),
                     R"({"duringBuild":true,"rows":[{"key":"k"}]})"});
    add("delivery text true", {call([] { return TrelkApi::expressTaskAnswerDelivery("p1", 3); }), "GET",
                               v + "/questions", "include_answered=true", "",
                               reply(R"({"supports_building_questions":"true"})"), R"({"duringBuild":false,"rows":[]})"});
    add("delivery empty", {call([] { return TrelkApi::expressTaskAnswerDelivery("p1", 3); }), "GET", v + "/questions",
                           "include_answered=true", "", reply(""), R"({"duringBuild":false,"rows":[]})"});
    add("questions", {call([] { return TrelkApi::expressTaskQuestions("p1", 3); }), "GET", v + "/questions", "", "",
                      reply(R"({"items":[{"q":1}]})"), R"([{"q":1}])"});
    add("journal", {call([] { return TrelkApi::expressJournal("p1", 3, 100); }), "GET", v + "/journal",
                    "offset=100&limit=50", "", reply(R"({"entries":[]})"), R"({"entries":[]})"});
    add("build task v0", {call([] { return TrelkApi::expressBuildTask("p1", 0); }), "GET", e + "/build-task", "", "",
                          reply(R"({"prompt":"see .express/PLAN.md"})"), R"({"prompt":"see .trelk/express/PLAN.md"})"});
    add("build task v7", {call([] { return TrelkApi::expressBuildTask("p1", 7); }), "GET", e + "/build-task",
                          "version=7", "", reply(R"({"files":{".express/a.md":"x"}})"),
                          R"({"files":{".trelk/express/a.md":"x"}})"});
    add("build task pinned", {call([] { return TrelkApi::expressBuildTask("p1", 7); }), "GET", e + "/build-task",
                              "version=7", "", reply(R"({"prompt":".express","hashes":{}})"),
                              R"({"prompt":".express","hashes":{}})"});
    add("audit task", {call([] { return TrelkApi::expressAuditTask("p1"); }), "GET", e + "/audit-task", "", "",
                       reply(R"({"prompt":".express/audit","hashes":{}})"), R"({"prompt":".trelk/express/audit","hashes":{}})"});
    add("brief", {call([] { return TrelkApi::expressBrief("p1", "Бриф"); }), "POST", e + "/brief", "",
                  R"({"content_md":"Бриф"})", reply("7"), "7"});
    add("brief default", {call([] { return TrelkApi::expressBrief("p1"); }), "POST", e + "/brief", "",
                          R"({"content_md":""})", reply(""), "null"});
    add("revision", {call([] { return TrelkApi::expressRevision("p1", 3, "r#2"); }), "GET", v + "/revisions/r%232",
                     "", "", reply(R"({"r":2})"), R"({"r":2})"});
    add("answer", {call([] { return TrelkApi::answerExpressTask("p1", 3, Json{{"key", "k"}, {"attempt_id", "a"}, {"x", 1}}, "да"); }),
                   "POST", v + "/questions", "", R"({"attempt_id":"a","revision":null,"key":"k","answer":"да"})",
                   reply(R"({"ok":1})"), R"({"ok":1})"});
    add("fix", {call([] { return TrelkApi::expressFix("p1", 3, Json{{"ok", true}}, "", "abc", "v3"); }), "POST",
                v + "/fix", "", R"({"git_tag":"v3","commit_sha":"abc","acceptance":{"ok":true}})", reply(""), "{}"});
    add("fix override", {call([] { return TrelkApi::expressFix("p1", 3, Json::object(), "why", "abc", "v3"); }), "POST",
                         v + "/fix", "", R"({"git_tag":"v3","commit_sha":"abc","acceptance":{},"review_override":"why"})",
                         reply(R"({"fixed":true})"), R"({"fixed":true})"});
    add("to classic", {call([] { return TrelkApi::expressToClassic("p1"); }), "POST", e + "/to-classic", "", "{}",
                       reply(""), "{}"});
    add("deploy", {call([] { return TrelkApi::expressDeploy("p1"); }), "POST", e + "/deploy", "", "{}",
                   reply(R"({"note":"n"})"), R"({"note":"n"})"});
    add("deploy list", {call([] { return TrelkApi::expressDeploy("p1"); }), "POST", e + "/deploy", "", "{}",
                        reply("[]"), "JsonTypeError"});
    add("next version", {call([] { return TrelkApi::expressNextVersion("p1", "more"); }), "POST", e + "/versions", "",
                         R"({"changes":"more"})", reply(R"({"version":4})"), R"({"version":4})"});
    add("add changes", {call([] { return TrelkApi::expressAddChanges("p1", 3, "c"); }), "POST", v + "/changes", "",
                        R"({"changes":"c"})", reply(""), "null"});
    add("tech audit", {call([] { return TrelkApi::expressTechAudit("p1", 3); }), "POST", v + "/audit", "", "{}",
                       reply(R"({"started":true})"), R"({"started":true})"});
    add("decide audit", {call([] { return TrelkApi::expressDecideAudit("p1", 3, Json{{"b", "keep"}, {"a", "drop"}}); }),
                         "POST", v + "/audit/decide", "", R"({"decisions":{"b":"keep","a":"drop"},"note":""})",
                         reply(""), "null"});
    add("drafts", {call([] { return TrelkApi::expressDrafts("p1"); }), "POST", e + "/drafts", "", "{}",
                   reply(R"([1])"), "[1]"});

    const QString p = QStringLiteral("/api/projects/p1");
    add("skip check", {call([] { return TrelkApi::skipCodingCheck("p1"); }), "GET", p + "/skip-coding", "", "",
                       reply(R"({"available":true,"can":false})"), R"({"available":true,"can":false})"});
    add("skip", {call([] { return TrelkApi::skipCoding("p1"); }), "POST", p + "/skip-coding", "", "{}", reply(""), "{}"});
    add("coding flow", {call([] { return TrelkApi::codingFlow("p1"); }), "GET", p + "/coding/flow", "", "", reply(""), "{}"});
    add("coding command", {call([] { return TrelkApi::codingCommand("p1", "code review", "e/1"); }), "GET",
                           p + "/coding/command", "name=code+review&epic=e%2F1", "", reply(R"({"prompt":"x"})"),
                           R"({"prompt":"x"})"});
    add("epic review", {call([] { return TrelkApi::submitEpicReview("p1", "E 1", Json{{"verdict", "ok"}}); }), "POST",
                        p + "/coding/epics/E%201/review", "", R"({"verdict":"ok"})", reply(""), "{}"});

    add("code docs task", {call([] { return TrelkApi::codeDocsTask("p1"); }), "GET", p + "/code-docs/task", "", "",
                           reply(R"({"prompt":"p"})"), R"({"prompt":"p"})"});
    add("save code docs bare", {call([] { return TrelkApi::saveCodeDocs("p1", Json{{"a", "b"}}, Json::array(), Json{{"o", 1}}, Json::array(), Json::object()); }),
                                "POST", p + "/code-docs", "", R"({"docs":{"a":"b"},"questions":[],"origin":{"o":1}})",
                                reply(""), "{}"});
    add("save code docs full", {call([] { return TrelkApi::saveCodeDocs("p1", Json::object(), Json::array({"q"}), Json::object(), Json::array({"c"}), Json{{"t", 2}}); }),
                                "POST", p + "/code-docs", "",
                                R"({"docs":{},"questions":["q"],"origin":{},"components":["c"],"tokens":{"t":2}})",
                                reply(R"({"saved":2})"), R"({"saved":2})"});
    add("policy", {call([] { return TrelkApi::codeReviewPolicy("p1"); }), "GET", p + "/code-review", "", "",
                   reply(R"({"mode":"advisory"})"), R"({"mode":"advisory"})"});
    add("policy unknown endpoint", {call([] { return TrelkApi::codeReviewPolicy("p1"); }), "GET", p + "/code-review",
                                    "", "", reply(R"({"detail":"unknown endpoint"})", 404),
                                    R"({"mode":"off","legacy":true})"});
    add("policy not found", {call([] { return TrelkApi::codeReviewPolicy("p1"); }), "GET", p + "/code-review", "", "",
                             reply(R"({"detail":"Not Found"})", 404), R"({"mode":"off","legacy":true})"});
    add("policy 500", {call([] { return TrelkApi::codeReviewPolicy("p1"); }), "GET", p + "/code-review", "", "",
                       reply("", 500), "ApiError 500 HTTP 500"});
    add("set mode", {call([] { return TrelkApi::setCodeReviewMode("p1", "required"); }), "POST", p + "/code-review", "",
                     R"({"mode":"required"})", reply(R"({"mode":"required"})"), R"({"mode":"required"})"});
    add("latest review", {call([] { return TrelkApi::latestCodeReview("p1", "epic", "E 1/2"); }), "GET",
                          p + "/code-review/latest", "target=epic&subject=E+1%2F2", "", reply(""), "{}"});
    add("start review", {call([] { return TrelkApi::startCodeReview("p1", "release", "v1", "main", "abc"); }), "POST",
                         p + "/code-review/runs", "", R"({"target":"release","subject":"v1","ref":"main","commit":"abc"})",
                         reply(R"({"id":"r1"})"), R"({"id":"r1"})"});
    add("finish review", {call([] { return TrelkApi::finishCodeReview("p1", "r1", Json{{"findings", Json::array()}}); }),
                          "POST", p + "/code-review/runs/r1/result", "", R"({"findings":[]})", reply(""), "JsonTypeError"});
    add("record action", {call([] { return TrelkApi::recordExpressAction("p1", Json{{"id", "a1"}, {"kind", "k"}}); }),
                          "POST", e + "/actions", "", R"({"id":"a1","kind":"k"})", reply(R"({"ignored":1})"), "null"});
    add("record attempt", {call([] { return TrelkApi::recordExpressAction("p1", Json{{"id", "a1"}}, true); }), "POST",
                           e + "/action-attempts", "", R"({"id":"a1"})", reply(""), "null"});
    add("record refused", {call([] { return TrelkApi::recordExpressAction("p1", Json::object()); }), "POST",
                           e + "/actions", "", "{}", reply(R"({"detail":"чужое устройство"})", 403),
                           "ApiError 403 чужое устройство"});
}

void TestExpressApi::operations()
{
    QFETCH(rows::Row, row);
    rows::check(platform, row);
}

void TestExpressApi::actionRecordCarriesDevice()
{
    platform.clearRequests();
    platform.reply("POST", "/api/projects/p1/express/actions", 200);
    QVERIFY(testenv::awaitVoid(TrelkApi::recordExpressAction("p1", Json::object())));
    const FakeRequest request = platform.lastRequest();
    const QByteArray device = AppSettings::instance()->deviceId().toUtf8();
    QVERIFY(device.contains('#'));
    QCOMPARE(request.header("X-Trelk-Device"), device);
    QVERIFY(request.header("Content-Type").startsWith("application/json"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
}

void TestExpressApi::actionRecordTimesOut()
{
    using namespace std::chrono_literals;
    const auto saved = ExpressApi::recordActionLimit;
    ExpressApi::recordActionLimit = 300ms;
    platform.reply("POST", "/api/projects/p1/express/actions", 200).withDelay(3000);
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = rows::outcome(rows::call([] { return TrelkApi::recordExpressAction("p1", Json::object()); }));
    const qint64 took = clock.elapsed();
    ExpressApi::recordActionLimit = saved;
    QCOMPARE(got, QByteArray("NetworkException 2"));
    QVERIFY2(took >= 290 && took < 2500, QByteArray::number(took).constData());
}

QTEST_GUILESS_MAIN(TestExpressApi)
#include "test_express_api.moc"
