/*
 * Fills a data-driven Qt Test table with one row per case of a TrelkApi operation. A row pairs a
 * deferred client call with the HTTP request it must produce (verb, target, sometimes a JSON body)
 * and, where it matters, a canned reply with the value or error the caller must get back. Rows
 * share nothing but the table, so their order carries no meaning, but the columns must exist
 * before the first row goes in. Fields are named with designated initializers, which C++20
 * requires in declaration order, so a new row must keep the sequence call, method, target, sent,
 * body, reply, result, failure.
 */
#include "endpoint_table.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QTest>

using namespace endpoint;

class TestWizardApi : public TableTest {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot named X_data to fill the table for the test slot X, so this name must
    // stay in step with operations, which the class does not declare itself.
    void operations_data();
};

void TestWizardApi::operations_data()
{
    // Columns come first because Qt Test needs a table's columns defined before it can take a row.
    Table::columns();
    // The call is handed over inside a lambda, so building the table only describes the request.
    // Sent::Retried appears on nearly all GET rows and on none of the POST or PUT rows, so a new
    // row for an operation that changes data should not copy it without thought.
    Table::add("criticOverview", {
        .call = call([] { return TrelkApi::criticOverview("p1"); }),
        .method = "GET", .target = "/api/projects/p1/critic", .sent = Sent::Retried,
        .reply = replyJson(R"({"items": [], "can_edit": true})"), .result = js(R"({"items": [], "can_edit": true})"),
    });
    // With no reply body the caller still gets an empty object, so code reading items or can_edit
    // from the result can treat them as absent keys.
    Table::add("criticOverview: no body", {
        .call = call([] { return TrelkApi::criticOverview("p1"); }),
        .method = "GET", .target = "/api/projects/p1/critic", .sent = Sent::Retried, .result = Json::object(),
    });
    // An empty list is valid JSON but the wrong kind, and it must end in a type error. It is not
    // folded into the empty object that a missing body gives.
    Table::add("criticOverview: a list is no map", {
        .call = call([] { return TrelkApi::criticOverview("p1"); }),
        .method = "GET", .target = "/api/projects/p1/critic", .sent = Sent::Retried,
        .reply = replyJson("[]"), .failure = typeError(),
    });
    Table::add("critic", {
        .call = call([] { return TrelkApi::critic("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/critic/documents/d1", .sent = Sent::Retried,
        .reply = replyJson(R"({"findings": []})"), .result = js(R"({"findings": []})"),
    });
    // The force argument defaults to false and is still written into the body; leaving the key out
    // would fail this row.
    Table::add("criticReview: not forced", {
        .call = call([] { return TrelkApi::criticReview("p1", "d1"); }),
        .method = "POST", .target = "/api/projects/p1/critic/documents/d1/review", .body = js(R"({"force": false})"),
        .result = Json::object(),
    });
    Table::add("criticReview: forced", {
        .call = call([] { return TrelkApi::criticReview("p1", "d1", true); }),
        .method = "POST", .target = "/api/projects/p1/critic/documents/d1/review", .body = js(R"({"force": true})"),
        .reply = replyJson(R"({"review_id": "r1"})"), .result = js(R"({"review_id": "r1"})"),
    });
    // The action is a separate argument, while the texts travel in one options struct. Fields left
    // unset are sent as empty strings, so the body has the same four keys whichever of them the
    // caller fills.
    Table::add("criticDecide: a question only", {
        .call = call([] { return TrelkApi::criticDecide("p1", "f1", "ask", {.question = "Зачем?"}); }),
        .method = "POST", .target = "/api/projects/p1/critic/findings/f1/decide",
        .body = js(R"({"action": "ask", "reason": "", "note": "", "question": "Зачем?"})"),
    });
    // The initializer names note before reason because that is the order the struct declares them
    // in; the JSON has them the other way round, which does not matter for object keys.
    Table::add("criticDecide: keep with a reason", {
        .call = call([] { return TrelkApi::criticDecide("p1", "f1", "keep", {.note = "n", .reason = "так надо"}); }),
        .method = "POST", .target = "/api/projects/p1/critic/findings/f1/decide",
        .body = js(R"({"action": "keep", "reason": "так надо", "note": "n", "question": ""})"),
        .reply = replyJson(R"({"state": "kept"})"), .result = js(R"({"state": "kept"})"),
    });
    // Ids go out as a JSON array in the order given. Unlike criticFix below, this body has no
    // force key.
    Table::add("criticCheck", {
        .call = call([] { return TrelkApi::criticCheck("p1", "r1", {"f1", "f2"}); }),
        .method = "POST", .target = "/api/projects/p1/critic/reviews/r1/check", .body = js(R"({"findings": ["f1", "f2"]})"),
    });
    Table::add("criticFix", {
        .call = call([] { return TrelkApi::criticFix("p1", "r1", {"f1"}); }),
        .method = "POST", .target = "/api/projects/p1/critic/reviews/r1/fix", .body = js(R"({"findings": ["f1"], "force": false})"),
    });
    // An empty id list is sent as an empty array together with force, not dropped from the body
    // and not rejected before sending.
    Table::add("criticFix: forced", {
        .call = call([] { return TrelkApi::criticFix("p1", "r1", {}, true); }),
        .method = "POST", .target = "/api/projects/p1/critic/reviews/r1/fix", .body = js(R"({"findings": [], "force": true})"),
    });
    // An operation with nothing to say beyond its path still posts an empty JSON object as its
    // body.
    Table::add("criticAccept", {
        .call = call([] { return TrelkApi::criticAccept("p1", "pr1"); }),
        .method = "POST", .target = "/api/projects/p1/critic/proposals/pr1/accept", .body = Json::object(),
    });
    // For a refusal the error takes its three parts from the reply: the HTTP status 409, the text
    // from detail and the machine-readable code. The Russian text must reach the caller unchanged.
    Table::add("criticReject: refused", {
        .call = call([] { return TrelkApi::criticReject("p1", "pr1"); }),
        .method = "POST", .target = "/api/projects/p1/critic/proposals/pr1/reject", .body = Json::object(),
        .reply = replyJson(R"({"detail": "Предложение уже принято", "code": "ALREADY"})", 409),
        .failure = apiError(409, "Предложение уже принято", "ALREADY"),
    });
    // The reply and the expected value are a shared pair of constants, used again by the reviews
    // row, so both operations have to turn the same reply into the same result. Changing either
    // constant affects both rows.
    Table::add("changes", {
        .call = call([] { return TrelkApi::changes("p1"); }),
        .method = "GET", .target = "/api/projects/p1/changes", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // The space in the id checks percent-encoding of path segments: "ch 1" becomes ch%201 in the
    // target.
    Table::add("change", {
        .call = call([] { return TrelkApi::change("p1", "ch 1"); }),
        .method = "GET", .target = "/api/projects/p1/changes/ch%201", .sent = Sent::Retried,
        .reply = replyJson(R"({"number": 4})"), .result = js(R"({"number": 4})"),
    });
    Table::add("createChange", {
        .call = call([] { return TrelkApi::createChange("p1", "Добавить оплату"); }),
        .method = "POST", .target = "/api/projects/p1/changes", .body = js(R"({"text": "Добавить оплату"})"),
        .reply = replyJson(R"({"id": "ch1", "number": 5})"), .result = js(R"({"id": "ch1", "number": 5})"),
    });
    Table::add("applyChange", {
        .call = call([] { return TrelkApi::applyChange("p1", "ch1"); }),
        .method = "POST", .target = "/api/projects/p1/changes/ch1/apply", .body = Json::object(),
    });
    Table::add("rejectChange", {
        .call = call([] { return TrelkApi::rejectChange("p1", "ch1"); }),
        .method = "POST", .target = "/api/projects/p1/changes/ch1/reject", .body = Json::object(),
    });
    Table::add("retryChange", {
        .call = call([] { return TrelkApi::retryChange("p1", "ch1"); }),
        .method = "POST", .target = "/api/projects/p1/changes/ch1/retry", .body = Json::object(),
    });
    // The path ends in audit, shorter than the method name suggests, and decideChangeAudit posts
    // to decide beneath it.
    Table::add("changeTechAudit", {
        .call = call([] { return TrelkApi::changeTechAudit("p1", "ch1"); }),
        .method = "POST", .target = "/api/projects/p1/changes/ch1/audit", .body = Json::object(),
    });
    // The caller passes only the map of decisions, here i1 to o2. The client wraps it under
    // decisions and adds an empty note itself, as the method takes no argument for one.
    Table::add("decideChangeAudit: the note is always empty", {
        .call = call([] { return TrelkApi::decideChangeAudit("p1", "ch1", js(R"({"i1": "o2"})")); }),
        .method = "POST", .target = "/api/projects/p1/changes/ch1/audit/decide",
        .body = js(R"({"decisions": {"i1": "o2"}, "note": ""})"),
    });
    Table::add("reviewConclusion", {
        .call = call([] { return TrelkApi::reviewConclusion("p1"); }),
        .method = "GET", .target = "/api/projects/p1/review-conclusion", .sent = Sent::Retried,
        .reply = replyJson(R"({"can_act": true})"), .result = js(R"({"can_act": true})"),
    });
    // Same target as reviewConclusion; only the verb tells reading from starting.
    Table::add("startConclusion", {
        .call = call([] { return TrelkApi::startConclusion("p1"); }),
        .method = "POST", .target = "/api/projects/p1/review-conclusion", .body = Json::object(),
    });
    // The result is the applied list alone, with entries that are not objects dropped. Of the four
    // entries here, "x" and 3 go and g1 and g2 stay in order. The items key is a decoy: its object
    // must not leak into the result.
    Table::add("applyConclusion: objects of applied", {
        .call = call([] { return TrelkApi::applyConclusion("p1", "c1"); }),
        .method = "POST", .target = "/api/projects/p1/review-conclusion/c1/apply", .body = js(R"({"force": false})"),
        .reply = replyJson(R"({"applied": [{"gap": "g1"}, "x", 3, {"gap": "g2"}], "items": [{"id": "no"}]})"),
        .result = js(R"([{"gap": "g1"}, {"gap": "g2"}])"),
    });
    // A reply without applied gives an empty array, not an error, so callers can loop over the
    // result without a check. The row also covers force set to true.
    Table::add("applyConclusion: no applied", {
        .call = call([] { return TrelkApi::applyConclusion("p1", "c1", true); }),
        .method = "POST", .target = "/api/projects/p1/review-conclusion/c1/apply", .body = js(R"({"force": true})"),
        .reply = replyJson(R"({"ok": true})"), .result = Json::array(),
    });
    Table::add("applyConclusion: no body", {
        .call = call([] { return TrelkApi::applyConclusion("p1", "c1"); }),
        .method = "POST", .target = "/api/projects/p1/review-conclusion/c1/apply", .body = js(R"({"force": false})"),
        .result = Json::array(),
    });
    // The operation returns the document id as text, so a numeric 42 in the reply has to come back
    // as "42" and not be lost as a value of the wrong type.
    Table::add("finishConclusion: a number as the document id", {
        .call = call([] { return TrelkApi::finishConclusion("p1", "c1", "Готово"); }),
        .method = "POST", .target = "/api/projects/p1/review-conclusion/c1/finish", .body = js(R"({"note": "Готово"})"),
        .reply = replyJson(R"({"document_id": 42})"), .result = "42",
    });
    // An empty note is still sent, and a missing body gives an empty string for the id, which
    // callers must be ready to receive.
    Table::add("finishConclusion: no body", {
        .call = call([] { return TrelkApi::finishConclusion("p1", "c1", ""); }),
        .method = "POST", .target = "/api/projects/p1/review-conclusion/c1/finish", .body = js(R"({"note": ""})"),
        .result = "",
    });
    Table::add("decideRequirement", {
        .call = call([] { return TrelkApi::decideRequirement("p1", "req1", "deferred", "после запуска"); }),
        .method = "POST", .target = "/api/projects/p1/requirements/req1/decision",
        .body = js(R"({"decision": "deferred", "note": "после запуска"})"),
    });
    // The limit is fixed by the client, since the caller passes only the project id; it is part of
    // the target, so changing it means changing this row.
    Table::add("reviews: always ten", {
        .call = call([] { return TrelkApi::reviews("p1"); }),
        .method = "GET", .target = "/api/projects/p1/reviews?limit=10", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // The default part is written out as part=0 in the query. Parts count from zero: with parts
    // equal to 2, the valid numbers are 0 and 1. A relative output path inside the working folder
    // passes through unchanged.
    Table::add("fullReviewTask: part 0 by default", {
        .call = call([] { return TrelkApi::fullReviewTask("p1"); }),
        .method = "GET", .target = "/api/projects/p1/reviews/full/task?part=0", .sent = Sent::Retried,
        .reply = replyJson(R"({"has_registry": true, "parts": 2, "output_path": ".trelk/review/part-0.json", "prompt": "P"})"),
        .result = js(R"({"has_registry": true, "parts": 2, "output_path": ".trelk/review/part-0.json", "prompt": "P"})"),
    });
    // A reply with no output_path at all is accepted as it is, so the path check applies only when
    // a path is given.
    Table::add("fullReviewTask: a later part", {
        .call = call([] { return TrelkApi::fullReviewTask("p1", 1); }),
        .method = "GET", .target = "/api/projects/p1/reviews/full/task?part=1", .sent = Sent::Retried,
        .reply = replyJson(R"({"has_registry": false})"), .result = js(R"({"has_registry": false})"),
    });
    // The reply itself succeeds, but the client refuses it because the path climbs out of the
    // working folder, and status 0 marks an error that did not come from an HTTP status. The raw
    // string holds JSON escapes and the expected message holds C++ escapes, so both stand for
    // ..\..\startup\run.bat with single backslashes. Backslash separators must therefore be
    // recognised as well as forward ones.
    Table::add("fullReviewTask: an output path out of the folder", {
        .call = call([] { return TrelkApi::fullReviewTask("p1"); }),
        .method = "GET", .target = "/api/projects/p1/reviews/full/task?part=0", .sent = Sent::Retried,
        .reply = replyJson(R"({"output_path": "..\\..\\startup\\run.bat"})"),
        .failure = apiError(0, "Платформа указала путь вне рабочей папки: ..\\..\\startup\\run.bat"),
    });
    // The caller's object is the whole body, sent without a wrapper key, unlike the decisions in
    // decideChangeAudit.
    Table::add("submitFullReview", {
        .call = call([] { return TrelkApi::submitFullReview("p1", js(R"({"verdict": "warnings", "summary_md": "S", "commit": "abc"})")); }),
        .method = "POST", .target = "/api/projects/p1/reviews/full",
        .body = js(R"({"verdict": "warnings", "summary_md": "S", "commit": "abc"})"),
        .reply = replyJson(R"({"id": "rev1"})"), .result = js(R"({"id": "rev1"})"),
    });
    Table::add("wizard", {
        .call = call([] { return TrelkApi::wizard("p1"); }),
        .method = "GET", .target = "/api/projects/p1/wizard", .sent = Sent::Retried,
        .reply = replyJson(R"({"stage": 2})"), .result = js(R"({"stage": 2})"),
    });
    // The two gates rows are the only GET rows that leave sent at its default instead of
    // Sent::Retried, so do not add it merely to match the others.
    Table::add("gates", {
        .call = call([] { return TrelkApi::gates("p1"); }),
        .method = "GET", .target = "/api/projects/p1/gates",
        .reply = replyJson(R"({"stage": {"name": "Анализ"}, "gates": []})"), .result = js(R"({"stage": {"name": "Анализ"}, "gates": []})"),
    });
    Table::add("gates: no body", {
        .call = call([] { return TrelkApi::gates("p1"); }),
        .method = "GET", .target = "/api/projects/p1/gates", .result = Json::object(),
    });
    // The flag keeps its sense on the way out: true is sent as on, meaning that the gates-off mode
    // is on.
    Table::add("setGatesOff", {
        .call = call([] { return TrelkApi::setGatesOff("p1", true); }),
        .method = "POST", .target = "/api/projects/p1/gates-off", .body = js(R"({"on": true})"),
    });
    Table::add("estimate", {
        .call = call([] { return TrelkApi::estimate("p1"); }),
        .method = "GET", .target = "/api/projects/p1/estimate", .sent = Sent::Retried,
        .reply = replyJson(R"({"main": {"id": "e1"}, "can_manage": true})"), .result = js(R"({"main": {"id": "e1"}, "can_manage": true})"),
    });
    Table::add("generateEstimate", {
        .call = call([] { return TrelkApi::generateEstimate("p1"); }),
        .method = "POST", .target = "/api/projects/p1/estimate/generate", .body = Json::object(),
    });
    // The method takes the rate before the rows, while the body names both, so swapping them
    // cannot go unnoticed. The rate 1500.5 has a fraction to show that it is not cut to a whole
    // number; it is also exact in binary, so comparing it is reliable.
    Table::add("saveEstimate", {
        .call = call([] { return TrelkApi::saveEstimate("p1", "e1", 1500.5, js(R"([{"title": "Вход", "hours": 8}])")); }),
        .method = "PUT", .target = "/api/projects/p1/estimate/e1",
        .body = js(R"({"rows": [{"title": "Вход", "hours": 8}], "rate": 1500.5})"),
        .reply = replyJson(R"({"version": 2})"), .result = js(R"({"version": 2})"),
    });
    Table::add("estimateAction: show", {
        .call = call([] { return TrelkApi::estimateAction("p1", "e1", "show"); }),
        .method = "POST", .target = "/api/projects/p1/estimate/e1/show", .body = Json::object(),
    });
    // The action becomes a path segment, so its slashes have to be encoded. "../../delete" goes
    // out as ..%2F..%2Fdelete, one segment still under estimate/e1, where raw slashes would let it
    // point to another endpoint.
    Table::add("estimateAction: an action cannot change the path", {
        .call = call([] { return TrelkApi::estimateAction("p1", "e1", "../../delete"); }),
        .method = "POST", .target = "/api/projects/p1/estimate/e1/..%2F..%2Fdelete", .body = Json::object(),
    });
    Table::add("task", {
        .call = call([] { return TrelkApi::task("p1", "t1"); }),
        .method = "GET", .target = "/api/projects/p1/tasks/t1", .sent = Sent::Retried,
        .reply = replyJson(R"({"task": {"id": "t1"}, "epic": {}})"), .result = js(R"({"task": {"id": "t1"}, "epic": {}})"),
    });
    // The whole object comes back, not just the list, because progress sits beside epics.
    Table::add("epics", {
        .call = call([] { return TrelkApi::epics("p1"); }),
        .method = "GET", .target = "/api/projects/p1/epics", .sent = Sent::Retried,
        .reply = replyJson(R"({"epics": [], "progress": 0.5})"), .result = js(R"({"epics": [], "progress": 0.5})"),
    });
}

// The moc output is included last because the class with Q_OBJECT lives in this source file: the
// generated code needs the full class definition above it, and without it the meta-object would be
// undefined at link time.
TRELK_TEST_MAIN(TestWizardApi)
#include "test_wizard_api.moc"
