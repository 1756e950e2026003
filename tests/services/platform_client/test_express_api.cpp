/*
 * Checks the HTTP side of TrelkApi's express, coding, code-docs and code-review calls against a
 * fake platform. Most cases are table rows: a row holds a call, the request it must produce, the
 * reply to serve, and either the JSON result or the failure expected. Two further slots send
 * requests themselves, to look at headers and at elapsed time. They reach the fake platform
 * through the table inherited from TableTest and share process-wide settings, so one slot clears
 * recorded requests first and the other puts the limits back before asserting.
 */
#include "outcome.h"

#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <chrono>

using namespace endpoint;

// Turns the delivery struct into JSON so a row can compare it with a literal; rows pass it as the
// second argument of call(). The key names are chosen here and differ from the wire:
// supports_building_questions arrives as duringBuild and items as rows.
Json delivered(const ExpressAnswerDelivery &delivery)
{
    return Json{{"duringBuild", delivery.duringBuild}, {"rows", toJson(delivery.rows)}};
}

// A new call normally needs just another row in operations_data(). A separate slot is for what the
// rows here don't state, such as request headers or how long a call takes.
class TestExpressApi : public TableTest
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void actionRecordCarriesDevice();
    void actionRecordTimesOut();
};

// Qt Test runs a slot named X_data to fill the table for the slot X, so these rows feed
// operations(), which this class does not declare itself. GET rows are marked Sent::Retried and
// carry no body; POST rows give the exact body and leave sent at its default. The initializers are
// designated, so their order must follow the field order of the row type.
void TestExpressApi::operations_data()
{
    Table::columns();
    // The prefixes e and v match the arguments "p1" and 3 used in the calls below; changing either
    // side alone makes the targets mismatch.
    const QString e = QStringLiteral("/api/projects/p1/express");
    const QString v = e + QStringLiteral("/versions/3");

    Table::add("express", {.call = call([] { return TrelkApi::express("p1"); }), .method = "GET", .target = e, .sent = Sent::Retried, .reply = replyJson(R"({"state":"idle"})"), .result = js(R"({"state":"idle"})")});
    // A 200 with no body counts as an empty object for this call, while the list in the next row
    // is a type error: absence is tolerated, a wrong shape is not.
    Table::add("express empty reply", {.call = call([] { return TrelkApi::express("p1"); }), .method = "GET", .target = e, .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("express list reply", {.call = call([] { return TrelkApi::express("p1"); }), .method = "GET", .target = e, .sent = Sent::Retried, .reply = replyJson(R"([1])"), .failure = typeError()});
    // The slash inside the id becomes %2F, so the id stays a single path segment instead of adding
    // one.
    Table::add("express id encoded", {.call = call([] { return TrelkApi::express("a/b c"); }), .method = "GET", .target = "/api/projects/a%2Fb%20c/express", .sent = Sent::Retried, .reply = replyJson(R"({})"), .result = js(R"({})")});
    // The items array is unwrapped and entries that are not objects are dropped: of {"a":1}, 2,
    // {"b":2} the two objects remain, in order.
    Table::add("actions", {.call = call([] { return TrelkApi::expressActions("p1"); }), .method = "GET", .target = e + "/actions", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"a":1},2,{"b":2}]})"), .result = js(R"([{"a":1},{"b":2}])")});
    Table::add("operation", {.call = call([] { return TrelkApi::expressOperation("p1", 3, "plan-check", Json{{"z", 1}, {"a", 2}}); }), .method = "POST", .target = v + "/plan-check", .body = js(R"({"z":1,"a":2})"), .reply = replyJson(R"({"ok":true})"), .result = js(R"({"ok":true})")});
    // Unlike a project id, the operation name may span several segments: its slashes stay as
    // separators and just the space is encoded, giving changes/t%201/decide.
    Table::add("operation on a change", {.call = call([] { return TrelkApi::expressOperation("p1", 3, "changes/t 1/decide", Json::object()); }), .method = "POST", .target = v + "/changes/t%201/decide", .body = js(R"({})"), .reply = replyJson(R"({})"), .result = js(R"({})")});
    // An operation must answer with an object, so the empty body that express() accepts is a
    // failure here.
    Table::add("operation empty reply", {.call = call([] { return TrelkApi::expressOperation("p1", 3, "start", Json::object()); }), .method = "POST", .target = v + "/start", .body = js(R"({})"), .reply = FakeReply(200), .failure = typeError()});
    Table::add("build status", {.call = call([] { return TrelkApi::expressBuildStatus("p1", 3, Json{{"state", "done"}}, "# ok"); }), .method = "POST", .target = v + "/status", .body = js(R"({"status":{"state":"done"},"report_md":"# ok"})"), .reply = FakeReply(200), .result = js(R"({})")});
    // An empty report is still sent as "" and not left out. On a 409 the reply's detail and code
    // both have to reach the caller's error.
    Table::add("status refused", {.call = call([] { return TrelkApi::expressBuildStatus("p1", 3, Json::object(), ""); }), .method = "POST", .target = v + "/status", .body = js(R"({"status":{},"report_md":""})"), .reply = replyJson(R"({"detail":"stale","code":"STALE"})", 409), .failure = apiError(409, "stale", "STALE")});
    // The query flag separates this call from expressTaskQuestions(), which reads the same path
    // without it. The item "x" is not an object and is dropped.
    Table::add("delivery", {.call = call([] { return TrelkApi::expressTaskAnswerDelivery("p1", 3); }, delivered), .method = "GET", .target = v + "/questions" + "?include_answered=true", .sent = Sent::Retried, .reply = replyJson(R"({"supports_building_questions":true,"items":[{"key":"k"},"x"]})"), .result = js(R"({"duringBuild":true,"rows":[{"key":"k"}]})")});
    // The flag must be a JSON boolean: the string "true" reads as false. Missing items give an
    // empty list, not an error.
    Table::add("delivery text true", {.call = call([] { return TrelkApi::expressTaskAnswerDelivery("p1", 3); }, delivered), .method = "GET", .target = v + "/questions" + "?include_answered=true", .sent = Sent::Retried, .reply = replyJson(R"({"supports_building_questions":"true"})"), .result = js(R"({"duringBuild":false,"rows":[]})")});
    Table::add("delivery empty", {.call = call([] { return TrelkApi::expressTaskAnswerDelivery("p1", 3); }, delivered), .method = "GET", .target = v + "/questions" + "?include_answered=true", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({"duringBuild":false,"rows":[]})")});
    Table::add("questions", {.call = call([] { return TrelkApi::expressTaskQuestions("p1", 3); }), .method = "GET", .target = v + "/questions", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"q":1}]})"), .result = js(R"([{"q":1}])")});
    // The third argument is the offset; the page size of 50 is added by the call itself.
    Table::add("journal", {.call = call([] { return TrelkApi::expressJournal("p1", 3, 100); }), .method = "GET", .target = v + "/journal" + "?offset=100&limit=50", .sent = Sent::Retried, .reply = replyJson(R"({"entries":[]})"), .result = js(R"({"entries":[]})")});
    // Version 0 means no version was chosen, so the query is left out. In the reply, .express/
    // paths are rewritten to .trelk/express/.
    Table::add("build task v0", {.call = call([] { return TrelkApi::expressBuildTask("p1", 0); }), .method = "GET", .target = e + "/build-task", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":"see .express/PLAN.md"})"), .result = js(R"({"prompt":"see .trelk/express/PLAN.md"})")});
    // The rewrite covers object keys as well as text, since the keys of "files" are themselves
    // paths.
    Table::add("build task v7", {.call = call([] { return TrelkApi::expressBuildTask("p1", 7); }), .method = "GET", .target = e + "/build-task" + "?version=7", .sent = Sent::Retried, .reply = replyJson(R"({"files":{".express/a.md":"x"}})"), .result = js(R"({"files":{".trelk/express/a.md":"x"}})")});
    // A build task carrying a "hashes" key comes back exactly as served. The audit task further
    // down also has that key and still expects its prompt rewritten.
    Table::add("build task pinned", {.call = call([] { return TrelkApi::expressBuildTask("p1", 7); }), .method = "GET", .target = e + "/build-task" + "?version=7", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":".express","hashes":{}})"), .result = js(R"({"prompt":".express","hashes":{}})")});
    // "files" keys are paths the program writes to: each must stay inside the working folder.
    const auto outside = [](const char *key) { return apiError(0, QStringLiteral("Платформа указала путь вне рабочей папки: ") + key); };
    // One bad key rejects the whole task, even though a.md beside it is fine. The error carries 0
    // and not an HTTP status, because the refusal happens locally after the reply has arrived.
    Table::add("build task climbing out", {.call = call([] { return TrelkApi::expressBuildTask("p1", 7); }), .method = "GET", .target = e + "/build-task" + "?version=7", .sent = Sent::Retried, .reply = replyJson(R"({"files":{"a.md":"x","../../evil.bat":"y"}})"), .failure = outside("../../evil.bat")});
    Table::add("build task drive path", {.call = call([] { return TrelkApi::expressBuildTask("p1", 7); }), .method = "GET", .target = e + "/build-task" + "?version=7", .sent = Sent::Retried, .reply = replyJson(R"({"files":{"C:/Windows/x.dll":"y"}})"), .failure = outside("C:/Windows/x.dll")});
    // The presence of "hashes" does not switch off the path check.
    Table::add("pinned build task absolute", {.call = call([] { return TrelkApi::expressBuildTask("p1", 7); }), .method = "GET", .target = e + "/build-task" + "?version=7", .sent = Sent::Retried, .reply = replyJson(R"({"files":{"/etc/cron.d/x":"y"},"hashes":{}})"), .failure = outside("/etc/cron.d/x")});
    // The path starts harmlessly: src/.. returns to the working folder and the second .. leaves
    // it. Looking just for a leading .. would let this key through.
    Table::add("audit task climbing out", {.call = call([] { return TrelkApi::expressAuditTask("p1"); }), .method = "GET", .target = e + "/audit-task", .sent = Sent::Retried, .reply = replyJson(R"({"files":{"src/../../x":"y"}})"), .failure = outside("src/../../x")});
    Table::add("audit task", {.call = call([] { return TrelkApi::expressAuditTask("p1"); }), .method = "GET", .target = e + "/audit-task", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":".express/audit","hashes":{}})"), .result = js(R"({"prompt":".trelk/express/audit","hashes":{}})")});
    // The result may be any JSON value here, even a bare number, so no object check applies.
    Table::add("brief", {.call = call([] { return TrelkApi::expressBrief("p1", "Бриф"); }), .method = "POST", .target = e + "/brief", .body = js(R"({"content_md":"Бриф"})"), .reply = replyJson(R"(7)"), .result = js(R"(7)")});
    // The omitted text is sent as an empty string, and an empty reply yields null, not {} as in
    // the calls that return an object.
    Table::add("brief default", {.call = call([] { return TrelkApi::expressBrief("p1"); }), .method = "POST", .target = e + "/brief", .body = js(R"({"content_md":""})"), .reply = FakeReply(200), .result = js(R"(null)")});
    // An unencoded # would start a URL fragment and cut the id short, hence %23.
    Table::add("revision", {.call = call([] { return TrelkApi::expressRevision("p1", 3, "r#2"); }), .method = "GET", .target = v + "/revisions/r%232", .sent = Sent::Retried, .reply = replyJson(R"({"r":2})"), .result = js(R"({"r":2})")});
    // The body is built from selected fields of the question: x is left out, and the absent
    // revision is sent as an explicit null.
    Table::add("answer", {.call = call([] { return TrelkApi::answerExpressTask("p1", 3, Json{{"key", "k"}, {"attempt_id", "a"}, {"x", 1}}, "да"); }), .method = "POST", .target = v + "/questions", .body = js(R"({"attempt_id":"a","revision":null,"key":"k","answer":"да"})"), .reply = replyJson(R"({"ok":1})"), .result = js(R"({"ok":1})")});
    // An empty override leaves review_override out of the body altogether; the next row passes
    // "why" and the key appears. Note the argument order: commit first, then tag.
    Table::add("fix", {.call = call([] { return TrelkApi::expressFix("p1", 3, Json{{"ok", true}}, "", "abc", "v3"); }), .method = "POST", .target = v + "/fix", .body = js(R"({"git_tag":"v3","commit_sha":"abc","acceptance":{"ok":true}})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("fix override", {.call = call([] { return TrelkApi::expressFix("p1", 3, Json::object(), "why", "abc", "v3"); }), .method = "POST", .target = v + "/fix", .body = js(R"({"git_tag":"v3","commit_sha":"abc","acceptance":{},"review_override":"why"})"), .reply = replyJson(R"({"fixed":true})"), .result = js(R"({"fixed":true})")});
    Table::add("to classic", {.call = call([] { return TrelkApi::expressToClassic("p1"); }), .method = "POST", .target = e + "/to-classic", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("deploy", {.call = call([] { return TrelkApi::expressDeploy("p1"); }), .method = "POST", .target = e + "/deploy", .body = js(R"({})"), .reply = replyJson(R"({"note":"n"})"), .result = js(R"({"note":"n"})")});
    // Even an empty list is refused, because deploy must return an object; expressDrafts() below
    // accepts a list.
    Table::add("deploy list", {.call = call([] { return TrelkApi::expressDeploy("p1"); }), .method = "POST", .target = e + "/deploy", .body = js(R"({})"), .reply = replyJson(R"([])"), .failure = typeError()});
    Table::add("next version", {.call = call([] { return TrelkApi::expressNextVersion("p1", "more"); }), .method = "POST", .target = e + "/versions", .body = js(R"({"changes":"more"})"), .reply = replyJson(R"({"version":4})"), .result = js(R"({"version":4})")});
    Table::add("add changes", {.call = call([] { return TrelkApi::expressAddChanges("p1", 3, "c"); }), .method = "POST", .target = v + "/changes", .body = js(R"({"changes":"c"})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("tech audit", {.call = call([] { return TrelkApi::expressTechAudit("p1", 3); }), .method = "POST", .target = v + "/audit", .body = js(R"({})"), .reply = replyJson(R"({"started":true})"), .result = js(R"({"started":true})")});
    // The decisions are wrapped under their own key, and the omitted note still goes out as "".
    Table::add("decide audit", {.call = call([] { return TrelkApi::expressDecideAudit("p1", 3, Json{{"b", "keep"}, {"a", "drop"}}); }), .method = "POST", .target = v + "/audit/decide", .body = js(R"({"decisions":{"b":"keep","a":"drop"},"note":""})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("drafts", {.call = call([] { return TrelkApi::expressDrafts("p1"); }), .method = "POST", .target = e + "/drafts", .body = js(R"({})"), .reply = replyJson(R"([1])"), .result = js(R"([1])")});

    const QString p = QStringLiteral("/api/projects/p1");
    Table::add("skip check", {.call = call([] { return TrelkApi::skipCodingCheck("p1"); }), .method = "GET", .target = p + "/skip-coding", .sent = Sent::Retried, .reply = replyJson(R"({"available":true,"can":false})"), .result = js(R"({"available":true,"can":false})")});
    Table::add("skip", {.call = call([] { return TrelkApi::skipCoding("p1"); }), .method = "POST", .target = p + "/skip-coding", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("coding flow", {.call = call([] { return TrelkApi::codingFlow("p1"); }), .method = "GET", .target = p + "/coding/flow", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    // Query values are form-encoded, with a space as + and a slash as %2F, whereas the path
    // segment in the next row uses %20 for its space.
    Table::add("coding command", {.call = call([] { return TrelkApi::codingCommand("p1", "code review", "e/1"); }), .method = "GET", .target = p + "/coding/command" + "?name=code+review&epic=e%2F1", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":"x"})"), .result = js(R"({"prompt":"x"})")});
    Table::add("epic review", {.call = call([] { return TrelkApi::submitEpicReview("p1", "E 1", Json{{"verdict", "ok"}}); }), .method = "POST", .target = p + "/coding/epics/E%201/review", .body = js(R"({"verdict":"ok"})"), .reply = FakeReply(200), .result = js(R"({})")});

    Table::add("code docs task", {.call = call([] { return TrelkApi::codeDocsTask("p1"); }), .method = "GET", .target = p + "/code-docs/task", .sent = Sent::Retried, .reply = replyJson(R"({"prompt":"p"})"), .result = js(R"({"prompt":"p"})")});
    // Empty components and tokens are left out of the body, but empty questions are sent as [].
    // The following row fills both optional values and expects their keys.
    Table::add("save code docs bare", {.call = call([] { return TrelkApi::saveCodeDocs("p1", Json{{"a", "b"}}, Json::array(), Json{{"o", 1}}, Json::array(), Json::object()); }), .method = "POST", .target = p + "/code-docs", .body = js(R"({"docs":{"a":"b"},"questions":[],"origin":{"o":1}})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("save code docs full", {.call = call([] { return TrelkApi::saveCodeDocs("p1", Json::object(), Json::array({"q"}), Json::object(), Json::array({"c"}), Json{{"t", 2}}); }), .method = "POST", .target = p + "/code-docs", .body = js(R"({"docs":{},"questions":["q"],"origin":{},"components":["c"],"tokens":{"t":2}})"), .reply = replyJson(R"({"saved":2})"), .result = js(R"({"saved":2})")});
    Table::add("policy", {.call = call([] { return TrelkApi::codeReviewPolicy("p1"); }), .method = "GET", .target = p + "/code-review", .sent = Sent::Retried, .reply = replyJson(R"({"mode":"advisory"})"), .result = js(R"({"mode":"advisory"})")});
    // A 404 here is not an error: it becomes mode "off" with legacy set. Both this detail text and
    // "Not Found" in the next row must lead to that result.
    Table::add("policy unknown endpoint", {.call = call([] { return TrelkApi::codeReviewPolicy("p1"); }), .method = "GET", .target = p + "/code-review", .sent = Sent::Retried, .reply = replyJson(R"({"detail":"unknown endpoint"})", 404), .result = js(R"({"mode":"off","legacy":true})")});
    Table::add("policy not found", {.call = call([] { return TrelkApi::codeReviewPolicy("p1"); }), .method = "GET", .target = p + "/code-review", .sent = Sent::Retried, .reply = replyJson(R"({"detail":"Not Found"})", 404), .result = js(R"({"mode":"off","legacy":true})")});
    // Other failures are not mapped to "off". With no body to take a message from, the error text
    // falls back to the status, "HTTP 500".
    Table::add("policy 500", {.call = call([] { return TrelkApi::codeReviewPolicy("p1"); }), .method = "GET", .target = p + "/code-review", .sent = Sent::Retried, .reply = FakeReply(500), .failure = apiError(500, "HTTP 500")});
    Table::add("set mode", {.call = call([] { return TrelkApi::setCodeReviewMode("p1", "required"); }), .method = "POST", .target = p + "/code-review", .body = js(R"({"mode":"required"})"), .reply = replyJson(R"({"mode":"required"})"), .result = js(R"({"mode":"required"})")});
    Table::add("latest review", {.call = call([] { return TrelkApi::latestCodeReview("p1", "epic", "E 1/2"); }), .method = "GET", .target = p + "/code-review/latest" + "?target=epic&subject=E+1%2F2", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("start review", {.call = call([] { return TrelkApi::startCodeReview("p1", "release", "v1", "main", "abc"); }), .method = "POST", .target = p + "/code-review/runs", .body = js(R"({"target":"release","subject":"v1","ref":"main","commit":"abc"})"), .reply = replyJson(R"({"id":"r1"})"), .result = js(R"({"id":"r1"})")});
    // An empty reply is a type error here, although startCodeReview() and finishCodeReview() post
    // to the same runs path.
    Table::add("finish review", {.call = call([] { return TrelkApi::finishCodeReview("p1", "r1", Json{{"findings", Json::array()}}); }), .method = "POST", .target = p + "/code-review/runs/r1/result", .body = js(R"({"findings":[]})"), .reply = FakeReply(200), .failure = typeError()});
    // The call returns nothing, so the reply's content is ignored and the result is null.
    Table::add("record action", {.call = call([] { return TrelkApi::recordExpressAction("p1", Json{{"id", "a1"}, {"kind", "k"}}); }), .method = "POST", .target = e + "/actions", .body = js(R"({"id":"a1","kind":"k"})"), .reply = replyJson(R"({"ignored":1})"), .result = js(R"(null)")});
    // The third argument moves the same record from actions to action-attempts.
    Table::add("record attempt", {.call = call([] { return TrelkApi::recordExpressAction("p1", Json{{"id", "a1"}}, true); }), .method = "POST", .target = e + "/action-attempts", .body = js(R"({"id":"a1"})"), .reply = FakeReply(200), .result = js(R"(null)")});
    // Having no return value must not hide a refusal: the 403 and its detail still reach the
    // caller.
    Table::add("record refused", {.call = call([] { return TrelkApi::recordExpressAction("p1", Json::object()); }), .method = "POST", .target = e + "/actions", .body = js(R"({})"), .reply = replyJson(R"({"detail":"чужое устройство"})", 403), .failure = apiError(403, "чужое устройство")});
}

// Checks the headers that go with an action record: device, content type and authorization.
void TestExpressApi::actionRecordCarriesDevice()
{
    // Without this, lastRequest() could return a request left by an earlier test if the call below
    // sent nothing.
    table.platform().clearRequests();
    table.platform().reply("POST", "/api/projects/p1/express/actions", 200);
    QVERIFY(testenv::awaitVoid(TrelkApi::recordExpressAction("p1", Json::object())));
    const FakeRequest request = table.platform().lastRequest();
    const QByteArray device = AppSettings::instance()->deviceId().toUtf8();
    // Checked before the comparison so that an empty device id and an empty header cannot pass as
    // equal.
    QVERIFY(device.contains('#'));
    QCOMPARE(request.header("X-Trelk-Device"), device);
    // A prefix match leaves room for a charset suffix.
    QVERIFY(request.header("Content-Type").startsWith("application/json"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer test-token"));
}

// Shows that recording an action gives up at its own limit: the limit is 300 ms and the reply is
// held for 3000 ms.
void TestExpressApi::actionRecordTimesOut()
{
    using namespace std::chrono_literals;
    ExpressApi::limits().recordAction = 300ms;
    table.platform().reply("POST", "/api/projects/p1/express/actions", 200).withDelay(3000);
    QElapsedTimer clock;
    clock.start();
    // The outcome is captured as text, so the exception does not leave the test before the limits
    // are restored.
    const QByteArray got = outcome::of(call([] { return TrelkApi::recordExpressAction("p1", Json::object()); }));
    const qint64 took = clock.elapsed();
    // Must stay ahead of the checks: a failing QCOMPARE returns from the function at once, and the
    // 300 ms limit would then remain for later tests.
    ExpressApi::limits() = {};
    QCOMPARE(got, QByteArray("NetworkException 2"));
    // The lower bound allows 10 ms of timer slack under the limit, and the upper one stays below
    // the 3000 ms delay. A run of 305 ms passes; one that waited for the reply would take about
    // 3000 ms and fail.
    QVERIFY2(took >= 290 && took < 2500, QByteArray::number(took).constData());
}

TRELK_TEST_MAIN(TestExpressApi)
#include "test_express_api.moc"
