#include "services/agent_sessions/terminal_agent_session.h"

#include "core/app_settings.h"
#include "services/agents/shell_env.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "platform/system_code_page.h"
#include "services/agents/agent_launch.h"
#include "services/agents/child_process.h"
#endif

namespace {

QString manualPath(const QString &name)
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    const QString lower = name.toLower();
    if (lower == QLatin1String("docker") || lower == QLatin1String("docker.exe") || lower == QLatin1String("docker.cmd"))
        return settings->dockerPath();
    if (lower == QLatin1String("python") || lower == QLatin1String("python3") || lower == QLatin1String("python.exe")
        || lower == QLatin1String("python3.exe"))
        return settings->pythonPath();
    return {};
}

// The system's own lookup on the child-process PATH.
QCoro::Task<QString> searchPath(QString name)
{
#ifdef Q_OS_WIN
    auto running = ChildProcess::run(QStringLiteral("where"), {name}, std::chrono::seconds(10));
    const ChildOutcome outcome = co_await std::move(running);
    if (outcome.end != ChildOutcome::End::Exited || outcome.exitCode != 0)
        co_return QString();
    co_return pickWhere(QString::fromStdU16String(fromSystemCodePage(outcome.out.toStdString())));
#else
    // No "where" here: the same search over the merged PATH.
    auto computing = ShellEnv::path();
    const QString path = co_await std::move(computing);
    const QStringList dirs = path.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    co_return dirs.isEmpty() ? QString() : QStandardPaths::findExecutable(name, dirs);
#endif
}

} // namespace

QCoro::Task<QString> TerminalAgentSession::resolveExecutable(QString name, bool useManualPath)
{
    if (useManualPath) {
        const QString manual = manualPath(name);
        if (!manual.isEmpty())
            co_return manual;
    }
    try {
        auto searching = searchPath(name);
        const QString found = co_await std::move(searching);
        if (!found.isEmpty())
            co_return found;
    } catch (const std::exception &error) {
        qWarning("program search for %s failed: %s", qPrintable(name), error.what());
    }
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    QStringList candidates;
    if (!home.isEmpty()) {
        const QDir localBin(QDir(home).filePath(QStringLiteral(".local/bin")));
        candidates << localBin.filePath(name + QStringLiteral(".exe")) << localBin.filePath(name + QStringLiteral(".cmd"));
    }
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        candidates << QDir(appData).filePath(QStringLiteral("npm/") + name + QStringLiteral(".cmd"));
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            co_return QDir::toNativeSeparators(candidate);
    co_return name;
}
