#include "demo_mockups.h"

#include "demo_themes.h"
#include "fake_platform.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

QString segment(const FakeRequest &request, int index)
{
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

FakeReply ok() { return FakeReply::json(200, Json{{"ok", true}}); }
FakeReply missing(const char *what) { return FakeReply::json(404, Json{{"detail", what}}); }

// One screen of a prototype: its name as the heading, a card of what it is for and a button to the next screen.
Json screenOf(const DemoComponentTheme &component, size_t index, int version)
{
    const std::string id = "s" + std::to_string(index + 1);
    const std::string next = "s" + std::to_string((index + 1) % component.screens.size() + 1);
    const std::string title = component.screens[index];
    Json children = Json::array({Json{{"id", id + "-title"}, {"type", "heading"}, {"props", {{"text", title}}}},
                                 Json{{"id", id + "-card"}, {"type", "card"}, {"props", {{"text", std::string(component.name) + " · " + title}}}}});
    if (index == 0 && version > 1)
        children.push_back(Json{{"id", id + "-search"}, {"type", "textField"}, {"props", {{"label", "Поиск"}}}});
    children.push_back(Json{{"id", id + "-next"}, {"type", "button"}, {"props", {{"label", index + 1 < component.screens.size() ? "Далее" : "В начало"}}},
                            {"action", {{"goto", next}}}});
    if (std::string(component.platform) != "web") {
        Json tabs = Json::array();
        for (size_t tab = 0; tab < component.screens.size() && tab < 3; ++tab)
            tabs.push_back(component.screens[tab]);
        children.push_back(Json{{"id", id + "-tabs"}, {"type", "bottomTabs"}, {"props", {{"items", tabs}}}});
    }
    return Json{{"id", id}, {"title", title}, {"platform", component.platform}, {"root", {{"id", id + "-page"}, {"type", "page"}, {"children", children}}}};
}

Json versionOf(const DemoComponentTheme &component, int version, bool approved)
{
    Json screens = Json::array();
    for (size_t index = 0; index < component.screens.size(); ++index)
        screens.push_back(screenOf(component, index, version));
    Json pins = Json::array();
    if (!approved)
        pins.push_back(Json{{"id", "pin-" + std::string(component.id) + "-1"}, {"kind", "element"}, {"screen", "s1"}, {"target", "s1-next"},
                            {"text", "Кнопку сделать заметнее, её не видно на первом экране"}, {"status", "new"}, {"author", "Олег Заказчиков"}, {"guest", false}});
    return Json{{"id", "m-" + std::string(component.id) + "-" + std::to_string(version)},
                {"version", version},
                {"title", component.name},
                {"status", approved ? "approved" : "draft"},
                {"screens", screens.size()},
                {"open_pins", pins.size()},
                {"format", "blocks"},
                {"component_id", component.id},
                {"created_at", approved ? "2026-12-10T09:00:00Z" : "2026-12-16T07:00:00Z"},
                {"document", {{"title", component.name}, {"screens", screens}}},
                {"pins", pins}};
}

Json designOf(const DemoComponentTheme &component, const Json &mockup, const char *variant, bool chosen)
{
    const std::string letter = variant;
    return Json{{"id", "d-" + std::string(component.id) + "-" + (letter == "A" ? "a" : "b")},
                {"variant", letter},
                {"batch", "b1"},
                {"version", 1},
                {"component_id", component.id},
                {"mockup_id", mockup["id"]},
                {"mockup_version", mockup["version"]},
                {"status", chosen ? "chosen" : "candidate"},
                {"note", letter == "A" ? "Спокойная светлая тема, акцент на кнопках" : "Контрастная тема с крупными карточками"},
                {"open_pins", letter == "A" ? 0 : 1},
                {"summary", {{"problems", letter == "A" ? Json::array() : Json::array({"Мелкий шрифт в подписях карточек"})}}},
                {"created_at", "2026-12-17T10:00:00Z"},
                {"pins", Json::array()}};
}

Json briefOf(const DemoComponentTheme &component, bool approved)
{
    const bool calm = std::string(component.platform) == "web";
    return Json{{"component_id", component.id},
                {"same_as", ""},
                {"description", calm ? "Светлый спокойный интерфейс, синий акцент, много воздуха" : "Тёмная шапка, яркий зелёный акцент, крупные кнопки для одной руки"},
                {"brief_md", "## " + std::string(component.name) + "\n\n- Главное действие на каждом экране одно\n- Шрифт не мельче 14 px\n- Иконки Material"},
                {"tokens", {{"color", {{"primary", calm ? "#1B56CA" : "#2A9D67"}, {"surface", "#FFFFFF"}, {"text", "#1F2328"}}}, {"radius", 12}}},
                {"client_review", true},
                {"status", approved ? "approved" : "shared"},
                {"ready", true},
                {"version", approved ? 2 : 1},
                {"refs", Json::array()},
                {"material", "Бриф и заметки со встреч с заказчиком"}};
}

QString htmlOf(const Json &mockup)
{
    QString html = QStringLiteral("<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>%1</title><body>").arg(json::string(mockup, "title").toHtmlEscaped());
    for (const Json &screen : json::array(json::object(mockup, "document"), "screens"))
        html += QStringLiteral("<section id=\"%1\"><h1>%2</h1></section>").arg(json::string(screen, "id").toHtmlEscaped(), json::string(screen, "title").toHtmlEscaped());
    return html + QStringLiteral("</body></html>");
}

// What the list of versions carries: a version without its document and pins.
Json listed(Json mockup)
{
    mockup.erase("document");
    mockup.erase("pins");
    return mockup;
}

} // namespace

DemoMockups::DemoMockups(FakePlatform &server, Told onApproved, Told onChosen, QObject *parent)
    : QObject(parent), server_(server), onApproved_(std::move(onApproved)), onChosen_(std::move(onChosen))
{
    install();
    installDesigns();
}

DemoMockups::Project &DemoMockups::projectOf(const FakeRequest &request)
{
    const QString id = segment(request, 3);
    const auto found = projects_.find(id);
    if (found != projects_.end())
        return found->second;
    Project &project = projects_[id];
    const DemoTheme *theme = demoTheme(id);
    // The clinic's versions are the ones its express build speaks of.
    const int first = id == QLatin1String("p-102") ? 2 : 1;
    for (size_t index = 0; theme && index < theme->components.size(); ++index) {
        const DemoComponentTheme &component = theme->components[index];
        project.components.push_back(Json{{"id", component.id}, {"name", component.name}, {"kind", component.platform == std::string("web") ? "web" : "mobile"},
                                          {"platforms", Json::array({component.platform})}});
        // The designs are made from the approved version; the next one is still being reviewed.
        const Json approved = versionOf(component, first, true);
        project.mockups.push_back(approved);
        project.mockups.push_back(versionOf(component, first + 1, false));
        project.designs.push_back(designOf(component, approved, "A", index == 0));
        project.designs.push_back(designOf(component, approved, "B", false));
        project.briefs[component.id] = briefOf(component, index == 0);
    }
    return project;
}

Json *DemoMockups::mockupOf(const FakeRequest &request, int index)
{
    const std::string id = segment(request, index).toStdString();
    for (Json &mockup : projectOf(request).mockups)
        if (mockup.value("id", std::string()) == id)
            return &mockup;
    return nullptr;
}

Json DemoMockups::componentEntries(const Project &project) const
{
    Json entries = Json::array();
    for (const Json &component : project.components) {
        Json entry{{"component", {{"id", component["id"]}, {"name", component["name"]}}}, {"latest", nullptr}, {"approved", nullptr}};
        for (const Json &mockup : project.mockups) {
            if (mockup.value("component_id", std::string()) != component.value("id", std::string()))
                continue;
            const Json version{{"id", mockup["id"]}, {"version", mockup["version"]}, {"status", mockup["status"]}};
            if (entry["latest"].is_null() || json::integer(mockup, "version") > json::integer(entry["latest"], "version"))
                entry["latest"] = version;
            if (json::string(mockup, "status") == QLatin1String("approved")
                && (entry["approved"].is_null() || json::integer(mockup, "version") > json::integer(entry["approved"], "version")))
                entry["approved"] = version;
        }
        entries.push_back(entry);
    }
    return entries;
}

FakeReply DemoMockups::mockupGet(const FakeRequest &request)
{
    if (segment(request, 5) == QLatin1String("task"))
        return FakeReply::json(200, Json{{"prompt", "Собери прототип компонента из блоков UI-кита: экраны, переходы между ними, подписи по-русски."},
                                         {"context", "## Компонент\n\nЭкраны и сценарии из функциональных требований проекта."},
                                         {"mode", "whole"},
                                         {"refs", Json::array()},
                                         {"material_chars", 1800}});
    const Json *mockup = mockupOf(request);
    return mockup ? FakeReply::json(200, *mockup) : missing("Прототип не найден");
}

void DemoMockups::install()
{
    server_.handle("GET", "/api/projects/*/dev-components/mockups", [this](const FakeRequest &r) {
        return FakeReply::json(200, Json{{"items", componentEntries(projectOf(r))}});
    });
    server_.handle("GET", "/api/projects/*/mockups", [this](const FakeRequest &r) {
        Json items = Json::array();
        for (const Json &mockup : projectOf(r).mockups)
            items.push_back(listed(mockup));
        return FakeReply::json(200, Json{{"items", items}});
    });
    server_.handle("GET", "/api/projects/*/mockups/*", [this](const FakeRequest &r) { return mockupGet(r); });
    for (const char *page : {"/api/projects/*/mockups/*/html", "/api/projects/*/mockups/*/export.html"})
        server_.handle("GET", page, [this](const FakeRequest &r) {
            const Json *mockup = mockupOf(r);
            return mockup ? FakeReply(200, htmlOf(*mockup).toUtf8(), {{"Content-Type", "text/html; charset=utf-8"}}) : missing("Прототип не найден");
        });
    server_.handle("GET", "/api/projects/*/mockups/*/history", [this](const FakeRequest &r) {
        const Json *mockup = mockupOf(r);
        if (!mockup)
            return missing("Прототип не найден");
        return FakeReply::json(200, Json{{"items", Json::array({Json{{"id", 1}, {"action", "created"}, {"created_at", (*mockup)["created_at"]}, {"actor", "Мария Соколова"},
                                                                   {"data", {{"count", (*mockup)["screens"]}}}},
                                                              Json{{"id", 2}, {"action", "pins"}, {"created_at", "2026-12-17T12:30:00Z"}, {"actor", "Олег Заказчиков"},
                                                                   {"data", {{"count", (*mockup)["open_pins"]}}}}})}});
    });
    server_.handle("PATCH", "/api/projects/*/mockups/*/document", [this](const FakeRequest &r) {
        Json *mockup = mockupOf(r);
        const Json body = r.json();
        if (!mockup)
            return missing("Прототип не найден");
        if (!body.is_object() || !body.value("document", Json()).is_object())
            return FakeReply::json(422, Json{{"detail", "Нужен документ прототипа"}});
        (*mockup)["document"] = body["document"];
        (*mockup)["screens"] = json::array(body["document"], "screens").size();
        return FakeReply::json(200, Json{{"id", (*mockup)["id"]}, {"version", (*mockup)["version"]}, {"problems", Json::array()}});
    });
    server_.handle("PATCH", "/api/projects/*/mockups/*", [this](const FakeRequest &r) { return mockupOf(r) ? ok() : missing("Прототип не найден"); });
    const auto setStatus = [this](const char *status) {
        return [this, status](const FakeRequest &r) {
            Json *mockup = mockupOf(r);
            if (!mockup)
                return missing("Прототип не найден");
            (*mockup)["status"] = status;
            if (std::string(status) == "approved" && onApproved_)
                onApproved_(segment(r, 3), segment(r, 5));
            return FakeReply::json(200, listed(*mockup));
        };
    };
    server_.handle("POST", "/api/projects/*/mockups/*/approve", setStatus("approved"));
    server_.handle("POST", "/api/projects/*/mockups/*/reopen", setStatus("draft"));
    server_.handle("POST", "/api/projects/*/mockups/*/share", [this](const FakeRequest &r) {
        Json *mockup = mockupOf(r);
        if (!mockup)
            return missing("Прототип не найден");
        (*mockup)["status"] = "shared";
        return FakeReply::json(200, Json{{"url", "https://trelk.local/share/" + (*mockup)["id"].get<std::string>()}});
    });
    server_.handle("DELETE", "/api/projects/*/mockups/*", [this](const FakeRequest &r) {
        Json &mockups = projectOf(r).mockups;
        const std::string id = segment(r, 5).toStdString();
        Json kept = Json::array();
        for (const Json &mockup : mockups)
            if (mockup.value("id", std::string()) != id)
                kept.push_back(mockup);
        mockups = kept;
        return ok();
    });
    server_.handle("POST", "/api/projects/*/mockups/blocks", [this](const FakeRequest &r) {
        Project &project = projectOf(r);
        const Json body = r.json();
        const std::string component = json::string(body, "component_id").toStdString();
        int version = 1;
        for (const Json &mockup : project.mockups)
            if (mockup.value("component_id", std::string()) == component)
                version = std::max(version, int(json::integer(mockup, "version")) + 1);
        const Json document = body.is_object() ? body.value("document", Json::object()) : Json::object();
        const std::string id = "m-" + component + "-" + std::to_string(version) + "-" + std::to_string(project.next++);
        project.mockups.push_back(Json{{"id", id}, {"version", version}, {"title", json::string(body, "title").toStdString()}, {"status", "draft"},
                                       {"screens", json::array(document, "screens").size()}, {"open_pins", 0}, {"format", "blocks"},
                                       {"component_id", component}, {"created_at", "2026-12-28T12:00:00Z"}, {"document", document}, {"pins", Json::array()}});
        return FakeReply::json(200, Json{{"id", id}, {"version", version}, {"problems", Json::array()}});
    });
    server_.handle("POST", "/api/projects/*/mockups/*/revise", [this](const FakeRequest &r) {
        const Json *mockup = mockupOf(r);
        return mockup ? FakeReply::json(200, Json{{"id", (*mockup)["id"]}, {"version", (*mockup)["version"]}, {"problems", Json::array()}}) : missing("Прототип не найден");
    });
    server_.handle("POST", "/api/projects/*/mockups/*/present", [](const FakeRequest &) { return ok(); });
    // Notes on a version: added, edited, removed and moderated.
    server_.handle("POST", "/api/projects/*/mockups/*/pins", [this](const FakeRequest &r) {
        Json *mockup = mockupOf(r);
        if (!mockup)
            return missing("Прототип не найден");
        Json pin = r.json();
        if (!pin.is_object() || json::string(pin, "text").trimmed().isEmpty())
            return FakeReply::json(422, Json{{"detail", "Заметка пустая"}});
        pin["id"] = "pin-" + std::to_string(projectOf(r).next++);
        pin["status"] = "new";
        pin["author"] = "Анна Демидова";
        (*mockup)["pins"].push_back(pin);
        (*mockup)["open_pins"] = json::integer(*mockup, "open_pins") + 1;
        return FakeReply::json(200, pin);
    });
    const auto pinOf = [this](const FakeRequest &r) -> Json * {
        Json *mockup = mockupOf(r);
        const std::string id = segment(r, 7).toStdString();
        if (mockup)
            for (Json &pin : (*mockup)["pins"])
                if (pin.value("id", std::string()) == id)
                    return &pin;
        return nullptr;
    };
    server_.handle("PATCH", "/api/projects/*/mockups/*/pins/*", [pinOf](const FakeRequest &r) {
        Json *pin = pinOf(r);
        if (!pin)
            return missing("Заметка не найдена");
        (*pin)["text"] = json::string(r.json(), "text").toStdString();
        return ok();
    });
    server_.handle("POST", "/api/projects/*/mockups/*/pins/*/moderate", [pinOf](const FakeRequest &r) {
        Json *pin = pinOf(r);
        if (!pin)
            return missing("Заметка не найдена");
        (*pin)["status"] = json::string(r.json(), "status").toStdString();
        return ok();
    });
    server_.handle("DELETE", "/api/projects/*/mockups/*/pins/*", [this](const FakeRequest &r) {
        Json *mockup = mockupOf(r);
        if (!mockup)
            return missing("Прототип не найден");
        const std::string id = segment(r, 7).toStdString();
        Json kept = Json::array();
        for (const Json &pin : (*mockup)["pins"])
            if (pin.value("id", std::string()) != id)
                kept.push_back(pin);
        (*mockup)["pins"] = kept;
        return ok();
    });
    server_.handle("POST", "/api/projects/*/mockups/*/pins/accept-new", [this](const FakeRequest &r) {
        Json *mockup = mockupOf(r);
        int accepted = 0;
        if (mockup)
            for (Json &pin : (*mockup)["pins"])
                if (json::string(pin, "status") == QLatin1String("new")) {
                    pin["status"] = "accepted";
                    ++accepted;
                }
        if (mockup)
            (*mockup)["open_pins"] = 0;
        return FakeReply::json(200, Json{{"accepted", accepted}});
    });
    // Review links of a version.
    server_.handle("GET", "/api/projects/*/mockups/*/links", [this](const FakeRequest &r) {
        Json items = Json::array();
        for (const Json &link : projectOf(r).links)
            if (link.value("target", std::string()) == segment(r, 5).toStdString())
                items.push_back(link);
        return FakeReply::json(200, Json{{"items", items}});
    });
    server_.handle("POST", "/api/projects/*/mockups/*/links", [this](const FakeRequest &r) {
        Project &project = projectOf(r);
        const std::string id = "link-" + std::to_string(project.next++);
        const Json link{{"id", id}, {"target", segment(r, 5).toStdString()}, {"url", "https://trelk.local/review/" + id},
                        {"allow_notes", json::boolean(r.json(), "allow_notes")}, {"active", true}, {"notes", 0}, {"created_at", "2026-12-28T12:00:00Z"}};
        project.links.push_back(link);
        return FakeReply::json(200, link);
    });
    server_.handle("DELETE", "/api/projects/*/mockups/*/links/*", [this](const FakeRequest &r) {
        for (Json &link : projectOf(r).links)
            if (link.value("id", std::string()) == segment(r, 7).toStdString())
                link["active"] = false;
        return ok();
    });
}
