/*
 * Decides which engine does coding work and turns the stored settings into what a child process
 * gets. The via checks all compare the answer of engine(), in which the routing outranks the
 * stored choice. The server address, model and token feed two separate paths: environment
 * variables from claudeServerEnv() and placeholder values in expand(). Nothing is cached between
 * calls, and missing settings yield a default or an empty result.
 */
#include "services/agents/agent_engines.h"

#include "core/app_settings.h"
#include "core/url_encoding.h"
#include "services/agents/ai_routing.h"
#include "services/agents/secret_mask.h"


namespace {

const QString tokenMark = QStringLiteral("{token}");
const QString promptMark = QStringLiteral("{prompt}");

QString serverBase(const AppSettings *settings)
{
    return settings ? url::withoutTrailingSlashes(settings->agentServerUrl().trimmed()) : QString();
}

} // namespace

QString AgentEngines::engine()
{
    // Routing comes first: while it claims coding work, viaRemote() is true and the other via
    // checks are false, whatever engine is stored.
    if (AiRouting::trelk(QStringLiteral("coding")))
        return QStringLiteral("remote");
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->codingEngine() : QStringLiteral("claude");
}

bool AgentEngines::viaCodex() { return engine() == QLatin1String("codex"); }
bool AgentEngines::viaKimi() { return engine() == QLatin1String("kimi"); }
bool AgentEngines::viaRemote() { return engine() == QLatin1String("remote"); }
bool AgentEngines::viaServer() { return engine() == QLatin1String("claude-server"); }

bool AgentEngines::viaCli()
{
    const AppSettings *settings = AppSettings::instance();
    // A blank command makes this false even though engine() still answers "cli".
    return engine() == QLatin1String("cli") && settings && !settings->agentCli().trimmed().isEmpty();
}

bool AgentEngines::remoteReady()
{
    // Routed work needs no address or model of the user's own; otherwise both must be non-blank.
    if (AiRouting::trelk(QStringLiteral("coding")))
        return true;
    const AppSettings *settings = AppSettings::instance();
    return settings && !settings->mockupApiBase().trimmed().isEmpty() && !settings->mockupApiModel().trimmed().isEmpty();
}

QString AgentEngines::label(const QString &engine)
{
    static const QMap<QString, QString> labels{
        {QStringLiteral("claude"), QStringLiteral("Claude Code")},
        {QStringLiteral("claude-server"), QStringLiteral("Claude Code со своей моделью")},
        {QStringLiteral("codex"), QStringLiteral("Codex")},
        {QStringLiteral("kimi"), QStringLiteral("Kimi")},
        {QStringLiteral("cli"), QStringLiteral("своя программа-агент")},
        {QStringLiteral("remote"), QStringLiteral("своя удалённая модель")},
        {QStringLiteral("trelk"), QStringLiteral("модель Trelk")},
    };
    return labels.value(engine, QStringLiteral("агент"));
}

QMap<QString, QString> AgentEngines::claudeServerEnv(std::optional<bool> on, std::optional<QString> model)
{
    const AppSettings *settings = AppSettings::instance();
    // A given switch outranks the engine: true builds the map under any engine, false returns
    // nothing even under "claude-server".
    if (!settings || (on ? !*on : engine() != QLatin1String("claude-server")))
        return {};
    // A model passed as an empty string still replaces the stored one, and the model variables are
    // then left out.
    const QString chosen = model ? *model : settings->agentServerModel();
    const QString token = settings->agentServerToken();
    QMap<QString, QString> env{
        {QStringLiteral("ANTHROPIC_BASE_URL"), serverBase(settings)},
        {QStringLiteral("ANTHROPIC_AUTH_TOKEN"), token.isEmpty() ? placeholderToken : token},
        {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
        {QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1")},
    };
    // All the model names get the same value, so a request for a small or tier-specific model also
    // reaches the chosen one.
    if (!chosen.isEmpty())
        for (const char *name : {"ANTHROPIC_MODEL", "ANTHROPIC_SMALL_FAST_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL",
                                 "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL"})
            env.insert(QString::fromLatin1(name), chosen);
    return env;
}

QStringList AgentEngines::expand(const QStringList &command, const QString &prompt)
{
    const AppSettings *settings = AppSettings::instance();
    const QString model = settings ? settings->agentServerModel() : QString();
    const QString base = serverBase(settings);
    const QString token = settings ? settings->agentServerToken() : QString();
    QStringList out;
    bool prompted = false;
    for (const QString &element : command) {
        if (element == promptMark) {
            out << prompt;
            prompted = true;
            continue;
        }
        QString argument = element;
        // The prompt goes in after the other values, so a prompt that itself contains "{token}" or
        // "{model}" keeps that text literally. Each element stays one argument, even when a value
        // has spaces.
        argument.replace(QStringLiteral("{model}"), model).replace(QStringLiteral("{base}"), base).replace(tokenMark, token);
        if (argument.contains(promptMark)) {
            argument.replace(promptMark, prompt);
            prompted = true;
        }
        out << argument;
    }
    // With the prompt "fix", the command {"run"} becomes {"run", "fix"}, while {"run",
    // "-p={prompt}"} becomes {"run", "-p=fix"} with nothing appended.
    if (!prompted)
        out << prompt;
    return out;
}

QStringList AgentEngines::tokenForms()
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? SecretMask::forms(settings->agentServerToken()) : QStringList();
}

QString AgentEngines::modelsUri(const QString &base)
{
    // Both "host" and "host/v1/" end up as "host/v1/models". Trimming comes first because a
    // trailing space would hide the slash.
    const QString trimmed = url::withoutTrailingSlashes(base.trimmed());
    return trimmed + (trimmed.endsWith(QLatin1String("/v1")) ? QStringLiteral("/models") : QStringLiteral("/v1/models"));
}
