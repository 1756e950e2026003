/*
 * Answers the wizard request by copying one stored shape and rewriting it for the stage of the
 * project asked for. wizardOf sets the phases, gates, documents, components and task counts,
 * taking components and epics from the project's theme. Project "p-101" keeps more of the shape's
 * own details than the others, which get neutral values and a general hint.
 */
#include "demo_wizard.h"

#include "demo_git.h"
#include "demo_themes.h"
#include "demo_wizard_docs.h"
#include "fake_platform.h"

#include <QFile>

#include <algorithm>

namespace {

// The requirements stage's documents as far as the project has come: none before it has any, the draft
// of its interview, the stage's own set with its open questions, or everything approved after it.
void settleDocuments(Json &phase, int stage)
{
    for (Json &document : phase["documents"]) {
        const std::string type = document.value("type", std::string());
        // Stage 3 matches neither branch and keeps the documents as the shape has them. After it,
        // all but the glossary become approved.
        if (stage > 3) {
            if (type != "glossary")
                document.update(Json{{"exists", true}, {"status", "approved"}, {"contradictions", 0}, {"contradictions_asked", 0}, {"audit_state", "done"}});
        } else if (stage < 3) {
            // Before stage 3 only "brd" can exist, and only at stage 2. The document is rebuilt
            // from its identifying fields, so no status or version of the shape remains on one
            // that does not exist yet.
            const bool draft = type == "brd" && stage == 2;
            document = Json{{"id", document["id"]}, {"type", type}, {"label", document["label"]}, {"exists", draft}, {"how", document["how"]}};
            if (draft)
                document.update(Json{{"status", "draft"}, {"version", 1}, {"source", "ai"}});
        }
    }
}

Json componentsOf(const QString &project, int stage)
{
    Json items = Json::array();
    Json mockups = Json::array();
    const DemoTheme *theme = demoTheme(project);
    // A project without a theme gives a null pointer, which ends the loop at once and leaves both
    // lists empty.
    for (size_t index = 0; theme && index < theme->components.size(); ++index) {
        const DemoComponentTheme &component = theme->components[index];
        // The platform is a C string, so it is wrapped for comparison by content; "ios" and
        // "android" both become "mobile".
        const std::string kind = std::string(component.platform) == "web" ? "web" : "mobile";
        items.push_back(Json{{"id", component.id}, {"name", component.name}, {"kind", kind}, {"path", kind + "/"}, {"state", stage >= 4 ? "approved" : "proposed"}});
        // Mockups appear from stage 4 on, each with version 1 approved and a newer draft, version
        // 2.
        if (stage >= 4)
            mockups.push_back(Json{{"component", {{"id", component.id}, {"name", component.name}, {"kind", kind}}},
                                   {"approved", {{"version", 1}}}, {"latest", {{"status", "draft"}, {"version", 2}}}});
    }
    return Json{{"can_lead", true}, {"proposing", false}, {"items", items}, {"mockups", mockups}};
}

// The wizard of one project at its own stage, from the shape of the demo's wizard at stage 3.
Json wizardOf(const Json &shape, const Json &project)
{
    const QString id = json::string(project, "id");
    // The stage is used as an index below, so it is kept within 1 to 8; a project without one
    // counts as stage 1.
    const int stage = std::clamp(int(json::integer(project, "stage", 1)), 1, 8);
    const bool own = id == QLatin1String("p-101");
    Json wizard = shape;
    Json &phases = wizard["phases"];
    for (Json &phase : phases) {
        const int at = int(json::integer(phase, "stage"));
        phase["state"] = at < stage ? "done" : at == stage ? "current" : "upcoming";
        // A finished phase keeps the permission the shape gives it, the current one can be acted
        // on, and later ones cannot. At stage 3, phases 1 and 2 are done, 3 is current and the
        // rest are upcoming.
        phase["can_act"] = at == stage || (at < stage && json::boolean(phase, "can_act"));
        // Passed gates are fully ticked and future ones cleared. At the current stage only "p-101"
        // keeps the shape's marks; other projects start with none.
        for (Json &item : phase["gate"]["items"])
            if (at < stage)
                item["done"] = true;
            else if (at > stage || !own)
                item["done"] = false;
        if (phase.value("key", std::string()) == "requirements")
            settleDocuments(phase, stage);
    }
    // Stages count from 1 and the array from 0, so the phases must stand in stage order in the
    // shape. For the same reason the index "stage" below is the next phase, which stage 8 does not
    // have.
    const Json &current = phases[size_t(stage - 1)];
    wizard["stage"] = stage;
    wizard["current_phase"] = current["key"];
    wizard["stage_name"] = current["title"];
    wizard["next_stage_name"] = stage < 8 ? phases[size_t(stage)]["title"] : Json("");
    wizard["interview"] = Json{{"started", stage >= 2}, {"uncovered", stage == 2 ? Json::array({"Сроки запуска", "Оплата"}) : Json::array()}};
    wizard["components"] = componentsOf(id, stage);
    // A project whose repository is there already is offered none early.
    wizard["early_repo"] = !DemoGit::seeded(json::string(project, "slug"));
    // Tasks count as done by whole epics: with epics of 3, 4 and 5 tasks and epicsDone at 2, the
    // board shows 7 of 12.
    int tasks = 0;
    int done = 0;
    const DemoTheme *theme = demoTheme(id);
    for (size_t epic = 0; theme && epic < theme->epics.size(); ++epic) {
        tasks += int(theme->epics[epic].tasks.size());
        done += int(epic) < theme->epicsDone ? int(theme->epics[epic].tasks.size()) : 0;
    }
    wizard["board"] = Json{{"epics", theme ? theme->epics.size() : 0}, {"done", done}, {"tasks", tasks}};
    // The shape's counters and hint belong to "p-101", so other projects get zeros and a hint made
    // from the title and summary of their current phase.
    if (!own) {
        wizard["changes_waiting"] = 0;
        wizard["decisions_pending"] = 0;
        wizard["hint"] = Json{{"text", "Сейчас этап «" + current.value("title", std::string()) + "»: " + current.value("summary", std::string())},
                              {"confirm", "Открыть этап «" + current.value("title", std::string()) + "»?"},
                              {"target", {{"phase", current["key"]}}}};
    }
    return wizard;
}

} // namespace

void installDemoWizard(FakePlatform &server, const Json &projects)
{
    QFile file(QStringLiteral(":/demo/demo_wizard.json"));
    const Json shape = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json::object()) : Json::object();
    // The shape is copied into the handler, but the projects are held by reference: the caller's
    // list must outlive the handler, and changes to it show in the next answer.
    server.handle("GET", "/api/projects/*/wizard", [shape, &projects](const FakeRequest &request) {
        const QString id = request.path.section(QLatin1Char('/'), 3, 3);
        for (const Json &project : projects)
            if (json::string(project, "id") == id)
                return FakeReply::json(200, wizardOf(shape, project));
        return FakeReply::json(404, Json{{"detail", "Проект не найден"}});
    });
    server.replyJson("GET", "/api/projects/*/reviews", 200, Json{{"items", Json::array()}});
    server.replyJson("GET", "/api/projects/*/review-conclusion", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/repo", 200, Json::object());
    installDemoWizardDocs(server);
}
