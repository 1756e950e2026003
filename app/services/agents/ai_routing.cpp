#include "services/agents/ai_routing.h"

#include "core/app_settings.h"
#include "services/platform_client/account.h"

#include <algorithm>

const QStringList &AiRouting::platformKeys()
{
    static const QStringList keys{
        QStringLiteral("interview"), QStringLiteral("brief"),   QStringLiteral("documents"),
        QStringLiteral("critic"),    QStringLiteral("components"), QStringLiteral("changes"),
        QStringLiteral("materials"), QStringLiteral("prep"),    QStringLiteral("review"),
        QStringLiteral("design_system"), QStringLiteral("assistant"), QStringLiteral("conference"),
        QStringLiteral("other"),
    };
    return keys;
}

QSet<QString> AiRouting::local()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    const QSet<QString> all(platformKeys().cbegin(), platformKeys().cend());
    if (settings->docsEngine() == QLatin1String("local"))
        return all;
    if (!settings->aiTableOn() || Account::instance().express())
        return {};
    return settings->aiTableLocal() & all;
}

HttpHeaders AiRouting::headers(const QString &deviceId)
{
    const QSet<QString> here = local();
    if (here.isEmpty())
        return {};
    HttpHeaders headers{{QStringLiteral("X-Trelk-AI"), QStringLiteral("local")},
                        {QStringLiteral("X-Trelk-Device"), deviceId}};
    if (here.size() < platformKeys().size()) {
        QStringList keys(here.cbegin(), here.cend());
        std::sort(keys.begin(), keys.end());
        headers.append({QStringLiteral("X-Trelk-AI-Local"), keys.join(QLatin1Char(','))});
    }
    return headers;
}
