/*
 * Answers the requests for standups, the calendar, team boards, team tasks and colours with fixed
 * texts and dates counted from today. Handlers that call the builders below compute their dates
 * anew on each request, while answers given to replyJson are built once at installation. No state
 * is kept between requests: a creating request returns a constant id, and meetingById knows the
 * meeting ids handed out that way. The builders share ids, names and colours as literals, so these
 * have to be changed together.
 */
#include "demo_standups.h"

#include "core/dates.h"
#include "fake_platform.h"

#include <QDateTime>

namespace {

// Takes the day and hour in local time and hands them to dates::isoUtc, so a meeting set for 10 is
// at ten on the user's own clock. Negative days lie in the past: at(-7, 10, 30) is half past ten a
// week ago. The hour must be 0 to 23 and the minute 0 to 59, or QTime is invalid.
std::string at(int days, int hour, int minute = 0)
{
    const QDateTime local(QDate::currentDate().addDays(days), QTime(hour, minute));
    return dates::isoUtc(local).toStdString();
}

// A due date is a calendar day without a time, so it is formatted straight from the local date;
// going through UTC could move it to the neighbouring day.
std::string day(int days) { return QDate::currentDate().addDays(days).toString(dates::fileDay).toStdString(); }

// Used by the board and by the answer for a single task, so both show the same team and admin
// flag.
Json team() { return Json{{"id", "core"}, {"name", "Ядро"}, {"admin", true}}; }

// Both times come from the same day and hour: with days = -7 the start equals the scheduled time,
// with days = 7 "started_at" is present but null.
Json meeting(const char *id, const char *title, const char *status, int days, int hour)
{
    Json record{{"id", id}, {"title", title}, {"status", status}, {"scheduled_at", at(days, hour)}, {"duration_min", 30}};
    record["started_at"] = days <= 0 ? Json(at(days, hour)) : Json(nullptr);
    return record;
}

Json calendar()
{
    Json items = Json::array();
    // Six weekly meetings on today's weekday. The id is the week plus 2, so week -2 gives "m0" and
    // week 3 gives "m5"; meetingById subtracts the same 2 to get the week back, so the offset must
    // change in both places.
    for (int week = -2; week <= 3; ++week) {
        const int days = week * 7;
        // Strictly before today: today's meeting stays "scheduled" with no video, whatever the
        // hour.
        const bool past = days < 0;
        items.push_back(Json{{"kind", "meeting"}, {"id", "m" + std::to_string(week + 2)}, {"title", "Планёрка «Ядро»"}, {"start", at(days, 10)},
                             {"end", at(days, 10, 30)}, {"status", past ? "transcribed" : "scheduled"}, {"color", "#1E88E5"},
                             {"team", {{"name", "Ядро"}}}, {"workgroup", "Разработка"}, {"has_video", past}});
    }
    // The id, the title and the hour from 12 to 13 match what meetingById returns for "live",
    // where the duration is 60 minutes.
    items.push_back(Json{{"kind", "meeting"}, {"id", "live"}, {"title", "Разбор релиза"}, {"start", at(0, 12)}, {"end", at(0, 13)}, {"status", "live"},
                         {"color", "#E53935"}, {"in_room", 3}, {"team", {{"name", "Сайт"}}}, {"projects", Json::array({Json{{"name", "Билеты на концерты"}}})}});
    // Tasks have a "due_date" instead of a start and an end. This one and the next are on the
    // board too, under the same ids and with the same due days.
    items.push_back(Json{{"kind", "task"}, {"id", "t1"}, {"title", "Собрать отчёт по продажам"}, {"due_date", day(1)}, {"status", "open"},
                         {"assignee", "Аня"}, {"project", "Доставка продуктов"}, {"mine", true}, {"color", "#43A047"}, {"team", {{"name", "Ядро"}}}});
    items.push_back(Json{{"kind", "task"}, {"id", "t2"}, {"title", "Проверить оплату картой"}, {"due_date", day(-1)}, {"status", "open"}, {"late", true},
                         {"assignee", "Боря"}, {"color", "#43A047"}, {"team", {{"name", "Ядро"}}}});
    // The legend gives each team the colour its meetings have above, and both colours are in the
    // palette. The answer for the user's colours takes its palette from here.
    return Json{{"items", items},
                {"legend", Json::array({Json{{"key", "t:core"}, {"label", "Ядро"}, {"team", "Ядро"}, {"workgroup", "Разработка"}, {"color", "#1E88E5"}},
                                        Json{{"key", "t:site"}, {"label", "Сайт"}, {"team", "Сайт"}, {"workgroup", "Маркетинг"}, {"color", "#E53935"}}})},
                {"palette", Json::array({"#1E88E5", "#E53935", "#43A047", "#FB8C00", "#8E24AA", "#64748B"})}};
}

// The board of "Ядро", which is also the base for the other team: the board handler replaces the
// fields that differ. Meetings take their members from it, and the single task answer takes its
// task, members and projects.
Json board()
{
    // The order matters: the handler for a single task takes index 1, which is "t1", so a task put
    // before it would change that answer. A draft has a spoken phrase and its quote where an open
    // task has a due date.
    const Json tasks = Json::array({Json{{"id", "d1"}, {"status", "draft"}, {"title", "Подготовить макет меню"}, {"assignee", "Вера"}, {"assignee_id", "u3"},
                                         {"due_phrase", "к пятнице"}, {"source_quote", "я сделаю макет к пятнице"}},
                                    Json{{"id", "t1"}, {"status", "open"}, {"title", "Собрать отчёт по продажам"}, {"assignee", "Аня"}, {"assignee_id", "u1"},
                                         {"project", "Доставка продуктов"}, {"due_date", day(1)}},
                                    Json{{"id", "t2"}, {"status", "open"}, {"title", "Проверить оплату картой"}, {"assignee", "Боря"}, {"assignee_id", "u2"},
                                         {"due_date", day(-1)}},
                                    Json{{"id", "t3"}, {"status", "done"}, {"title", "Настроить кассу"}, {"assignee", "Аня"}, {"done_at", at(-2, 15)}, {"late", true}}});
    // "m3" is 7 days ahead here and in meetingById too, where 3 - 2 gives week 1.
    return Json{{"team", team()},
                {"sfu", false},
                {"next", meeting("m3", "Планёрка «Ядро»", "scheduled", 7, 10)},
                {"agenda", Json::array({Json{{"assignee", "Аня"}, {"due", Json::array({Json{{"id", "t1"}, {"title", "Собрать отчёт по продажам"}, {"due_date", day(1)}}})},
                                             {"done", Json::array({Json{{"title", "Настроить кассу"}, {"late", true}}})}}})},
                {"meetings", Json::array({meeting("m3", "Планёрка «Ядро»", "scheduled", 7, 10), meeting("m2", "Планёрка «Ядро»", "transcribed", -7, 10),
                                          meeting("m1", "Планёрка «Ядро»", "transcribed", -14, 10)})},
                {"members", Json::array({Json{{"id", "u1"}, {"name", "Аня"}, {"in_team", true}}, Json{{"id", "u2"}, {"name", "Боря"}, {"in_team", true}},
                                         Json{{"id", "u3"}, {"name", "Вера"}, {"in_team", true}}})},
                {"projects", Json::array({Json{{"id", "p-101"}, {"name", "Доставка продуктов"}}, Json{{"id", "p-105"}, {"name", "Билеты на концерты"}}})},
                {"tasks", tasks}};
}

Json siteTeam() { return Json{{"id", "site"}, {"name", "Сайт"}, {"admin", true}}; }

// The meetings the calendar and the boards name, each its own: the weekly standups of "Ядро" (the past
// ones analysed), the live review of "Сайт", and what "Встреча сейчас" or a new meeting makes.
Json meetingById(const QString &id)
{
    // Both ids share one running meeting of an hour from 12 today and differ only in id and title.
    const bool site = id == QLatin1String("live") || id == QLatin1String("now-site");
    Json record;
    if (site) {
        record = Json{{"id", id.toStdString()}, {"title", id == QLatin1String("live") ? "Разбор релиза" : "Встреча «Сайт»"}, {"status", "live"},
                      {"scheduled_at", at(0, 12)}, {"started_at", at(0, 12)}, {"duration_min", 60}, {"team", siteTeam()}, {"workgroup", "Маркетинг"},
                      {"in_room", 3}, {"summary_md", ""}, {"items", Json::array()}};
    } else if (id == QLatin1String("now-core") || id == QLatin1String("m9")) {
        // "now-core" starts at the full current hour: asked for at 14:25, it began at 14:00. "m9"
        // is the meeting just created, set for tomorrow at 10 and not started. It needs this
        // branch because the week arithmetic below would give 7 and refuse it.
        const bool now = id == QLatin1String("now-core");
        record = Json{{"id", id.toStdString()}, {"title", "Планёрка «Ядро»"}, {"status", now ? "live" : "scheduled"},
                      {"scheduled_at", now ? at(0, QTime::currentTime().hour()) : at(1, 10)}, {"duration_min", 30}, {"summary_md", ""}, {"items", Json::array()}};
        record["started_at"] = now ? Json(at(0, QTime::currentTime().hour())) : Json(nullptr);
    } else {
        // Stays false for an id that does not begin with "m", so one test below refuses that as
        // well as "m" followed by no number.
        bool ok = false;
        const int week = id.startsWith(QLatin1Char('m')) ? id.mid(1).toInt(&ok) - 2 : 0;
        // Weeks -2 to 3 are those the calendar lists: "m5" gives 3 and passes, "m6" gives 4 and
        // returns null, which the standups handler turns into a 404.
        if (!ok || week < -2 || week > 3)
            return nullptr;
        const bool past = week < 0;
        // The bytes from toUtf8 live until the end of this statement, long enough because meeting
        // copies the id into the record.
        record = meeting(id.toUtf8().constData(), "Планёрка «Ядро»", past ? "transcribed" : "scheduled", week * 7, 10);
        if (past) {
            record["ended_at"] = at(week * 7, 10, 35);
            record["attended"] = Json::array({Json{{"id", "u1"}}, Json{{"id", "u2"}}});
            record["summary_md"] = week == -1 ? "Решили **принимать оплату картой** с понедельника." : "Настроили кассу, отчёт по продажам — к следующей планёрке.";
            record["items"] = Json::array({Json{{"kind", "done"}, {"user", "Аня"}, {"text", week == -1 ? "Настроила кассу" : "Подключила терминал"}, {"at_s", 75}}});
            // Only "m1" points back to an earlier meeting, "m0" a week before it; "m0" is the
            // first of the series.
            if (week == -1)
                record["previous"] = Json{{"id", "m0"}, {"title", "Планёрка «Ядро»"}, {"at", at(-14, 10)}, {"summary_md", "Касса настроена."}};
        } else {
            record["summary_md"] = "";
            record["items"] = Json::array();
        }
    }
    // The live review has brought its own team and workgroup, so these defaults reach only the
    // meetings of "Ядро".
    if (!record.contains("team"))
        record["team"] = Json{{"id", "core"}, {"name", "Ядро"}};
    if (!record.contains("workgroup"))
        record["workgroup"] = "Разработка";
    record["sfu"] = false;
    // Each meeting that was found gets the same three people, whichever team it belongs to.
    record["members"] = board()["members"];
    return record;
}

} // namespace

void installDemoStandups(FakePlatform &server)
{
    // The counts follow the board of "Ядро": "t1" and "t2" are open and "d1" is a draft. The next
    // date is computed here once, so it counts from the day of installation.
    server.replyJson("GET", "/api/standups", 200,
                     Json{{"teams", Json::array({Json{{"id", "core"}, {"name", "Ядро"}, {"next_at", at(7, 10)}, {"open_tasks", 2}, {"draft_tasks", 1}},
                                                 Json{{"id", "site"}, {"name", "Сайт"}, {"next_at", nullptr}, {"open_tasks", 0}, {"draft_tasks", nullptr}}})}});
    // The calendar shares this path pattern with single meetings, so its name is tested before the
    // segment is read as a meeting id.
    server.handle("GET", "/api/standups/*", [](const FakeRequest &request) {
        const QString id = request.path.section(QLatin1Char('/'), -1);
        if (id == QLatin1String("calendar"))
            return FakeReply::json(200, calendar());
        const Json meeting = meetingById(id);
        return meeting.is_null() ? FakeReply::json(404, Json{{"detail", "Встреча не найдена"}}) : FakeReply::json(200, meeting);
    });
    server.replyJson("GET", "/api/standups/*/transcript", 200,
                     Json{{"items", Json::array({Json{{"id", 1}, {"at_s", 3}, {"speaker", "Аня"}, {"text", "Касса работает, отчёт будет завтра."}}})}, {"source", "recordings"}});
    // Section 3 of "/api/teams/site/standup" is "site", as the leading slash makes section 0
    // empty. Any other team id gets the board of "Ядро" unchanged.
    server.handle("GET", "/api/teams/*/standup", [](const FakeRequest &request) {
        Json shown = board();
        if (request.path.section(QLatin1Char('/'), 3, 3) == QLatin1String("site")) {
            shown["team"] = siteTeam();
            shown["next"] = nullptr;
            shown["agenda"] = Json::array();
            shown["meetings"] = Json::array({meetingById(QStringLiteral("live"))});
            shown["tasks"] = Json::array();
            shown["projects"] = Json::array({Json{{"id", "p-105"}, {"name", "Билеты на концерты"}}});
        }
        return FakeReply::json(200, shown);
    });
    // The id must be one that meetingById accepts, so that the new meeting can be opened next.
    server.replyJson("POST", "/api/teams/*/standups", 200, Json{{"id", "m9"}});
    // A meeting now of a team is that team's: "Сайт" has its review under way, "Ядро" gets one of its own.
    server.handle("POST", "/api/teams/*/standups/now", [](const FakeRequest &request) {
        const bool site = request.path.section(QLatin1Char('/'), 3, 3) == QLatin1String("site");
        return FakeReply::json(200, Json{{"id", site ? "live" : "now-core"}});
    });
    server.replyJson("DELETE", "/api/standups/*", 200, Json::object());
    server.replyJson("POST", "/api/teams/*/tasks", 200, Json{{"id", "t9"}});
    // The id in the path is not read: the answer is the board's second task, "t1".
    server.handle("GET", "/api/team-tasks/*", [](const FakeRequest &) {
        return FakeReply::json(200, Json{{"task", board()["tasks"][1]}, {"team", team()}, {"can_edit", true}, {"can_delete", true}, {"members", board()["members"]},
                                         {"projects", board()["projects"]}});
    });
    server.replyJson("PATCH", "/api/team-tasks/*", 200, Json::object());
    server.replyJson("DELETE", "/api/team-tasks/*", 200, Json::object());
    server.replyJson("GET", "/api/me/colors", 200, Json{{"colors", {{"t:core", "#1E88E5"}}}, {"palette", calendar()["palette"]}});
    server.replyJson("PUT", "/api/me/colors/*", 200, Json::object());
}
