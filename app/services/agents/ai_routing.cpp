/*
 * Decides which engine does each kind of AI work and tells the platform which kinds this computer
 * answers itself. The table in works() splits the keys into platform work and folder work, and
 * most decisions start from that split. For folder work, trelk() is asked first and agentFor()
 * then picks an engine from the settings. For platform work, local() gives the set of keys handled
 * here, and headers() puts it on requests. Settings and account state are read anew on each call,
 * so only the table and key lists are cached.
 */
#include "services/agents/ai_routing.h"

#include "core/app_settings.h"
#include "services/platform_client/account.h"
#include "services/platform_client/api_transport.h"

#include <algorithm>

namespace {

QStringList keysWhere(bool platform)
{
    QStringList keys;
    for (const AiWork &work : AiRouting::works())
        if (work.platform == platform)
            keys << work.key;
    return keys;
}

bool isPlatformKey(const QString &key)
{
    return AiRouting::platformKeys().contains(key);
}

bool isFolderKey(const QString &key)
{
    return AiRouting::helperKeys().contains(key);
}

// Engines named here are used as chosen. Others, such as "agent" or "cli", make agentFor() fall
// back to another choice.
bool isOwnAgent(const QString &engine)
{
    return engine == QLatin1String("codex") || engine == QLatin1String("kimi") || engine == QLatin1String("remote");
}

// The development engine as agentFor uses it: a custom command line without a command is Claude Code.
QString developmentEngine(const AppSettings *settings)
{
    if (!settings)
        return QStringLiteral("claude");
    const QString engine = settings->codingEngine();
    // An engine of "cli" with a command of only spaces counts as having no command and gives
    // "claude".
    if (engine == QLatin1String("cli") && settings->agentCli().trimmed().isEmpty())
        return QStringLiteral("claude");
    return engine;
}

// Every platform request says which AI work this computer answers itself.
[[maybe_unused]] const bool routingHeaders = [] {
    // Runs during static initialisation but only stores the callback; the routing itself is worked
    // out when the hook is called.
    ApiTransport::hooks().routingHeaders.install([](const QString &deviceId) { return AiRouting::headers(deviceId); });
    return true;
}();

} // namespace

// The base class is initialised before the member, so missingText() reads the engine name before
// it is moved away.
AgentMissingException::AgentMissingException(QString engine)
    : std::runtime_error(AiRouting::missingText(engine).toStdString())
    , _engine(std::move(engine))
{
}

const QList<AiWork> &AiRouting::works()
{
    // The last field is true for platform work and false for folder work. Keys are matched against
    // the saved table choices and sent in a header, so a renamed key no longer matches a choice
    // already stored. The static is built on first use, which lets other static initialisers call
    // this.
    static const QList<AiWork> table{
        {QStringLiteral("interview"), QStringLiteral("Интервью"), QStringLiteral("вопросы заказчику, сводка, проверка ответов"), true},
        {QStringLiteral("brief"), QStringLiteral("Бриф"), QStringLiteral("бриф экспресса и правки к версии"), true},
        {QStringLiteral("documents"), QStringLiteral("Документы"),
         QStringLiteral("BRD, FRS, SRS и другие: сборка, проверка версий, исправление противоречий, смета, заметки выпуска"), true},
        {QStringLiteral("critic"), QStringLiteral("Критик"),
         QStringLiteral("оценка брифа и документов требований, правки по замечаниям и их проверка"), true},
        {QStringLiteral("components"), QStringLiteral("Определение компонентов"), QStringLiteral("состав продукта по документам и брифу"), true},
        {QStringLiteral("changes"), QStringLiteral("Правки и технический аудит"), QStringLiteral("разбор правок заказчика, архитектурный аудит"), true},
        {QStringLiteral("materials"), QStringLiteral("Разбор материалов"), QStringLiteral("выжимка загруженных файлов, правки документов по ним"), true},
        {QStringLiteral("prep"), QStringLiteral("Подготовка к разработке"), QStringLiteral("эпики, вопросы агента разработки"), true},
        {QStringLiteral("review"), QStringLiteral("Ревью кода"), QStringLiteral("ревью пушей и запросов на слияние на платформе"), true},
        {QStringLiteral("design_system"), QStringLiteral("Дизайн-система"), QStringLiteral("DESIGN.md компонента по принятому дизайну"), true},
        {QStringLiteral("assistant"), QStringLiteral("Ответы агента в чате"), QStringLiteral("агент в чате проекта"), true},
        {QStringLiteral("conference"), QStringLiteral("Разбор конференций"), QStringLiteral("текст встреч и планёрок; кадры — всегда модель Trelk"), true},
        {QStringLiteral("other"), QStringLiteral("Прочее"), QStringLiteral("всё остальное, что платформа делает моделью"), true},
        {QStringLiteral("mockup"), QStringLiteral("Прототип"), QStringLiteral("экраны и переходы"), false},
        {QStringLiteral("design"), QStringLiteral("Дизайн"), QStringLiteral("вёрстка по дизайн-брифу"), false},
        {QStringLiteral("coding"), QStringLiteral("Кодинг"),
         QStringLiteral("агент разработки в «Кодинге», ревью эпика, разовые задания агента"), false},
        {QStringLiteral("express_build"), QStringLiteral("Сборка экспресса"), QStringLiteral("главный агент и помощники"), false},
        {QStringLiteral("promo"), QStringLiteral("Промо"), QStringLiteral("презентация и видео"), false},
    };
    return table;
}

QString AiRouting::titleOf(const QString &key)
{
    for (const AiWork &work : works())
        if (work.key == key)
            return work.title;
    // An unknown key is shown as itself.
    return key;
}

const QStringList &AiRouting::platformKeys()
{
    static const QStringList keys = keysWhere(true);
    return keys;
}

const QStringList &AiRouting::helperKeys()
{
    static const QStringList keys = keysWhere(false);
    return keys;
}

// True only for folder work. The checks run in order of strength: a local document engine rules it
// out, express mode then allows the mockup alone, and only after that does the table count. With
// the table on and "coding" as its sole local key, "coding" gives false and "design" gives true.
bool AiRouting::trelk(const QString &key)
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings || settings->docsEngine() == QLatin1String("local"))
        return false;
    if (express())
        return key == QLatin1String("mockup");
    if (settings->aiTableOn() && isFolderKey(key))
        return !settings->aiTableLocal().contains(key);
    return false;
}

QString AiRouting::agentFor(const QString &key)
{
    if (trelk(key))
        return QStringLiteral("trelk");
    const AppSettings *settings = AppSettings::instance();
    const QString development = developmentEngine(settings);
    // These three follow the mockup engine when it names an own agent, and otherwise go the way of
    // coding. With "design" local in the table, "coding" not, and the mockup engine "agent",
    // trelk("design") is false but trelk("coding") is true, so the answer is "trelk".
    if (key == QLatin1String("mockup") || key == QLatin1String("design") || key == QLatin1String("documents")) {
        const QString engine = settings ? settings->mockupEngine() : QStringLiteral("agent");
        if (isOwnAgent(engine))
            return engine;
        return trelk(QStringLiteral("coding")) ? QStringLiteral("trelk") : development;
    }
    // Promo accepts an own agent or falls back to "claude", so a development engine of "cli" is
    // not used for it.
    if (key == QLatin1String("promo"))
        return isOwnAgent(development) ? development : QStringLiteral("claude");
    return development;
}

QString AiRouting::mockupEngine(const QString &key)
{
    // Here the answer is in the terms of the mockup setting, so work that agentFor() calls "trelk"
    // is "remote". A result of "agent" is not resolved further; agentFor() does that.
    if (trelk(key))
        return QStringLiteral("remote");
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->mockupEngine() : QStringLiteral("agent");
}

// Names the engine that must be present for a piece of folder work in express mode. An empty text
// means there is nothing to require: outside express, for platform work and for the mockup when
// trelk() takes it.
QString AiRouting::needsAgent(const QString &key)
{
    if (!express() || !isFolderKey(key) || trelk(key))
        return {};
    return agentFor(key);
}

bool AiRouting::needsClaude(const QString &key)
{
    const QString engine = needsAgent(key);
    return engine == QLatin1String("claude") || engine == QLatin1String("claude-server");
}

QSet<QString> AiRouting::local()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    const QSet<QString> all(platformKeys().cbegin(), platformKeys().cend());
    // A local document engine claims all platform work before the table or express mode is looked
    // at; swapping the checks would lose that in express mode.
    if (settings->docsEngine() == QLatin1String("local"))
        return all;
    if (!settings->aiTableOn() || express())
        return {};
    // The table's local set may hold folder keys too, and the intersection drops them: "brief" and
    // "coding" leave just "brief".
    return settings->aiTableLocal() & all;
}

bool AiRouting::isLocal(const QString &key)
{
    return isPlatformKey(key) && local().contains(key);
}

bool AiRouting::anyLocal()
{
    return !local().isEmpty();
}

// Narrower than it sounds: ticking every platform key in the table fills local() but leaves this
// false.
bool AiRouting::localOnly()
{
    const AppSettings *settings = AppSettings::instance();
    return settings && settings->docsEngine() == QLatin1String("local");
}

bool AiRouting::express()
{
    return Account::instance().express();
}

HttpHeaders AiRouting::headers(const QString &deviceId)
{
    const QSet<QString> here = local();
    if (here.isEmpty())
        return {};
    HttpHeaders headers{{QStringLiteral("X-Trelk-AI"), QStringLiteral("local")},
                        {QStringLiteral("X-Trelk-Device"), deviceId}};
    // The list of keys is sent only when some platform work stays with the platform; without it,
    // the first header stands for all keys. Sorting matters because a QSet has no fixed order:
    // "brief" and "assistant" always go out as "assistant,brief".
    if (here.size() < platformKeys().size()) {
        QStringList keys(here.cbegin(), here.cend());
        std::sort(keys.begin(), keys.end());
        headers.append({QStringLiteral("X-Trelk-AI-Local"), keys.join(QLatin1Char(','))});
    }
    return headers;
}

// These sentences are also what missingAgentIn() searches for, so both sides change together. An
// unknown engine gives an empty text.
QString AiRouting::missingText(const QString &engine)
{
    if (engine == QLatin1String("claude") || engine == QLatin1String("claude-server"))
        return QStringLiteral("Для этого нужен Claude Code — на этом компьютере он не найден");
    if (engine == QLatin1String("codex"))
        return QStringLiteral("Для этого нужен Codex — на этом компьютере он не найден");
    if (engine == QLatin1String("kimi"))
        return QStringLiteral("Kimi не найден — подключите в «Настройки» → «Работа с ИИ» → «Подключения»");
    if (engine == QLatin1String("cli"))
        return QStringLiteral("Для этого нужна своя программа-агент — её команда не указана: «Настройки» → «Работа с ИИ» → «Агент разработки»");
    if (engine == QLatin1String("remote"))
        return QStringLiteral("Для этого нужна своя удалённая модель — не указаны адрес API и модель: «Настройки» → «Работа с ИИ» → «Подключения»");
    return {};
}

QString AiRouting::missingAgentIn(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Each engine in this list needs a text of its own in missingText(), since an empty one would
    // be found in any message. "claude-server" shares its sentence with "claude" and is reported
    // as "claude".
    for (const char *engine : {"claude", "codex", "kimi", "cli", "remote"})
        if (text.contains(missingText(QString::fromLatin1(engine))))
            return QString::fromLatin1(engine);
    return {};
}

QString AiRouting::loginAgentIn(const QString &text)
{
    // The match is on the whole sentence, so the message must reach this point with the same
    // wording; a reworded one is not recognised and gives an empty result.
    if (text.contains(QStringLiteral("Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа")))
        return QStringLiteral("claude");
    if (text.contains(QStringLiteral("Codex не вошёл в аккаунт ChatGPT — нажмите «Войти заново»: откроется терминал и страница входа")))
        return QStringLiteral("codex");
    return {};
}
