/*
 * Plays the platform for a demo run by registering HTTP handlers on a FakePlatform, fed from a
 * bundled JSON resource and overlaid with state kept from earlier runs. The constructor reads the
 * resource, restores saved projects and tokens, then installs the routes, and that order matters
 * because installation already walks the project list. Sign-in has two stages: login gives an
 * access token, which is exchanged for a program token that the account and project requests
 * demand. Promotion and release state lives in members shared by all projects and is written to
 * the store after each change. Handlers capture this object, so it has to outlive the requests
 * they serve.
 */
#include "demo_platform.h"
#include "demo_prototypes.h"

#include "fake_platform.h"
#include "demo_admin.h"
#include "demo_artifacts.h"
#include "demo_infra.h"
#include "demo_interviews.h"
#include "demo_code_docs.h"
#include "demo_documents.h"
#include "demo_express.h"
#include "demo_git.h"
#include "demo_journal.h"
#include "demo_mockups.h"
#include "demo_planning.h"
#include "demo_history.h"
#include "demo_store.h"
#include "demo_wizard.h"
#include "demo_intake.h"
#include "demo_standups.h"
#include "demo_yulvi.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

namespace {

// Errors carry their text under "detail", the same shape whatever the status, so a client can show
// it without knowing which handler refused.
FakeReply problem(int status, const char *detail) { return FakeReply::json(status, Json{{"detail", detail}}); }

// A resource that can't be opened or parsed gives an empty object instead of an error. The
// constructor then falls back to an empty account and no bundled projects.
Json readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    return json::parse(file.readAll()).value_or(Json::object());
}

} // namespace

// The store is built from the member stateFile_, not the parameter, which has been moved from by
// then. This relies on stateFile_ being declared ahead of store_ in the class, since members are
// initialised in declaration order.
DemoPlatform::DemoPlatform(FakePlatform &server, QString stateFile)
    : server_(server), stateFile_(std::move(stateFile)), store_(std::make_unique<DemoStore>(stateFile_))
{
    data_ = readResource(QStringLiteral(":/demo/demo_data.json"));
    account_ = data_.value("account", Json::object());
    projects_ = data_.value("projects", Json::array());
    // Comes after projects_ is filled, because restored projects are appended to it, and before
    // install(), which hands projects_ to other parts and looks for repositories in it.
    loadState();
    install();
}

// Defined here, where the types held by the smart pointers are complete, as std::unique_ptr needs
// when it deletes them.
DemoPlatform::~DemoPlatform() = default;

void DemoPlatform::install()
{
    server_.handle("POST", "/api/auth/login", [this](const FakeRequest &r) { return login(r); });
    server_.handle("POST", "/api/mcp/tokens", [this](const FakeRequest &r) { return issueToken(r); });
    server_.handle("GET", "/api/me", [this](const FakeRequest &r) { return me(r); });
    server_.handle("PATCH", "/api/me", [this](const FakeRequest &r) { return updateMe(r); });
    server_.handle("GET", "/api/projects", [this](const FakeRequest &r) { return projects(r); });
    server_.replyJson("GET", "/api/auth/options", 200, Json{{"registration_open", false}});
    // No platform-side AI traffic in the demo: the AI log panel gets an empty feed.
    server_.replyJson("GET", "/api/ai-log", 200, Json{{"items", Json::array()}});
    // Dictation on the platform's side: whatever was said, the demo hears one sentence.
    server_.replyJson("POST", "/api/dictation/transcribe", 200,
                      Json{{"text", "Гость заказывает напиток в телефоне и забирает его без очереди."}});
    // Every demo project has the same local development environment, so the local environment panel shows filled cards.
    devEnvironment_ = data_.value("dev_environment", Json::object());
    // A handler instead of a fixed reply, because saving a run plan changes devEnvironment_ and
    // the next read has to show it.
    server_.handle("GET", "/api/projects/*/dev-environment", [this](const FakeRequest &) { return FakeReply::json(200, devEnvironment_); });
    installLocalRuns();
    installDemoJournal(server_);
    installDemoYulvi(server_);
    // The projects' repositories; one set of requests and one promotion flow for all, so the repository panel shows filled.
    Json repository = data_.value("repository", Json::object());
    // Fills git_ from projects_ and copies the repository description into its handlers, so later
    // changes to this local variable don't reach them.
    pointAtDemoGit(repository);
    flow_ = repository.value("flow", Json::object());
    releases_ = repository.value("releases", Json::object());
    // Kept promotion state wins over the bundled data, field by field: if only "flow" was kept,
    // the releases still come from the resource.
    if (const Json kept = store_->section("promotion"); kept.is_object()) {
        flow_ = kept.value("flow", flow_);
        releases_ = kept.value("releases", releases_);
    }
    installPromotion(repository.value("moved", Json::object()));
    server_.replyJson("GET", "/api/projects/*/merge-requests", 200, repository.value("merge_requests", Json::object()));
    server_.replyJson("GET", "/api/projects/*/merge-requests/*", 200, repository.value("request", Json::object()));
    // One coding flow with epics, a review to rework and open preparation questions for the coding screen.
    const Json coding = data_.value("coding", Json::object());
    server_.replyJson("GET", "/api/projects/*/coding/flow", 200, coding.value("flow", Json::object()));
    server_.replyJson("GET", "/api/projects/*/prep/questions", 200, coding.value("prep_questions", Json::object()));
    server_.replyJson("GET", "/api/projects/*/docs/impact", 200, coding.value("docs_impact", Json::object()));
    new DemoArtifacts(server_, *store_, &server_);
    new DemoAdmin(server_, projects_, &server_);
    new DemoCodeDocs(server_, projects_, &server_);
    new DemoDocuments(server_, *store_, &server_);
    auto *express = new DemoExpress(server_, *store_, &server_);
    installDemoPrototypes(server_);
    // The clinic's express screen follows what is approved and chosen on its prototypes and designs tabs.
    const auto clinic = [](const QString &project) { return project == QLatin1String("p-102"); };
    // Both callbacks ignore projects other than p-102, so choices made elsewhere leave the express
    // screen alone. They hold express as a plain pointer, which must stay alive as long as the
    // mockups can call them.
    new DemoMockups(
        server_, [express, clinic](const QString &project, const QString &id) { if (clinic(project)) express->look().approved(id); },
        [express, clinic](const QString &project, const QString &id) { if (clinic(project)) express->look().chosen(id); }, &server_);
    // The server becomes the QObject parent and deletes this object with itself. The store is only
    // lent by reference and stays owned by the platform.
    new DemoPlanning(server_, *store_, &server_);
    new DemoInfra(server_, &server_);
    installDemoWizard(server_, projects_);
    installDemoIntake(server_, projects_, *store_);
    installDemoInterviews(
        server_, [express] { return express->interview(); }, [express](const QString &question) { express->answered(question); });
    installDemoStandups(server_);
}

// Every demo project with a product has a repository of its own that this process serves itself; the
// others have none yet.
void DemoPlatform::pointAtDemoGit(Json &repository)
{
    const Json connect = repository["connect"];
    const QString login = json::string(connect, "login");
    const QString key = json::string(connect, "key");
    for (const Json &project : projects_) {
        const QString slug = json::string(project, "slug");
        // Projects without a seeded slug get no entry in git_, and the handlers below take a
        // missing entry to mean that there is no repository.
        if (DemoGit::seeded(slug))
            git_[json::string(project, "id")] = std::make_shared<DemoGit>(server_, stateFile_, slug, login, key);
    }
    // The lookup runs on each call and answers with an empty string for a project that has no
    // repository.
    history_ = std::make_unique<DemoHistory>(server_, [this](const QString &projectId) {
        const auto found = git_.find(projectId);
        return found == git_.end() ? QString() : found->second->bare();
    });
    // The program's own sync signs in to git with the account's e-mail and a token issued here.
    server_.handle("POST", "/api/git/token", [this](const FakeRequest &request) {
        if (!authorised(request, programTokens_))
            return problem(401, "Not authenticated");
        const QString token = newToken("trelk_git_");
        // The request names no project, so the new token is allowed on every repository at once,
        // together with the account's e-mail.
        for (const auto &[id, git] : git_)
            git->allow(json::string(account_, "email"), token);
        return FakeReply::json(200, Json{{"token", token.toStdString()}});
    });
    const Json branches = data_.value("repository_branches", Json::object());
    server_.handle("GET", "/api/projects/*/repo", [this, repository, branches](const FakeRequest &request) {
        // The leading slash makes section 0 empty: in /api/projects/p-102/repo the sections are
        // "", "api", "projects", "p-102", "repo", so the project id is number 3.
        const QString id = request.path.section(QLatin1Char('/'), 3, 3);
        const auto found = git_.find(id);
        if (found == git_.end())
            return FakeReply::json(200, Json{{"exists", false}});
        Json repo = repository.value("repo", Json::object());
        const QString url = found->second->cloneUrl();
        repo["clone_url"] = url.toStdString();
        // Drops the last four characters, which presumes a clone URL ending in ".git".
        repo["web_url"] = url.left(url.size() - 4).toStdString();
        // A project's own branch list replaces the shared one only when it is an array; otherwise
        // the common description's branches remain.
        if (const Json *own = json::field(branches, id.toUtf8().constData()); own && own->is_array())
            repo["branches"] = *own;
        return FakeReply::json(200, repo);
    });
    server_.handle("GET", "/api/projects/*/repo/connect", [this, connect](const FakeRequest &request) {
        const auto found = git_.find(request.path.section(QLatin1Char('/'), 3, 3));
        if (found == git_.end())
            return FakeReply::json(404, Json{{"detail", "Репозитория ещё нет"}});
        const QString url = found->second->cloneUrl();
        Json reply = connect;
        reply["clone_url"] = url.toStdString();
        // The login and key go in through QUrl, which puts them before the host and escapes
        // characters that would break the address. The separate clone_url field stays without
        // them.
        QUrl withKey(url);
        withKey.setUserName(json::string(connect, "login"));
        withKey.setPassword(json::string(connect, "key"));
        reply["clone_command"] = QString(QStringLiteral("git clone ") + withKey.toString()).toStdString();
        return FakeReply::json(200, reply);
    });
}

// Saved run plans go into the environment description's "runs"; demo tunnels are allowed and named after
// the component, with a client configuration that points at this machine.
void DemoPlatform::installLocalRuns()
{
    // The component is section 5 of the path, decoded only after the split:
    // /api/projects/p-102/local-runs/my%20app gives "my app". The local-runs and demo start routes
    // share this layout, so one helper serves both.
    const auto component = [](const FakeRequest &request) {
        return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), 5, 5).toUtf8());
    };
    server_.handle("PUT", "/api/projects/*/local-runs/*", [this, component](const FakeRequest &request) {
        const Json body = request.json();
        // The object check comes first because value() throws on other JSON types. A body of the
        // wrong type thus ends as a null settings value and gets the 422 below.
        const Json settings = body.is_object() ? body.value("settings", Json()) : Json();
        if (!settings.is_object())
            return problem(422, "Ожидался объект settings");
        // Makes sure "runs" is an object before a component is added by name. The plan replaces an
        // earlier one for the same component, shows up for every project, and lasts until the
        // process ends, as nothing here writes it to the store.
        if (!devEnvironment_.contains("runs") || !devEnvironment_["runs"].is_object())
            devEnvironment_["runs"] = Json::object();
        devEnvironment_["runs"][component(request).toStdString()] = settings;
        return FakeReply::json(200, Json{{"settings", settings}});
    });
    server_.handle("POST", "/api/projects/*/local-runs/*/suggest", [component](const FakeRequest &request) {
        // Apart from the working directory, which is the component's name, the suggestion is the
        // same for every component. It isn't stored; the client has to send it back with PUT to
        // keep it.
        const Json settings{{"kind", "node"}, {"cwd", component(request).toStdString()}, {"prepare", Json::array({"npm install"})},
                            {"run", "npm run dev"}, {"port", 3000}, {"url", "http://localhost:3000"},
                            {"note", "Предложено по package.json"}, {"source", "ai"}};
        return FakeReply::json(200, Json{{"settings", settings}});
    });
    server_.replyJson("GET", "/api/projects/*/demo", 200, Json{{"enabled", true}, {"items", Json::array()}});
    server_.handle("POST", "/api/projects/*/demo/*/start", [component](const FakeRequest &request) {
        const std::string name = component(request).toStdString();
        // The subdomain in the client configuration is the same name that starts the returned URL,
        // so the two must be changed together.
        const std::string toml = "serverAddr = \"127.0.0.1\"\nserverPort = 7000\nauth.token = \"demo-token\"\n"
                                 "[[proxies]]\nname = \"" + name + "\"\ntype = \"http\"\nsubdomain = \"" + name + "\"\n";
        return FakeReply::json(200, Json{{"url", "https://" + name + ".demo.trelk.ru"}, {"frpc_toml", toml}});
    });
    server_.replyJson("POST", "/api/projects/*/demo/*/stop", 200, Json::object());
    server_.handle("POST", "/api/projects/*/demo/hosts", [](const FakeRequest &request) {
        Json items = Json::array();
        const Json body = request.json();
        // Names that aren't strings are skipped, so the reply can hold fewer items than were asked
        // for. A body that isn't an object gives an empty list.
        for (const Json &name : body.is_object() ? body.value("components", Json::array()) : Json::array())
            if (name.is_string())
                items.push_back(Json{{"component", name}, {"url", "https://" + name.get<std::string>() + ".demo.trelk.ru"}});
        return FakeReply::json(200, Json{{"items", items}});
    });
}

// The lead's moves: promoting sends the waiting local commits on towards prod, shipping marks the release
// shipped and leaves nothing waiting for prod.
void DemoPlatform::installPromotion(Json moved)
{
    server_.handle("GET", "/api/projects/*/repo/flow", [this](const FakeRequest &) { return FakeReply::json(200, flow_); });
    // Moves all of to_dev to the front of to_prod, keeping its order. With to_dev [c3, c2] and
    // to_prod [c1], the result is to_prod [c3, c2, c1], an empty to_dev and a reply of 2 commits.
    // The count is taken from the copy made before the list is cleared.
    server_.handle("POST", "/api/projects/*/repo/promote", [this](const FakeRequest &request) {
        Json waiting = flow_.value("to_dev", Json::array());
        const auto count = waiting.is_array() ? waiting.size() : 0;
        Json toProd = flow_.value("to_prod", Json::array());
        // Inserting by iterator works only on an array, so anything else is replaced first.
        if (!toProd.is_array())
            toProd = Json::array();
        if (waiting.is_array())
            toProd.insert(toProd.begin(), waiting.begin(), waiting.end());
        flow_["to_prod"] = toProd;
        flow_["to_dev"] = Json::array();
        keepPromotion();
        // The platform's deployment job runs and reports on the project's socket.
        server_.wsPushToRoom(QStringLiteral("project:") + request.path.section(QLatin1Char('/'), 3, 3),
                             Json{{"type", "job.changed"}, {"payload", {{"status", "succeeded"}, {"name", "выкладка в dev"}, {"env", "dev"}}}});
        return FakeReply::json(200, Json{{"commits", count}});
    });
    server_.handle("GET", "/api/projects/*/releases", [this](const FakeRequest &) { return FakeReply::json(200, releases_); });
    // Looks for the release with this id that has no shipped_at yet. Shipping it a second time
    // finds no match and falls through to the 409, as does an unknown id.
    server_.handle("POST", "/api/projects/*/releases/*/ship", [this](const FakeRequest &request) {
        const std::string id = QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), 5, 5).toUtf8()).toStdString();
        Json &items = releases_["items"];
        if (items.is_array())
            for (Json &item : items)
                if (item.is_object() && item.value("id", Json()) == Json(id) && !item.contains("shipped_at")) {
                    // The item is a reference into releases_, so the stamp lands in the shared
                    // state. It has to be set before keepPromotion() for the shipped mark to
                    // survive a restart.
                    item["shipped_at"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
                    // Clears the whole list whichever release was shipped, since commits aren't
                    // tied to a release here.
                    flow_["to_prod"] = Json::array();
                    keepPromotion();
                    const std::string version = item.value("version", std::string());
                    return FakeReply::json(200, Json{{"version", version}, {"tag", "v" + version}, {"build", "queued"}});
                }
        return problem(409, "Эта версия уже выпущена или не готова");
    });
    server_.replyJson("POST", "/api/projects/*/repo/move-to-gitea", 200, moved);
}

// Flow and releases are saved under one key, so a restart restores a matching pair: a release
// marked as shipped along with its emptied to_prod.
void DemoPlatform::keepPromotion() { store_->put("promotion", Json{{"flow", flow_}, {"releases", releases_}}); }

// 24 random bytes become 48 hex digits after the prefix. The buffer starts uninitialised and is
// filled as 24 / 4 = 6 quint32 values, so its size has to stay a multiple of 4.
QString DemoPlatform::newToken(const char *prefix)
{
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    return QString::fromLatin1(prefix) + QString::fromLatin1(random.toHex());
}

// The caller picks the token set, which keeps the two sign-in stages apart: an access token is
// refused where program tokens are expected, and the other way round. The scheme must be spelt
// exactly "Bearer ", and the token starts after those 7 characters.
bool DemoPlatform::authorised(const FakeRequest &request, const QSet<QString> &tokens) const
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return false;
    return tokens.contains(QString::fromLatin1(header.mid(7).trimmed()));
}

FakeReply DemoPlatform::login(const FakeRequest &request)
{
    const Json body = request.json();
    if (!body.is_object())
        return problem(422, "Ожидался JSON с полями email и password");
    // The e-mail is compared without outer spaces or letter case, the password exactly as sent.
    const bool known = json::string(body, "email").trimmed().compare(json::string(account_, "email"),
                                                                      Qt::CaseInsensitive) == 0 &&
                       json::string(body, "password") == json::string(account_, "password");
    if (!known)
        return problem(401, "Неверная почта или пароль");
    const QString token = newToken("demo-access-");
    // Access tokens stay in memory, so after a restart a client needs a new login before it can
    // ask for another program token.
    accessTokens_.insert(token);
    return FakeReply::json(200, Json{{"access_token", token.toStdString()}, {"token_type", "bearer"}});
}

// Exchanges an access token for a program token. The name must not be blank, but it is only echoed
// in the reply; the token alone is remembered.
FakeReply DemoPlatform::issueToken(const FakeRequest &request)
{
    if (!authorised(request, accessTokens_))
        return problem(401, "Not authenticated");
    const Json body = request.json();
    const QString name = json::string(body, "name");
    if (name.trimmed().isEmpty())
        return problem(422, "Нужно имя токена");
    const QString token = newToken("trelk_demo_");
    programTokens_.insert(token);
    // Saved before the reply goes out, so a token the client has received still works after a
    // restart.
    saveState();
    return FakeReply::json(201, Json{{"token", token.toStdString()}, {"name", name.toStdString()}});
}

FakeReply DemoPlatform::me(const FakeRequest &request)
{
    if (!authorised(request, programTokens_))
        return problem(401, "Not authenticated");
    // The password is removed from a copy, because login() still compares against the one in
    // account_.
    Json record = account_;
    record.erase("password");
    return FakeReply::json(200, record);
}

// Only a string "timezone" is taken over; other fields are ignored without an error. The change is
// held in memory and isn't written to the store.
FakeReply DemoPlatform::updateMe(const FakeRequest &request)
{
    if (!authorised(request, programTokens_))
        return problem(401, "Not authenticated");
    const Json body = request.json();
    if (!body.is_object())
        return problem(422, "Ожидался JSON-объект");
    if (const Json *timezone = json::field(body, "timezone"); timezone && timezone->is_string())
        account_["timezone"] = *timezone;
    // Answers with the updated record through me(), which checks the same token again and leaves
    // out the password.
    return me(request);
}

FakeReply DemoPlatform::projects(const FakeRequest &request)
{
    if (!authorised(request, programTokens_))
        return problem(401, "Not authenticated");
    return FakeReply::json(200, Json{{"items", projects_}});
}

// Appends to the bundled projects and adds to the token set, skipping entries of the wrong type so
// that one bad record doesn't stop the rest from loading.
void DemoPlatform::loadState()
{
    // Projects created on the demo come back after a restart.
    for (const Json &project : store_->section("created"))
        if (project.is_object())
            projects_.push_back(project);
    for (const Json &token : store_->section("tokens"))
        if (token.is_string())
            programTokens_.insert(QString::fromStdString(token.get<std::string>()));
}

// Writes the full token set each time, replacing the section. The order of a QSet isn't fixed,
// which doesn't matter because loadState() reads the list back into a set.
void DemoPlatform::saveState() const
{
    Json tokens = Json::array();
    for (const QString &token : programTokens_)
        tokens.push_back(token.toStdString());
    store_->put("tokens", tokens);
}
