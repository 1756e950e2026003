#include "services/agents/program_search.h"

#include "core/app_error.h"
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

// The absolute folders of the merged PATH: a relative entry would name the current folder.
QStringList pathFolders(const QString &path)
{
    QStringList folders;
    for (const QString &entry : path.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(entry.trimmed()))
            folders << QDir::cleanPath(QDir::fromNativeSeparators(entry.trimmed()));
    return folders;
}

// The system's own lookup on the child-process PATH, never in the current folder.
QCoro::Task<QString> searchPath(QString name)
{
    auto computing = ShellEnv::path();
    const QString path = co_await std::move(computing);
    const QStringList folders = pathFolders(path);
#ifdef Q_OS_WIN
    auto running = ChildProcess::run(QStringLiteral("where"), {name}, std::chrono::seconds(10));
    const ChildOutcome outcome = co_await std::move(running);
    if (outcome.end != ChildOutcome::End::Exited || outcome.exitCode != 0)
        co_return QString();
    // "where" looks in the current folder first; only what it found on the PATH counts.
    QStringList onPath;
    for (const QString &line : QString::fromStdU16String(fromSystemCodePage(outcome.out.toStdString())).split(QLatin1Char('\n'))) {
        const QString folder = QFileInfo(QDir::fromNativeSeparators(line.trimmed())).absolutePath();
        if (folders.contains(QDir::cleanPath(folder), Qt::CaseInsensitive))
            onPath << line;
    }
    co_return pickWhere(onPath.join(QLatin1Char('\n')));
#else
    // No "where" here: the same search over the merged PATH.
    co_return folders.isEmpty() ? QString() : QStandardPaths::findExecutable(name, folders);
#endif
}

} // namespace

QCoro::Task<QString> programs::findOnPath(QString name) { return searchPath(std::move(name)); }

QCoro::Task<QString> programs::find(QString name, bool useManualPath)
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
        qWarning("program search for %s failed: %s", qPrintable(name), qPrintable(failureText(error)));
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
