/*
 * Answers the demo's requests for epics, tasks, the activity journal and estimates. Epics, tasks
 * and journal entries are not stored but computed from the project's theme on each request, with
 * taskId and taskStatus giving the plan, the task page and the estimate rows the same ids and
 * states. Estimates do change: estimateOf builds one on first use and holds it in estimates_, and
 * documentIn finds the document a request names. Handlers that change rows call total before keep,
 * which writes all estimates to the store.
 */
#include "demo_planning.h"

#include "demo_store.h"
#include "demo_themes.h"
#include "fake_platform.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The path starts with a slash, so section 0 is empty and the project is section 3: p-105 in
// /api/projects/p-105/epics.
QString projectOf(const FakeRequest &request) { return request.path.section(QLatin1Char('/'), 3, 3); }

// Cuts first and decodes second, so an encoded slash stays inside its segment.
QString segment(const FakeRequest &request, int index)
{
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

std::string epicId(size_t epic) { return "E-" + std::to_string(epic + 1); }

// Tasks are numbered through the plan: the second task of the first epic is "T-2".
std::string taskId(const DemoTheme &theme, size_t epic, size_t task)
{
    // With epics of 4 and 3 tasks, the second task of the third epic is 2 + 4 + 3, "T-9".
    // Inserting a task in a theme renumbers all that follow, while the refs in estimates already
    // stored keep the old numbers.
    size_t number = task + 1;
    for (size_t before = 0; before < epic; ++before)
        number += theme.epics[before].tasks.size();
    return "T-" + std::to_string(number);
}

// Finished epics are done; in the one under way its first task is done and the second in work.
std::string taskStatus(const DemoTheme &theme, size_t epic, size_t task)
{
    // epicsDone is a count and also the index of the epic under way: with 2, epics 0 and 1 are
    // finished, epic 2 is in work and the rest wait.
    if (int(epic) < theme.epicsDone)
        return "done";
    if (int(epic) > theme.epicsDone)
        return "todo";
    return task == 0 ? "done" : task == 1 ? "inprogress" : "todo";
}

// Hours come from the hash of the id, one of 6, 10, 14, 18, 22 or 26, so a task keeps its estimate
// each time the rows are rebuilt. The exact values depend on Qt's hash function.
int taskHours(const std::string &id) { return 6 + int(qHash(QString::fromStdString(id)) % 6) * 4; }

// A project without a theme gets an empty list and zero totals, not an error. initialEstimate
// takes its counts from here too, so they agree with the epics shown.
Json epicsOf(const QString &project)
{
    const DemoTheme *theme = demoTheme(project);
    Json epics = Json::array();
    int tasks = 0;
    int tasksDone = 0;
    int epicsDone = 0;
    for (size_t e = 0; theme && e < theme->epics.size(); ++e) {
        const DemoEpicTheme &epic = theme->epics[e];
        Json list = Json::array();
        int done = 0;
        bool waiting = false;
        for (size_t t = 0; t < epic.tasks.size(); ++t) {
            const std::string status = taskStatus(*theme, e, t);
            // The comparison adds 1 or 0.
            done += status == "done";
            // A task can be taken when everything before it in its epic is done or under way.
            list.push_back(Json{{"id", taskId(*theme, e, t)}, {"title", epic.tasks[t]}, {"status", status}, {"available", status != "done" && !waiting}});
            waiting = waiting || status == "todo";
        }
        // The status follows the tasks, not the theme's counter. An epic under way with a single
        // task therefore counts as done, and the total of finished epics can be one above the
        // theme's epicsDone.
        const std::string status = done == int(epic.tasks.size()) ? "done" : done > 0 ? "inprogress" : "todo";
        Json record{{"id", epicId(e)}, {"title", epic.title}, {"status", status}, {"tasks_done", done}, {"tasks_total", epic.tasks.size()}, {"tasks", list}};
        if (status == "done")
            record["review"] = Json{{"verdict", "accepted"}, {"source", e == 0 ? "full" : "review"}};
        epics.push_back(record);
        tasks += int(epic.tasks.size());
        tasksDone += done;
        epicsDone += status == "done";
    }
    // An empty plan would divide by zero. 100.0 comes first so that the division isn't done in
    // integers: 5 of 8 tasks is 62.5.
    const double progress = tasks ? 100.0 * tasksDone / tasks : 0.0;
    return Json{{"epics", epics},
                {"totals", {{"epics", epics.size()}, {"epics_done", epicsDone}, {"tasks", tasks}, {"tasks_done", tasksDone}, {"progress", progress}}}};
}

// Walks the plan and compares generated ids instead of parsing the wanted one, so the numbering
// rule stays in taskId alone. An unknown project skips the loops and ends in the same 404 as an
// unknown task.
FakeReply taskOf(const FakeRequest &request)
{
    const QString project = projectOf(request);
    const std::string wanted = segment(request, 5).toStdString();
    const DemoTheme *theme = demoTheme(project);
    for (size_t e = 0; theme && e < theme->epics.size(); ++e)
        for (size_t t = 0; t < theme->epics[e].tasks.size(); ++t) {
            if (taskId(*theme, e, t) != wanted)
                continue;
            const DemoEpicTheme &epic = theme->epics[e];
            const std::string title = epic.tasks[t];
            // Only the task just before it in the same epic is named; the first task of an epic
            // has none, even when earlier epics exist.
            Json prerequisites = Json::array();
            if (t > 0)
                prerequisites.push_back(Json{{"id", taskId(*theme, e, t - 1)}, {"title", epic.tasks[t - 1]}, {"status", taskStatus(*theme, e, t - 1)}});
            // Requirement and section numbers come from the same indexes: the second task of the
            // third epic gets FR-3.2 and section 4.
            return FakeReply::json(
                200, Json{{"task", {{"id", wanted}, {"title", title}, {"status", taskStatus(*theme, e, t)}}},
                          {"epic", {{"id", epicId(e)}, {"title", epic.title}, {"goal", epic.goal}}},
                          {"section_md", "### " + title + "\n\nЦель эпика: " + epic.goal + ".\n\nЗадача закрыта, когда экран работает на демо-данных и покрыт тестами."},
                          {"acceptance", Json::array({Json{{"criterion", "Работает на телефоне и в браузере"}}, Json{{"criterion", "Ошибки сети показаны понятным текстом"}}})},
                          {"prerequisites", prerequisites},
                          {"requirements", Json::array({Json{{"id", "FR-" + std::to_string(e + 1) + "." + std::to_string(t + 1)},
                                                             {"statement", title + ": " + epic.goal},
                                                             {"sources", Json::array({Json{{"document_id", "doc-frs"}, {"document_title", "Функциональные требования"},
                                                                                            {"section", "раздел " + std::to_string(e + 2)}}})}}})}});
        }
    return FakeReply::json(404, Json{{"detail", "Задача не найдена"}});
}

// One row per task, linked to it by refs. A rate of 0 tells total to use the document's rate.
Json rowsOf(const DemoTheme &theme)
{
    Json rows = Json::array();
    for (size_t e = 0; e < theme.epics.size(); ++e)
        for (size_t t = 0; t < theme.epics[e].tasks.size(); ++t) {
            const std::string id = taskId(theme, e, t);
            rows.push_back(Json{{"title", theme.epics[e].tasks[t]}, {"description", std::string(theme.epics[e].goal)}, {"hours", taskHours(id)},
                                {"rate", 0}, {"price", 0}, {"refs", Json::array({id})}, {"manual", false}});
        }
    // The one hand-made row has a price and no hours. It must stay last, because generate drops
    // the last row by position.
    rows.push_back(Json{{"title", "Публикация в магазинах приложений"}, {"description", "Учётные записи, описание и скриншоты"}, {"hours", 0},
                        {"price", 25000}, {"refs", Json::array()}, {"manual", true}});
    return rows;
}

// The platform's totals: hours at the row's own rate or the document's, a row without hours at its price.
void total(Json &doc)
{
    // Callers set the rate before calling; one that isn't a number counts as 3000.
    const double rate = doc.value("rate", Json(3000)).is_number() ? doc["rate"].get<double>() : 3000;
    double hours = 0;
    double price = 0;
    for (const Json &row : json::array(doc, "rows")) {
        // At a rate of 3000, a row of 16 hours adds 48000, one of 10 hours with its own rate of
        // 2000 adds 20000, and one without hours adds its price, say 25000: 26 hours and 93000
        // together. Negative hours count as none. The rows themselves are not changed.
        const double h = json::number(row, "hours");
        const double own = json::number(row, "rate");
        hours += h > 0 ? h : 0;
        price += h > 0 ? h * (own > 0 ? own : rate) : json::number(row, "price");
    }
    doc["totals"] = Json{{"hours", hours}, {"price", price}};
}

// The state a project's estimate starts from. Until the project is planned, main is null, and the
// other methods test for that with is_object.
Json initialEstimate(const QString &project)
{
    const DemoTheme *theme = demoTheme(project);
    Json reply{{"main", nullptr}, {"addenda", Json::array()}, {"can_manage", true}, {"ready", theme && theme->planned}};
    if (!theme || !theme->planned) {
        reply["basis"] = Json{{"epics", 0}, {"tasks", 0}, {"documents", Json::array()}};
        return reply;
    }
    // Must be a copy: operator[] returns a reference into a temporary that is gone at the end of
    // the line.
    const Json plan = epicsOf(project)["totals"];
    reply["basis"] = Json{{"epics", plan["epics"]}, {"tasks", plan["tasks"]},
                          {"documents", Json::array({Json{{"id", "doc-brd"}, {"title", "Бизнес-требования (BRD)"}, {"version", 3}},
                                                     Json{{"id", "doc-frs"}, {"title", "Функциональные требования"}, {"version", 2}}})}};
    // The project ids choose the stage shown: p-105 is signed, paid and visible to the client,
    // with an invoice and an addendum; p-102 is approved; the others start as drafts.
    const bool live = project == QLatin1String("p-105");
    Json main{{"id", "est-" + project.toStdString()}, {"version", live ? 3 : 1}, {"status", live ? "signed" : project == QLatin1String("p-102") ? "approved" : "draft"},
              {"title", "Смета"}, {"rate", theme->rate}, {"rows", rowsOf(*theme)}, {"client_visible", live}, {"paid", live},
              {"note", live ? "Подписана заказчиком 2 октября" : "Собрана ИИ по эпикам и задачам, проверьте часы"},
              {"assumptions", Json::array({"Дизайн по утверждённым макетам", "Тексты и фото товаров даёт заказчик"})}};
    if (live)
        main["invoice"] = Json{{"number", "СЧ-2026-041"}};
    // Needs the rows and the rate in place, and must run before main is copied into the reply.
    total(main);
    reply["main"] = main;
    if (live) {
        // No step in estimateAction starts from pending_review; saving the addendum makes it a
        // draft, which can then be approved.
        Json addendum{{"id", "est-" + project.toStdString() + "-a1"}, {"version", 1}, {"status", "pending_review"}, {"title", "Доп. работы: возврат билета"},
                      {"rate", theme->rate}, {"rows", Json::array({Json{{"title", "Возврат билета через приложение"}, {"description", "По заявке заказчика"}, {"hours", 16}}})}};
        total(addendum);
        reply["addenda"].push_back(addendum);
    }
    return reply;
}

// The journal's kinds with what each says; a detail takes the project's task names.
struct JournalKind {
    // The groups filter of the journal compares with this value.
    const char *group;
    const char *action;
    const char *label;
    const char *detail;
};
// journalEntry picks from this table by position, so adding or moving a line changes the whole
// journal. Details without %1 are shown as they stand.
const JournalKind journalKinds[] = {
    {"coding", "task.done", "закрыта задача", "%1"},
    {"git", "git.push", "отправлены изменения", "ветка local · %1"},
    {"documents", "document.saved", "сохранён документ", "Функциональные требования · раздел «%1»"},
    {"chat", "chat.message", "сообщение в чате команды", "Про «%1»: посмотрите, пожалуйста"},
    {"infra", "build.done", "сборка прошла", "dev · %1"},
    {"estimate", "estimate.saved", "поправлена смета", "строка «%1»"},
    {"interview", "interview.answer", "ответ на вопрос интервью", "о задаче «%1»"},
    {"navigation", "screen.open", "открыт экран", "Задачи"},
    {"stages", "gate.passed", "пройдены ворота этапа", "Проектирование"},
    {"conferences", "meeting.done", "проведена встреча", "Разбор «%1»"},
    {"auth", "auth.login", "вход в Trelk Helper", "с компьютера pc-anna"},
    {"prep", "prep.answer", "ответ на вопрос подготовки", "%1"},
};
// The user filter compares with the id, not the name.
struct JournalActor {
    const char *id;
    const char *name;
    const char *role;
};
const JournalActor journalActors[] = {{"u-demo", "Анна Демидова", "admin"}, {"u-2", "Игорь Петров", "developer"}, {"u-3", "Мария Соколова", "ba"}};

// An entry depends only on the theme and the index, so pages and filters see the same journal on
// every request. Index 0 is the newest.
Json journalEntry(const DemoTheme &theme, int index)
{
    // Task titles and screen names share one list to fill the details. The theme must supply at
    // least one of them, since the list's size is a divisor below.
    std::vector<const char *> tasks;
    for (const DemoEpicTheme &epic : theme.epics)
        tasks.insert(tasks.end(), epic.tasks.begin(), epic.tasks.end());
    for (const DemoComponentTheme &component : theme.components)
        tasks.insert(tasks.end(), component.screens.begin(), component.screens.end());
    // Steps of 5 through 12 kinds give different kinds within each run of seven entries, and index
    // / 7 shifts the pattern for the next run. Index 8 gives 41 % 12 = 5, the estimate kind.
    const JournalKind &kind = journalKinds[(index * 5 + index / 7) % std::size(journalKinds)];
    const JournalActor &actor = journalActors[(index * 7 + 1) % std::size(journalActors)];
    const QDateTime newest(QDate(2026, 12, 28), QTime(17, 40), Qt::UTC);
    const QString detail = QString::fromUtf8(kind.detail).arg(QString::fromUtf8(tasks[size_t(index) % tasks.size()]));
    // Entries lie 53 minutes apart and ids fall with age: index 2 is 99998, at 15:54 when the
    // newest is at 17:40. Paging by id relies on that order. The qint64 cast keeps the product
    // from overflowing an int.
    return Json{{"id", 100000 - index}, {"created_at", newest.addSecs(-qint64(index) * 53 * 60).toString(Qt::ISODate).toStdString()},
                {"actor", actor.name}, {"actor_id", actor.id}, {"actor_role", actor.role}, {"group", kind.group},
                {"action", kind.action}, {"label", kind.label}, {"detail", detail.toStdString()}};
}

FakeReply journal(const FakeRequest &request)
{
    const DemoTheme *theme = demoTheme(projectOf(request));
    const QUrlQuery query = request.query();
    const auto value = [&query](const char *key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    const QString before = value("before");
    // Skipping empty parts makes an absent parameter an empty list, meaning no filter; otherwise
    // the list would hold one empty name that matches no group.
    const QStringList groups = value("groups").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString user = value("user");
    const QString text = value("q");
    // A missing or unreadable time gives an invalid QDateTime, which switches that bound off
    // below.
    const QDateTime since = QDateTime::fromString(value("since"), Qt::ISODate);
    const QDateTime until = QDateTime::fromString(value("until"), Qt::ISODate);
    Json items = Json::array();
    // Filters apply before the page is counted, so a page fills up with matches as long as there
    // are entries left. For the next page the caller sends the last id it got as before.
    for (int index = 0; theme && index < DemoPlanning::journalEntries && int(items.size()) < DemoPlanning::journalPage; ++index) {
        const Json entry = journalEntry(*theme, index);
        const QDateTime at = QDateTime::fromString(json::string(entry, "created_at"), Qt::ISODate);
        // before and until are exclusive, since is inclusive: before=99990 starts at id 99989, so
        // pages don't overlap. The text is sought in detail and label together, in either case.
        if ((!before.isEmpty() && json::integer(entry, "id") >= before.toLongLong()) || (!groups.isEmpty() && !groups.contains(json::string(entry, "group")))
            || (!user.isEmpty() && json::string(entry, "actor_id") != user) || (since.isValid() && at < since) || (until.isValid() && at >= until)
            || (!text.isEmpty() && !QString(json::string(entry, "detail") + json::string(entry, "label")).contains(text, Qt::CaseInsensitive)))
            continue;
        items.push_back(entry);
    }
    return FakeReply::json(200, Json{{"items", items}});
}

} // namespace

DemoPlanning::DemoPlanning(FakePlatform &server, DemoStore &store, QObject *parent) : QObject(parent), server_(server), store_(store)
{
    // Anything but an object is ignored, because estimateOf looks estimates up by project key.
    if (const Json kept = store_.section("estimates"); kept.is_object())
        estimates_ = kept;
    install();
}

// Returns a reference into estimates_, so handlers edit the held estimate directly. Merely reading
// one builds it in memory without writing it; it reaches the store with the next keep, whichever
// project caused that.
Json &DemoPlanning::estimateOf(const QString &project)
{
    const std::string key = project.toStdString();
    if (!estimates_.contains(key))
        estimates_[key] = initialEstimate(project);
    return estimates_[key];
}

// Writes the estimates of all projects as one section; to be called after every change.
void DemoPlanning::keep() { store_.put("estimates", estimates_); }

void DemoPlanning::install()
{
    server_.handle("GET", "/api/projects/*/epics", [](const FakeRequest &request) { return FakeReply::json(200, epicsOf(projectOf(request))); });
    server_.handle("GET", "/api/projects/*/tasks/*", taskOf);
    server_.handle("GET", "/api/projects/*/activity", journal);
    server_.handle("GET", "/api/projects/*/estimate", [this](const FakeRequest &request) { return FakeReply::json(200, estimateOf(projectOf(request))); });
    server_.handle("POST", "/api/projects/*/estimate/generate", [this](const FakeRequest &request) { return generate(request); });
    server_.handle("PUT", "/api/projects/*/estimate/*", [this](const FakeRequest &request) { return saveEstimate(request); });
    // Segment 5 is the document and segment 6 the action, as in
    // /api/projects/p-102/estimate/est-p-102/approve.
    server_.handle("POST", "/api/projects/*/estimate/*/*", [this](const FakeRequest &request) { return estimateAction(request); });
}

// The document the request names: the main estimate or one of the addenda.
static Json *documentIn(Json &estimate, const std::string &id)
{
    // main is null in an unplanned project, so its type is tested before its id is read. The
    // pointer leads into estimates_, so changes through it stay.
    if (estimate["main"].is_object() && json::string(estimate["main"], "id").toStdString() == id)
        return &estimate["main"];
    for (Json &addendum : estimate["addenda"])
        if (json::string(addendum, "id").toStdString() == id)
            return &addendum;
    return nullptr;
}

FakeReply DemoPlanning::saveEstimate(const FakeRequest &request)
{
    Json *doc = documentIn(estimateOf(projectOf(request)), segment(request, 5).toStdString());
    if (!doc)
        return FakeReply::json(404, Json{{"detail", "Смета не найдена"}});
    const Json body = request.json();
    // A missing field reads as null and fails the same test as a wrong type. All checks come
    // before the first write, so a refused request leaves the document as it was.
    if (!body.is_object() || !body.value("rows", Json()).is_array() || !body.value("rate", Json()).is_number())
        return FakeReply::json(422, Json{{"detail", "Нужны строки и ставка"}});
    // A signed document is closed to edits. Any other status falls back to draft on saving, so an
    // approved estimate has to be approved again. The version isn't raised here, only in generate.
    if (json::string(*doc, "status") == QLatin1String("signed"))
        return FakeReply::json(409, Json{{"detail", "Подписанную смету не правят"}});
    (*doc)["rows"] = body["rows"];
    (*doc)["rate"] = body["rate"];
    (*doc)["status"] = "draft";
    total(*doc);
    keep();
    return FakeReply::json(200, *doc);
}

FakeReply DemoPlanning::estimateAction(const FakeRequest &request)
{
    Json *doc = documentIn(estimateOf(projectOf(request)), segment(request, 5).toStdString());
    if (!doc)
        return FakeReply::json(404, Json{{"detail", "Смета не найдена"}});
    const QString action = segment(request, 6);
    const QString status = json::string(*doc, "status");
    // Each step is tied to the status it starts from: draft, approved, pending_signature, and an
    // invoice once for a signed document. A repeated or early action ends in the 409 and changes
    // nothing. No branch here sets "signed". The invoice number counts the projects held so far:
    // with two it ends in 052.
    if (action == QLatin1String("approve") && status == QLatin1String("draft")) {
        (*doc)["status"] = "approved";
    } else if (action == QLatin1String("show") && status == QLatin1String("approved")) {
        (*doc)["status"] = "pending_signature";
        (*doc)["client_visible"] = true;
    } else if (action == QLatin1String("invoice") && status == QLatin1String("signed") && json::object(*doc, "invoice").empty()) {
        (*doc)["invoice"] = Json{{"number", "СЧ-2026-0" + std::to_string(50 + estimates_.size())}};
    } else {
        return FakeReply::json(409, Json{{"detail", "Сейчас это действие смете недоступно"}});
    }
    keep();
    return FakeReply::json(200, Json{{"ok", true}});
}

// The demo's AI builds at once: the rows come from the plan again, the hand-made ones stay.
FakeReply DemoPlanning::generate(const FakeRequest &request)
{
    // Only the main document is rebuilt; the addenda stay untouched.
    const QString project = projectOf(request);
    Json &estimate = estimateOf(project);
    const DemoTheme *theme = demoTheme(project);
    if (!theme || !theme->planned)
        return FakeReply::json(409, Json{{"detail", "Сначала нужна подготовка к разработке: эпики и задачи"}});
    Json &main = estimate["main"];
    if (main.is_object() && json::string(main, "status") == QLatin1String("signed"))
        return FakeReply::json(409, Json{{"detail", "Подписанную смету не пересобирают"}});
    Json rows = rowsOf(*theme);
    // Drops the sample hand-made row of rowsOf. The current document's manual rows are added
    // below, and without this the sample would be doubled on each run.
    rows.erase(rows.end() - 1);
    if (main.is_object())
        for (const Json &row : json::array(main, "rows"))
            if (json::boolean(row, "manual"))
                rows.push_back(row);
    // Reached when the held estimate was made before the project was planned. Version 0 becomes 1
    // below; an existing draft of version 1 becomes 2 and keeps its rate.
    if (!main.is_object())
        main = Json{{"id", "est-" + project.toStdString()}, {"version", 0}, {"title", "Смета"}, {"rate", theme->rate}};
    // The manual rows were copied out above, before this replaces them. Edits made to generated
    // rows are lost here.
    main["rows"] = rows;
    main["status"] = "draft";
    main["version"] = json::integer(main, "version") + 1;
    main["stale"] = false;
    // Runs after the new rows are in and before keep, so the stored totals match them.
    total(main);
    keep();
    return FakeReply::json(200, Json{{"ok", true}});
}
