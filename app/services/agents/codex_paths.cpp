#include "services/agents/codex_paths.h"

#include "core/detached.h"
#include "core/files.h"

#include <QDir>

namespace {

// Windows spells variable names in any case.
QString variable(const QHash<QString, QString> &environment, const QString &name)
{
    if (const auto it = environment.constFind(name); it != environment.constEnd())
        return *it;
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

bool hasVariable(const QHash<QString, QString> &environment, const QString &name)
{
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QStringList listSubfolders(const QString &folder)
{
    QStringList found;
    // A linked folder is listed where it leads; a linked entry in it is no package folder.
    const QDir dir(files::canonical(folder));
    for (const QString &name : files::list(dir.path()))
        if (files::kindOf(dir.filePath(name)) == files::Kind::Dir)
            found << name;
    return found;
}

QString installedWindowsNpmCodex(const QString &appData, const std::function<bool(const QString &)> &isFile)
{
    if (appData.isEmpty())
        return {};
    const QString shim = appData + QStringLiteral("\\npm\\codex.cmd");
    const QString script = appData + QStringLiteral("\\npm\\node_modules\\@openai\\codex\\bin\\codex.js");
    return isFile(shim) && isFile(script) ? shim : QString();
}

QCoro::Generator<QString> windowsCodexPaths(QHash<QString, QString> environment, QString pathText, FolderLister listFolders)
{
    const QString localAppData = variable(environment, QStringLiteral("LOCALAPPDATA"));
    const QString userProfile = variable(environment, QStringLiteral("USERPROFILE"));
    const QString installDir = variable(environment, QStringLiteral("CODEX_INSTALL_DIR"));
    const QString appData = variable(environment, QStringLiteral("APPDATA"));
    QString home = variable(environment, QStringLiteral("CODEX_HOME"));
    if (home.isEmpty() && !userProfile.isEmpty())
        home = userProfile + QStringLiteral("\\.codex");

    if (!installDir.isEmpty())
        co_yield installDir + QStringLiteral("\\codex.exe");
    if (!localAppData.isEmpty())
        co_yield localAppData + QStringLiteral("\\Programs\\OpenAI\\Codex\\bin\\codex.exe");
    if (!home.isEmpty()) {
        co_yield home + QStringLiteral("\\packages\\standalone\\current\\bin\\codex.exe");
        co_yield home + QStringLiteral("\\packages\\standalone\\current\\codex.exe");
    }
    if (!appData.isEmpty())
        co_yield appData + QStringLiteral("\\npm\\codex.cmd");
    if (!userProfile.isEmpty())
        co_yield userProfile + QStringLiteral("\\.local\\bin\\codex.exe");
    for (const QString &raw : pathText.split(QLatin1Char(';'))) {
        const QString entry = raw.trimmed().remove(QLatin1Char('"'));
        if (entry.isEmpty())
            continue;
        co_yield entry + QStringLiteral("\\codex.exe");
        co_yield entry + QStringLiteral("\\codex.cmd");
        co_yield entry + QStringLiteral("\\codex.bat");
    }
    QStringList roots;
    if (!localAppData.isEmpty())
        roots << localAppData + QStringLiteral("\\Microsoft\\WinGet");
    if (hasVariable(environment, QStringLiteral("ProgramFiles")))
        roots << variable(environment, QStringLiteral("ProgramFiles")) + QStringLiteral("\\WinGet");
    for (const QString &root : roots) {
        co_yield root + QStringLiteral("\\Links\\codex.exe");
        QStringList packages;
        try {
            packages = listFolders(root + QStringLiteral("\\Packages"));
        } catch (const std::exception &) {
            // A Packages folder that cannot be listed offers nothing.
            logSwallowed("codex packages listing");
        }
        for (const QString &name : packages) {
            if (!name.toLower().startsWith(QLatin1String("openai.codex_")))
                continue;
            const QString folder = root + QStringLiteral("\\Packages\\") + name;
            co_yield folder + QStringLiteral("\\bin\\codex.exe");
            co_yield folder + QStringLiteral("\\codex.exe");
            co_yield folder + QStringLiteral("\\codex-x86_64-pc-windows-msvc.exe");
            co_yield folder + QStringLiteral("\\codex-aarch64-pc-windows-msvc.exe");
        }
    }
}

QHash<QString, QStringList> codexPackageFolders(const QHash<QString, QString> &environment, const FolderLister &listFolders)
{
    QHash<QString, QStringList> listed;
    const FolderLister recording = [&listed, &listFolders](const QString &folder) {
        const QStringList names = listFolders(folder);
        listed.insert(folder, names);
        return names;
    };
    for (const QString &candidate : windowsCodexPaths(environment, QString(), recording))
        Q_UNUSED(candidate);
    return listed;
}
