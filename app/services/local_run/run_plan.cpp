/*
 * Converts a run plan to and from JSON and answers questions about its kind and host. Writing
 * leaves out optional values that are empty and reading puts the defaults back, so both sides must
 * agree on the key names and on what an absent key means. RunPlanApprovals hashes the JSON written
 * here, so a change to what toJson writes can make plans that were already approved ask again.
 */
#include "services/local_run/run_plan.h"

#include "core/json.h"

namespace {

void putText(Json &object, const char *key, const QString &value)
{
    if (!value.isEmpty())
        object[key] = json::str(value);
}

void putList(Json &object, const char *key, const QStringList &values)
{
    if (values.isEmpty())
        return;
    Json list = Json::array();
    for (const QString &value : values)
        list.push_back(json::str(value));
    object[key] = std::move(list);
}

} // namespace

bool RunPlan::isService() const { return kind == QLatin1String("compose") || kind == QLatin1String("dockerfile"); }

// Whatever is neither a service nor a library, so "command" and kinds this code does not know
// count as apps too.
bool RunPlan::isApp() const { return !isService() && kind != QLatin1String("library"); }

bool RunPlan::needsDevice() const
{
    static const QStringList deviceKinds{QStringLiteral("flutter"), QStringLiteral("android"), QStringLiteral("ios"),
                                         QStringLiteral("react-native")};
    return deviceKinds.contains(kind);
}

// An empty list means no restriction. A plan limited to "macos", as the iOS recipe makes it, gives
// false.
bool RunPlan::runnableHere() const { return hostOnly.isEmpty() || hostOnly.contains(QStringLiteral("windows")); }

RunPlan RunPlan::fromJson(const Json &json, const QString &source)
{
    RunPlan plan(json::text(json, "kind", QStringLiteral("command")), json::text(json, "cwd", QStringLiteral(".")));
    plan.composeFile = json::text(json, "compose_file");
    plan.dockerfile = json::text(json, "dockerfile");
    plan.context = json::text(json, "context", QStringLiteral("."));
    plan.prepare = json::textList(json, "prepare");
    plan.run = json::text(json, "run");
    plan.device = json::text(json, "device");
    bool isNumber = false;
    const int port = json::text(json, "port").toInt(&isNumber, 10);
    // Text that is not a whole decimal number gives 0, which stands for no known port: "3000"
    // gives 3000, "auto" gives 0.
    plan.port = isNumber ? port : 0;
    plan.url = json::text(json, "url");
    // An absent or null "env" leaves the list empty; another value that is not an object throws,
    // so a plan is not read with its variables silently lost.
    if (const Json *env = json::field(json, "env"); env && !env->is_null()) {
        if (!env->is_object())
            throw JsonTypeError(QStringLiteral("env"));
        for (auto it = env->begin(); it != env->end(); ++it)
            plan.env.append({QString::fromStdString(it.key()), json::textForm(it.value())});
    }
    plan.backendOf = json::text(json, "backend_of");
    plan.backendVar = json::text(json, "backend_var");
    plan.required = json::textList(json, "requires");
    plan.hostOnly = json::textList(json, "host_only");
    plan.note = json::text(json, "note");
    plan.source = source;
    return plan;
}

Json RunPlan::toJson() const
{
    Json out = Json::object();
    out["kind"] = json::str(kind);
    out["cwd"] = json::str(cwd);
    putText(out, "compose_file", composeFile);
    putText(out, "dockerfile", dockerfile);
    // Written for this kind even when it is "."; for other kinds the context is dropped and reads
    // back as ".".
    if (kind == QLatin1String("dockerfile"))
        out["context"] = json::str(context);
    putList(out, "prepare", prepare);
    putText(out, "run", run);
    putText(out, "device", device);
    if (port > 0)
        out["port"] = port;
    putText(out, "url", url);
    if (!env.isEmpty()) {
        Json object = Json::object();
        for (const auto &[name, value] : env)
            object[name.toStdString()] = json::str(value);
        out["env"] = std::move(object);
    }
    putText(out, "backend_of", backendOf);
    putText(out, "backend_var", backendVar);
    putList(out, "requires", required);
    putList(out, "host_only", hostOnly);
    putText(out, "note", note);
    return out;
}
