#include "services/agent_setup/console_windows.h"

#include "platform/console_window.h"
#include "services/agent_sessions/claude_login.h"
#include "services/agents/agent_launch.h"
#include "services/agents/shell_env.h"

namespace {

// The sign-in prompt of an expired agent opens its console the same way.
[[maybe_unused]] const bool reloginLaunchers = [] {
    ClaudeLogin::hooks().windowLaunchers.install([](const QString &title, const QStringList &command) {
        QList<TerminalLauncher> list;
        for (const QStringList &launcher : ConsoleWindows::launchers(command, title))
            list << TerminalLauncher{launcher.first(), launcher.mid(1)};
        return list;
    });
    return true;
}();

} // namespace

QList<QStringList> ConsoleWindows::launchers(const QString &platform, const QStringList &command, const QString &title,
                                             const QString &script)
{
    if (platform == QLatin1String("windows"))
        return {QStringList{QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("start"), title, QStringLiteral("cmd"),
                            QStringLiteral("/k")}
                + command};
    if (platform == QLatin1String("mac"))
        return {{QStringLiteral("open"), QStringLiteral("-a"), QStringLiteral("Terminal"), script}};
    QList<QStringList> list;
    const QList<QStringList> terminals{{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")},
                                       {QStringLiteral("gnome-terminal"), QStringLiteral("--")},
                                       {QStringLiteral("konsole"), QStringLiteral("-e")},
                                       {QStringLiteral("xterm"), QStringLiteral("-e")}};
    for (const QStringList &terminal : terminals)
        list << terminal + QStringList{QStringLiteral("bash"), QStringLiteral("-c"), script};
    return list;
}

QList<QStringList> ConsoleWindows::launchers(const QStringList &command, const QString &title)
{
    return launchers(consolePlatform(), command, title, consoleScript(command));
}

QCoro::Task<bool> ConsoleWindows::open(QStringList command, QString title)
{
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    for (const QStringList &launcher : launchers(command, title))
        if (launchDetached(launcher.first(), launcher.mid(1), environment))
            co_return true;
    co_return false;
}

bool ConsoleWindows::openTerminal()
{
    return launchDetached(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("powershell")});
}

QString ConsoleWindows::typed(const QStringList &command)
{
    QStringList words;
    for (const QString &word : command)
        words << (word.contains(QLatin1Char(' ')) ? QLatin1Char('"') + word + QLatin1Char('"') : word);
    return words.join(QLatin1Char(' '));
}
