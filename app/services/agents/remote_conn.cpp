#include "services/agents/remote_conn.h"

#include "core/app_settings.h"
#include "services/agents/ai_routing.h"

RemoteConn RemoteConn::settings()
{
    const AppSettings *store = AppSettings::instance();
    if (!store)
        return {};
    return {store->mockupApiBase(), store->mockupApiKey(), store->mockupApiModel(), false};
}

RemoteConn RemoteConn::platformModel()
{
    const AppSettings *store = AppSettings::instance();
    if (!store)
        return {QString(), QString(), QStringLiteral("trelk"), true};
    return {store->trelkModelUrl(), store->token(), QStringLiteral("trelk"), true};
}

RemoteConn RemoteConn::of(const QString &work)
{
    return AiRouting::trelk(work) ? platformModel() : settings();
}

bool RemoteConn::ready() const
{
    return !base.trimmed().isEmpty() && !model.trimmed().isEmpty();
}

QString RemoteConn::label() const
{
    return platform ? QStringLiteral("модель Trelk") : QStringLiteral("удалённая модель ") + model;
}

QString RemoteConn::logName() const
{
    if (platform)
        return QStringLiteral("модель Trelk");
    return (model.isEmpty() ? QStringLiteral("модель") : model) + QStringLiteral(" · удалённая");
}

void checkRemoteRoute(const RemoteConn &conn)
{
    if (conn.platform && AiRouting::localOnly())
        throw RemoteRouteError("Включена работа только своим агентом. Выберите его вместо модели Trelk.");
}
