#include "demo_infra.h"

#include "fake_platform.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

namespace {

QString segmentOf(const FakeRequest &request, int index)
{
    // "/api/projects/<project>/<kind>/<id>/..."
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

Json initial(const QString &project)
{
    return Json{
        {"deploy",
         {{"exists", true},
          {"infra",
           {{"repo", {{"status", "done"}, {"url", "https://git.trelk.demo/" + project.toStdString()}}},
            {"build", {{"status", "done"}, {"note", "CI собирает образы при каждом пуше"}}},
            {"dev", {{"status", "done"}, {"note", "namespace " + project.toStdString() + "-dev"}}},
            {"prod", {{"status", "pending"}}}}},
          {"manifest",
           {{"name", project.toStdString()},
            {"components", {{{"name", "web"}, {"kind", "web"}, {"port", 3000}}, {{"name", "api"}, {"kind", "web"}, {"port", 8080}}, {{"name", "notifier"}, {"kind", "worker"}}}},
            {"services", {{{"name", "db"}, {"kind", "postgres"}, {"size_gb", 5}}}},
            {"data_gb", 2}}},
          {"source_doc", "Спецификация выкладки"}}},
        {"components",
         {{"components",
           {{{"name", "web"},
             {"kind", "web"},
             {"source", {{"type", "build"}, {"path", "web"}}},
             {"port", 3000},
             {"command", Json::array()},
             {"env", {{{"name", "API_URL"}, {"value", "http://api:8080"}, {"secret", false}}, {{"name", "SESSION_KEY"}, {"secret", true}, {"digest", "9f2c…e1"}}}},
             {"resources", {{"cpu_m", 500}, {"ram_mb", 512}}}},
            {{"name", "api"},
             {"kind", "web"},
             {"source", {{"type", "build"}, {"path", "api"}}},
             {"port", 8080},
             {"command", Json::array()},
             {"env", {{{"name", "DATABASE_URL"}, {"secret", true}, {"digest", "4a7d…0b"}}}},
             {"resources", {{"cpu_m", 500}, {"ram_mb", 512}}}},
            {{"name", "notifier"},
             {"kind", "worker"},
             {"source", {{"type", "image"}, {"image", "registry.trelk.demo/shop/notifier:1.4"}}},
             {"port", 8080},
             {"command", {"node", "notifier.js"}},
             {"env", Json::array()},
             {"resources", {{"cpu_m", 250}, {"ram_mb", 256}}}}}},
          {"primary", "web"},
          {"domains",
           {{{"component", "web"}, {"env", "dev"}, {"host", project.toStdString() + "-dev.trelk.demo"}},
            {{"component", "web"}, {"env", "prod"}, {"host", project.toStdString() + ".trelk.demo"}}}}}},
        {"jobs",
         {{"enabled", true},
          {"items",
           {{{"name", "migrate"}, {"component", "web"}, {"command", {"npm", "run", "migrate"}}, {"timeout_min", 15}, {"description", "Миграции базы перед выкладкой"}},
            {{"name", "reindex"}, {"component", "api"}, {"command", {"npm", "run", "reindex"}}, {"timeout_min", 45}, {"description", "Пересобрать поиск"}}}},
          {"runs",
           {{{"id", "run-0"}, {"name", "migrate"}, {"env", "dev"}, {"status", "succeeded"}, {"started_at", "2026-12-17T09:12:40.512Z"}}}}}},
        {"domains",
         {{"platform",
           {{{"host", project.toStdString() + "-dev.trelk.demo"}, {"env", "dev"}, {"component", "web"}},
            {{"host", project.toStdString() + ".trelk.demo"}, {"env", "prod"}, {"component", "web"}}}},
          {"custom", {{{"host", "shop.example.org"}, {"env", "prod"}, {"component", "web"}}}},
          {"dns_target", "ingress.trelk.demo"}}},
    };
}

// A run's log: what the job prints, a line at a time while the console watches.
QByteArray jobLog(const QString &job)
{
    QByteArray log = "$ " + job.toUtf8() + "\n";
    for (int step = 1; step <= 8; ++step)
        log += "[" + QByteArray::number(step) + "/8] " + job.toUtf8() + ": обработано записей " + QByteArray::number(step * 125) + "\n";
    return log + "Готово за 4 с\n";
}

constexpr qsizetype logPiece = 48;
constexpr int logPause = 350;

} // namespace

DemoInfra::DemoInfra(FakePlatform &server, QObject *parent) : QObject(parent), server_(server) { install(); }

Json &DemoInfra::projectOf(const FakeRequest &request)
{
    const QString project = segmentOf(request, 3);
    if (!projects_.contains(project))
        projects_.insert(project, initial(project));
    return projects_[project];
}

void DemoInfra::install()
{
    server_.handle("GET", "/api/projects/*/deploy", [this](const FakeRequest &r) { return FakeReply::json(200, projectOf(r)["deploy"]); });
    server_.handle("PUT", "/api/projects/*/deploy", [this](const FakeRequest &r) {
        Json &deploy = projectOf(r)["deploy"];
        const Json body = r.json();
        if (!body.is_object() || !body.value("manifest", Json()).is_object())
            return FakeReply::json(422, Json{{"detail", "Манифест должен быть объектом"}});
        deploy["manifest"] = body["manifest"];
        return FakeReply::json(200, deploy);
    });
    server_.handle("POST", "/api/projects/*/infra", [this](const FakeRequest &r) {
        Json &deploy = projectOf(r)["deploy"];
        deploy["exists"] = true;
        deploy["infra"]["prod"] = Json{{"status", "pending"}, {"note", "поставлено в очередь"}};
        return FakeReply::json(200, deploy);
    });
    server_.handle("GET", "/api/projects/*/components", [this](const FakeRequest &r) { return FakeReply::json(200, projectOf(r)["components"]); });
    server_.handle("PUT", "/api/projects/*/components", [this](const FakeRequest &r) {
        Json &components = projectOf(r)["components"];
        const Json body = r.json();
        if (!body.is_object() || !body.value("components", Json()).is_array())
            return FakeReply::json(422, Json{{"detail", "Нужен список компонентов"}});
        components["components"] = body["components"];
        return FakeReply::json(200, components);
    });
    server_.handle("GET", "/api/projects/*/domains", [this](const FakeRequest &r) { return FakeReply::json(200, projectOf(r)["domains"]); });
    server_.handle("POST", "/api/projects/*/domains", [this](const FakeRequest &r) {
        Json &domains = projectOf(r)["domains"];
        Json body = r.json();
        if (!body.is_object() || json::string(body, "host").isEmpty())
            return FakeReply::json(422, Json{{"detail", "Укажите домен"}});
        domains["custom"].push_back(body);
        return FakeReply::json(200, Json{{"dns_hint", "Заведите запись CNAME " + body["host"].get<std::string>() + " → ingress.trelk.demo"}});
    });
    server_.handle("DELETE", "/api/projects/*/domains/*", [this](const FakeRequest &r) {
        Json &custom = projectOf(r)["domains"]["custom"];
        const std::string host = segmentOf(r, 5).toStdString();
        Json kept = Json::array();
        for (const Json &domain : custom)
            if (domain.value("host", std::string()) != host)
                kept.push_back(domain);
        custom = kept;
        return FakeReply::json(200, Json::object());
    });
    server_.handle("GET", "/api/projects/*/domains/*/check", [](const FakeRequest &r) {
        if (segmentOf(r, 5) == QLatin1String("shop.example.org"))
            return FakeReply::json(200, Json{{"resolved", {"93.184.216.34"}}, {"expected", {"203.0.113.10"}}, {"dns_ok", false}, {"https_ok", false}});
        return FakeReply::json(200, Json{{"resolved", {"203.0.113.10"}}, {"expected", {"203.0.113.10"}}, {"dns_ok", true}, {"https_ok", true}});
    });
    server_.replyJson("GET", "/api/projects/*/builds", 200,
                      Json{{"enabled", true},
                           {"builds",
                            {{"dev", {{"web", {{"outcome", "success"}, {"number", 41}, {"url", "https://ci.trelk.demo/41"}}},
                                      {"api", {{"outcome", "success"}, {"number", 41}}},
                                      {"notifier", {{"outcome", "failure"}, {"number", 40}, {"status_text", "тесты упали: 2 из 118"}}}}},
                             {"prod", {{"web", {{"outcome", "success"}, {"number", 38}}}}}}},
                           {"versions", {{"dev", {{"label", "1.4"}, {"ahead", 3}}}, {"prod", {{"label", "1.3"}}}}}});
    server_.replyJson("POST", "/api/projects/*/builds/*", 200, Json::object());
    server_.replyJson("GET", "/api/projects/*/errors", 200,
                      Json{{"items",
                            {{{"env", "dev"}, {"occurred_at", "2026-12-17T09:41:07Z"}, {"status", 502}, {"path", "/api/orders"}, {"message", "upstream timed out"},
                              {"component", "web"}, {"reached_app", false}, {"source", "nginx"}, {"seen", false}},
                             {{"env", "dev"}, {"occurred_at", "2026-12-17T09:40:51Z"}, {"status", 500}, {"path", "/api/cart"}, {"message", "TypeError"},
                              {"component", "web"}, {"reached_app", true}, {"source", "app"}, {"seen", true}}}},
                           {"counts", {{"dev", {{"total", 2}, {"unseen", 1}}}}}});
    server_.replyJson("POST", "/api/projects/*/errors/seen", 200, Json::object());
    server_.replyJson("GET", "/api/projects/*/errors/log", 200,
                      Json{{"pod", "web-6d8f9c-x2k4q"}, {"log", "GET /api/cart 500\nTypeError: cannot read properties of undefined\n"}});
    installJobs();
    server_.replyJson("GET", "/api/projects/*/services", 200,
                      Json{{"items",
                            {{{"name", "db"}, {"kind", "postgres"}, {"size_gb", 5}, {"backup", true}, {"ready", true},
                              {"url", "postgres://app:demo-password@db.dev.trelk.demo:5432/shop"}},
                             {{"name", "cache"}, {"kind", "redis"}, {"memory_mb", 256}, {"persist", false}, {"phase", "Pending"}}}}});
    server_.replyJson("PUT", "/api/projects/*/services", 200, Json{{"applying", true}});
    // The data volume: a folder of exports and a dump at the top.
    server_.handle("GET", "/api/projects/*/files", [](const FakeRequest &r) {
        const QString path = r.query().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        if (path.isEmpty())
            return FakeReply::json(200, Json{{"available", true},
                                             {"items", {{{"name", "exports"}, {"type", "dir"}},
                                                        {{"name", "shop-2026-12-16.sql.gz"}, {"type", "file"}, {"size", 48213504}},
                                                        {{"name", "prices.csv"}, {"type", "file"}, {"size", 1536}}}}});
        return FakeReply::json(200, Json{{"available", true}, {"items", {{{"name", "orders-november.csv"}, {"type", "file"}, {"size", 210944}}}}});
    });
    server_.reply("GET", "/api/projects/*/files/content", 200, QByteArray(4096, 'x'));
    server_.reply("POST", "/api/projects/*/files/content", 200, "{}");
    server_.reply("DELETE", "/api/projects/*/files", 200, "{}");
}

// Saved jobs replace the list; a started run is "running" until its log has been streamed, then "succeeded".
void DemoInfra::installJobs()
{
    server_.handle("GET", "/api/projects/*/jobs", [this](const FakeRequest &r) {
        Json &jobs = projectOf(r)["jobs"];
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (Json &run : jobs["runs"])
            if (json::string(run, "status") == QLatin1String("running")
                && QDateTime::fromString(json::string(run, "started_at"), Qt::ISODateWithMs).msecsTo(now) > (jobLog(json::string(run, "name")).size() / logPiece + 2) * logPause)
                run["status"] = "succeeded";
        return FakeReply::json(200, jobs);
    });
    server_.handle("PUT", "/api/projects/*/jobs", [this](const FakeRequest &r) {
        const Json body = r.json();
        if (!body.is_object() || !body.value("jobs", Json()).is_array())
            return FakeReply::json(422, Json{{"detail", "Нужен список задач"}});
        for (const Json &job : body["jobs"])
            if (json::string(job, "name").trimmed().isEmpty() || json::array(job, "command").empty())
                return FakeReply::json(422, Json{{"detail", "У задачи нет имени или команды"}});
        Json &jobs = projectOf(r)["jobs"];
        jobs["items"] = body["jobs"];
        return FakeReply::json(200, Json{{"items", jobs["items"]}});
    });
    server_.handle("POST", "/api/projects/*/jobs/*/run", [this](const FakeRequest &r) {
        Json &jobs = projectOf(r)["jobs"];
        const std::string name = segmentOf(r, 5).toStdString();
        bool known = false;
        for (const Json &job : jobs["items"])
            known = known || job.value("name", std::string()) == name;
        if (!known)
            return FakeReply::json(404, Json{{"detail", "Такой задачи нет"}});
        const std::string env = r.query().queryItemValue(QStringLiteral("env")).toStdString();
        const Json run{{"id", "run-" + std::to_string(nextRun_++)}, {"name", name}, {"env", env.empty() ? "dev" : env}, {"status", "running"},
                       {"started_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()}};
        jobs["runs"].insert(jobs["runs"].begin(), run);
        return FakeReply::json(200, run);
    });
    server_.handle("DELETE", "/api/projects/*/jobs/runs/*", [this](const FakeRequest &r) {
        const std::string id = segmentOf(r, 6).toStdString();
        for (Json &run : projectOf(r)["jobs"]["runs"])
            if (run.value("id", std::string()) == id && json::string(run, "status") == QLatin1String("running"))
                run["status"] = "stopped";
        return FakeReply::json(200, Json::object());
    });
    server_.handle("GET", "/api/projects/*/jobs/runs/*/logs", [this](const FakeRequest &r) {
        const std::string id = segmentOf(r, 6).toStdString();
        for (const Json &run : projectOf(r)["jobs"]["runs"])
            if (run.value("id", std::string()) == id) {
                FakeReply reply(200, jobLog(json::string(run, "name")), {{"Content-Type", "text/plain; charset=utf-8"}});
                return reply.chunked(logPiece, logPause);
            }
        return FakeReply::json(404, Json{{"detail", "Запуск не найден"}});
    });
}
