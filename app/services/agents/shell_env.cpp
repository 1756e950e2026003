#include "services/agents/shell_env.h"

#include "platform/registry_path.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <optional>

namespace {

std::optional<QString> cachedPath;

QHash<QString, QString> ownEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> values;
    for (const QString &name : system.keys())
        values.insert(name, system.value(name));
    return values;
}

QString compute()
{
    const QHash<QString, QString> own = ownEnvironment();
    QStringList registry;
    for (const QString &value : registryPathValues())
        registry << ShellEnv::expandWindowsVars(value, own);
    QStringList known;
#ifdef Q_OS_WIN
    known = ShellEnv::knownWindowsDirs(own);
#endif
    return ShellEnv::merge([](const QString &dir) { return QFileInfo(dir).isDir(); }, known,
                           qEnvironmentVariable("PATH"), registry.join(QDir::listSeparator()));
}

} // namespace

QCoro::Task<QString> ShellEnv::path()
{
    // Nothing here waits (the stored PATH is read directly), so no computation is ever pending.
    if (!cachedPath)
        cachedPath = compute();
    // A copy: QCoro moves from a returned non-const lvalue, which would empty the cache.
    const QString merged = *cachedPath;
    co_return merged;
}

QString ShellEnv::cached() { return cachedPath ? *cachedPath : qEnvironmentVariable("PATH"); }

QCoro::Task<QString> ShellEnv::refresh()
{
    cachedPath.reset();
    auto computing = path();
    QString merged = co_await std::move(computing);
    co_return merged;
}

QCoro::Task<QMap<QString, QString>> ShellEnv::env(QMap<QString, QString> extra)
{
    auto computing = path();
    const QString merged = co_await std::move(computing);
    QMap<QString, QString> overrides{{pathKey(), merged}};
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
                        const QString &ownPath, const QString &registryPath)
{
    const QChar separator = QDir::listSeparator();
    QStringList entries = registryPath.split(separator);
    entries += ownPath.split(separator);
    entries += knownDirs;
    QStringList merged;
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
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
        for (auto it = environment.constBegin(); it != environment.constEnd() && !value; ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                value = it.value();
        result += value ? *value : match.captured(0);
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}
