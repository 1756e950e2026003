/*
 * Opens visible console windows by trying a list of launchers in turn and stopping at the first
 * that starts. The two awaited methods first wait for the merged environment and hand it to the
 * new process, while the PowerShell one starts at once without it. Success means that a launcher
 * process started; how the command inside ends is not reported back.
 */
#include "services/agent_setup/console_windows.h"

#include "platform/console_window.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"

QCoro::Task<bool> ConsoleWindows::open(QStringList command, QString title)
{
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    for (const ConsoleLauncher &launcher : consoleWindowLaunchers(title, command))
        if (ChildProcess::startDetached(launcher.program, launcher.arguments, environment))
            co_return true;
    // Reached when no launcher started, an empty launcher list included.
    co_return false;
}

QCoro::Task<bool> ConsoleWindows::openShellIn(QString folder)
{
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    for (const ConsoleLauncher &launcher : terminalWindowLaunchers())
        if (ChildProcess::startDetached(launcher.program, launcher.arguments, environment, folder))
            co_return true;
    co_return false;
}

bool ConsoleWindows::openTerminal()
{
    // cmd's start gives PowerShell a window of its own and cmd /c then ends, so the result tells
    // whether cmd itself started.
    return ChildProcess::startDetached(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("powershell")});
}

QString ConsoleWindows::typed(const QStringList &command)
{
    QStringList words;
    // The parts npm, install and C:\My Files\x become: npm install "C:\My Files\x".
    for (const QString &word : command)
        words << (word.contains(QLatin1Char(' ')) ? QLatin1Char('"') + word + QLatin1Char('"') : word);
    return words.join(QLatin1Char(' '));
}
