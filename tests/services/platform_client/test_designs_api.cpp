/*
 * Describes the design calls of TrelkApi as table rows, each pairing a call with the request it
 * must produce, the reply it is given and the result or failure it must end in. The class adds
 * nothing but these rows; running and comparing them is left to its base. The calls sit in
 * lambdas, so building the table sends nothing. A field left out of a row keeps its default, and
 * several rows use this on purpose to show what a call makes of a reply without a body.
 */
#include "endpoint_table.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QTest>

using namespace endpoint;

class TestDesignsApi : public TableTest {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the data by name, as the test's name plus _data, so this slot cannot be
    // renamed on its own.
    void operations_data();
};

void TestDesignsApi::operations_data()
{
    // Columns have to exist before the first row is added.
    Table::columns();
    // The Cyrillic name is deliberate: addDesignRef expects it again as the file name of the
    // uploaded part, together with these bytes.
    const QString image = writeFile(table.dir() + QStringLiteral("/пример.jpg"), "JPEG");
    const QString target = table.dir() + QStringLiteral("/design-ref.jpg");

    // Fields must stay in the order in which the row type declares them, as C++ demands of
    // designated initializers. Sent::Retried stands on the reads that return JSON; changes and
    // file downloads go without it.
    Table::add("designBrief: no component, no query", {
        .call = call([] { return TrelkApi::designBrief("p1", ""); }),
        .method = "GET", .target = "/api/projects/p1/design-brief", .sent = Sent::Retried,
        .reply = replyJson(R"({"brief_md": "Бриф", "version": 2})"), .result = js(R"({"brief_md": "Бриф", "version": 2})"),
    });
    // Each Cyrillic letter becomes two escaped UTF-8 bytes and the space a plus sign. No reply
    // body is scripted, and the call turns that into an empty object.
    Table::add("designBrief: a component of two Cyrillic words", {
        .call = call([] { return TrelkApi::designBrief("p1", "Веб магазин"); }),
        .method = "GET", .target = "/api/projects/p1/design-brief?component=%D0%92%D0%B5%D0%B1+%D0%BC%D0%B0%D0%B3%D0%B0%D0%B7%D0%B8%D0%BD",
        .sent = Sent::Retried, .result = Json::object(),
    });
    // An empty same_as is still sent, and beside it the brief's own fields.
    Table::add("saveDesignBrief: its own brief", {
        .call = call([] {
            return TrelkApi::saveDesignBrief("p1", "web", {.clientReview = true, .description = "Тёмная тема",
                                                         .briefMd = "Бриф", .tokens = js(R"({"color": {"accent": "red"}})")});
        }),
        .method = "PUT", .target = "/api/projects/p1/design-brief?component=web",
        .body = js(R"({"same_as": "", "client_review": true, "description": "Тёмная тема", "brief_md": "Бриф", "tokens": {"color": {"accent": "red"}}})"),
        .reply = replyJson(R"({"version": 3})"), .result = js(R"({"version": 3})"),
    });
    // Once sameAs is set, the brief's own fields stay behind: the description given here must not
    // appear in the body. The client_review flag is sent in both cases, false by default.
    Table::add("saveDesignBrief: reusing another one", {
        .call = call([] { return TrelkApi::saveDesignBrief("p1", "admin", {.sameAs = "web", .description = "не уходит"}); }),
        .method = "PUT", .target = "/api/projects/p1/design-brief?component=admin",
        .body = js(R"({"same_as": "web", "client_review": false})"), .result = Json::object(),
    });
    Table::add("approveDesignBrief", {
        .call = call([] { return TrelkApi::approveDesignBrief("p1", "web"); }),
        .method = "POST", .target = "/api/projects/p1/design-brief/approve?component=web", .body = Json::object(),
        .reply = replyJson(R"({"status": "approved"})"),
    });
    // The title of the reply serves as the error message when there is no detail.
    Table::add("approveDesignBrief: refused", {
        .call = call([] { return TrelkApi::approveDesignBrief("p1", ""); }),
        .method = "POST", .target = "/api/projects/p1/design-brief/approve", .body = Json::object(),
        .reply = replyJson(R"({"title": "Бриф не заполнен"})", 422), .failure = apiError(422, "Бриф не заполнен"),
    });
    Table::add("designBriefLink", {
        .call = call([] { return TrelkApi::designBriefLink("p1", "web"); }),
        .method = "POST", .target = "/api/projects/p1/design-brief/links?component=web", .body = Json::object(),
        .reply = replyJson(R"({"url": "https://t.example/b/1"})"), .result = js(R"({"url": "https://t.example/b/1"})"),
    });
    // The reply and the expected list are a shared pair of constants, so the list calls in this
    // table are held to one and the same filtering of items.
    Table::add("designBriefs", {
        .call = call([] { return TrelkApi::designBriefs("p1"); }),
        .method = "GET", .target = "/api/projects/p1/design-briefs", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // The path is captured by value because the lambda runs after this function has returned. Text
    // parts come first and the file last, named after the last segment of the path.
    Table::add("addDesignRef", {
        .call = call([image] { return TrelkApi::addDesignRef("p1", "web", image, "example", "цвета"); }),
        .method = "POST", .target = "/api/projects/p1/design-refs",
        .parts = {{"component_id", "web"}, {"kind", "example"}, {"note", "цвета"}, {"file", "JPEG", "пример.jpg"}},
        .reply = replyJson(R"({"id": "r1"})"), .result = js(R"({"id": "r1"})"),
    });
    // The download itself yields no content, so fileAfter gives the row something to compare: what
    // the target file holds afterwards.
    Table::add("downloadDesignRef", {
        .call = call([target] { return fileAfter(TrelkApi::downloadDesignRef("p1", "r1", target), target); }),
        .method = "GET", .target = "/api/projects/p1/design-refs/r1/file", .reply = FakeReply(200, "JPEGDATA"),
        .result = "JPEGDATA",
    });
    Table::add("deleteDesignRef", {
        .call = call([] { return TrelkApi::deleteDesignRef("p1", "r1"); }),
        .method = "DELETE", .target = "/api/projects/p1/design-refs/r1",
    });
    Table::add("designKit", {
        .call = call([] { return TrelkApi::designKit("p1"); }),
        .method = "GET", .target = "/api/projects/p1/design-kit", .sent = Sent::Retried,
        .reply = replyJson(R"({"skill": "S", "frameworks": {"react": "R"}})"), .result = js(R"({"skill": "S", "frameworks": {"react": "R"}})"),
    });
    // Here an empty component stays in the query as component=, whereas designBrief and designs
    // drop it.
    Table::add("rebuildDesignSystem: the query even without a component", {
        .call = call([] { return TrelkApi::rebuildDesignSystem("p1", ""); }),
        .method = "POST", .target = "/api/projects/p1/design-system?component=", .body = Json::object(),
    });
    Table::add("rebuildDesignSystem", {
        .call = call([] { return TrelkApi::rebuildDesignSystem("p1", "web shop"); }),
        .method = "POST", .target = "/api/projects/p1/design-system?component=web+shop", .body = Json::object(),
        .reply = replyJson(R"({"queued": true})"), .result = js(R"({"queued": true})"),
    });
    Table::add("designs: no component, no query", {
        .call = call([] { return TrelkApi::designs("p1", ""); }),
        .method = "GET", .target = "/api/projects/p1/designs", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // An object without items counts as an empty list, not as an error.
    Table::add("designs: a component", {
        .call = call([] { return TrelkApi::designs("p1", "Веб магазин"); }),
        .method = "GET", .target = "/api/projects/p1/designs?component=%D0%92%D0%B5%D0%B1+%D0%BC%D0%B0%D0%B3%D0%B0%D0%B7%D0%B8%D0%BD",
        .sent = Sent::Retried, .reply = replyJson("{}"), .result = Json::array(),
    });
    Table::add("design", {
        .call = call([] { return TrelkApi::design("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/designs/d1", .sent = Sent::Retried,
        .reply = replyJson(R"({"variant": "A", "pins": []})"), .result = js(R"({"variant": "A", "pins": []})"),
    });
    // The default variants are A,B,C. The empty second argument leaves the mockup parameter out.
    Table::add("designTask: nothing but the variants", {
        .call = call([] { return TrelkApi::designTask("p1", ""); }),
        .method = "GET", .target = "/api/projects/p1/designs/task?variants=A,B,C", .sent = Sent::Retried,
        .reply = replyJson(R"({"prompt": "P"})"), .result = js(R"({"prompt": "P"})"),
    });
    Table::add("designTask: new variants of a prototype", {
        .call = call([] { return TrelkApi::designTask("p1", "m1", {.component = "web"}); }),
        .method = "GET", .target = "/api/projects/p1/designs/task?component=web&mockup=m1&variants=A,B,C", .sent = Sent::Retried,
        .result = Json::object(),
    });
    // With basedOn set the variants are not sent, even though the caller gives one.
    Table::add("designTask: a revision", {
        .call = call([] { return TrelkApi::designTask("p1", "m1", {.basedOn = "d9", .component = "web", .variants = "A"}); }),
        .method = "GET", .target = "/api/projects/p1/designs/task?component=web&mockup=m1&based_on=d9", .sent = Sent::Retried,
        .result = Json::object(),
    });
    // The list is split at its commas and each variant encoded by itself: A&x=1 becomes A%26x%3D1,
    // while the comma before B stays as it is.
    Table::add("designTask: a variant cannot add a parameter", {
        .call = call([] { return TrelkApi::designTask("p1", "", {.variants = "A&x=1,B"}); }),
        .method = "GET", .target = "/api/projects/p1/designs/task?variants=A%26x%3D1,B", .sent = Sent::Retried,
        .result = Json::object(),
    });
    // A missing brief version leaves its part out, but an empty based_on and an empty note are
    // still sent. The archive has the fixed name layout.zip.
    Table::add("uploadDesign: no brief version", {
        .call = call([] { return TrelkApi::uploadDesign("p1", std::nullopt, "b1", "web", "m1", "", "A", "ZIPBYTES"); }),
        .method = "POST", .target = "/api/projects/p1/designs",
        .parts = {{"component_id", "web"}, {"mockup_id", "m1"}, {"variant", "A"}, {"batch", "b1"}, {"based_on", ""},
                  {"note", ""}, {"file", "ZIPBYTES", "layout.zip"}},
        .reply = replyJson(R"({"id": "d5", "problems": ["Нет экрана"]})"), .result = js(R"({"id": "d5", "problems": ["Нет экрана"]})"),
    });
    // The version goes as text, after the other text parts and before the file.
    Table::add("uploadDesign: a brief version last", {
        .call = call([] { return TrelkApi::uploadDesign("p1", 3, "b1", "web", "m1", "заметка", "B", "Z", "d4"); }),
        .method = "POST", .target = "/api/projects/p1/designs",
        .parts = {{"component_id", "web"}, {"mockup_id", "m1"}, {"variant", "B"}, {"batch", "b1"}, {"based_on", "d4"},
                  {"note", "заметка"}, {"based_on_brief_version", "3"}, {"file", "Z", "layout.zip"}},
        .result = Json::object(),
    });
    Table::add("chooseDesign: no options, no query", {
        .call = call([] { return TrelkApi::chooseDesign("p1", "d1"); }),
        .method = "POST", .target = "/api/projects/p1/designs/d1/choose", .body = Json::object(),
    });
    // The order of the query is fixed by the call and differs from the order of the option fields.
    Table::add("chooseDesign: both options in order", {
        .call = call([] { return TrelkApi::chooseDesign("p1", "d1", {.includeMockup = true, .reviewedBriefVersion = 3}); }),
        .method = "POST", .target = "/api/projects/p1/designs/d1/choose?reviewed_brief_version=3&include_mockup=true",
        .body = Json::object(),
    });
    // The version is absent, not sent empty, so the flag becomes the first parameter.
    Table::add("chooseDesign: the mockup only", {
        .call = call([] { return TrelkApi::chooseDesign("p1", "d1", {.includeMockup = true}); }),
        .method = "POST", .target = "/api/projects/p1/designs/d1/choose?include_mockup=true", .body = Json::object(),
    });
    Table::add("deleteDesign", {
        .call = call([] { return TrelkApi::deleteDesign("p1", "d1"); }),
        .method = "DELETE", .target = "/api/projects/p1/designs/d1",
    });
    Table::add("designBundle", {
        .call = call([] { return TrelkApi::designBundle("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/designs/d1/bundle.zip", .reply = FakeReply(200, "PK-zip"),
        .result = "PK-zip",
    });
    // Calls that fetch a file do not read the error body: the detail is passed over and the
    // message holds just the status.
    Table::add("designBundle: refused", {
        .call = call([] { return TrelkApi::designBundle("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/designs/d1/bundle.zip",
        .reply = replyJson(R"({"detail": "Нет пакета"})", 404), .failure = apiError(404, "HTTP 404"),
    });
    Table::add("designOffline", {
        .call = call([] { return TrelkApi::designOffline("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/designs/d1/offline.html", .reply = FakeReply(200, "<html></html>"),
        .result = "<html></html>",
    });
    // The text is the last argument, after screen and target; all three are strings, so the
    // compiler would not notice a swap.
    Table::add("addDesignPin", {
        .call = call([] { return TrelkApi::addDesignPin("p1", "d1", "s1", "header", "Светлее"); }),
        .method = "POST", .target = "/api/projects/p1/designs/d1/pins",
        .body = js(R"({"text": "Светлее", "screen": "s1", "target": "header"})"),
        .reply = replyJson(R"({"id": "pin1", "status": "new"})"), .result = js(R"({"id": "pin1", "status": "new"})"),
    });
    Table::add("designLinks", {
        .call = call([] { return TrelkApi::designLinks("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/designs/d1/links", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // False is written out, so the platform need not assume a default.
    Table::add("createDesignLink", {
        .call = call([] { return TrelkApi::createDesignLink("p1", "d1", false); }),
        .method = "POST", .target = "/api/projects/p1/designs/d1/links", .body = js(R"({"allow_notes": false})"),
        .result = Json::object(),
    });
    // The link is addressed directly under the project, without the id of its design.
    Table::add("revokeDesignLink", {
        .call = call([] { return TrelkApi::revokeDesignLink("p1", "l1"); }),
        .method = "DELETE", .target = "/api/projects/p1/design-links/l1",
    });
}

TRELK_TEST_MAIN(TestDesignsApi)
#include "test_designs_api.moc"
