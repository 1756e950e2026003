#include "services/agents/remote_conn.h"

#include "core/app_settings.h"
#include "services/agents/ai_routing.h"

#include <QUrl>

namespace {

int portOf(const QUrl &address) { return address.port(address.scheme() == QLatin1String("https") ? 443 : 80); }

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && portOf(a) == portOf(b);
}

} // namespace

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
    const QString base = store->trelkModelUrl();
    const bool allowed = tokenAllowed(base);
    return {base, allowed ? store->token() : QString(), QStringLiteral("trelk"), true, !allowed};
}

bool RemoteConn::tokenAllowed(const QString &base)
{
    const QUrl address(base.trimmed());
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !address.host().isEmpty())
        return true;
    const AppSettings *store = AppSettings::instance();
    if (!store)
        return false;
    if (address.isValid() && !address.host().isEmpty() && sameOrigin(address, QUrl(store->serverUrl().trimmed())))
        return true;
    const QString trusted = store->trelkModelTrusted();
    return !trusted.isEmpty() && trusted == base.trimmed();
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
        throw RemoteRouteError(QStringLiteral("Включена работа только своим агентом. Выберите его вместо модели Trelk."));
    if (conn.platform && conn.withheld)
        throw RemoteRouteError(QStringLiteral("Адрес модели Trelk — не https и не адрес платформы: токен входа Helper туда не "
                                              "отправлен. Разрешите адрес кнопкой «Тест» на карточке «Модель Trelk»: «Настройки» → "
                                              "«Работа с ИИ» → «Подключения»."));
}
