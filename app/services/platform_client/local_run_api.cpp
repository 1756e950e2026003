/*
 * Sends the requests for running a project's components locally and checks the shape of what comes
 * back. Request bodies are built as Json objects and moved into the inherited helpers. Some
 * methods forward the helper's task, others await the reply and unwrap it, for example to its
 * "settings" object or its list of items. A reply of the wrong shape therefore ends in an
 * exception from the awaited task and not in a half-filled result.
 */
#include "services/platform_client/local_run_api.h"

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"


namespace {

QString demoPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/demo"); }

QString localRunPath(const QString &project, const QString &component)
{
    return EndpointForms::_project(project) + QStringLiteral("/local-runs/") + EndpointForms::_seg(component);
}

// Both the reply and its "settings" must be objects.
Json settingsOf(const Json &reply)
{
    const Json &object = json::requireObject(reply, "reply");
    const Json *settings = json::field(object, "settings");
    // A null pointer means the key is absent. Missing settings, a null and an array all end in the
    // same JsonTypeError.
    if (!settings || !settings->is_object())
        throw JsonTypeError(QStringLiteral("settings"));
    // Returned by value, so the settings outlive the reply they are copied from, which is a local
    // of the calling coroutine.
    return *settings;
}

} // namespace

QCoro::Task<Json> LocalRunApi::devEnvironment(QString project)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/dev-environment");
    Json reply = co_await EndpointForms::_get(path);
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> LocalRunApi::demoOverview(QString project)
{
    return _getMap(demoPath(project));
}

QCoro::Task<Json> LocalRunApi::demoStart(QString project, QString component, QString device, int localPort)
{
    Json body = Json::object();
    body["local_port"] = localPort;
    body["device"] = json::str(device);
    // The component comes before the action, as in "/demo/", component, "/start". The hosts call
    // below has no component segment, so a component named "hosts" wouldn't clash with it.
    const QString path = demoPath(project) + QLatin1Char('/') + EndpointForms::_seg(component) + QStringLiteral("/start");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> LocalRunApi::demoStop(QString project, QString component)
{
    return _post(demoPath(project) + QLatin1Char('/') + EndpointForms::_seg(component) + QStringLiteral("/stop"));
}

QCoro::Task<QList<Json>> LocalRunApi::demoHosts(QString project, QStringList components)
{
    Json body = Json::object();
    body["components"] = _strings(components);
    const QString path = demoPath(project) + QStringLiteral("/hosts");
    const Json reply = co_await EndpointForms::_post(path, std::move(body));
    // One request covers a whole list of components; the items are taken out of the reply's object
    // before returning.
    co_return EndpointForms::_itemsOf(EndpointForms::_asMap(reply));
}

QCoro::Task<Json> LocalRunApi::saveLocalRun(QString project, QString component, Json settings)
{
    Json body = Json::object();
    body["settings"] = std::move(settings);
    const QString path = localRunPath(project, component);
    const Json reply = co_await EndpointForms::_put(path, std::move(body));
    // Returns the settings from the platform's reply, not the ones passed in, which were moved
    // into the body and are no longer usable here.
    co_return settingsOf(reply);
}

QCoro::Task<Json> LocalRunApi::suggestLocalRun(QString project, QString component, QString path)
{
    Json body = Json::object();
    // The parameter is a path sent as data in the body; the request's own address is held in "url"
    // to keep the two apart. The host system is fixed to "windows" whatever the component is.
    body["path"] = json::str(path);
    body["host_os"] = "windows";
    const QString url = localRunPath(project, component) + QStringLiteral("/suggest");
    const Json reply = co_await EndpointForms::_post(url, std::move(body));
    co_return settingsOf(reply);
}

QCoro::Task<QList<Json>> LocalRunApi::toolchain(QString project)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/toolchain");
    const Json reply = co_await EndpointForms::_get(path);
    co_return EndpointForms::_itemsOf(json::requireObject(reply, "reply"));
}

QCoro::Task<Json> LocalRunApi::components(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/components"));
}

QCoro::Task<Json> LocalRunApi::saveComponents(QString project, Json components)
{
    Json body = Json::object();
    body["components"] = std::move(components);
    return _putMap(EndpointForms::_project(project) + QStringLiteral("/components"), std::move(body));
}

QCoro::Task<Json> LocalRunApi::starterDockerfile(QString project, QString component)
{
    Json body = Json::object();
    // The flag is fixed to false, so callers of this method have no way to request a refresh.
    body["refresh"] = false;
    const QString path = EndpointForms::_project(project) + QStringLiteral("/components/") + EndpointForms::_seg(component)
        + QStringLiteral("/dockerfile");
    return _postMap(path, std::move(body));
}
