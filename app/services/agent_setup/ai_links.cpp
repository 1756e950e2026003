/*
 * Describes the AI connections: their ids and titles, and the address or executable in use for
 * each. ApiAddress and ProgramAddress are snapshots: their of() functions read the settings, and
 * for programs also the agent runner, once, and the other methods work on those stored values.
 * Both let a manual entry win over an automatic one and word that choice for the user in note(). A
 * later change of settings shows up only in a new snapshot.
 */
#include "services/agent_setup/ai_links.h"

#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"

#include <QFileInfo>

// aiLinkByName() searches this list, so a link left out of it could not be found by name.
const QList<AiLink> &allAiLinks()
{
    static const QList<AiLink> links{AiLink::claude, AiLink::codex, AiLink::kimi, AiLink::server,
                                     AiLink::remote, AiLink::image, AiLink::trelk};
    return links;
}

// These ids also go to the runner in ProgramAddress::of(), so they must match its agent ids.
QString aiLinkName(AiLink link)
{
    switch (link) {
    case AiLink::claude: return QStringLiteral("claude");
    case AiLink::codex: return QStringLiteral("codex");
    case AiLink::kimi: return QStringLiteral("kimi");
    case AiLink::server: return QStringLiteral("server");
    case AiLink::remote: return QStringLiteral("remote");
    case AiLink::image: return QStringLiteral("image");
    case AiLink::trelk: return QStringLiteral("trelk");
    }
    return {};
}

QString aiLinkLabel(AiLink link)
{
    switch (link) {
    case AiLink::claude: return QStringLiteral("Claude Code");
    case AiLink::codex: return QStringLiteral("Codex");
    case AiLink::kimi: return QStringLiteral("Kimi Code");
    case AiLink::server: return QStringLiteral("Свой сервер модели");
    case AiLink::remote: return QStringLiteral("Удалённая модель (OpenAI API)");
    case AiLink::image: return QStringLiteral("Модель картинок");
    case AiLink::trelk: return QStringLiteral("Модель Trelk");
    }
    return {};
}

// The match is exact and case-sensitive: "codex" is found, "Codex" is not.
std::optional<AiLink> aiLinkByName(const QString &name)
{
    for (AiLink link : allAiLinks())
        if (aiLinkName(link) == name)
            return link;
    return std::nullopt;
}

bool isProgramLink(AiLink link) { return link == AiLink::claude || link == AiLink::codex || link == AiLink::kimi; }

// An entry of spaces alone counts as nothing typed, and effective() then gives the fallback.
bool ApiAddress::manual() const { return !value.trimmed().isEmpty(); }

QString ApiAddress::effective() const { return manual() ? value.trimmed() : fallback; }

QString ApiAddress::note() const
{
    if (manual())
        return fallback.isEmpty() ? QStringLiteral("указано вручную") : QString(QStringLiteral("указано вручную; по умолчанию: ") + fallback);
    return fallback.isEmpty() ? QStringLiteral("не задан") : QString(QStringLiteral("по умолчанию: ") + fallback);
}

ApiAddress ApiAddress::of(AiLink link)
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    switch (link) {
    case AiLink::server:
        return {settings->agentServerUrlSet(), QStringLiteral("http://localhost:1234")};
    case AiLink::remote:
        return {settings->mockupApiBaseSet(), QStringLiteral("http://localhost:1234/v1")};
    case AiLink::image:
        // The image API has no default, so with nothing typed effective() is empty and note() says
        // the address is not set.
        return {settings->imageApiBase(), QString()};
    case AiLink::trelk:
        return {settings->trelkModelBase(), settings->trelkModelDefault()};
    case AiLink::claude:
    case AiLink::codex:
    case AiLink::kimi:
        break;
    }
    return {};
}

// A stored path wins only while its file exists. If /opt/codex is stored but gone and the search
// found /usr/bin/codex, manual() is false, broken() is true and effective() gives /usr/bin/codex.
bool ProgramAddress::manual() const { return !path.isEmpty() && exists; }

QString ProgramAddress::effective() const { return manual() ? path : found; }

bool ProgramAddress::broken() const { return !path.isEmpty() && !exists; }

QString ProgramAddress::note() const
{
    if (!path.isEmpty() && exists)
        return !found.isEmpty() && found != path ? QString(QStringLiteral("указано вручную; само нашлось бы: ") + found)
                                                 : QStringLiteral("указано вручную");
    if (!path.isEmpty())
        return found.isEmpty() ? QString(QStringLiteral("файла нет: ") + path + QStringLiteral(", и сам не найден"))
                               : QString(QStringLiteral("файла нет: ") + path + QStringLiteral(" — сейчас работает найденный сам: ") + found);
    if (!found.isEmpty())
        return QStringLiteral("найдено само: ") + found;
    // Reached with neither a stored nor a found path; a search still under way must not read as a
    // final "not found".
    return searching ? QStringLiteral("ищу на этом компьютере…")
                     : QStringLiteral("само не найдено — подключите кнопкой выше или укажите путь");
}

ProgramAddress ProgramAddress::of(AiLink link)
{
    if (!isProgramLink(link))
        return {};
    const AppSettings *settings = AppSettings::instance();
    QString path;
    // Anything that is neither claude nor codex is taken as kimi here, which holds because of the
    // isProgramLink() test above.
    if (settings)
        path = (link == AiLink::claude ? settings->agentPath() : link == AiLink::codex ? settings->codexPath() : settings->kimiPath()).trimmed();
    AgentRunner &runner = AgentRunner::instance();
    ProgramAddress address;
    address.path = path;
    address.found = runner.autoPath(aiLinkName(link));
    address.exists = !path.isEmpty() && QFileInfo(path).isFile();
    // A search that has not run yet counts as searching too.
    address.searching = runner.searching() || !runner.searched();
    return address;
}
