/*
 * Pins down how the project, workgroup, member, invite and activity calls of TrelkApi turn into
 * HTTP requests, and how replies turn into results or errors. A row pairs one call with the
 * method, target and JSON body it must produce, a canned reply, and either the value or the
 * failure the caller must see. The class here only supplies rows; running and comparing them is
 * left to the TableTest base. Rows that share a call differ in the reply, so together they show
 * what happens on an empty body, a wrong shape or a refusal.
 */
#include "endpoint_table.h"
#include "models.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QTest>
#include <QTimeZone>

using namespace endpoint;

namespace {

// Flattens the typed Project list into strings of the form id|name|flow, because the table
// compares JSON values. An empty field leaves nothing between the bars, so a project without a
// name shows up as "p2||express".
Json projectSummary(const QList<Project> &projects)
{
    Json out = Json::array();
    for (const Project &project : projects)
        out.push_back(json::str(project.id + QLatin1Char('|') + project.name + QLatin1Char('|') + project.flow));
    return out;
}

} // namespace

// Qt Test matches a data slot to its test by name, so operations_data feeds the slot called
// operations, which this class gets from its base. Renaming the data slot would cut the rows off
// from the test.
class TestProjectsApi : public TableTest {
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
};

void TestProjectsApi::operations_data()
{
    // Columns must exist before the first row is added, so this call has to stay at the top.
    Table::columns();
    // Three rules in one reply: the numeric id 42 becomes the text "42", a missing flow falls back
    // to "classic", and the entries 7 and null are dropped because they are not objects. Four
    // items therefore give two projects.
    Table::add("projects", {
        .call = call([] { return TrelkApi::projects(); }, projectSummary),
        .method = "GET", .target = "/api/projects",
        .reply = replyJson(R"({"items": [{"id": 42, "name": "Магазин"}, 7, null, {"id": "p2", "flow": "express"}]})"),
        .result = js(R"(["42|Магазин|classic", "p2||express"])"),
    });
    // The items are looked up in an object, so even an empty top-level array is a type error and
    // not an empty project list.
    Table::add("projects: a list is not an object", {
        .call = call([] { return TrelkApi::projects(); }, projectSummary),
        .method = "GET", .target = "/api/projects",
        .reply = replyJson("[]"), .failure = typeError(),
    });
    // The slash must become %2F, otherwise "p/1 x" would add a path level and address a different
    // resource. A space is %20 here, unlike in a query, where these calls write it as a plus sign.
    // The reply object reaches the caller unchanged.
    Table::add("project: the id goes in as a path segment", {
        .call = call([] { return TrelkApi::project("p/1 x"); }),
        .method = "GET", .target = "/api/projects/p%2F1%20x", .sent = Sent::Retried,
        .reply = replyJson(R"({"workgroup_id": "w1", "gates_off": true})"),
        .result = js(R"({"workgroup_id": "w1", "gates_off": true})"),
    });
    // An empty body counts as an empty object for this call. Compare with workgroups, where the
    // same situation is a type error.
    Table::add("project: no body", {
        .call = call([] { return TrelkApi::project("p1"); }),
        .method = "GET", .target = "/api/projects/p1", .sent = Sent::Retried,
        .result = Json::object(),
    });
    // The description comes before the name in the argument list. Both are plain strings, so
    // swapping them still compiles; the distinct values in this row are what would catch it. The
    // reply carries content, yet no result is expected from it.
    Table::add("updateProject", {
        .call = call([] { return TrelkApi::updateProject("p1", "Описание", "Имя"); }),
        .method = "PATCH", .target = "/api/projects/p1",
        .body = js(R"({"name": "Имя", "description": "Описание"})"),
        .reply = replyJson(R"({"ignored": true})"),
    });
    Table::add("setStage", {
        .call = call([] { return TrelkApi::setStage("p1", 3); }),
        .method = "PATCH", .target = "/api/projects/p1", .body = js(R"({"stage": 3})"),
    });
    // On a refusal the "detail" text of the reply becomes the error message and the HTTP status is
    // kept beside it.
    Table::add("setStage: refused", {
        .call = call([] { return TrelkApi::setStage("p1", 3); }),
        .method = "PATCH", .target = "/api/projects/p1", .body = js(R"({"stage": 3})"),
        .reply = replyJson(R"({"detail": "Этап закрыт"})", 409), .failure = apiError(409, "Этап закрыт"),
    });
    // The typed confirmation may hold characters with a meaning in a query. The ampersand has to
    // become %26, or the server would see the confirmation end there and a second parameter begin.
    // Spaces turn into plus signs.
    Table::add("deleteProject: the confirmation is a query component", {
        .call = call([] { return TrelkApi::deleteProject("p1", "удалить мой&проект"); }),
        .method = "DELETE",
        .target = "/api/projects/p1?confirm=%D1%83%D0%B4%D0%B0%D0%BB%D0%B8%D1%82%D1%8C+%D0%BC%D0%BE%D0%B9%26%D0%BF%D1%80%D0%BE%D0%B5%D0%BA%D1%82",
        .reply = replyJson(R"({"warnings": ["w1"]})"), .result = js(R"({"warnings": ["w1"]})"),
    });
    Table::add("deleteProject: no body", {
        .call = call([] { return TrelkApi::deleteProject("p1", "p1"); }),
        .method = "DELETE", .target = "/api/projects/p1?confirm=p1", .result = Json::object(),
    });
    Table::add("projectBusy", {
        .call = call([] { return TrelkApi::projectBusy("p1"); }),
        .method = "GET", .target = "/api/projects/p1/busy", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("workgroups", {
        .call = call([] { return TrelkApi::workgroups(); }),
        .method = "GET", .target = "/api/workgroups",
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // There is no object to take items from, so the call fails instead of reporting that the user
    // has no workgroups.
    Table::add("workgroups: no body is not an object", {
        .call = call([] { return TrelkApi::workgroups(); }),
        .method = "GET", .target = "/api/workgroups", .failure = typeError(),
    });
    Table::add("workgroupProjects", {
        .call = call([] { return TrelkApi::workgroupProjects("w 1"); }),
        .method = "GET", .target = "/api/workgroups/w%201/projects", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("teams", {
        .call = call([] { return TrelkApi::teams("w1"); }),
        .method = "GET", .target = "/api/workgroups/w1/teams",
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // Unlike its neighbours, teams hides failures: a 500 yields an empty array. A caller therefore
    // can't tell "no teams" from "the request failed".
    Table::add("teams: an error reply gives none", {
        .call = call([] { return TrelkApi::teams("w1"); }),
        .method = "GET", .target = "/api/workgroups/w1/teams",
        .reply = replyJson(R"({"detail": "нет"})", 500), .result = Json::array(),
    });
    // The same leniency covers a reply whose items value is a string: it gives an empty array
    // where members or workgroups raise a type error for a bad shape.
    Table::add("teams: a wrong shape gives none", {
        .call = call([] { return TrelkApi::teams("w1"); }),
        .method = "GET", .target = "/api/workgroups/w1/teams",
        .reply = replyJson(R"({"items": "x"})"), .result = Json::array(),
    });
    Table::add("workgroupMembers", {
        .call = call([] { return TrelkApi::workgroupMembers("w1"); }),
        .method = "GET", .target = "/api/workgroups/w1/members", .sent = Sent::Retried,
        .reply = replyJson(R"({"items": [{"email": "a@b.c"}]})"), .result = js(R"([{"email": "a@b.c"}])"),
    });
    Table::add("createProject", {
        .call = call([] {
            // Designated initialisers have to follow the declaration order of the struct's fields,
            // which is why name comes after idea here. The JSON keys are spelled differently:
            // teamId is sent as team_id and cloneFrom as clone_from.
            return TrelkApi::createProject("w1", {.cloneFrom = "p0", .flow = "express", .idea = "Идея",
                                                  .name = "Магазин", .slug = "shop", .teamId = "t1"});
        }),
        .method = "POST", .target = "/api/workgroups/w1/projects",
        .body = js(R"({"name": "Магазин", "slug": "shop", "idea": "Идея", "team_id": "t1", "clone_from": "p0", "flow": "express"})"),
        .reply = replyJson(R"({"id": "p9"})"), .result = js(R"({"id": "p9"})"),
    });
    // Default options still send all six keys, each as an empty string. Nothing is left out of the
    // body when a field is unset.
    Table::add("createProject: no body", {
        .call = call([] { return TrelkApi::createProject("w1", {}); }),
        .method = "POST", .target = "/api/workgroups/w1/projects",
        .body = js(R"({"name": "", "slug": "", "idea": "", "team_id": "", "clone_from": "", "flow": ""})"),
        .result = Json::object(),
    });
    Table::add("members", {
        .call = call([] { return TrelkApi::members("p1"); }),
        .method = "GET", .target = "/api/projects/p1/members",
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("members: a list is not an object", {
        .call = call([] { return TrelkApi::members("p1"); }),
        .method = "GET", .target = "/api/projects/p1/members",
        .reply = replyJson(R"([{"id": "u1"}])"), .failure = typeError(),
    });
    // Four string arguments in a row: project, function, permission, user. The user id comes last
    // in the call though it is the first key in the body written here. The reply [1] shows that
    // the result is handed back without checking that it is an object.
    Table::add("setMember", {
        .call = call([] { return TrelkApi::setMember("p1", "developer", "edit", "u1"); }),
        .method = "POST", .target = "/api/projects/p1/members",
        .body = js(R"({"user_id": "u1", "func": "developer", "permission": "edit"})"),
        .reply = replyJson("[1]"), .result = js("[1]"),
    });
    // The caller passes no permission; it is derived from the function. "client" gives "comment",
    // while "developer" in the next row gives "edit".
    Table::add("attachMember: a customer comments", {
        .call = call([] { return TrelkApi::attachMember("p1", "c@x.ru", "client"); }),
        .method = "POST", .target = "/api/projects/p1/members/attach",
        .body = js(R"({"email": "c@x.ru", "func": "client", "permission": "comment"})"),
        .result = Json::object(),
    });
    Table::add("attachMember: a developer edits", {
        .call = call([] { return TrelkApi::attachMember("p1", "d@x.ru", "developer"); }),
        .method = "POST", .target = "/api/projects/p1/members/attach",
        .body = js(R"({"email": "d@x.ru", "func": "developer", "permission": "edit"})"),
        .reply = replyJson(R"({"id": "u2"})"), .result = js(R"({"id": "u2"})"),
    });
    // When the reply has a machine-readable "code", it travels in the error next to the message,
    // so callers can branch on NOT_IN_WORKGROUP without comparing translated text.
    Table::add("attachMember: not in the workgroup", {
        .call = call([] { return TrelkApi::attachMember("p1", "d@x.ru", "developer"); }),
        .method = "POST", .target = "/api/projects/p1/members/attach",
        .body = js(R"({"email": "d@x.ru", "func": "developer", "permission": "edit"})"),
        .reply = replyJson(R"({"detail": "Пользователь не в рабочей группе", "code": "NOT_IN_WORKGROUP"})", 409),
        .failure = apiError(409, "Пользователь не в рабочей группе", "NOT_IN_WORKGROUP"),
    });
    // A raw # would start the URL fragment, which is not sent to the server, and the request would
    // then name member "u". Encoding it as %23 keeps the full id in the path.
    Table::add("removeMember", {
        .call = call([] { return TrelkApi::removeMember("p1", "u#1"); }),
        .method = "DELETE", .target = "/api/projects/p1/members/u%231",
        .reply = replyJson(R"({"ok": true})"), .result = js(R"({"ok": true})"),
    });
    // A dot id would reach another endpoint ("DELETE /api/projects/p1"): refused before anything is sent.
    Table::add("removeMember: id ..", {
        .call = call([] { return TrelkApi::removeMember("p1", ".."); }),
        .method = "DELETE", .target = "/api/projects/p1/members/..", .sent = Sent::None,
        .failure = apiError(0, "Недопустимый идентификатор «..» в адресе запроса"),
    });
    // A single dot is a path segment that URL normalisation removes, leaving the address of the
    // member list. The status in the error is 0 because no HTTP reply exists.
    Table::add("removeMember: id .", {
        .call = call([] { return TrelkApi::removeMember("p1", "."); }),
        .method = "DELETE", .target = "/api/projects/p1/members/.", .sent = Sent::None,
        .failure = apiError(0, "Недопустимый идентификатор «.» в адресе запроса"),
    });
    // Only one or two dots are special as a path segment. Three form an ordinary name, so the
    // check must compare whole ids and not reject whatever begins with a dot.
    Table::add("removeMember: id ... is a name", {
        .call = call([] { return TrelkApi::removeMember("p1", "..."); }),
        .method = "DELETE", .target = "/api/projects/p1/members/...",
        .reply = replyJson(R"({"ok": true})"), .result = js(R"({"ok": true})"),
    });
    Table::add("projectInvites", {
        .call = call([] { return TrelkApi::projectInvites("p1"); }),
        .method = "GET", .target = "/api/projects/p1/invites", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // An invite carries only the email and the function. The permission that attachMember derives
    // is not part of this body.
    Table::add("inviteMember", {
        .call = call([] { return TrelkApi::inviteMember("p1", "d@x.ru", "developer"); }),
        .method = "POST", .target = "/api/projects/p1/invites",
        .body = js(R"({"email": "d@x.ru", "func": "developer"})"), .result = Json::object(),
    });
    Table::add("revokeInvite", {
        .call = call([] { return TrelkApi::revokeInvite("p1", "i1"); }),
        .method = "DELETE", .target = "/api/projects/p1/invites/i1",
    });
    Table::add("setFlow", {
        .call = call([] { return TrelkApi::setFlow("p1", "express"); }),
        .method = "POST", .target = "/api/projects/p1/flow", .body = js(R"({"flow": "express"})"),
        .reply = replyJson(R"({"flow": "express"})"), .result = js(R"({"flow": "express"})"),
    });
    // The count goes out as a JSON number, not as text, and a bare JSON string is accepted as the
    // reply.
    Table::add("setExpressAgents", {
        .call = call([] { return TrelkApi::setExpressAgents("p1", 3); }),
        .method = "POST", .target = "/api/projects/p1/express-agents", .body = js(R"({"agents": 3})"),
        .reply = replyJson(R"("ok")"), .result = js(R"("ok")"),
    });
    Table::add("activity: no filters, no query", {
        .call = call([] { return TrelkApi::activity("p1"); }),
        .method = "GET", .target = "/api/projects/p1/activity",
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // The query order is fixed: before, groups, user, since, until, q, which differs from the
    // order of the initialisers. Groups are joined with an encoded comma. Times are converted to
    // UTC with milliseconds always present, so 12:00 at offset +3 h becomes 09:00:00.000Z and 250
    // ms stays as .250Z. The search text loses its outer spaces before it is encoded.
    Table::add("activity: every filter in order", {
        .call = call([] {
            return TrelkApi::activity(
                "p1", {.before = "c 9", .groups = {"git", "docs"}, .q = "  поиск  ",
                       .since = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone(3 * 3600)),
                       .until = QDateTime(QDate(2024, 5, 2), QTime(0, 0, 0, 250), QTimeZone::utc()),
                       .user = "u1"});
        }),
        .method = "GET",
        .target = "/api/projects/p1/activity?before=c+9&groups=git%2Cdocs&user=u1"
                  "&since=2024-05-01T09%3A00%3A00.000Z&until=2024-05-02T00%3A00%3A00.250Z"
                  "&q=%D0%BF%D0%BE%D0%B8%D1%81%D0%BA",
        .reply = replyJson(R"({"items": []})"), .result = Json::array(),
    });
    // Trimming "   " leaves nothing, so the q parameter is dropped and the target has no question
    // mark. The reply {} also shows that an object without items counts as an empty list.
    Table::add("activity: a blank search adds nothing", {
        .call = call([] { return TrelkApi::activity("p1", {.q = "   "}); }),
        .method = "GET", .target = "/api/projects/p1/activity",
        .reply = replyJson("{}"), .result = Json::array(),
    });
    // An empty body is treated differently from {}: there is no object at all, so the call fails.
    Table::add("activity: no body fails", {
        .call = call([] { return TrelkApi::activity("p1"); }),
        .method = "GET", .target = "/api/projects/p1/activity", .failure = typeError(),
    });
    // The title is optional in the call but not in the body, where it is sent as an empty string.
    Table::add("appEvent", {
        .call = call([] { return TrelkApi::appEvent("p1", "app.open"); }),
        .method = "POST", .target = "/api/projects/p1/app-events",
        .body = js(R"({"action": "app.open", "title": ""})"),
    });
    // The row expects no failure although the server answers 500 with text that is not JSON, so a
    // lost event does not disturb the action it reports.
    Table::add("appEvent: an error reply is swallowed", {
        .call = call([] { return TrelkApi::appEvent("p1", "app.import.upload", "2 из 3"); }),
        .method = "POST", .target = "/api/projects/p1/app-events",
        .body = js(R"({"action": "app.import.upload", "title": "2 из 3"})"),
        .reply = FakeReply(500, "boom"),
    });
}

// The include after this line is needed because a Q_OBJECT class declared in a .cpp file must have
// its moc output compiled in the same file.
TRELK_TEST_MAIN(TestProjectsApi)
#include "test_projects_api.moc"
