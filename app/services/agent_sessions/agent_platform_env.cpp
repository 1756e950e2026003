/*
 * Builds the extra environment variables for an agent process and turns a failed start into text
 * for the user. The two halves share no state: the variables come from the settings and the
 * own-server map, the text from the start error and a look at the disk. Both work out their result
 * afresh at each call, so a changed setting counts from the next start on.
 */
#include "services/agent_sessions/agent_platform_env.h"

#include "core/app_settings.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_launch.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The program an engine starts, as the user knows it from the settings.
QString programOf(const QString &engine, const QString &executable)
{
    if (engine == QLatin1String("claude") || engine == QLatin1String("claude-server"))
        return QStringLiteral("claude");
    if (engine == QLatin1String("codex") || engine == QLatin1String("kimi"))
        return engine;
    // Only the last suffix goes: "tools/my.agent.exe" gives "my.agent". An empty path gives an
    // empty name, hence the general word in its place.
    const QString name = QFileInfo(QDir::fromNativeSeparators(executable)).completeBaseName();
    return name.isEmpty() ? QStringLiteral("программе агента") : name;
}

} // namespace

QMap<QString, QString> agentPlatformEnv(const AgentPlatformEnvOptions &options)
{
    QMap<QString, QString> env;
    if (const AppSettings *settings = AppSettings::instance()) {
        const QString token = settings->token().trimmed();
        if (!token.isEmpty())
            env.insert(QStringLiteral("TRELK_TOKEN"), token);
        const QString url = settings->serverUrl().trimmed();
        if (!url.isEmpty())
            env.insert(QStringLiteral("TRELK_URL"), url);
    }
    // These go in last because `insert` replaces the value under an equal key: where both name the
    // same variable, the own-server value wins.
    const QMap<QString, QString> server = AgentEngines::claudeServerEnv(options.claudeServer, options.selectedModel);
    for (auto it = server.cbegin(); it != server.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

QString agentStartFailure(const ProcessStartError &error, const QString &engine)
{
    const QString executable = error.executable();
    // A file at the path means the program was found but could not run; an empty path, a folder or
    // nothing there leads to the "not found" text below.
    if (!executable.isEmpty() && QFileInfo(executable).isFile()) {
        if (error.code() == 24 || error.code() == 23)
            return QStringLiteral("Не удалось запустить агента: у приложения кончились открытые файлы. Закройте лишние "
                                  "вкладки проектов или перезапустите Trelk Helper.\n(")
                   + executable + QLatin1Char(')');
        QString text = QStringLiteral("Не удалось запустить агента.\n(") + executable + QLatin1Char(')');
        const QString message = error.message().trimmed();
        if (!message.isEmpty())
            text += QLatin1Char('\n') + message;
        return text;
    }
    return QStringLiteral("Программа агента не найдена. Проверьте путь к ") + programOf(engine, executable)
           + QStringLiteral(" в настройках.\n(") + executable + QLatin1Char(')');
}
