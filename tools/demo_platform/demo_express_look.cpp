/*
 * Keeps the demo's components, mockup approvals, design choice and audit decision in memory and
 * builds from them the matching part of the express state. Request handlers, approved() and
 * chosen() change these members and then call the announce callback, while addTo() reads them
 * afresh for every answer. An empty decidedAt_ means that the audit is undecided, and it steers
 * both the audit's state and the interview agent's. The handlers hold a pointer to this object, so
 * it must live as long as the server may call them.
 */
#include "demo_express_look.h"

#include "fake_platform.h"

#include <QDateTime>

namespace {

// UTC in ISO form ends in "Z", the same shape as the fixed timestamps in the answers below.
std::string demoLookNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

// The iteration's interview agent reads the change list until the architecture change is decided.
Json demoLookInterview(bool iteration, int open, bool decided)
{
    // The rows differ in shape: "source" is given for two of them, and the inapplicable row has no
    // "value", so a reader of the matrix has to cope with both missing.
    Json matrix{{"goal", {{"state", "confirmed"}, {"value", "Пациенты записываются сами, без звонка в регистратуру; нагрузка на колл-центр падает вдвое."},
                          {"source", "turn:6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b"}}},
                 {"users", {{"state", "confirmed"}, {"value", "Пациенты сети и администраторы клиник."}}},
                 {"scenario", {{"state", "assumed"}, {"value", "Поиск врача → свободные окна → запись с SMS-кодом."},
                               {"source", "document:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d@3"}}},
                 {"rights", {{"state", "review"}, {"value", "Кто видит записи чужой клиники — уточняется."}}},
                 {"integrations", {{"state", "inapplicable"}}}};
    // Three of these five topics are covered. The "done" and "total" numbers in the answer below
    // are written by hand, so change them together with this list.
    Json topics = Json::array({Json{{"title", "Цель"}, {"covered", true}}, Json{{"title", "Пользователи"}, {"covered", true}},
                               Json{{"title", "Сценарий записи"}, {"covered", true}}, Json{{"title", "Напоминания"}, {"covered", false}},
                               Json{{"title", "Права администраторов"}, {"covered", false}}});
    Json basis{{"tracked", true},
               {"items", Json::array({Json{{"key", "goal"}, {"title", "Цель"}, {"value", "Запись без звонка"}},
                                      Json{{"key", "operation"}, {"title", "Текущий процесс"}, {"value", "Звонок в регистратуру, журнал в Excel"}},
                                      Json{{"key", "metrics"}, {"title", "Метрики"}, {"value", ""}}})}};
    Json prompts = Json::array({Json{{"key", "interview.express"}, {"title", "Экспресс-интервью"}, {"number", 7}},
                                Json{{"key", "express.brief"}, {"title", ""}, {"number", 3}}});
    // Outside the iteration the open questions are 0 and the agent is idle. In the iteration it is
    // "thinking", with a stage title, until the audit has a decision time; then it turns idle and
    // the title goes empty.
    return Json{{"topics", topics},
                {"open_questions", iteration ? open : 0},
                {"done", 3},
                {"total", 5},
                {"ready_for_design", !iteration},
                {"missing_for_design", iteration ? Json::array() : Json::array({"Напоминания", "Права администраторов"})},
                {"session_id", "s-demo-1"},
                {"agent", {{"state", iteration && !decided ? "thinking" : "idle"}, {"stage_title", iteration && !decided ? "Разбираю список правок" : ""},
                           {"elapsed", 75}, {"slow", false}}},
                {"matrix", matrix},
                {"basis", basis},
                {"prompts", prompts}};
}

Json demoLookAudit(bool running, const Json &decisions, const std::string &decidedAt)
{
    // A running audit has no findings yet, so the answer stops at its state and the change list it
    // reads.
    if (running)
        return Json{{"state", "running"}, {"lists", Json::array({"cl-1"})}};
    Json options = Json::array({Json{{"id", "o-push"}, {"title", "Push через Firebase"}, {"effort", "M"}, {"what", "Отдельный сервис уведомлений в бэкенде"},
                                     {"pros", "бесплатно, доходит мгновенно"}, {"cons", "нужно мобильное приложение"}},
                                Json{{"id", "o-sms"}, {"title", "Оставить SMS"}, {"effort", "S"}, {"what", "Без изменений архитектуры"},
                                     {"pros", "работает у всех"}, {"cons", "платно за каждое сообщение"}}});
    // The "recommended" value must be the id of one of the options above, here "o-sms".
    Json items = Json::array({Json{{"id", "a-1"}, {"change", "Напоминания push-уведомлениями вместо SMS"}, {"risk", "medium"},
                                   {"impact", "бэкенд и мобильное приложение"}, {"options", options}, {"recommended", "o-sms"},
                                   {"why", "в первой версии мобильного приложения нет"}}});
    // The decision time alone picks the state: empty gives "ready", anything else "decided". The
    // decisions themselves are passed on as they are and not looked at.
    return Json{{"state", decidedAt.empty() ? "ready" : "decided"},
                {"lists", Json::array({"cl-1"})},
                {"items", items},
                {"decisions", decisions},
                {"summary", "Одна правка меняет платформы."},
                {"question_ids", Json::array({"q-31"})},
                {"done_at", "2026-12-16T08:10:00Z"},
                {"decided_at", decidedAt}};
}

} // namespace

DemoExpressLook::DemoExpressLook(FakePlatform &server, std::function<void()> announce) : server_(server), announce_(std::move(announce))
{
    components_ = Json::array({Json{{"id", "web"}, {"name", "Запись пациентов"}, {"kind", "web"}, {"stack", "React"}, {"platforms", {"веб", "телефон"}}},
                               Json{{"id", "admin"}, {"name", "Кабинет администратора"}, {"kind", "web"}, {"stack", ""}, {"platforms", {"веб"}}},
                               Json{{"id", "api"}, {"name", "Сервер записи"}, {"kind", "backend"}, {"stack", "FastAPI"},
                                    {"suggestion", "у платформы уже есть общий бэкенд клиник"}}});
    // With this start, addTo() shows the web mockup's version 3 as approved, while admin has
    // version 3 as a draft and version 2 as the approved one.
    approved_.insert("web");
    install();
}

// Adds its keys to a state that the caller has begun and overwrites those of the same name. The
// change list and the audit are added in the iteration alone.
void DemoExpressLook::addTo(Json &state, bool iteration, int openQuestions) const
{
    state["interview"] = demoLookInterview(iteration, openQuestions, !decidedAt_.empty());
    state["drafts"] = Json::array({Json{{"type", "brd"}, {"version", 2}}, Json{{"type", "frs"}, {"building", true}}, Json{{"type", "srs"}, {"failed", true}}});
    state["components"] = components_;
    Json mockups = Json::array();
    Json designs = Json::array();
    Json designStates = Json::object();
    for (const Json &component : components_) {
        const std::string id = component.value("id", "");
        // The server component has no screens, so it gets neither a mockup nor a design state.
        if (id == "api")
            continue;
        const bool accepted = approved_.count(id) > 0;
        // Mockup ids are put together from the component id, as in "m-web-3"; approved() takes
        // that id apart again, so the two must keep the same format. A component without a name is
        // shown under its id.
        Json entry{{"component", {{"id", id}, {"name", component.value("name", id)}}},
                   {"latest", {{"id", "m-" + id + "-3"}, {"version", 3}, {"status", accepted ? "approved" : "draft"}, {"created_at", "2026-12-16T07:00:00Z"}}}};
        // There is an approved mockup in either case: the latest one once the user has accepted
        // it, else version 2 beside the draft of version 3.
        if (accepted)
            entry["approved"] = Json{{"id", "m-" + id + "-3"}, {"version", 3}};
        else
            entry["approved"] = Json{{"id", "m-" + id + "-2"}, {"version", 2}};
        mockups.push_back(entry);
        Json candidate{{"id", "d-" + id + "-b"}, {"component_id", id}, {"variant", "B"}, {"revision", 2}, {"mockup_version", 3}, {"mockup_id", "m-" + id + "-3"}};
        // This local hides the parameter of the same name: until the end of the loop body, "state"
        // is this component's design entry and not the whole answer.
        Json state{{"candidates", Json::array()}};
        // A choice by the user leaves variant B chosen and no candidates. Before that, web shows
        // variant A, drawn for mockup version 2, with B for version 3 waiting as a candidate;
        // other components have no "chosen" key at all.
        if (chosen_ == id) {
            state["chosen"] = Json{{"id", "d-" + id + "-b"}, {"component_id", id}, {"variant", "B"}, {"revision", 2}, {"mockup_version", 3}, {"brief_version", 4}};
        } else if (id == "web") {
            state["chosen"] = Json{{"id", "d-web-a"}, {"component_id", "web"}, {"variant", "A"}, {"mockup_version", 2}, {"brief_version", 4}};
            state["candidates"].push_back(candidate);
        }
        designStates[id] = state;
    }
    state["mockups"] = mockups;
    state["designs"] = designs;
    state["design_states"] = designStates;
    state["design_systems"] = Json{{"web", {{"version", 2}, {"state", "ready"}}}};
    if (!iteration)
        return;
    state["changes"] = Json{{"lists", Json::array({Json{{"id", "cl-1"}, {"created_at", "2026-12-16T06:30:00Z"}, {"text", "Напоминания push-уведомлениями"}}})}};
    // The audit goes inside the "version" object, beside what the caller put there. Indexing
    // creates that object if it is absent.
    state["version"]["tech_audit"] = demoLookAudit(auditRunning_, decisions_, decidedAt_);
}

// Serves both creation and change. The name is required in both, so a change request has to carry
// it even when it alters another field; a name of spaces counts as missing.
FakeReply DemoExpressLook::saveComponent(const FakeRequest &request, bool create)
{
    Json fields = request.json();
    if (!fields.is_object() || json::string(fields, "name").trimmed().isEmpty())
        return FakeReply::json(422, Json{{"detail", "У компонента нет названия"}});
    if (create) {
        // The server's id replaces any that the request carried, and the counter moves on with
        // each creation, so a deleted component's number is not given out again.
        fields["id"] = "c-" + std::to_string(nextComponent_++);
        components_.push_back(fields);
    } else {
        // The id is the last path segment, so ".../dev-components/admin" gives "admin". Fields
        // that the request leaves out keep their values, and a sent one is replaced whole, so a
        // new "platforms" list does not merge with the old.
        const std::string id = request.path.section(QLatin1Char('/'), -1).toStdString();
        for (Json &component : components_)
            if (component.value("id", "") == id)
                for (auto field = fields.begin(); field != fields.end(); ++field)
                    component[field.key()] = field.value();
    }
    announce_();
    // The answer holds the request's fields, plus the new id after a creation, and not the merged
    // component; the full one is in the state that addTo() fills.
    return FakeReply::json(200, fields);
}

void DemoExpressLook::install()
{
    // Shared by the requests that the demo accepts without changing anything here; they still
    // announce, as the real changes do.
    const auto ok = [this](const FakeRequest &) {
        announce_();
        return FakeReply::json(200, Json{{"ok", true}});
    };
    server_.handle("POST", "/api/projects/*/interview/step", ok);
    server_.handle("POST", "/api/projects/*/interview/messages", ok);
    server_.handle("POST", "/api/projects/*/express/drafts", ok);
    server_.replyJson("GET", "/api/projects/*/interview/turns/*", 200,
                      Json{{"title", "Ответ заказчика, 12 декабря"}, {"author", "Анна, главный врач"},
                           {"text", "Нам важно, чтобы пациент записывался сам, без звонка: регистратура не успевает брать трубку утром."}});
    server_.replyJson("GET", "/api/projects/*/documents/*/versions/*", 200,
                      Json{{"title", "Бриф, редакция 3"}, {"content_md", "Сценарий: поиск врача → свободные окна → запись с SMS-кодом."}});
    // A new audit drops the earlier decision. With decidedAt_ empty, the next state shows the
    // audit as "ready" and, in the iteration, the interview agent as "thinking" again.
    server_.handle("POST", "/api/projects/*/express/versions/*/audit", [this](const FakeRequest &) {
        auditRunning_ = false;
        decidedAt_.clear();
        decisions_ = Json::object();
        announce_();
        return FakeReply::json(200, Json{{"ok", true}});
    });
    server_.handle("POST", "/api/projects/*/express/versions/*/audit/decide", [this](const FakeRequest &request) {
        // The decisions replace the earlier ones as a whole and are not merged, so a request has
        // to carry the full set. The time set next is what turns the audit to "decided".
        decisions_ = json::object(request.json(), "decisions");
        decidedAt_ = demoLookNow();
        announce_();
        return FakeReply::json(200, Json{{"ok", true}});
    });
    server_.handle("POST", "/api/projects/*/dev-components", [this](const FakeRequest &request) { return saveComponent(request, true); });
    server_.handle("PATCH", "/api/projects/*/dev-components/*", [this](const FakeRequest &request) { return saveComponent(request, false); });
    server_.handle("DELETE", "/api/projects/*/dev-components/*", [this](const FakeRequest &request) {
        const std::string id = request.path.section(QLatin1Char('/'), -1).toStdString();
        // The list is rebuilt without the component. Its id may stay in approved_ or chosen_ with
        // no effect, since addTo() walks components_.
        Json kept = Json::array();
        for (const Json &component : components_)
            if (component.value("id", "") != id)
                kept.push_back(component);
        components_ = kept;
        announce_();
        return FakeReply::json(200, Json{{"ok", true}});
    });
    server_.handle("POST", "/api/projects/*/dev-components/*/keep", [this](const FakeRequest &request) {
        // The path ends in "/keep", so the id is the segment before it:
        // ".../dev-components/api/keep" gives "api".
        const std::string id = request.path.section(QLatin1Char('/'), -2, -2).toStdString();
        for (Json &component : components_)
            if (component.value("id", "") == id)
                component["suggestion"] = "";
        announce_();
        return FakeReply::json(200, Json{{"ok", true}});
    });
    server_.handle("POST", "/api/projects/*/dev-components/propose", ok);
    server_.handle("POST", "/api/projects/*/design-system", ok);
}

// The ids are "m-<component>-<version>" and "d-<component>-<letter>".
void DemoExpressLook::approved(const QString &mockup)
{
    // Cutting off the first and the last part keeps hyphens inside the component id, which created
    // components have: "m-c-12-3" gives "c-12" and "m-web-3" gives "web".
    approved_.insert(mockup.section(QLatin1Char('-'), 1, -2).toStdString());
    announce_();
}

void DemoExpressLook::chosen(const QString &design)
{
    // One component at a time holds the choice: after "d-web-b", choosing "d-admin-b" puts web
    // back to variant A with B as its candidate.
    chosen_ = design.section(QLatin1Char('-'), 1, -2).toStdString();
    announce_();
}
