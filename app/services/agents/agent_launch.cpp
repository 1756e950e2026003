#include "services/agents/agent_launch.h"

#include "core/app_error.h"
#include "platform/native_arguments.h"
#include "platform/system_code_page.h"
#include "services/agents/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

namespace {

const QString cmdExe = QStringLiteral("cmd.exe");

bool endsWithAny(const QString &path, std::initializer_list<const char *> extensions)
{
    for (const char *extension : extensions)
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    return false;
}

// The folder part of a path, up to and including its last separator; "" without one.
QString folderOf(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? QString() : path.left(cut + 1);
}

QString nodeFor(const QString &shimFolder, const QString &pathText, const FileTest &isFile)
{
    const QString beside = shimFolder + QStringLiteral("node.exe");
    if (isFile(beside))
        return beside;
    for (const QString &raw : pathText.split(QLatin1Char(';'))) {
        QString entry = raw.trimmed();
        while (entry.endsWith(QLatin1Char('\\')) || entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
        if (entry.isEmpty())
            continue;
        const QString node = entry + QStringLiteral("\\node.exe");
        if (isFile(node))
            return node;
    }
    return QStringLiteral("node");
}

// One word of a cmd.exe line. Quoted words keep cmd.exe's operators literal; a quote is doubled (and
// the backslashes before it, for the program that finally reads the line); "%" is followed by a
// variable reference that expands to nothing, so no variable of the argument's text is expanded.
QString cmdWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_\\-.:\\\\/@#$*?]+$"));
    if (word.contains(QLatin1Char('\n')) || word.contains(QLatin1Char('\r')) || word.contains(QChar(0)))
        throw ProcessStartError("Аргумент с переводом строки нельзя передать командному файлу");
    if (plain.match(word).hasMatch())
        return word;
    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : word) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
        } else {
            if (c == QLatin1Char('"'))
                quoted += QString(backslashes, QLatin1Char('\\')) + QLatin1Char('"');
            else if (c == QLatin1Char('%'))
                quoted += QStringLiteral("%%cd:~,");
            backslashes = 0;
        }
        quoted += c;
    }
    return quoted + QString(backslashes, QLatin1Char('\\')) + QLatin1Char('"');
}

// The PATH that Node.js is looked for in: the overrides' "PATH" (or "Path"), else the program's own.
QString launchPathText(const QMap<QString, QString> &environment)
{
    for (const char *name : {"PATH", "Path"})
        if (environment.contains(QLatin1String(name)))
            return environment.value(QLatin1String(name));
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"PATH", "Path"})
        if (own.contains(QLatin1String(name)))
            return own.value(QLatin1String(name));
    return {};
}

} // namespace

bool isExistingFile(const QString &path) { return QFileInfo(path).isFile(); }

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

QString runnablePath(const QString &path, const FileTest &isFile)
{
    if (path.isEmpty() || endsWithAny(path, {".exe", ".cmd", ".bat", ".com"}))
        return path;
    for (const char *extension : {".exe", ".cmd", ".bat"}) {
        const QString completed = path + QLatin1String(extension);
        if (isFile(completed))
            return completed;
    }
    return path;
}

std::optional<QString> npmShimScript(const QString &batchText)
{
    static const QRegularExpression script(QStringLiteral("%~?dp0%?\\\\([^\"\\r\\n%]*?\\.(?:js|cjs|mjs))"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = script.match(batchText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

LaunchPair agentLaunch(const QString &executable, const QString &pathText, const FileTest &isFile, const FileReader &read)
{
    const QString completed = runnablePath(executable, isFile);
    const QString lower = completed.toLower();
    if (!lower.endsWith(QLatin1String(".cmd")) && !lower.endsWith(QLatin1String(".bat")))
        return {completed, {}};
    QString text;
    try {
        text = read(completed);
    } catch (const std::exception &) {
        // An unreadable batch file is still started, through cmd.exe.
    }
    const std::optional<QString> script = npmShimScript(text);
    const QString folder = folderOf(completed);
    if (script && isFile(folder + *script))
        return {nodeFor(folder, pathText, isFile), {folder + *script}};
    return {cmdExe, {QStringLiteral("/d"), QStringLiteral("/c"), completed}};
}

QString batchCommandLine(const QString &batchFile, const QStringList &arguments)
{
    QStringList words{cmdWord(batchFile)};
    for (const QString &argument : arguments)
        words << cmdWord(argument);
    // The outer quotes are the ones cmd.exe strips after "/c", so the words keep their own.
    return QStringLiteral("/d /c \"") + words.join(QLatin1Char(' ')) + QLatin1Char('"');
}

void prepareLaunch(QProcess &process, const QString &executable, const QStringList &arguments,
                   const QMap<QString, QString> &environment, const QString &workingDirectory)
{
    const LaunchPair pair = agentLaunch(executable, launchPathText(environment));
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        childEnvironment.insert(it.key(), it.value());
    process.setProcessEnvironment(childEnvironment);
    process.setProgram(pair.executable);
    if (pair.executable == cmdExe && pair.prefix.size() == 3)
        setNativeArgumentLine(process, batchCommandLine(pair.prefix.at(2), arguments));
    else
        process.setArguments(pair.prefix + arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
}

QCoro::Task<std::unique_ptr<QProcess>> startAgent(QString executable, QStringList arguments,
                                                  QMap<QString, QString> environment, QString workingDirectory)
{
    auto process = std::make_unique<QProcess>();
    prepareLaunch(*process, executable, arguments, environment, workingDirectory);
    process->start();
    // Started, or failed to: either way the state leaves Starting.
    while (process->state() == QProcess::Starting) {
        auto change = qCoro(process.get(), &QProcess::stateChanged);
        co_await std::move(change);
    }
    if (process->state() != QProcess::Running)
        throw ProcessStartError(process->errorString().toStdString());
    co_return process;
}

QCoro::Task<AgentOutput> runAgent(QString executable, QStringList arguments, QMap<QString, QString> environment,
                                  std::optional<std::chrono::milliseconds> limit)
{
    auto process = std::make_unique<QProcess>();
    prepareLaunch(*process, executable, arguments, environment);
    auto running = ChildProcess::finish(std::move(process), limit);
    const ChildOutcome outcome = co_await std::move(running);
    switch (outcome.end) {
    case ChildOutcome::End::FailedToStart:
        throw ProcessStartError(outcome.error.toStdString());
    case ChildOutcome::End::TimedOut:
        throw ProcessTimeout("Программа не завершилась вовремя и остановлена");
    case ChildOutcome::End::Crashed:
    case ChildOutcome::End::Exited:
        break;
    }
    co_return AgentOutput{outcome.exitCode, QString::fromStdU16String(fromSystemCodePage(outcome.out.toStdString())),
                          QString::fromStdU16String(fromSystemCodePage(outcome.err.toStdString()))};
}

QString pickWhere(const QString &whereOutput)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    for (const QString &raw : whereOutput.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && endsWithAny(line, {".exe", ".cmd", ".bat", ".com"}))
            return line;
    }
    return {};
}

QStringList agentNames(const QString &name)
{
    return {name + QStringLiteral(".exe"), name + QStringLiteral(".cmd"), name + QStringLiteral(".bat")};
}
