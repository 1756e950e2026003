/*
 * Builds the PATH given to child processes by joining the registry's PATH, the program's own and a
 * list of tool folders, then keeping the existing folders without repeats. A caller of path() gets
 * the cached text, joins the computation under way or starts one, while refresh() starts a new one
 * regardless. The result passes from compute() to runComputation(), which fills the cache before
 * it wakes the waiting callers. The cache, the pending computation and the registry keys are
 * file-level variables without a lock, so these calls belong on one thread.
 */
#include "services/agents/shell_env.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "platform/registry_path.h"
#include "platform/system_code_page.h"
#include "services/agents/child_process.h"

#include <QFileInfo>
#include <QFuture>
#include <QProcessEnvironment>
#include <QPromise>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <optional>

namespace {

std::optional<QString> cachedPath;
// Unset means that the system's registry is read; a list that is set but empty means that no
// registry folders are added at all.
std::optional<QStringList> registryKeys;

// One computation of the merged PATH; every caller that asks while it runs awaits its future.
struct Computation {
    QPromise<QString> promise;
    QFuture<QString> future;
};
// The latest computation started. One that refresh() has replaced lives on through the shared
// pointer its coroutine holds, so its callers still get their answer.
std::shared_ptr<Computation> pending;

// The stored PATH of one registry key, not yet expanded; "" when the query fails or says nothing.
QCoro::Task<QString> registryValue(QString key)
{
    ChildRun query{QStringLiteral("reg"), {QStringLiteral("query"), key, QStringLiteral("/v"), QStringLiteral("Path")}, {}, {},
                   ShellEnv::limits().registry, {}, {}};
    query.journal = false;
    auto running = ChildProcess::run(std::move(query));
    const ChildOutcome outcome = co_await std::move(running);
    // Only the way the run ended is checked, not the exit code: output without a "Path" line gives
    // "" from the parser anyway.
    if (outcome.end != ChildOutcome::End::Exited)
        co_return QString();
    co_return ShellEnv::parseRegQuery(QString::fromStdU16String(fromSystemCodePage(outcome.out.toStdString())));
}

QCoro::Task<QString> compute()
{
    // One snapshot serves both the registry values and the tool folders, so a variable expands
    // alike in both, even across the awaits below.
    const QHash<QString, QString> own = ShellEnv::ownEnvironment();
    QStringList registry;
    // The system's registry is read directly; the keys given in its place are queried with "reg".
    if (!registryKeys) {
        if (const std::optional<std::u16string> stored = registryPath())
            registry << QString::fromStdU16String(*stored);
    }
    for (const QString &key : registryKeys.value_or(QStringList())) {
        // The try stands inside the loop so that a key that fails costs only its own folders and
        // the next key is still read.
        try {
            auto reading = registryValue(key);
            const QString value = co_await std::move(reading);
            if (!value.isEmpty())
                registry << ShellEnv::expandWindowsVars(value, own);
        } catch (const std::exception &error) {
            qWarning("registry PATH not read: %s", qPrintable(failureText(error)));
        }
    }
    co_return ShellEnv::merge([](const QString &dir) { return QFileInfo(dir).isDir(); }, ShellEnv::knownWindowsDirs(own),
                              qEnvironmentVariable("PATH"), registry.join(QDir::listSeparator()));
}

QCoro::Task<void> runComputation(std::shared_ptr<Computation> computation)
{
    auto computing = compute();
    const QString merged = co_await std::move(computing);
    // The computation that completes last sets the cache, even one that a refresh dropped.
    cachedPath = merged;
    // A refresh may have put a newer computation here; clearing it unchecked would make the next
    // caller start another one instead of joining it.
    if (pending == computation)
        pending.reset();
    // The cache is already filled at this point, so a caller that resumes from the future and asks
    // for the PATH again finds it.
    computation->promise.addResult(merged);
    computation->promise.finish();
}

QFuture<QString> startComputation()
{
    auto computation = std::make_shared<Computation>();
    computation->future = computation->promise.future();
    computation->promise.start();
    // Set before the run starts, because a computation that completes without suspending compares
    // itself with this pointer to clear it.
    pending = computation;
    runDetached(runComputation(computation), "PATH computation");
    return computation->future;
}

} // namespace

QHash<QString, QString> ShellEnv::ownEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> values;
    for (const QString &name : system.keys())
        values.insert(name, system.value(name));
    return values;
}


QCoro::Task<QString> ShellEnv::path()
{
    if (cachedPath) {
        // A copy: QCoro moves from a returned non-const lvalue, which would empty the cache.
        const QString merged = *cachedPath;
        co_return merged;
    }
    QFuture<QString> future = pending ? pending->future : startComputation();
    const QString merged = co_await future;
    co_return merged;
}

// Never waits and never starts a computation. Between a refresh and its result it gives the
// program's own PATH again.
QString ShellEnv::cached() { return cachedPath ? *cachedPath : qEnvironmentVariable("PATH"); }

QCoro::Task<QString> ShellEnv::refresh()
{
    cachedPath.reset();
    // Started even when another computation is pending, since that one may have read the registry
    // before the change the caller wants to see.
    QFuture<QString> future = startComputation();
    const QString merged = co_await future;
    co_return merged;
}

QCoro::Task<QMap<QString, QString>> ShellEnv::env(QMap<QString, QString> extra)
{
    auto computing = path();
    const QString merged = co_await std::move(computing);
    QMap<QString, QString> overrides{{pathKey(), merged}};
    // Inserted after the PATH, so an extra spelled exactly like pathKey() replaces the merged one;
    // the map tells "Path" and "PATH" apart.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        overrides.insert(it.key(), it.value());
    co_return overrides;
}

QString ShellEnv::pathKey()
{
    for (const QString &name : QProcessEnvironment::systemEnvironment().keys())
        if (name.toUpper() == QLatin1String("PATH"))
            return name;
    return QStringLiteral("Path");
}

QString ShellEnv::merge(const std::function<bool(const QString &)> &isFolder, const QStringList &knownDirs,
                        const QString &ownPath, const QString &registryPath, QChar separator)
{
    // The order decides which tool wins when two folders hold the same program. With ";" as
    // separator, registry "A;B", own "B;C" and known folders A and D give "A;B;D" when C does not
    // exist.
    QStringList entries = registryPath.split(separator);
    entries += ownPath.split(separator);
    entries += knownDirs;
    QStringList merged;
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        // Repeats are compared as text, so two spellings of one folder both stay. The folder test
        // comes last to spare the disk a look at repeats.
        if (entry.isEmpty() || merged.contains(entry) || !isFolder(entry))
            continue;
        merged << entry;
    }
    return merged.join(separator);
}

QStringList ShellEnv::knownWindowsDirs(const QHash<QString, QString> &environment)
{
    static const char *const dirs[] = {
        "%ProgramFiles%\\Docker\\Docker\\resources\\bin",
        "%ProgramFiles%\\Git\\cmd",
        "%ANDROID_HOME%\\platform-tools",
        "%ANDROID_SDK_ROOT%\\platform-tools",
        "%LOCALAPPDATA%\\Android\\Sdk\\platform-tools",
        "%APPDATA%\\npm",
        "%USERPROFILE%\\.local\\bin",
        "%LOCALAPPDATA%\\Microsoft\\WinGet\\Links",
        "C:\\src\\flutter\\bin",
        "%USERPROFILE%\\flutter\\bin",
        "%USERPROFILE%\\dev\\flutter\\bin",
        "%LOCALAPPDATA%\\Pub\\Cache\\bin",
        "%LOCALAPPDATA%\\Programs\\Python\\Python313",
        "%LOCALAPPDATA%\\Programs\\Python\\Python312",
        "%LOCALAPPDATA%\\Programs\\Python\\Python311",
        "%LOCALAPPDATA%\\Programs\\Python\\Python310",
        "%ProgramFiles%\\Python313",
        "%ProgramFiles%\\Python312",
        "%ProgramFiles%\\Python311",
        "%ProgramFiles%\\Python310",
    };
    QStringList expanded;
    // A folder whose variable is not set keeps its "%NAME%" text here and drops out in merge(),
    // where no such folder is found.
    for (const char *dir : dirs)
        expanded << expandWindowsVars(QString::fromLatin1(dir), environment);
    return expanded;
}

QString ShellEnv::expandWindowsVars(const QString &text, const QHash<QString, QString> &environment)
{
    static const QRegularExpression variable(QStringLiteral("%([^%]+)%"));
    QString result;
    qsizetype last = 0;
    auto matches = variable.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        result += text.mid(last, match.capturedStart() - last);
        std::optional<QString> value;
        const QString name = match.captured(1);
        // Windows variable names ignore case but the hash does not, hence the scan in place of a
        // lookup.
        for (auto it = environment.constBegin(); it != environment.constEnd() && !value; ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                value = it.value();
        // An unknown variable stays as written, and an inserted value is not expanded again. With
        // APPDATA set to "C:\R", "%APPDATA%\npm" becomes "C:\R\npm".
        result += value ? *value : match.captured(0);
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}

ShellEnv::Limits &ShellEnv::limits()
{
    static Limits all;
    return all;
}

void ShellEnv::useRegistryKeys(std::optional<QStringList> keys)
{
    registryKeys = std::move(keys);
}

QString ShellEnv::parseRegQuery(const QString &output)
{
    static const QRegularExpression valueLine(QStringLiteral("^\\s*Path\\s+REG_(?:EXPAND_)?SZ\\s+(.*)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (QString line : output.split(QLatin1Char('\n'))) {
        // Lines of "reg" end in "\r\n", so the split leaves a "\r" behind. An empty value loses
        // its blanks here too, no longer matches the pattern and ends as "".
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        const auto match = valueLine.match(line);
        if (match.hasMatch())
            return match.captured(1).trimmed();
    }
    return {};
}
