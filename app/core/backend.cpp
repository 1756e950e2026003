/*
 * Maps a server address to a backend record, taking both fixed addresses from one place so the
 * choice list and the lookup agree.
 */
#include "core/backend.h"

#include "core/url_encoding.h"

namespace backends {
QString platformSite() { return QStringLiteral("https://trelk.app"); }
QString benchAddress() { return QStringLiteral("http://bench.trelk.local:8000"); }
} // namespace backends

const QList<Backend> &backendChoices()
{
    static const QList<Backend> choices{
        {QStringLiteral("bench"), QStringLiteral("Тестовый стенд"), backends::benchAddress()},
        {QStringLiteral("prod"), QStringLiteral("Прод"), backends::platformSite()},
    };
    return choices;
}

Backend backendFor(const QString &serverUrl)
{
    const QString url = url::withoutTrailingSlashes(serverUrl.trimmed());
    // A blank address means production. Index 1 is the "prod" entry, so the order of the list
    // matters here.
    if (url.isEmpty() || url == backends::platformSite())
        return backendChoices().at(1);
    return {QStringLiteral("bench"), QStringLiteral("Тестовый стенд"), url};
}
