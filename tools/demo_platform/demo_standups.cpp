#include "demo_standups.h"

#include "core/dates.h"
#include "fake_platform.h"

#include <QDateTime>

namespace {

std::string at(int days, int hour, int minute = 0)
{
    const QDateTime local(QDate::currentDate().addDays(days), QTime(hour, minute));
    return dates::isoUtc(local).toStdString();
}

std::string day(int days) { return QDate::currentDate().addDays(days).toString(dates::fileDay).toStdString(); }

Json team() { return Json{{"id", "core"}, {"name", "Ядро"}, {"admin", true}}; }

Json meeting(const char *id, const char *title, const char *status, int days, int hour)
{
    Json record{{"id", id}, {"title", title}, {"status", status}, {"scheduled_at", at(days, hour)}, {"duration_min", 30}};
    record["started_at"] = days <= 0 ? Json(at(days, hour)) : Json(nullptr);
    return record;
}

Json calendar()
{
    Json items = Json::array();
    for (int week = -2; week <= 3; ++week) {
        const int days = week * 7;
        const bool past = days < 0;
        items.push_back(Json{{"kind", "meeting"}, {"id", "m" + std::to_string(week + 2)}, {"title", "Планёрка «Ядро»"}, {"start", at(days, 10)},
                             {"end", at(days, 10, 30)}, {"status", past ? "transcribed" : "scheduled"}, {"color", "#1E88E5"},
                             {"team", {{"name", "Ядро"}}}, {"workgroup", "Разработка"}, {"has_video", past}});
    }
    items.push_back(Json{{"kind", "meeting"}, {"id", "live"}, {"title", "Разбор релиза"}, {"start", at(0, 12)}, {"end", at(0, 13)}, {"status", "live"},
                         {"color", "#E53935"}, {"in_room", 3}, {"team", {{"name", "Сайт"}}}, {"projects", Json::array({Json{{"name", "Кофейня"}}})}});
    items.push_back(Json{{"kind", "task"}, {"id", "t1"}, {"title", "Собрать отчёт по продажам"}, {"due_date", day(1)}, {"status", "open"},
                         {"assignee", "Аня"}, {"project", "Кофейня"}, {"mine", true}, {"color", "#43A047"}, {"team", {{"name", "Ядро"}}}});
    items.push_back(Json{{"kind", "task"}, {"id", "t2"}, {"title", "Проверить оплату картой"}, {"due_date", day(-1)}, {"status", "open"}, {"late", true},
                         {"assignee", "Боря"}, {"color", "#43A047"}, {"team", {{"name", "Ядро"}}}});
    return Json{{"items", items},
                {"legend", Json::array({Json{{"key", "t:core"}, {"label", "Ядро"}, {"team", "Ядро"}, {"workgroup", "Разработка"}, {"color", "#1E88E5"}},
                                        Json{{"key", "t:site"}, {"label", "Сайт"}, {"team", "Сайт"}, {"workgroup", "Маркетинг"}, {"color", "#E53935"}}})},
                {"palette", Json::array({"#1E88E5", "#E53935", "#43A047", "#FB8C00", "#8E24AA", "#64748B"})}};
}

Json board()
{
    const Json tasks = Json::array({Json{{"id", "d1"}, {"status", "draft"}, {"title", "Подготовить макет меню"}, {"assignee", "Вера"}, {"assignee_id", "u3"},
                                         {"due_phrase", "к пятнице"}, {"source_quote", "я сделаю макет к пятнице"}},
                                    Json{{"id", "t1"}, {"status", "open"}, {"title", "Собрать отчёт по продажам"}, {"assignee", "Аня"}, {"assignee_id", "u1"},
                                         {"project", "Кофейня"}, {"due_date", day(1)}},
                                    Json{{"id", "t2"}, {"status", "open"}, {"title", "Проверить оплату картой"}, {"assignee", "Боря"}, {"assignee_id", "u2"},
                                         {"due_date", day(-1)}},
                                    Json{{"id", "t3"}, {"status", "done"}, {"title", "Настроить кассу"}, {"assignee", "Аня"}, {"done_at", at(-2, 15)}, {"late", true}}});
    return Json{{"team", team()},
                {"sfu", false},
                {"next", meeting("m3", "Планёрка «Ядро»", "scheduled", 7, 10)},
                {"agenda", Json::array({Json{{"assignee", "Аня"}, {"due", Json::array({Json{{"id", "t1"}, {"title", "Собрать отчёт по продажам"}, {"due_date", day(1)}}})},
                                             {"done", Json::array({Json{{"title", "Настроить кассу"}, {"late", true}}})}}})},
                {"meetings", Json::array({meeting("m3", "Планёрка «Ядро»", "scheduled", 7, 10), meeting("m2", "Планёрка «Ядро»", "transcribed", -7, 10),
                                          meeting("m1", "Планёрка «Ядро»", "transcribed", -14, 10)})},
                {"members", Json::array({Json{{"id", "u1"}, {"name", "Аня"}, {"in_team", true}}, Json{{"id", "u2"}, {"name", "Боря"}, {"in_team", true}},
                                         Json{{"id", "u3"}, {"name", "Вера"}, {"in_team", true}}})},
                {"projects", Json::array({Json{{"id", "p1"}, {"name", "Кофейня"}}})},
                {"tasks", tasks}};
}

Json analysedMeeting(const QString &id)
{
    return Json{{"id", id.toStdString()},
                {"title", "Планёрка «Ядро»"},
                {"status", "transcribed"},
                {"scheduled_at", at(-7, 10)},
                {"started_at", at(-7, 10)},
                {"ended_at", at(-7, 10, 35)},
                {"duration_min", 30},
                {"sfu", false},
                {"team", {{"id", "core"}, {"name", "Ядро"}}},
                {"workgroup", "Разработка"},
                {"members", board()["members"]},
                {"attended", Json::array({Json{{"id", "u1"}}, Json{{"id", "u2"}}})},
                {"summary_md", "Решили **принимать оплату картой** с понедельника."},
                {"previous", {{"id", "m1"}, {"title", "Планёрка «Ядро»"}, {"at", at(-14, 10)}, {"summary_md", "Касса настроена."}}},
                {"items", Json::array({Json{{"kind", "done"}, {"user", "Аня"}, {"text", "Настроила кассу"}, {"at_s", 75}}})}};
}

} // namespace

void installDemoStandups(FakePlatform &server)
{
    server.replyJson("GET", "/api/standups", 200,
                     Json{{"teams", Json::array({Json{{"id", "core"}, {"name", "Ядро"}, {"next_at", at(7, 10)}, {"open_tasks", 2}, {"draft_tasks", 1}},
                                                 Json{{"id", "site"}, {"name", "Сайт"}, {"next_at", nullptr}, {"open_tasks", 0}, {"draft_tasks", nullptr}}})}});
    server.handle("GET", "/api/standups/*", [](const FakeRequest &request) {
        const QString id = request.path.section(QLatin1Char('/'), -1);
        return id == QLatin1String("calendar") ? FakeReply::json(200, calendar()) : FakeReply::json(200, analysedMeeting(id));
    });
    server.replyJson("GET", "/api/standups/*/transcript", 200,
                     Json{{"items", Json::array({Json{{"id", 1}, {"at_s", 3}, {"speaker", "Аня"}, {"text", "Касса работает, отчёт будет завтра."}}})}, {"source", "recordings"}});
    server.replyJson("GET", "/api/teams/*/standup", 200, board());
    server.replyJson("POST", "/api/teams/*/standups", 200, Json{{"id", "m9"}});
    server.replyJson("POST", "/api/teams/*/standups/now", 200, Json{{"id", "m2"}});
    server.replyJson("DELETE", "/api/standups/*", 200, Json::object());
    server.replyJson("POST", "/api/teams/*/tasks", 200, Json{{"id", "t9"}});
    server.handle("GET", "/api/team-tasks/*", [](const FakeRequest &) {
        return FakeReply::json(200, Json{{"task", board()["tasks"][1]}, {"team", team()}, {"can_edit", true}, {"can_delete", true}, {"members", board()["members"]},
                                         {"projects", board()["projects"]}});
    });
    server.replyJson("PATCH", "/api/team-tasks/*", 200, Json::object());
    server.replyJson("DELETE", "/api/team-tasks/*", 200, Json::object());
    server.replyJson("GET", "/api/me/colors", 200, Json{{"colors", {{"t:core", "#1E88E5"}}}, {"palette", calendar()["palette"]}});
    server.replyJson("PUT", "/api/me/colors/*", 200, Json::object());
}
