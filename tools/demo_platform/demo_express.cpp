/*
 * Plays one express project through its stages: brief, plan, building, ready, finished and
 * iteration. The stage and a few fields beside it are the whole state; the replies are worked out
 * from them on each request, so there is no second copy to keep in step. Changes go through
 * setStage() or moved(), which save the state and then announce it, and the constructor reads the
 * saved state back before it installs the handlers. While the stage is building and no device is
 * set, a timer finishes one plan item per tick until the version is done.
 */
#include "demo_express.h"

#include "demo_store.h"
#include "fake_platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMetaEnum>

#include <algorithm>

namespace {

const char *const demoExpressIdea =
    "Хотим, чтобы пациенты сети клиник «Здоровье» записывались к врачу сами, с телефона: выбрали клинику, специальность и "
    "удобное время, получили напоминание за день и за два часа. Администраторам — расписание врачей и список записей на день.";

// The brief until the user saves another; a saved one replaces it in brief_, and this text stays
// as it is.
const char *const demoExpressBrief =
    "## Что получаем\n\n"
    "Онлайн-запись к врачам сети клиник: веб-приложение для пациентов и кабинет администратора.\n\n"
    "## Роли\n\n"
    "- **Пациент** — ищет врача, записывается, переносит и отменяет запись.\n"
    "- **Администратор клиники** — ведёт расписание врачей, видит записи на день, отмечает неявки.\n\n"
    "## Сценарии\n\n"
    "1. Пациент выбирает клинику, специальность и врача, видит свободные окна на две недели вперёд.\n"
    "2. Запись подтверждается по SMS-коду; за 24 часа и за 2 часа приходит напоминание.\n"
    "3. Администратор меняет расписание — пересекающиеся записи получают предложение перенести визит.\n\n"
    "## Экраны\n\n"
    "| Экран | Для кого | Главное |\n"
    "|---|---|---|\n"
    "| Поиск врача | пациент | фильтры по клинике и специальности |\n"
    "| Свободные окна | пациент | сетка по дням, ближайшее окно сверху |\n"
    "| Мои записи | пациент | перенос и отмена в одно касание |\n"
    "| Расписание | администратор | неделя врача, перетаскивание смен |\n\n"
    "## Решения по умолчанию\n\n"
    "- Оплата на месте, онлайн-оплаты в первой версии нет.\n"
    "- Отменить запись можно не позже чем за 2 часа до визита.\n";

// Used by both state() and buildTask(), so the version and the task name the same revision.
const char *const demoExpressRevision = "r2";

const char *const demoExpressReport =
    "Собрано 8 пунктов из 8. Запуск: `docker compose up`, адрес http://localhost:3000, демо-пациент +7 900 000-00-01.";

// planItem() and planWith() search this text, so each item must start its own line as "4. [ ] " or
// "4. [x] ", with a blank line or another line before the first. Keep the numbers to one digit:
// "1. [" would also match inside "11. [". The ticks written here don't matter to callers of
// planWith(), which sets each one afresh.
const char *const demoExpressPlan =
    "## Версия 1\n\n"
    "1. [x] Каталог клиник и специальностей\n"
    "   - критерий: список клиник с адресами и фильтр по специальности\n"
    "2. [x] Карточка врача и свободные окна\n"
    "   - критерий: окна на 14 дней, занятые не показываются\n"
    "3. [x] Запись с подтверждением по SMS-коду\n"
    "4. [ ] Напоминания за 24 и за 2 часа\n"
    "   - проверка: npm test -- reminders\n"
    "5. [ ] Мои записи: перенос и отмена\n"
    "6. [ ] Кабинет администратора: расписание недели\n"
    "7. [ ] Записи на день и отметка неявки\n"
    "8. [ ] Демо-данные и запуск одной командой\n";

// The text of plan item `item` (from 1), as the plan lists it.
std::string planItem(int item)
{
    // The search includes the line break before the number, so only the start of a line matches.
    // For item 4 the head is "\n4. [", the three characters after it are the mark, the bracket and
    // a space, and the rest of the line is "Напоминания за 24 и за 2 часа". A number not in the
    // plan gives an empty string.
    const std::string plan = demoExpressPlan;
    const std::string head = "\n" + std::to_string(item) + ". [";
    const size_t at = plan.find(head);
    if (at == std::string::npos)
        return {};
    const size_t from = at + head.size() + 3; // past "x] " or " ] "
    return plan.substr(from, plan.find('\n', from) - from);
}

// UTC in whole seconds with a trailing Z, the same form as the brief's initial time in the
// constructor.
std::string demoExpressNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

// Returns the plan with items 1 to done ticked and the rest open; 0 gives the untouched plan, as
// it was accepted.
std::string planWith(int done)
{
    std::string plan = demoExpressPlan;
    for (int item = 1; item <= 8; ++item) {
        const std::string open = std::to_string(item) + ". [ ]";
        const std::string closed = std::to_string(item) + ". [x]";
        // Each item is searched for in the state it should not have, and one already right is
        // simply not found. With done at 2, items 1 and 2 are ticked in the text and stay so, item
        // 3 turns from "[x]" to "[ ]", and 4 to 8 stay open.
        const std::string &from = item <= done ? open : closed;
        const std::string &to = item <= done ? closed : open;
        if (const size_t at = plan.find(from); at != std::string::npos)
            plan.replace(at, from.size(), to);
    }
    return plan;
}

} // namespace

DemoExpress::DemoExpress(FakePlatform &server, DemoStore &store, QObject *parent, std::chrono::milliseconds step)
    : QObject(parent), server_(server), store_(store), brief_(demoExpressBrief), briefTime_("2026-12-15T09:42:00Z"),
      look_(server, [this] { announce(); })
{
    // Nothing saved yet leaves the starting values of the members in place.
    if (const Json kept = store_.section("express"); kept.is_object()) {
        bool known = false;
        // The stage is saved by its name, not its number, so reordering the enum keeps old state
        // readable, while renaming a stage does not. An unknown name leaves the starting stage.
        const int stage = QMetaEnum::fromType<Stage>().keyToValue(json::string(kept, "stage").toLatin1().constData(), &known);
        if (known)
            stage_ = Stage(stage);
        // Keeps a saved count inside the plan: 12 becomes planItems and -1 becomes 0.
        done_ = std::clamp(int(json::integer(kept, "done", done_)), 0, planItems);
        briefVersion_ = int(json::integer(kept, "brief_version", briefVersion_));
        // An empty or missing brief keeps the built-in one, so there is always a text to show.
        if (const QString brief = json::string(kept, "brief"); !brief.isEmpty())
            brief_ = brief.toStdString();
        if (const QString at = json::string(kept, "brief_time"); !at.isEmpty())
            briefTime_ = at.toStdString();
        device_ = json::string(kept, "device").toStdString();
        planSha_ = json::string(kept, "plan_sha").toStdString();
        report_ = json::string(kept, "report").toStdString();
        commit_ = json::string(kept, "commit").toStdString();
        seq_ = int(json::integer(kept, "seq", 0));
        answered_ = json::array(kept, "answered");
    }
    install();
    installBuild();
    timer_.setInterval(step);
    connect(&timer_, &QTimer::timeout, this, &DemoExpress::buildOn);
    // Comes last, when the interval and the connection are set: a build that was running by itself
    // when the state was saved goes on from its saved item.
    followTimer();
}

// The one place that decides whether the build advances by itself. Call it after the stage or the
// device changes. Starting a timer that already runs begins its interval again.
void DemoExpress::followTimer()
{
    if (stage_ == Stage::building && device_.empty())
        timer_.start();
    else
        timer_.stop();
}

void DemoExpress::setStage(Stage stage)
{
    stage_ = stage;
    // Leaves at least one item open, so a build that is entered again with all items done still
    // has a step to make before it finishes.
    if (stage_ == Stage::building)
        done_ = std::min(done_, planItems - 1);
    // Before the build and after its version, no computer builds it.
    if (stage_ == Stage::brief || stage_ == Stage::plan || stage_ == Stage::iteration) {
        device_.clear();
        planSha_.clear();
        seq_ = 0;
    }
    followTimer();
    // Runs after the clearing above, so the saved state and the announcement already have the
    // device, plan hash and event number of the new stage.
    moved();
}

void DemoExpress::buildOn()
{
    // The same condition as in followTimer(), so a tick cannot advance a build that a device has
    // taken over.
    if (stage_ != Stage::building || !device_.empty())
        return;
    // With eight items, a tick at 6 gives 7 and is only saved and announced; the next gives 8 and
    // goes straight to finished, without stopping at ready. setStage() saves and announces by
    // itself, hence the return.
    if (++done_ >= planItems) {
        done_ = planItems;
        setStage(Stage::finished);
        return;
    }
    moved();
}

// Saves the state and then announces it. A new member that should outlast a restart has to be
// written here and read in the constructor under the same key.
void DemoExpress::moved()
{
    store_.put("express", Json{{"stage", QMetaEnum::fromType<Stage>().valueToKey(int(stage_))},
                               {"done", done_},
                               {"brief_version", briefVersion_},
                               {"brief", brief_},
                               {"brief_time", briefTime_},
                               {"device", device_},
                               {"plan_sha", planSha_},
                               {"report", report_},
                               {"commit", commit_},
                               {"seq", seq_},
                               {"answered", answered_}});
    announce();
}

// The push names only the project, and the room is fixed because a single project is played here.
// The look_ member calls this directly, without saving the state above.
void DemoExpress::announce()
{
    server_.wsPushToRoom(QStringLiteral("project:p-102"), Json{{"type", "express.updated"}, {"payload", {{"project_id", "p-102"}}}});
}

// Builds the whole reply from the stage: version starts with common values, and the switch then
// overrides what the stage changes and picks the next step to show. A new stage needs its own
// case, or the reply has no "state" and an empty readiness.
Json DemoExpress::state() const
{
    Json version{{"number", 1}, {"revision", demoExpressRevision}, {"attempt_id", attemptId}, {"device_id", device_},
                 {"owner_id", "u-1"}, {"git_tag", ""}, {"commit_sha", ""}, {"report_md", ""}, {"accepted_plan_md", ""},
                 {"plan_sha", planSha_}, {"brief_operation", {{"state", "idle"}}}, {"build", Json::object()}};
    // A report that was handed in wins over the built-in one; it is shown once the version is
    // ready or finished.
    const std::string report = report_.empty() ? std::string(demoExpressReport) : report_;
    Json readiness = Json::object();
    switch (stage_) {
    case Stage::brief:
        version["state"] = "interview";
        version["revision"] = nullptr;
        readiness = Json{{"step", "brief"}, {"action", "Ответьте на два уточнения интервью — бриф перепишется, и можно выбирать внешний вид"}};
        break;
    case Stage::plan:
        version["state"] = "interview";
        version["build"] = Json{{"state", "planned"}, {"plan_md", planWith(0)}, {"plan_path", ".trelk/express/PLAN.md"}, {"commit_sha", ""}};
        readiness = Json{{"step", "build"}, {"action", "Посмотрите план версии 1 и нажмите «Начать сборку»"}};
        break;
    case Stage::building:
        version["state"] = "building";
        // The accepted plan stays unticked while the build's copy shows progress, so the two
        // differ only in their marks.
        version["accepted_plan_md"] = planWith(0);
        version["build"] = Json{{"state", "building"}, {"plan_md", planWith(done_)}, {"plan_path", ".trelk/express/PLAN.md"},
                                {"commit_sha", commit_.empty() ? "4b1d2e6c9a0f7e3d5c8b1a2f6e9d0c3b7a4f1e2d" : commit_}};
        // The item being worked on is the one after the last finished: at done_ 3 the text says 3
        // are ready and names item 4.
        readiness = Json{{"step", "building"},
                         {"action", "Агент собирает версию: готово пунктов плана " + std::to_string(done_) + " из " + std::to_string(planItems)
                                        + ", идёт «" + planItem(done_ + 1) + "»"}};
        break;
    case Stage::ready:
        version["state"] = "ready";
        version["accepted_plan_md"] = planWith(0);
        version["report_md"] = report;
        version["build"] = Json{{"state", "done"}, {"plan_md", planWith(planItems)}, {"plan_path", ".trelk/express/PLAN.md"},
                                {"commit_sha", commit_}};
        readiness = Json{{"step", "show"}, {"action", "Версия 1 собрана: запустите её на этой машине, проверьте сценарий и зафиксируйте"}};
        break;
    case Stage::finished:
        version["state"] = "fixed";
        version["git_tag"] = "express-v1";
        version["commit_sha"] = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d";
        version["report_md"] = report;
        version["build"] = Json{{"state", "done"}, {"plan_md", planWith(8)}, {"plan_path", ".trelk/express/PLAN.md"},
                                {"commit_sha", "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d"}};
        readiness = Json{{"step", "iterate"}, {"action", "Версия 1 зафиксирована: выложите её в dev или начните итерацию с правками"}};
        break;
    case Stage::iteration:
        version["number"] = 2;
        version["state"] = "interview";
        version["revision"] = nullptr;
        // The architecture decision comes first: until it is made, the open questions are not
        // mentioned. After it the hint counts them down from 2 to 1, and with none left says that
        // the changes are sorted out.
        if (!look_.decided())
            readiness = Json{{"step", "audit"}, {"action", "Примите решение по архитектурной правке — до тех пор сборка версии 2 закрыта"}};
        else if (const size_t open = json::array(interview(), "questions").size(); open > 0)
            readiness = Json{{"step", "audit"}, {"action", "Решение по архитектуре принято — ответьте на вопросы интервью версии 2: осталось " + std::to_string(open)}};
        else
            readiness = Json{{"step", "audit"}, {"action", "Решение по архитектуре принято, вопросы версии 2 закрыты — правки разобраны"}};
        break;
    }
    // Copies fields that the switch has just set, so it has to stay below it. During the iteration
    // the list is replaced by two entries, version 1 as fixed and version 2 in its interview.
    Json versions = Json::array({Json{{"number", 1}, {"state", version["state"]}, {"git_tag", version["git_tag"]}, {"revision", version["revision"]}}});
    if (stage_ == Stage::iteration)
        versions = Json::array({Json{{"number", 1}, {"state", "fixed"}, {"git_tag", "express-v1"}, {"revision", "r2"}},
                                Json{{"number", 2}, {"state", "interview"}, {"git_tag", ""}, {"revision", nullptr}}});
    Json out{{"version", version},
                {"versions", versions},
                {"mockups", Json::array({Json{{"component", {{"id", "web"}}}, {"latest", {{"id", "m-12"}, {"status", "approved"}}}, {"approved", {{"id", "m-12"}}}}})},
                {"interview", {{"agent", {{"state", stage_ == Stage::brief ? "waiting" : "idle"}}}}},
                {"readiness", readiness},
                {"brief", {{"version", briefVersion_}, {"updated_at", briefTime_}, {"content_md", brief_}}},
                {"original_idea", demoExpressIdea},
                {"branch", "express/v1"},
                {"agents", 1},
                {"code_review_mode", "off"}};
    look_.addTo(out, stage_ == Stage::iteration, int(json::array(interview(), "questions").size()));
    return out;
}

Json DemoExpress::interview() const
{
    Json questions = Json::array();
    // Questions exist only in the iteration. Those whose id is in answered_ are left out, so with
    // q-31 answered only q-32 remains; state() takes its counts from this same list.
    if (stage_ == Stage::iteration)
        for (const Json &question : Json::array({Json{{"id", "q-31"}, {"text", "Какие напоминания нужны пациенту: SMS, push или оба?"}, {"status", "open"}},
                                                 Json{{"id", "q-32"}, {"text", "Кто из администраторов может менять расписание чужих врачей?"}, {"status", "open"}}}))
            if (std::find(answered_.begin(), answered_.end(), question["id"]) == answered_.end())
                questions.push_back(question);
    return Json{{"session", {{"id", "s-demo-1"}}}, {"questions", questions}};
}

void DemoExpress::answered(const QString &question)
{
    // A repeated answer, or one outside the iteration, is dropped with no save and no
    // announcement.
    if (stage_ != Stage::iteration || std::find(answered_.begin(), answered_.end(), Json(question.toStdString())) != answered_.end())
        return;
    answered_.push_back(question.toStdString());
    moved();
}

Json DemoExpress::buildTask() const
{
    std::string prompt = "# Сборка версии 1: онлайн-запись в клиники «Здоровье»\n\n"
                         "Собери версию по брифу .trelk/express/BRIEF.md. План веди в .trelk/express/PLAN.md, состояние — в "
                         ".trelk/express/status.json, итог — в .trelk/express/REPORT.md; каждый пункт коммить вместе с кодом.\n\n"
                         "## Пункты версии\n\n";
    for (int item = 1; item <= planItems; ++item)
        prompt += std::to_string(item) + ". " + planItem(item) + "\n";
    // Lowercase hex over the text's exact bytes. The hashes below cover the same strings the task
    // carries, the brief and the prompt, so the receiver can compare its files with them.
    const auto sha = [](const std::string &text) {
        return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
    };
    // Only the plan stage asks for planning; at the others the task is in its building phase.
    const bool launched = stage_ != Stage::plan;
    Json task{{"files", {{".trelk/express/BRIEF.md", brief_}}},
              {"prompt", prompt},
              {"hashes", {{".trelk/express/BRIEF.md", sha(brief_)}, {".trelk/express/BUILD.md", sha(prompt)}}},
              {"phase", launched ? "building" : "planning"},
              {"revision", demoExpressRevision},
              {"attempt_id", attemptId},
              {"agents", 1},
              {"event_seq", seq_},
              {"branch", "express/v1"}};
    // The accepted plan travels with the task only once its hash is known. It goes unticked, as in
    // "accepted_plan_md", so progress does not alter the text.
    if (launched && !planSha_.empty()) {
        task["plan_sha"] = planSha_;
        task["plan_md"] = planWith(0);
    }
    return task;
}

// The handlers that capture this read the members at the time of the request, so the object has to
// live as long as the server can call them. The fixed replies need no state.
void DemoExpress::install()
{
    server_.handle("GET", "/api/projects/*/express", [this](const FakeRequest &) { return FakeReply::json(200, state()); });
    server_.handle("POST", "/api/projects/*/express/brief", [this](const FakeRequest &request) { return saveBrief(request); });
    // The "Требует действия" panel's lists: nothing collected on the platform's side, the build agent's
    // questions answered, and the interview's two open questions of the iteration.
    server_.replyJson("GET", "/api/projects/*/express/actions", 200, Json{{"items", Json::array()}});
    server_.replyJson("GET", "/api/projects/*/express/versions/*/questions", 200, Json{{"items", Json::array()}});
    server_.replyJson("GET", "/api/projects/*/design-briefs", 200,
                      Json{{"items", Json::array({Json{{"component_id", "web"}, {"style", "спокойный медицинский, бело-голубой"}, {"has_design", true}}})}});
    // The versions' operations and the brief's critic answer as a platform would, changing nothing.
    server_.replyJson("POST", "/api/projects/*/express/deploy", 200,
                      Json{{"merge_request", {{"number", 3}}}, {"note", "демо-платформа ничего не выкладывает"}});
    // A new version with the customer's changes starts its iteration.
    server_.handle("POST", "/api/projects/*/express/versions", [this](const FakeRequest &) {
        // Emptied before the stage changes, because setStage() saves: the new iteration is stored
        // with both of its questions open again.
        answered_ = Json::array();
        setStage(Stage::iteration);
        return FakeReply::json(200, Json::object());
    });
    server_.replyJson("POST", "/api/projects/*/express/versions/*/changes", 200, Json::object());
    server_.replyJson("POST", "/api/projects/*/express/to-classic", 200, Json::object());
    server_.replyJson("GET", "/api/projects/*/express/audit-task", 200,
                      Json{{"prompt", "Проверь код продукта на уязвимости; отчёт — в .trelk/express/AUDIT.md, критичное — в BACKLOG.md."}});
    server_.replyJson("POST", "/api/projects/*/critic/documents/*/review", 200, Json::object());
    server_.replyJson("POST", "/api/projects/*/critic/reviews/*/check", 200, Json::object());
}

FakeReply DemoExpress::saveBrief(const FakeRequest &request)
{
    const Json body = request.json();
    const Json *content = json::field(body, "content_md");
    // A missing text, one that is not a string or one of blanks only is refused before anything is
    // touched, so the old brief and its version stay.
    if (!content || !content->is_string() || json::toQString(*content).trimmed().isEmpty())
        return FakeReply::json(422, Json{{"detail", "Пустой бриф не сохраняется"}});
    // The text, version and time all change before the stage does, since either branch below saves
    // them. Just one branch runs, so one save of a brief makes one announcement.
    brief_ = content->get<std::string>();
    ++briefVersion_;
    briefTime_ = demoExpressNow();
    // The rewritten brief is what the plan is made from.
    if (stage_ == Stage::brief)
        setStage(Stage::plan);
    else
        moved();
    return FakeReply::json(200, Json{{"version", briefVersion_}, {"updated_at", briefTime_}, {"content_md", brief_}});
}
