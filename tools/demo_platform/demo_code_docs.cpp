/*
 * Answers the code documentation requests from two pieces of memory: the project names, filled
 * once by the constructor, and the set of projects whose documents have been posted. A GET of the
 * task builds a prompt around the project's name. The POST that follows marks the project as
 * documented and returns what was sent in stored form, and from then on the skip-coding GET
 * reports the step as available. The marks and the id counter live in the object alone, so a new
 * instance starts with no project documented.
 */
#include "demo_code_docs.h"

#include "fake_platform.h"

namespace {

// The titles of the documents the demo files for the keys the program sends.
const char *documentTitle(const std::string &key)
{
    if (key == "idea")
        return "Идея проекта";
    if (key == "brd")
        return "Бизнес-требования";
    if (key == "frs")
        return "Функциональные требования";
    if (key == "srs")
        return "Требования к системе";
    if (key == "screens")
        return "Экраны и навигация";
    if (key == "design")
        return "Визуальный стиль";
    // A key outside the list still gets a general title, so no entry of the reply goes untitled.
    return "Документ";
}

// The path starts with a slash, so section 0 is empty: in "/api/projects/p-102/code-docs" section
// 1 is "api", 2 is "projects" and 3 is "p-102".
QString projectOf(const FakeRequest &request)
{
    // "/api/projects/<id>/..."
    return request.path.section(QLatin1Char('/'), 3, 3);
}

} // namespace

DemoCodeDocs::DemoCodeDocs(FakePlatform &server, const Json &projects, QObject *parent) : QObject(parent), server_(server)
{
    for (const Json &project : projects)
        names_.insert(json::string(project, "id"), json::string(project, "name"));
    install();
}

void DemoCodeDocs::install()
{
    server_.handle("GET", "/api/projects/*/code-docs/task", [this](const FakeRequest &request) {
        // An id that was not among the constructor's records gives an empty name, and the task
        // then speaks of a general demo shop.
        const QString name = names_.value(projectOf(request));
        return FakeReply::json(200,
        Json{{"prompt", "Прочитай код проекта в этой папке и восстанови документы в trelk-out/: idea.md, brd.md, frs.md, srs.md, screens.md, "
                        "design.md, questions.json, components.json и tokens.json."},
             {"about", QString(QStringLiteral("Проект: ") + (name.isEmpty() ? QStringLiteral("демо-магазин") : name) + QLatin1Char('.')).toStdString()},
             {"existing", Json::array()},
             {"zero_missing", true},
             {"ui_kinds", Json::array({"web", "mobile", "desktop"})},
             {"prototype", Json{{"prompt", "Собери мокап всех экранов этого интерфейса из элементов библиотеки."},
                                {"rules", "Каждый экран — объект с id, title, platform и root."},
                                {"catalog", "Элементы: page, header, list, card, button, input, text."}}},
             {"design", Json{{"prompt", "Сверстай макет по мокапу: настоящие цвета, шрифты и картинки из кода."}}},
             {"components", Json::array()}});
    });
    // What was sent comes back as stored: the documents as drafts, the components with ids.
    server_.handle("POST", "/api/projects/*/code-docs", [this](const FakeRequest &request) {
        // Marked before the body is read, so a POST counts even with no documents in it; repeating
        // it changes nothing in the set.
        documented_.insert(projectOf(request));
        const Json body = request.json();
        const Json docs = json::object(body, "docs");
        Json created = Json::array();
        for (auto it = docs.begin(); it != docs.end(); ++it)
            created.push_back(Json{{"title", documentTitle(it.key())}, {"type", it.key()}});
        Json components = Json::array();
        // The counter is shared by all projects: the first two components sent become comp-1 and
        // comp-2, and the next POST, for whichever project, goes on from comp-3.
        for (const Json &component : json::array(body, "components"))
            components.push_back(Json{{"id", "comp-" + std::to_string(next_++)},
                                      {"name", json::string(component, "name").toStdString()},
                                      {"path", json::string(component, "path").toStdString()}});
        return FakeReply::json(200, Json{{"created", created},
                                         {"skipped", Json::array()},
                                         {"questions", json::array(body, "questions").size()},
                                         {"components", components},
                                         {"design_brief", json::field(body, "tokens") != nullptr},
                                         {"idea", json::field(docs, "idea") != nullptr}});
    });
    // Coding can be skipped once the project's code has been documented.
    server_.handle("GET", "/api/projects/*/skip-coding", [this](const FakeRequest &request) {
        return FakeReply::json(200, Json{{"available", documented_.contains(projectOf(request))}, {"can", true}});
    });
    server_.replyJson("POST", "/api/projects/*/skip-coding", 200, Json{{"name", "Выкладка"}, {"infra", true}});
}
