/*
 * Fills a table of TrelkApi calls for mockups, pins, references, the UI kit and components. A row
 * pairs a call wrapped in a lambda with the HTTP method and target it must produce and, where they
 * matter, the request body or form parts, the reply to serve and the result or failure to expect.
 * Rows are independent of each other; what they share is a stored reply, two file paths and one
 * document. Error rows sit beside the normal ones, because calls differ in how they treat a reply
 * without a body.
 */
#include "endpoint_table.h"
#include "models.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QTest>

using namespace endpoint;

namespace {

// Served and expected by the create, revise and edit rows, so they check that a saved mockup comes
// back unchanged, with its nested list and its non-ASCII text.
const char *const stored = R"({"id": "m2", "problems": ["Нет экрана входа"]})";

// Turns the typed list into JSON strings, so that it can be compared with a row's .result like the
// untyped replies. A mockup with id m1, version 3, status approved and format blocks becomes
// "m1|3|approved|blocks". Other fields of Mockup are not covered by the rows that use it.
Json mockupSummary(const QList<Mockup> &mockups)
{
    // An explicit array, so an empty list gives [].
    Json out = Json::array();
    // Status and format go into one arg() call, which replaces both places in a single pass: a
    // status that contained "%4" would stay as it is.
    for (const Mockup &mockup : mockups)
        out.push_back(json::str(QStringLiteral("%1|%2|%3|%4").arg(mockup.id).arg(mockup.version).arg(mockup.status, mockup.format)));
    return out;
}

} // namespace

class TestMockupsApi : public TableTest {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds a data slot by name, so this one must keep the name of the operations slot
    // plus "_data".
    void operations_data();
};

// Rows without .reply stand for an answer without a body, as the row names show. Designated
// initialisers must follow the order in which the fields are declared, so a new row has to keep
// the order used here: call, method, target, body or parts, reply, result or failure.
void TestMockupsApi::operations_data()
{
    // Has to come before the first row, as Qt Test takes rows only once the columns exist.
    Table::columns();
    // The space in the name matters to the addRef row, which expects it unchanged in the file
    // part. The content need not be a real image, as it is compared as plain bytes.
    const QString image = writeFile(table.dir() + QStringLiteral("/ref 1.png"), "PNG");
    // Another name than the image above, so the download row can't pass by reading the file
    // written there.
    const QString target = table.dir() + QStringLiteral("/ref.png");
    // The lambdas below capture this and the two paths by value: the rows are run after this
    // function has returned, when a reference to a local would dangle.
    const Json document = js(R"({"screens": [{"id": "s1", "blocks": []}]})");

    // Three items give two results. The number 5 is not an object and is dropped, while m2, which
    // has just an id, is kept with the defaults version 0, status draft and format html.
    Table::add("mockups", {
        .call = call([] { return TrelkApi::mockups("p1"); }, mockupSummary),
        .method = "GET", .target = "/api/projects/p1/mockups",
        .reply = replyJson(R"({"items": [{"id": "m1", "version": 3, "status": "approved", "format": "blocks"}, 5, {"id": "m2"}]})"),
        .result = js(R"(["m1|3|approved|blocks", "m2|0|draft|html"])"),
    });
    // An answer without a body is a failure here, not an empty list, so a caller can't mistake it
    // for a project without mockups.
    Table::add("mockups: no body fails", {
        .call = call([] { return TrelkApi::mockups("p1"); }, mockupSummary),
        .method = "GET", .target = "/api/projects/p1/mockups", .failure = typeError(),
    });
    Table::add("mockup", {
        .call = call([] { return TrelkApi::mockup("p1", "m1"); }),
        .method = "GET", .target = "/api/projects/p1/mockups/m1",
        .reply = replyJson(R"({"id": "m1", "manifest": {}, "pins": []})"), .result = js(R"({"id": "m1", "manifest": {}, "pins": []})"),
    });
    // "[]" is valid JSON, yet the call insists on an object at the top level.
    Table::add("mockup: a list fails", {
        .call = call([] { return TrelkApi::mockup("p1", "m1"); }),
        .method = "GET", .target = "/api/projects/p1/mockups/m1", .reply = replyJson("[]"), .failure = typeError(),
    });
    // The body is handed over as text and not parsed as JSON.
    Table::add("mockupHtml", {
        .call = call([] { return TrelkApi::mockupHtml("p1", "m1"); }),
        .method = "GET", .target = "/api/projects/p1/mockups/m1/html",
        .reply = FakeReply(200, "<html>Вход</html>"), .result = "<html>Вход</html>",
    });
    // The text under "detail" is not used: the message falls back to "HTTP 410". Compare the
    // refused deleteMockup row, where the text under "error" becomes the message.
    Table::add("exportMockupHtml: refused", {
        .call = call([] { return TrelkApi::exportMockupHtml("p1", "m1"); }),
        .method = "GET", .target = "/api/projects/p1/mockups/m1/export.html",
        .reply = replyJson(R"({"detail": "нет"})", 410), .failure = apiError(410, "HTTP 410"),
    });
    // An empty component and default options leave out the query altogether, including the
    // question mark.
    Table::add("mockupTask: no query", {
        .call = call([] { return TrelkApi::mockupTask("p1", ""); }),
        .method = "GET", .target = "/api/projects/p1/mockups/task",
        .reply = replyJson(R"({"prompt": "P"})"), .result = js(R"({"prompt": "P"})"),
    });
    // changes is 2 here but does not reach the query, since no basedOn is given. The space in the
    // component is written as "+".
    Table::add("mockupTask: a new prototype of a component", {
        .call = call([] { return TrelkApi::mockupTask("p1", "web shop", {.changes = 2}); }),
        .method = "GET", .target = "/api/projects/p1/mockups/task?component=web+shop",
        .reply = replyJson("{}"), .result = Json::object(),
    });
    // Once basedOn is set, changes is sent too, and the call adds pins=accepted by itself; the
    // caller does not pass it.
    Table::add("mockupTask: a revision", {
        .call = call([] { return TrelkApi::mockupTask("p1", "web shop", {.basedOn = "m1", .changes = 3}); }),
        .method = "GET", .target = "/api/projects/p1/mockups/task?based_on=m1&pins=accepted&component=web+shop&changes=3",
        .reply = replyJson(R"({"mode": "revise"})"), .result = js(R"({"mode": "revise"})"),
    });
    Table::add("mockupTask: no body fails", {
        .call = call([] { return TrelkApi::mockupTask("p1", ""); }),
        .method = "GET", .target = "/api/projects/p1/mockups/task", .failure = typeError(),
    });
    // The second argument is the component id, which travels as component_id. Options that were
    // not given are sent as empty strings, so the server gets the same five keys each time.
    Table::add("createBlocksMockup: all five keys", {
        .call = call([document] { return TrelkApi::createBlocksMockup("p1", "c1", document, "Вход"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/blocks",
        .body = js(R"({"document": {"screens": [{"id": "s1", "blocks": []}]}, "title": "Вход", "based_on": "", "note": "", "component_id": "c1"})"),
        .reply = replyJson(stored), .result = js(stored),
    });
    // Here the component is empty and the options are filled. No reply body is served, and unlike
    // the mockup and mockupTask reads this call then returns an empty object.
    Table::add("createBlocksMockup: based on another", {
        .call = call([document] {
            return TrelkApi::createBlocksMockup("p1", "", document, "Вход", {.basedOn = "m1", .note = "правки"});
        }),
        .method = "POST", .target = "/api/projects/p1/mockups/blocks",
        .body = js(R"({"document": {"screens": [{"id": "s1", "blocks": []}]}, "title": "Вход", "based_on": "m1", "note": "правки", "component_id": ""})"),
        .result = Json::object(),
    });
    // The note comes before the operations in the argument list. Both are passed on in one body,
    // under "note" and "ops".
    Table::add("reviseMockup", {
        .call = call([] { return TrelkApi::reviseMockup("p1", "m1", "правки", js(R"([{"op": "add"}])")); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/revise",
        .body = js(R"({"ops": [{"op": "add"}], "note": "правки"})"), .reply = replyJson(stored), .result = js(stored),
    });
    Table::add("editMockup", {
        .call = call([document] { return TrelkApi::editMockup("p1", "m1", document); }),
        .method = "PATCH", .target = "/api/projects/p1/mockups/m1/document",
        .body = js(R"({"document": {"screens": [{"id": "s1", "blocks": []}]}})"), .reply = replyJson(stored), .result = js(stored),
    });
    // The manifest is patched on the mockup itself, while editMockup uses the /document path below
    // it. The reply is a list on purpose: the call ignores the answer, so its shape causes no
    // failure.
    Table::add("updateManifest", {
        .call = call([] { return TrelkApi::updateManifest("p1", "m1", js(R"({"screens": ["a"]})")); }),
        .method = "PATCH", .target = "/api/projects/p1/mockups/m1", .body = js(R"({"manifest": {"screens": ["a"]}})"),
        .reply = replyJson("[1, 2]"),
    });
    // The request carries an empty JSON object as its body, as do the other POST calls here that
    // have nothing to say.
    Table::add("approveMockup", {
        .call = call([] { return TrelkApi::approveMockup("p1", "m1"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/approve", .body = Json::object(), .result = Json::object(),
    });
    // The reply names m3 although m1 was reopened, so a caller has to take the id from the answer
    // and not reuse its own.
    Table::add("reopenMockup", {
        .call = call([] { return TrelkApi::reopenMockup("p1", "m1"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/reopen", .body = Json::object(),
        .reply = replyJson(R"({"id": "m3", "version": 4})"), .result = js(R"({"id": "m3", "version": 4})"),
    });
    // A bare JSON string comes back as it is; this call does not require an object.
    Table::add("shareMockup", {
        .call = call([] { return TrelkApi::shareMockup("p1", "m1"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/share", .body = Json::object(),
        .reply = replyJson(R"("shared")"), .result = "shared",
    });
    Table::add("deleteMockup", {
        .call = call([] { return TrelkApi::deleteMockup("p1", "m1"); }),
        .method = "DELETE", .target = "/api/projects/p1/mockups/m1", .reply = replyJson(R"({"ok": true})"),
    });
    // The server's own text under "error" reaches the caller together with the status 409.
    Table::add("deleteMockup: refused", {
        .call = call([] { return TrelkApi::deleteMockup("p1", "m1"); }),
        .method = "DELETE", .target = "/api/projects/p1/mockups/m1",
        .reply = replyJson(R"({"error": "Утверждённый прототип не удалить"})", 409),
        .failure = apiError(409, "Утверждённый прототип не удалить"),
    });
    // Mode comes before screen in the arguments. Both are strings, so swapping them would still
    // compile; the body is what tells them apart.
    Table::add("present", {
        .call = call([] { return TrelkApi::present("p1", "m1", "follow", "s2"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/present", .body = js(R"({"screen": "s2", "mode": "follow"})"),
    });
    // The three rows marked Sent::Retried, this one, mockupLinks and componentMockups, share one
    // pair of reply and expected list. The other GET rows leave .sent at its default.
    Table::add("mockupHistory", {
        .call = call([] { return TrelkApi::mockupHistory("p1", "m1"); }),
        .method = "GET", .target = "/api/projects/p1/mockups/m1/history", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("mockupLinks", {
        .call = call([] { return TrelkApi::mockupLinks("p1", "m1"); }),
        .method = "GET", .target = "/api/projects/p1/mockups/m1/links", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("createMockupLink", {
        .call = call([] { return TrelkApi::createMockupLink("p1", "m1", true); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/links", .body = js(R"({"allow_notes": true})"),
        .reply = replyJson(R"({"url": "https://x/l1"})"), .result = js(R"({"url": "https://x/l1"})"),
    });
    // The "?" in the link id must be sent as %3F. Unescaped it would start the query, and the path
    // would end at /links/l.
    Table::add("revokeMockupLink", {
        .call = call([] { return TrelkApi::revokeMockupLink("p1", "m1", "l?1"); }),
        .method = "DELETE", .target = "/api/projects/p1/mockups/m1/links/l%3F1",
    });
    // Coordinates left out by the caller are still sent, as 0.0.
    Table::add("addPin: x and y default to 0", {
        .call = call([] { return TrelkApi::addPin("p1", "m1", "element", "s1", "login-button", "Крупнее"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/pins",
        .body = js(R"({"kind": "element", "screen": "s1", "target": "login-button", "x": 0.0, "y": 0.0, "text": "Крупнее"})"),
        .reply = replyJson(R"({"id": "pin1"})"), .result = js(R"({"id": "pin1"})"),
    });
    // A pin on a point has no target, but the empty key stays in the body. 0.25 and 0.5 have exact
    // binary forms, so the comparison needs no tolerance.
    Table::add("addPin: a point", {
        .call = call([] { return TrelkApi::addPin("p1", "m1", "point", "s1", "", "Тут", 0.25, 0.5); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/pins",
        .body = js(R"({"kind": "point", "screen": "s1", "target": "", "x": 0.25, "y": 0.5, "text": "Тут"})"),
        .result = Json::object(),
    });
    Table::add("editPin", {
        .call = call([] { return TrelkApi::editPin("p1", "m1", "pin1", "Мельче"); }),
        .method = "PATCH", .target = "/api/projects/p1/mockups/m1/pins/pin1", .body = js(R"({"text": "Мельче"})"),
    });
    Table::add("deletePin", {
        .call = call([] { return TrelkApi::deletePin("p1", "m1", "pin1"); }),
        .method = "DELETE", .target = "/api/projects/p1/mockups/m1/pins/pin1",
    });
    Table::add("moderatePin", {
        .call = call([] { return TrelkApi::moderatePin("p1", "m1", "pin1", "accepted"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/pins/pin1/moderate", .body = js(R"({"status": "accepted"})"),
        .reply = replyJson(R"({"status": "accepted"})"), .result = js(R"({"status": "accepted"})"),
    });
    // The call takes the number out of "accepted" and returns it alone, not the whole object as
    // approveAllComponents does.
    Table::add("acceptNewPins", {
        .call = call([] { return TrelkApi::acceptNewPins("p1", "m1"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/pins/accept-new", .body = Json::object(),
        .reply = replyJson(R"({"accepted": 4})"), .result = 4,
    });
    // 4.0 is read as a floating-point number, so a check for integers alone would miss it.
    Table::add("acceptNewPins: a real number is cut", {
        .call = call([] { return TrelkApi::acceptNewPins("p1", "m1"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/pins/accept-new", .body = Json::object(),
        .reply = replyJson(R"({"accepted": 4.0})"), .result = 4,
    });
    // Unlike the reads that fail without a body, this call gives 0, so 0 can mean that no pin was
    // accepted or that no count came back.
    Table::add("acceptNewPins: no body gives 0", {
        .call = call([] { return TrelkApi::acceptNewPins("p1", "m1"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/pins/accept-new", .body = Json::object(), .result = 0,
    });
    // The text "4" is not converted to a number.
    Table::add("acceptNewPins: a text gives 0", {
        .call = call([] { return TrelkApi::acceptNewPins("p1", "m1"); }),
        .method = "POST", .target = "/api/projects/p1/mockups/m1/pins/accept-new", .body = Json::object(),
        .reply = replyJson(R"({"accepted": "4"})"), .result = 0,
    });
    // The note is passed before the title, while the form has the title first. The file part
    // carries the last piece of the path as its name, not the full path.
    Table::add("addRef", {
        .call = call([image] { return TrelkApi::addRef("p1", image, "как тут", "Образец"); }),
        .method = "POST", .target = "/api/projects/p1/mockup-refs",
        .parts = {{"title", "Образец"}, {"note", "как тут"}, {"file", "PNG", "ref 1.png"}},
        .reply = replyJson(R"({"id": "r1"})"), .result = js(R"({"id": "r1"})"),
    });
    // The result compared is the content of the target file after the download, so the row covers
    // the write to disk as well as the request.
    Table::add("downloadRef", {
        .call = call([target] { return fileAfter(TrelkApi::downloadRef("p1", "r1", target), target); }),
        .method = "GET", .target = "/api/projects/p1/mockup-refs/r1/file", .reply = FakeReply(200, "PNGDATA"),
        .result = "PNGDATA",
    });
    Table::add("uiKit", {
        .call = call([] { return TrelkApi::uiKit(); }),
        .method = "GET", .target = "/api/ui-kit",
        .reply = replyJson(R"({"components": [], "version": 7})"), .result = js(R"({"components": [], "version": 7})"),
    });
    Table::add("uiKit: no body fails", {
        .call = call([] { return TrelkApi::uiKit(); }),
        .method = "GET", .target = "/api/ui-kit", .failure = typeError(),
    });
    Table::add("uiKitSkill", {
        .call = call([] { return TrelkApi::uiKitSkill(); }),
        .method = "GET", .target = "/api/ui-kit/skill", .reply = FakeReply(200, "Навык UI-кита"), .result = "Навык UI-кита",
    });
    // Neither "detail" nor "code" gets into the message; it stays "HTTP 503".
    Table::add("uiKitSkill: refused", {
        .call = call([] { return TrelkApi::uiKitSkill(); }),
        .method = "GET", .target = "/api/ui-kit/skill",
        .reply = replyJson(R"({"detail": "Сервис недоступен", "code": "DOWN"})", 503), .failure = apiError(503, "HTTP 503"),
    });
    Table::add("componentMockups", {
        .call = call([] { return TrelkApi::componentMockups("p1"); }),
        .method = "GET", .target = "/api/projects/p1/dev-components/mockups", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("proposeComponents", {
        .call = call([] { return TrelkApi::proposeComponents("p1"); }),
        .method = "POST", .target = "/api/projects/p1/dev-components/propose", .body = Json::object(),
    });
    // An empty id selects POST to the collection. The component is the body itself, with no
    // wrapping key.
    Table::add("saveComponent: a new one is posted", {
        .call = call([] { return TrelkApi::saveComponent("p1", js(R"({"name": "Веб", "platforms": ["web"]})"), ""); }),
        .method = "POST", .target = "/api/projects/p1/dev-components",
        .body = js(R"({"name": "Веб", "platforms": ["web"]})"),
        .reply = replyJson(R"({"id": "c8"})"), .result = js(R"({"id": "c8"})"),
    });
    // A given id selects PATCH and goes into the path, not into the body.
    Table::add("saveComponent: a known one is patched", {
        .call = call([] { return TrelkApi::saveComponent("p1", js(R"({"name": "Веб"})"), "c7"); }),
        .method = "PATCH", .target = "/api/projects/p1/dev-components/c7",
        .body = js(R"({"name": "Веб"})"), .result = Json::object(),
    });
    Table::add("keepComponent", {
        .call = call([] { return TrelkApi::keepComponent("p1", "c7"); }),
        .method = "POST", .target = "/api/projects/p1/dev-components/c7/keep", .body = Json::object(),
    });
    Table::add("deleteComponent", {
        .call = call([] { return TrelkApi::deleteComponent("p1", "c7"); }),
        .method = "DELETE", .target = "/api/projects/p1/dev-components/c7",
        .reply = replyJson(R"({"deleted": true})"), .result = js(R"({"deleted": true})"),
    });
    Table::add("approveAllComponents", {
        .call = call([] { return TrelkApi::approveAllComponents("p1"); }),
        .method = "POST", .target = "/api/projects/p1/dev-components/approve-all", .body = Json::object(),
        .reply = replyJson(R"({"approved": 3})"), .result = js(R"({"approved": 3})"),
    });
}

// The Q_OBJECT class is declared in a .cpp, so the moc output has to be included after it.
TRELK_TEST_MAIN(TestMockupsApi)
#include "test_mockups_api.moc"
