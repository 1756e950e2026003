#include "demo_intake.h"

#include "demo_store.h"
#include "fake_platform.h"

#include <QDateTime>

void installDemoIntake(FakePlatform &server, Json &projects, DemoStore &store)
{
    server.replyJson("GET", "/api/workgroups", 200,
                     Json{{"items", Json::array({Json{{"id", "wg-1"}, {"name", "Демо-команда"}, {"role", "owner"}},
                                                 Json{{"id", "wg-2"}, {"name", "Партнёры «Север»"}, {"role", "guest"}}})}});
    server.replyJson("GET", "/api/workgroups/*/teams", 200,
                     Json{{"items", Json::array({Json{{"id", "team-1"}, {"name", "Мобильная разработка"}}, Json{{"id", "team-2"}, {"name", "Аналитики"}}})}});
    server.handle("GET", "/api/workgroups/*/projects", [&projects](const FakeRequest &) { return FakeReply::json(200, Json{{"items", projects}}); });
    server.handle("POST", "/api/workgroups/*/projects", [&projects, &store](const FakeRequest &request) {
        const Json body = request.json();
        const QString name = json::string(body, "name").trimmed();
        const QString slug = json::string(body, "slug");
        if (name.isEmpty() || slug.size() < 3)
            return FakeReply::json(422, Json{{"detail", "Слаг — от 3 до 30 символов: строчные латинские, цифры и дефис"}});
        for (const Json &project : projects)
            if (json::string(project, "slug") == slug)
                return FakeReply::json(409, Json{{"detail", "Такой слаг уже занят"}});
        const QString id = QStringLiteral("p-new-%1").arg(projects.size() + 1);
        const QString flow = json::string(body, "flow");
        projects.push_back(Json{{"id", json::str(id)}, {"slug", json::str(slug)}, {"name", json::str(name)},
                                {"description", json::str(json::string(body, "idea"))}, {"workgroup", "Демо-команда"}, {"wg_role", "owner"},
                                {"func", "manager"}, {"func_label", "Менеджер"}, {"stage", 1}, {"status", "active"}, {"open_questions", 0},
                                {"phase_label", "Идея"}, {"stages_total", 8}, {"flow", json::str(flow.isEmpty() ? QStringLiteral("classic") : flow)},
                                {"created_at", json::str(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))}});
        Json created = store.section("created");
        if (!created.is_array())
            created = Json::array();
        created.push_back(projects.back());
        store.put("created", created);
        return FakeReply::json(200, Json{{"id", json::str(id)}});
    });
    // The materials review's actions are taken; the review itself stays as the documents part serves it.
    server.replyJson("POST", "/api/projects/*/materials/analyze", 200, Json{{"run_id", "demo-run"}});
    server.replyJson("POST", "/api/projects/*/materials/apply", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/materials/drafts/*", 200, Json{{"state", "accepted"}});
    server.replyJson("POST", "/api/projects/*/materials/build", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/materials/interview", 200, Json::object());
}
