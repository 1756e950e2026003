#include "services/platform_client/local_run_api.h"

#include "core/json_text.h"
#include "services/platform_client/api_paths.h"

using apipath::seg;

namespace {

QString demoPath(const QString &project) { return apipath::project(project) + QStringLiteral("/demo"); }

QString localRunPath(const QString &project, const QString &component)
{
    return apipath::project(project) + QStringLiteral("/local-runs/") + seg(component);
}

// Both the reply and its "settings" must be objects.
Json settingsOf(const Json &reply)
{
    const Json &object = json::requireObject(reply, "reply");
    const Json *settings = json::field(object, "settings");
    if (!settings || !settings->is_object())
        throw JsonTypeError("settings");
    return *settings;
}

} // namespace

QCoro::Task<Json> LocalRunApi::devEnvironment(QString project)
{
    const QString path = apipath::project(project) + QStringLiteral("/dev-environment");
    Json reply = co_await ApiTransport::_get(path);
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> LocalRunApi::demoOverview(QString project)
{
    const QString path = demoPath(project);
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> LocalRunApi::demoStart(QString project, QString component, QString device, int localPort)
{
    Json body = Json::object();
    body["local_port"] = localPort;
    body["device"] = json::str(device);
    const QString path = demoPath(project) + QLatin1Char('/') + seg(component) + QStringLiteral("/start");
    Json reply = co_await ApiTransport::_post(path, std::move(body));
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> LocalRunApi::demoStop(QString project, QString component)
{
    const QString path = demoPath(project) + QLatin1Char('/') + seg(component) + QStringLiteral("/stop");
    Json reply = co_await ApiTransport::_post(path, Json::object());
    co_return reply;
}

QCoro::Task<QList<Json>> LocalRunApi::demoHosts(QString project, QStringList components)
{
    Json names = Json::array();
    for (const QString &name : components)
        names.push_back(json::str(name));
    Json body = Json::object();
    body["components"] = std::move(names);
    const QString path = demoPath(project) + QStringLiteral("/hosts");
    const Json reply = co_await ApiTransport::_post(path, std::move(body));
    co_return ApiTransport::_itemsOf(ApiTransport::_asMap(reply));
}

QCoro::Task<Json> LocalRunApi::saveLocalRun(QString project, QString component, Json settings)
{
    Json body = Json::object();
    body["settings"] = std::move(settings);
    const QString path = localRunPath(project, component);
    const Json reply = co_await ApiTransport::_put(path, std::move(body));
    co_return settingsOf(reply);
}

QCoro::Task<Json> LocalRunApi::suggestLocalRun(QString project, QString component, QString path)
{
    Json body = Json::object();
    body["path"] = json::str(path);
    body["host_os"] = "windows";
    const QString url = localRunPath(project, component) + QStringLiteral("/suggest");
    const Json reply = co_await ApiTransport::_post(url, std::move(body));
    co_return settingsOf(reply);
}

QCoro::Task<QList<Json>> LocalRunApi::toolchain(QString project)
{
    const QString path = apipath::project(project) + QStringLiteral("/toolchain");
    const Json reply = co_await ApiTransport::_get(path);
    co_return ApiTransport::_itemsOf(json::requireObject(reply, "reply"));
}

QCoro::Task<Json> LocalRunApi::components(QString project)
{
    const QString path = apipath::project(project) + QStringLiteral("/components");
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> LocalRunApi::saveComponents(QString project, Json components)
{
    Json body = Json::object();
    body["components"] = std::move(components);
    const QString path = apipath::project(project) + QStringLiteral("/components");
    Json reply = co_await ApiTransport::_put(path, std::move(body));
    co_return ApiTransport::_asMap(reply);
}

QCoro::Task<Json> LocalRunApi::starterDockerfile(QString project, QString component)
{
    Json body = Json::object();
    body["refresh"] = false;
    const QString path = apipath::project(project) + QStringLiteral("/components/") + seg(component)
        + QStringLiteral("/dockerfile");
    Json reply = co_await ApiTransport::_post(path, std::move(body));
    co_return ApiTransport::_asMap(reply);
}
