/*
 * Answers the project screens' requests by joining two sources: the live project list owned by the
 * caller and a JSON resource read once at construction. Each handler takes the project id from the
 * request path and looks it up at that moment, so changes in the live list show at once. The only
 * state that changes here is one timer per project, which decides when its busy list turns empty.
 */
#include "demo_workspace.h"

#include "fake_platform.h"

#include <QFile>

namespace {

// The leading slash makes section 0 empty, so "/api/projects/p1/busy" splits into "", "api",
// "projects", "p1", "busy" and section 3 is "p1".
QString projectIdOf(const FakeRequest &request)
{
    // "/api/projects/<id>/..."
    return request.path.section(QLatin1Char('/'), 3, 3);
}

} // namespace

// The server and the project list are held by reference and the handlers capture this object, so
// both must outlive it and no request may be served after it is gone.
DemoWorkspace::DemoWorkspace(FakePlatform &server, const Json &projects, QObject *parent)
    : QObject(parent), server_(server), projects_(projects)
{
    QFile file(QStringLiteral(":/demo/demo_workspace.json"));
    // A resource that cannot be opened or parsed leaves an empty object: cards then show only the
    // project's own fields and the lists come back empty.
    data_ = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json::object()) : Json::object();
    install();
}

Json DemoWorkspace::projectById(const QString &id) const
{
    for (const Json &project : projects_)
        if (json::string(project, "id") == id)
            return project;
    // An unknown id gives a null Json, which the card handler turns into a 404.
    return nullptr;
}

void DemoWorkspace::install()
{
    server_.handle("GET", "/api/projects/*", [this](const FakeRequest &request) {
        const Json project = projectById(projectIdOf(request));
        if (project.is_null())
            return FakeReply::json(404, Json{{"detail", "Проект не найден"}});
        // The extra fields go into a copy, so the shared list stays untouched; on an equal key the
        // resource's value replaces the project's.
        Json card = project;
        const Json extra = json::object(json::object(data_, "cards"), projectIdOf(request).toUtf8().constData());
        for (auto it = extra.begin(); it != extra.end(); ++it)
            card[it.key()] = it.value();
        // Checked after the merge, so a permission from either source wins over this default.
        if (!card.contains("my"))
            card["my"] = Json{{"permission", "edit"}};
        return FakeReply::json(200, card);
    });
    // Builds a handler for one section of the resource, for example members, then p1. The key is
    // kept as a bare pointer, so pass string literals only.
    const auto perProject = [this](const char *key) {
        return [this, key](const FakeRequest &request) {
            const Json lists = json::object(data_, key);
            const Json *items = json::field(lists, projectIdOf(request).toUtf8().constData());
            return FakeReply::json(200, Json{{"items", items && items->is_array() ? *items : Json::array()}});
        };
    };
    // The wizard's work is done some time after the project was first looked at: its tab stops showing work
    // and the program tells that the brief is ready.
    server_.handle("GET", "/api/projects/*/busy", [this, list = perProject("busy")](const FakeRequest &request) {
        // The first request for an id inserts an invalid timer, and the next step starts it.
        QElapsedTimer &since = wizardSince_[projectIdOf(request)];
        if (!since.isValid())
            since.start();
        // With the default 90 seconds the list is served at 89999 ms and is empty from 90000 ms
        // on. The limit is read on every request, so setWizardWork also affects timers already
        // running.
        if (since.elapsed() >= wizardWork_.count())
            return FakeReply::json(200, Json{{"items", Json::array()}});
        return list(request);
    });
    server_.handle("GET", "/api/projects/*/changes", perProject("changes"));
    server_.handle("GET", "/api/projects/*/members", perProject("members"));
    server_.handle("GET", "/api/projects/*/interview/questions/count", [this](const FakeRequest &request) {
        const Json project = projectById(projectIdOf(request));
        return FakeReply::json(200, Json{{"open", json::integer(project, "open_questions")}});
    });
    server_.replyJson("POST", "/api/projects/*/app-events", 200, Json{{"ok", true}});
    // The programs the coding chat's workplace check looks for on this computer.
    server_.replyJson("GET", "/api/projects/*/toolchain", 200,
                      Json{{"items", Json::array({Json{{"key", "git"}, {"label", "git"}, {"command", Json::array({"git", "--version"})}, {"min_version", "2.25"}},
                                                  Json{{"key", "node"}, {"label", "Node.js"}, {"command", Json::array({"node", "--version"})}, {"min_version", "18"}},
                                                  Json{{"key", "agent"}, {"label", "Агент разработки"}, {"command", Json::array({"claude", "--version"})}}})}});
}
