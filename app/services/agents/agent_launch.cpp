#include "services/agents/agent_launch.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "platform/cmd_line.h"
#include "platform/native_arguments.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

const QString cmdExe = QStringLiteral("cmd.exe");

bool endsWithAny(const QString &path, std::initializer_list<const char *> extensions)
{
    for (const char *extension : extensions)
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    return false;
}

// The file names under which a program named without an extension is looked for.
QStringList programNames(const QString &name)
{
#ifdef Q_OS_WIN
    if (!cmdline::hasRunnableExtension(name.toStdWString()))
        return agentNames(name);
#endif
    return {name};
}

bool isProgramFile(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.isFile();
#else
    return info.isFile() && info.isExecutable();
#endif
}

// The program to start, as a full path. A name without a folder is looked for only in the PATH's
// absolute folders (the configured ones, the system's and the known tool folders, as merged), never in
// the current folder or the child's working folder; a relative path would name a file there, so it is
// refused.
QString resolvedProgram(const QString &program, const QString &pathText)
{
    if (QDir::isAbsolutePath(program))
        return program;
    if (QDir::fromNativeSeparators(program).contains(QLatin1Char('/')) || program.isEmpty())
        throw ProcessStartError("Путь к программе должен быть полным: " + program.toStdString());
    for (const QString &raw : pathText.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        QString folder = raw.trimmed();
        folder.remove(QLatin1Char('"'));
        if (!QDir::isAbsolutePath(folder))
            continue;
        for (const QString &name : programNames(program)) {
            const QString candidate = QDir(folder).filePath(name);
            if (isProgramFile(candidate))
                return QDir::toNativeSeparators(candidate);
        }
    }
    throw ProcessStartError("Программа не найдена: " + program.toStdString());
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
    // A batch file of whoever installed the agent: a link or a pipe in its place is not read.
    try {
        return QString::fromUtf8(files::read(path, files::Cap::manifest));
    } catch (const FileError &error) {
        throw FileError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(QDir::toNativeSeparators(path), error.text()),
                        error.reason());
    }
}

QString runnablePath(const QString &path, const FileTest &isFile)
{
    if (path.isEmpty() || cmdline::hasRunnableExtension(path.toStdWString()))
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
    // "run.bat." and "run.cmd " are batch files to Windows too, and must never reach CreateProcess
    // directly, which would hand their arguments to cmd.exe unquoted.
    if (!cmdline::isBatchFile(completed.toStdWString()))
        return {completed, {}};
    QString text;
    try {
        text = read(completed);
    } catch (const std::exception &) {
        // An unreadable batch file is still started, through cmd.exe.
        logSwallowed("batch file read");
    }
    const std::optional<QString> script = npmShimScript(text);
    const QString folder = folderOf(completed);
    if (script && isFile(folder + *script))
        return {nodeFor(folder, pathText, isFile), {folder + *script}};
    return {cmdExe, {QStringLiteral("/d"), QStringLiteral("/c"), completed}};
}

QString batchCommandLine(const QString &batchFile, const QStringList &arguments)
{
    std::vector<std::wstring> words;
    for (const QString &argument : arguments)
        words.push_back(argument.toStdWString());
    try {
        return QString::fromStdWString(cmdline::batchArguments(batchFile.toStdWString(), words));
    } catch (const cmdline::UnsafeArgument &) {
        throw ProcessStartError("Аргумент с переводом строки нельзя передать командному файлу");
    }
}

LaunchPlan planLaunch(const QString &executable, const QStringList &arguments, const QMap<QString, QString> &environment,
                      const QString &workingDirectory)
{
    const QString pathText = launchPathText(environment);
    const LaunchPair pair = agentLaunch(resolvedProgram(executable, pathText), pathText);
    LaunchPlan plan{resolvedProgram(pair.executable, pathText), {}, std::nullopt, environment, workingDirectory};
    if (pair.executable == cmdExe && pair.prefix.size() == 3)
        plan.nativeLine = batchCommandLine(pair.prefix.at(2), arguments);
    else
        plan.arguments = pair.prefix + arguments;
    return plan;
}

void applyLaunch(QProcess &process, const LaunchPlan &plan)
{
    QProcessEnvironment childEnvironment = plan.exactEnvironment ? QProcessEnvironment() : QProcessEnvironment::systemEnvironment();
    for (auto it = plan.environment.constBegin(); it != plan.environment.constEnd(); ++it)
        childEnvironment.insert(it.key(), it.value());
    process.setProcessEnvironment(childEnvironment);
    process.setProgram(plan.program);
    if (plan.nativeLine)
        setNativeArgumentLine(process, *plan.nativeLine);
    else
        process.setArguments(plan.arguments);
    if (!plan.workingDirectory.isEmpty())
        process.setWorkingDirectory(plan.workingDirectory);
}

void prepareLaunch(QProcess &process, const QString &executable, const QStringList &arguments,
                   const QMap<QString, QString> &environment, const QString &workingDirectory)
{
    applyLaunch(process, planLaunch(executable, arguments, environment, workingDirectory));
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
