// The express build of the clinic as a computer of the user's runs it: the task, the plan check, the
// launch and its confirmation, the agent's status reports, the final test's fixation.
#include "demo_express.h"

#include "demo_store.h"
#include "fake_platform.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

FakeReply refused(int status, const char *detail) { return FakeReply::json(status, Json{{"detail", detail}}); }

// Plan items of version 1 in a plan text (the whole file or the version's section), and how many of them are ticked.
struct PlanCount {
    int items = 0;
    int done = 0;
};

// The section runs from its heading to the next second-level heading, so "### " subheadings stay
// inside it. A text without the heading gives 0 items and 0 done, which plan-check treats as
// invalid and status as no progress.
PlanCount countPlan(const QString &plan)
{
    PlanCount count;
    const qsizetype from = plan.indexOf(QStringLiteral("## Версия 1"));
    if (from < 0)
        return count;
    const qsizetype to = plan.indexOf(QStringLiteral("\n## "), from + 1);
    // A length of -1 makes mid() take the rest of the text, for a plan where this version's
    // section is the last.
    const QString section = plan.mid(from, to < 0 ? -1 : to - from);
    // The multiline option lets ^ match at each line start. "2. [x] Login" counts as a ticked item
    // and "3. [ ] Search" as an open one; an indented line, a plain bullet or a box with no text
    // after it does not count.
    static const QRegularExpression item(QStringLiteral("^\\d+\\. \\[( |x|X)\\] \\S"), QRegularExpression::MultilineOption);
    for (auto it = item.globalMatch(section); it.hasNext();) {
        ++count.items;
        // next() both reads the match and advances the loop, whose header has no step of its own,
        // so call it exactly once per pass.
        count.done += it.next().captured(1) != QLatin1String(" ") ? 1 : 0;
    }
    return count;
}

} // namespace

void DemoExpress::installBuild()
{
    server_.handle("POST", "/api/projects/*/express/versions/*/prepare", [this](const FakeRequest &request) { return prepare(request); });
    server_.handle("GET", "/api/projects/*/express/build-task", [this](const FakeRequest &) { return FakeReply::json(200, buildTask()); });
    // A plan that fails the check is still answered with 200; the verdict is in "valid". The
    // handler touches no demo state, so a plan can be checked in any stage and any number of
    // times.
    server_.handle("POST", "/api/projects/*/express/versions/*/plan-check", [](const FakeRequest &request) {
        const PlanCount count = countPlan(json::string(request.json(), "plan_md"));
        if (count.items == 0)
            return FakeReply::json(200, Json{{"valid", false}, {"message", "В плане нет раздела «Версия 1» с пронумерованными пунктами"}});
        return FakeReply::json(200, Json{{"valid", true}, {"message", "План проверен: пунктов " + std::to_string(count.items)}});
    });
    server_.handle("POST", "/api/projects/*/express/versions/*/start", [this](const FakeRequest &request) { return start(request); });
    server_.handle("POST", "/api/projects/*/express/versions/*/status", [this](const FakeRequest &request) { return status(request); });
    // The demo sets no publication branch: the plan is committed on the folder's own branch.
    server_.replyJson("POST", "/api/projects/*/repo/build-access", 200, Json{{"branch", nullptr}});
    server_.replyJson("POST", "/api/projects/*/express/versions/*/questions", 200, Json::object());
    server_.replyJson("POST", "/api/projects/*/express/versions/*/plan-change", 200, Json{{"applied", true}});
    server_.replyJson("POST", "/api/projects/*/express/versions/*/changes/*/decide", 200, Json::object());
    // The commit comes from a status report or from an earlier fix request; until one has named it
    // there is nothing to release.
    server_.handle("POST", "/api/projects/*/express/versions/*/release-commit", [this](const FakeRequest &) {
        if (commit_.empty())
            return refused(409, "Итоговый коммит сборки ещё не получен");
        return FakeReply::json(200, Json{{"commit_sha", commit_}});
    });
    // The tried version is fixed under its tag.
    server_.handle("POST", "/api/projects/*/express/versions/*/fix", [this](const FakeRequest &request) {
        if (stage_ != Stage::ready)
            return refused(409, "Зафиксировать можно только собранную версию");
        // A commit in the request replaces the one from the status reports; an absent or empty one
        // keeps it.
        if (const QString sha = json::string(request.json(), "commit_sha"); !sha.isEmpty())
            commit_ = sha.toStdString();
        setStage(Stage::finished);
        return FakeReply::json(200, Json{{"git_tag", "express-v1"}, {"commit_sha", commit_}});
    });
}

FakeReply DemoExpress::prepare(const FakeRequest &request)
{
    // The switch has no default, so a compiler with switch warnings on points here when Stage
    // gains a value. Plan and building go on to hand out the task.
    switch (stage_) {
    case Stage::brief:
        return refused(409, "Сначала закончите интервью: бриф версии 1 ещё не готов");
    case Stage::iteration:
        return refused(409, "Сборка версии 2 закрыта до решения по архитектурной правке");
    case Stage::ready:
    case Stage::finished:
        return refused(409, "Версия 1 уже собрана");
    case Stage::plan:
    case Stage::building:
        break;
    }
    const Json body = request.json();
    const std::string device = json::string(body, "device_id").toStdString();
    if (device.empty())
        return refused(422, "Не указан компьютер, который собирает версию");
    // The build under way moves to the computer that asks for it, with its own count of plan items.
    if (device_ != device) {
        // The device is stored before followTimer() runs, because the timer's work depends on who
        // builds. A build that stood at 3 items under the demo's own agents restarts from 0 here,
        // while a repeated request from the same computer skips the block and keeps its count.
        device_ = device;
        if (stage_ == Stage::building)
            done_ = 0;
        followTimer();
        moved();
    }
    Json task = buildTask();
    task["source_sha"] = body.value("source_sha", Json(""));
    return FakeReply::json(200, task);
}

FakeReply DemoExpress::start(const FakeRequest &request)
{
    const Json body = request.json();
    // Once another computer has called prepare, device_ names that one, so a start from the
    // previous computer gets 409 and has to fetch the task again.
    if (json::string(body, "attempt_id") != QLatin1String(attemptId) || json::string(body, "device_id").toStdString() != device_)
        return refused(409, "Задание сменило редакцию или исполнителя: получите его заново");
    if (stage_ != Stage::plan && stage_ != Stage::building)
        return refused(409, "Версия 1 сейчас не собирается");
    planSha_ = json::string(body, "plan_sha").toStdString();
    // The launch is confirmed once the first instruction reached the agent.
    if (json::boolean(body, "confirm_launch") && stage_ == Stage::plan) {
        done_ = 0;
        setStage(Stage::building);
    } else {
        moved();
    }
    return FakeReply::json(200, Json{{"branch", "express/v1"}, {"agents", 1}});
}

FakeReply DemoExpress::status(const FakeRequest &request)
{
    const Json body = request.json();
    const Json report = json::object(body, "status");
    // Leaving the building stage also ends reporting: after the report that says "done", further
    // ones get 409.
    if (stage_ != Stage::building || json::string(report, "device_id").toStdString() != device_)
        return refused(409, "Версия 1 сейчас не собирается на этом компьютере");
    // The highest number seen wins, so a late report does not turn it back: with seq_ at 5, a
    // report numbered 3 leaves 5. A report without a number keeps the current one.
    seq_ = std::max(seq_, int(json::integer(report, "seq", seq_)));
    if (const QString sha = json::string(report, "commit_sha"); !sha.isEmpty())
        commit_ = sha.toStdString();
    const PlanCount count = countPlan(json::string(report, "plan_md"));
    // Progress does not go back and stops at planItems: with done_ at 3, a plan with 2 ticks or no
    // plan at all stays at 3, 6 ticks give 6, and 9 ticks give 8. The clamp needs done_ to be no
    // greater than planItems.
    done_ = std::clamp(count.done, done_, planItems);
    if (json::string(report, "state") == QLatin1String("done")) {
        // The final report lies beside the "status" object in the body, not in it. The agent's
        // word closes the build: the count goes to planItems even if the plan text has fewer
        // ticks.
        report_ = json::string(body, "report_md").toStdString();
        done_ = planItems;
        setStage(Stage::ready);
    } else {
        moved();
    }
    return FakeReply::json(200, Json{{"accepted", true}, {"seq", seq_}});
}
