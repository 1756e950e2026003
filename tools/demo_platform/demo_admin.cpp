/*
 * Registers the administration endpoints on the fake server and answers them from state held in
 * memory. The constructor fills the workgroup and calls install(), whose lambdas either reply
 * directly or pass the request to invite(), attach() or gates(). The project list is shared by
 * reference with its owner: PATCH writes a stage into it and gates() reads it back. The lambdas
 * capture this, so the object and the project list must stay alive as long as the server can call
 * them.
 */
#include "demo_admin.h"

#include "fake_platform.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>

namespace {

// The path starts with a slash, so section 0 is empty, section 3 is the project and section 5 the
// id. Decoding comes after the split, so an encoded slash inside an id does not shift the
// sections. An index past the end gives an empty string.
QString adminSegment(const FakeRequest &request, int index)
{
    // "/api/projects/<project>/<kind>/<id>"
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

FakeReply done() { return FakeReply::json(200, Json{{"ok", true}}); }

} // namespace

DemoAdmin::DemoAdmin(FakePlatform &server, Json &projects, QObject *parent) : QObject(parent), server_(server), projects_(projects)
{
    // The last member has an empty full name on purpose of the data: attach() then answers with
    // the email instead.
    workgroup_ = Json::array({Json{{"email", "demo@trelk.local"}, {"full_name", "Анна Демидова"}},
                              Json{{"email", "igor@trelk.local"}, {"full_name", "Игорь Петров"}},
                              Json{{"email", "sveta@trelk.local"}, {"full_name", "Светлана Кравец"}},
                              Json{{"email", "den@trelk.local"}, {"full_name", ""}}});
    install();
}

void DemoAdmin::install()
{
    // The account's copy of the developer skills, kept while the demo runs.
    server_.handle("GET", "/api/me/developer-skills", [this](const FakeRequest &) {
        // The revision is an empty string until the first upload, then "r1", "r2" and so on.
        return FakeReply::json(200, Json{{"revision", skillsRevision_ ? "r" + std::to_string(skillsRevision_) : ""}, {"files", skillFiles_}});
    });
    server_.handle("POST", "/api/me/developer-skills", [this](const FakeRequest &request) {
        const Json body = request.json();
        // Files that are absent or not an object become an empty set, and the revision still goes
        // up.
        skillFiles_ = body.contains("files") && body["files"].is_object() ? body["files"] : Json::object();
        ++skillsRevision_;
        return FakeReply::json(200, Json{{"revision", "r" + std::to_string(skillsRevision_)}, {"slug", "demo-skills"}});
    });
    server_.handle("GET", "/api/workgroups/*/members", [this](const FakeRequest &) { return FakeReply::json(200, Json{{"items", workgroup_}}); });
    // value() with a default reads without adding an entry, so a project with no invitations yet
    // gets an empty list.
    server_.handle("GET", "/api/projects/*/invites", [this](const FakeRequest &request) {
        return FakeReply::json(200, Json{{"items", invites_.value(adminSegment(request, 3), Json::array())}});
    });
    server_.handle("POST", "/api/projects/*/invites", [this](const FakeRequest &request) { return invite(request); });
    server_.handle("DELETE", "/api/projects/*/invites/*", [this](const FakeRequest &request) {
        Json &list = invites_[adminSegment(request, 3)];
        const std::string id = adminSegment(request, 5).toStdString();
        // The list is rebuilt without the given id rather than erased from while iterating. An
        // unknown id leaves the list as it was and still gets the ok reply.
        Json kept = Json::array();
        for (const Json &invitation : list)
            if (invitation.value("id", "") != id)
                kept.push_back(invitation);
        list = kept;
        return done();
    });
    server_.handle("POST", "/api/projects/*/members/attach", [this](const FakeRequest &request) { return attach(request); });
    // Adding and removing members is only acknowledged; workgroup_ stays unchanged.
    server_.handle("POST", "/api/projects/*/members", [](const FakeRequest &) { return done(); });
    server_.handle("DELETE", "/api/projects/*/members/*", [](const FakeRequest &) { return done(); });
    server_.handle("PATCH", "/api/projects/*", [this](const FakeRequest &request) {
        const Json body = request.json();
        // A stage that is absent or not an integer is ignored. Others are clamped to the eight
        // gates that gates() lists, so 0 becomes 1 and 12 becomes 8.
        if (const Json *stage = json::field(body, "stage"); stage && stage->is_number_integer())
            for (Json &record : projects_)
                if (json::string(record, "id") == adminSegment(request, 3))
                    record["stage"] = std::clamp(stage->get<int>(), 1, 8);
        return done();
    });
    server_.handle("GET", "/api/projects/*/gates", [this](const FakeRequest &request) { return gates(request); });
}

FakeReply DemoAdmin::invite(const FakeRequest &request)
{
    const Json body = request.json();
    // One counter serves all projects and never goes back, so a deleted invitation's id is not
    // used again in the same run.
    const std::string id = "inv-" + std::to_string(next_++);
    const std::string url = "https://trelk.local/invite/" + id;
    const std::string expires = QDateTime::currentDateTimeUtc().addDays(14).toString(Qt::ISODate).toStdString();
    Json &list = invites_[adminSegment(request, 3)];
    // operator[] creates a null value on a project's first invitation; it is turned into an array
    // before use.
    if (!list.is_array())
        list = Json::array();
    list.push_back(Json{{"id", id}, {"email", body.value("email", "")}, {"func", body.value("func", "developer")},
                        {"invited_by", "Анна Демидова"}, {"expires_at", expires}, {"url", url}});
    return FakeReply::json(200, Json{{"url", url}});
}

FakeReply DemoAdmin::attach(const FakeRequest &request)
{
    const std::string email = request.json().value("email", "");
    for (const Json &person : workgroup_)
        if (person.value("email", "") == email)
            return FakeReply::json(200, Json{{"name", person.value("full_name", "").empty() ? email : person.value("full_name", "")}});
    // No invitation is made here. The client can tell this case by the code and post to the
    // invites path itself.
    return FakeReply::json(404, Json{{"detail", "Такого человека ещё нет на платформе"}, {"code", "USER_NOT_FOUND"}});
}

FakeReply DemoAdmin::gates(const FakeRequest &request)
{
    const QString project = adminSegment(request, 3);
    // A project that is not in the list is shown at stage 1.
    int stage = 1;
    for (const Json &record : projects_)
        if (json::string(record, "id") == project)
            stage = int(json::integer(record, "stage", 1));
    static const char *names[] = {"Идея", "Интервью", "Проектирование", "Прототип", "Разработка", "Тестирование", "Выпуск", "Сопровождение"};
    Json gates = Json::array();
    for (int number = 1; number <= 8; ++number) {
        Json gate{{"stage", number}, {"name", names[number - 1]}, {"missing", Json::array()}, {"skipped", Json::array()}};
        // Only the gate right after the current stage can have missing items, and only if its
        // number is even. At stage 3, gate 4 lacks two items; at stage 4, gate 5 lacks none.
        if (number == stage + 1 && number % 2 == 0)
            gate["missing"] = Json::array({Json{{"label", "Техническое задание"}, {"artifact_type", "spec"}, {"required_status", "approved"},
                                                {"current_status", "pending_review"}},
                                           Json{{"label", "Счёт на этап"}, {"artifact_type", "invoice"}}});
        gates.push_back(gate);
    }
    return FakeReply::json(200, Json{{"stage", stage}, {"gates", gates}});
}
