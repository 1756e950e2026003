#include "services/agent_sessions/terminal_agent_session.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agents/agent_launch.h"
#include "services/agents/agent_processes.h"
#include "services/agents/ai_log.h"
#include "services/agents/kill_tree.h"
#include "services/agents/shell_env.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "platform/system_code_page.h"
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

TerminalAgentSession::TerminalAgentSession(QString command, QString folder, QMap<QString, QString> env, QObject *parent)
    : QObject(parent), _command(std::move(command)), _folder(std::move(folder)), _env(std::move(env))
{
}

TerminalAgentSession::~TerminalAgentSession() = default;

void TerminalAgentSession::respondPermission(const AgentPermissionRequest &, bool, const PermissionAnswer &) {}

QString TerminalAgentSession::logSource() const
{
    const QStringList words = splitCommand(_command);
    QString program = words.isEmpty() ? QString() : words.first();
    program = program.mid(std::max(program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/'))) + 1);
    if (program.startsWith(QLatin1String("claude")))
        return QStringLiteral("Claude Code");
    return program.isEmpty() ? QStringLiteral("агент") : program;
}

bool TerminalAgentSession::streamJson() const { return _command.contains(QLatin1String("stream-json")); }

QStringList TerminalAgentSession::splitCommand(const QString &text)
{
    QStringList arguments;
    QString current;
    std::optional<QChar> quote;
    for (const QChar c : text.trimmed()) {
        if (quote) {
            if (c == *quote)
                quote.reset();
            else
                current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(' ')) {
            if (!current.isEmpty())
                arguments << std::exchange(current, QString());
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        arguments << current;
    return arguments;
}

QString TerminalAgentSession::neutralCwd()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = QDir::tempPath();
    const QString folder = QDir(home).filePath(QStringLiteral(".trelk-helper-neutral"));
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return QDir::toNativeSeparators(QDir::tempPath());
    return QDir::toNativeSeparators(folder);
}

void TerminalAgentSession::emit(AgentEvent event) { _events.add(std::move(event)); }

QCoro::Task<std::unique_ptr<QProcess>> TerminalAgentSession::startProcess(QString executable, QStringList arguments)
{
    auto preparing = ShellEnv::env(_env);
    const QMap<QString, QString> environment = co_await std::move(preparing);
    auto starting = startAgent(executable, arguments, environment, _folder);
    std::unique_ptr<QProcess> process = co_await std::move(starting);
    runDetached(AgentProcesses::started(process->processId(), executable, _folder), "agent process journal");
    co_return process;
}

void TerminalAgentSession::processEnded(qint64 pid) { runDetached(AgentProcesses::exited(pid), "agent process journal"); }

QCoro::Task<void> TerminalAgentSession::killProcess(qint64 pid)
{
    auto killing = killTree(pid);
    co_await std::move(killing);
    processEnded(pid);
}

void TerminalAgentSession::logRequest(const QString &text) const
{
    AiLog::instance().add(logSource(), AiLogKind::request, QStringLiteral("Сообщение агенту"), text, {{}, _context, _meta});
}

bool TerminalAgentSession::logStderr(const QString &line) const
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return false;
    AiLog::instance().add(logSource(), AiLogKind::info, QStringLiteral("stderr"), trimmed, {{}, _context, {}});
    return true;
}
