// Which agent program the program starts and whether an engine is there.
#include "services/agent_sessions/agent_programs.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_launch.h"
#include "services/agents/ai_routing.h"
#include "services/agents/codex_paths.h"
#include "services/agents/shell_env.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

bool isFile(const QString &path) { return QFileInfo(path).isFile(); }

// The file names a program may have on the PATH; elsewhere than Windows also its bare name.
QStringList pathNames(const QString &name)
{
    QStringList names = agentNames(name);
#ifndef Q_OS_WIN
    names << name;
#endif
    return names;
}

// The first folder of the cached PATH that holds one of the names; the folder order wins over the names'.
QString searchCachedPath(const QStringList &names)
{
    for (const QString &raw : ShellEnv::cached().split(QDir::listSeparator())) {
        const QString entry = raw.trimmed();
        // An empty entry, as between two separators in a row, must be skipped: `QDir` takes an
        // empty path for the current folder, and a program lying there would pass as one from the
        // PATH.
        if (entry.isEmpty())
            continue;
        for (const QString &name : names) {
            const QString candidate = QDir(entry).filePath(name);
            if (isFile(candidate))
                return QDir::toNativeSeparators(candidate);
        }
    }
    return {};
}

// The engines that are present or absent by an executable file, so `missingFor` must await the
// search before calling one absent. Other ids are judged without a file.
bool hasProgram(const QString &engine)
{
    return engine == QLatin1String("claude") || engine == QLatin1String("claude-server") || engine == QLatin1String("codex")
           || engine == QLatin1String("kimi");
}

// Reads one setting through a pointer to its getter, so the case of no `AppSettings` instance is
// handled here once: it reads as "", the same as a setting left empty.
QString setting(QString (AppSettings::*read)() const)
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? (settings->*read)() : QString();
}

} // namespace

AgentPrograms::AgentPrograms(QObject *parent, FolderLister listFolders)
    : Notifier(parent), _listFolders(listFolders ? std::move(listFolders) : FolderLister(listSubfolders))
{
}

QString AgentPrograms::choose(const QString &configured, const QString &name)
{
    // Called even when the setting then answers, so whichever path is asked for first starts the
    // search. This call does not wait for it: the answer comes from what is cached now, and a
    // later call may find more.
    warmUp();
    if (!configured.isEmpty() && isFile(configured))
        return configured;
    return autoPath(name);
}

QString AgentPrograms::binaryPath() { return choose(setting(&AppSettings::agentPath), QStringLiteral("claude")); }

QString AgentPrograms::kimiPath() { return choose(setting(&AppSettings::kimiPath), QStringLiteral("kimi")); }

QString AgentPrograms::codexPath()
{
    warmUp();
    const QString configured = setting(&AppSettings::codexPath);
    // The remembered path comes before the setting, but only while the setting equals the one
    // stored with it. Remembered under "" and then set to "/opt/codex", the two differ, so the
    // remembered path is passed over and `choose` tries the new one. The file test covers a Codex
    // removed since.
    if (!_workingCodex.isEmpty() && configured == _workingCodexSetting && isFile(_workingCodex))
        return _workingCodex;
    return choose(configured, QStringLiteral("codex"));
}

QString AgentPrograms::autoPath(const QString &name)
{
    warmUp();
    // For Codex the order decides which of several installs is started: the npm one first, then
    // the candidates in the order `windowsCodexPaths` gives them, and off Windows the PATH last.
    if (name == QLatin1String("codex")) {
        const QString npm = installedWindowsNpmCodex(qEnvironmentVariable("APPDATA"), isFile);
        if (!npm.isEmpty())
            return npm;
        // Reads the last listing in place of the disk. A folder not listed yet gives an empty
        // list, so until the first listing has ended its packages yield no subfolders here.
        const FolderLister listed = [this](const QString &folder) { return _codexPackages.value(folder); };
        for (const QString &candidate : windowsCodexPaths(ShellEnv::ownEnvironment(), ShellEnv::cached(), listed))
            if (isFile(candidate))
                return candidate;
#ifndef Q_OS_WIN
        // The Windows places above do not exist here; Codex is where the PATH has it.
        return searchCachedPath(pathNames(name));
#else
        return {};
#endif
    }
    // The PATH goes first, the folder in the user's profile is the fallback. Without USERPROFILE
    // there is no place left to try, and the result is "".
    if (name == QLatin1String("kimi")) {
        const QString found = searchCachedPath(pathNames(name));
        if (!found.isEmpty())
            return found;
        const QString profile = qEnvironmentVariable("USERPROFILE");
        if (profile.isEmpty())
            return {};
        const QString installed = QDir(profile).filePath(QStringLiteral(".kimi-code/bin/kimi.exe"));
        return isFile(installed) ? QDir::toNativeSeparators(installed) : QString();
    }
    // Reached by any name but "codex" and "kimi", and it searches for "claude" whatever the name
    // was: `autoPath("claude-server")` finds the same file as `autoPath("claude")`.
    return searchCachedPath(pathNames(QStringLiteral("claude")));
}

bool AgentPrograms::available()
{
    const QString engine = AgentEngines::engine();
    if (engine == QLatin1String("remote"))
        return AgentEngines::remoteReady();
    if (engine == QLatin1String("cli"))
        return AgentEngines::viaCli();
    if (engine == QLatin1String("kimi"))
        return !kimiPath().isEmpty();
    if (engine == QLatin1String("codex"))
        return !codexPath().isEmpty();
    // Any engine id not handled above is taken for one that runs Claude Code, unlike `hasAgent`,
    // where an unknown id counts as present.
    return !binaryPath().isEmpty();
}

bool AgentPrograms::hasAgent(const QString &engine)
{
    if (engine == QLatin1String("claude") || engine == QLatin1String("claude-server"))
        return !binaryPath().isEmpty();
    if (engine == QLatin1String("codex"))
        return !codexPath().isEmpty();
    if (engine == QLatin1String("kimi"))
        return !kimiPath().isEmpty();
    if (engine == QLatin1String("cli"))
        return !setting(&AppSettings::agentCli).trimmed().isEmpty();
    if (engine == QLatin1String("remote")) {
        // An empty base address means the built-in local model server: the model name is what counts.
        return AppSettings::instance() && !setting(&AppSettings::mockupApiModel).trimmed().isEmpty();
    }
    // An unknown id counts as present, so `missingFor` never reports an engine it cannot check.
    return true;
}

// `engine` is taken by value because the coroutine reads it after the wait, when a caller's string
// behind a reference could be gone.
QCoro::Task<bool> AgentPrograms::agentFound(QString engine)
{
    if (engine == QLatin1String("claude") || engine == QLatin1String("claude-server")) {
        auto finding = claudeFound();
        co_return co_await std::move(finding);
    }
    // The object may be deleted while the coroutine waits. The guard is tested before any member
    // is used again, and a deleted object answers false.
    const QPointer<AgentPrograms> self(this);
    auto waiting = bestEffort(ShellEnv::path(), "merged PATH");
    co_await std::move(waiting);
    co_return self && hasAgent(engine);
}

QCoro::Task<bool> AgentPrograms::claudeFound()
{
    const QPointer<AgentPrograms> self(this);
    auto waiting = bestEffort(ShellEnv::path(), "merged PATH");
    co_await std::move(waiting);
    co_return self && !binaryPath().isEmpty();
}

QString AgentPrograms::missingFor(const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString engine = AiRouting::needsAgent(key);
        if (engine.isEmpty() || hasAgent(engine))
            continue;
        // An engine with a program is passed over, not reported, while no search has ended, and
        // the loop goes on: with keys needing "codex" and then "remote", an unset remote model is
        // still reported at once. `recheck` clears `_searched`, so the same holds during a new
        // search.
        if (hasProgram(engine) && !_searched)
            continue;
        return engine;
    }
    return {};
}

bool AgentPrograms::searchingBinary()
{
    const QString engine = AgentEngines::engine();
    if (engine == QLatin1String("remote") || engine == QLatin1String("cli"))
        return false;
    return !_searched;
}

// Starts the search and the listing once: while one is under way or after it has ended, further
// calls do nothing, which lets every path call begin with it. Only `recheck` searches again.
void AgentPrograms::warmUp()
{
    if (_searching || _searched)
        return;
    // Set before the tasks start: a QCoro task runs at once up to its first real wait, so a search
    // that need not wait would clear the flag in `endSearch`, and setting it afterwards would
    // leave it on for good.
    _searching = true;
    runDetached(listCodexPackages(), "codex package folders");
    runDetached(searchPath(), "agent program search");
}

QCoro::Task<void> AgentPrograms::searchPath() { return endSearch(ShellEnv::path()); }

QCoro::Task<void> AgentPrograms::recheck()
{
    // Both flags change before the listeners are told, so one that asks back during the call
    // already sees a search under way. This is no coroutine itself: these steps run at the call,
    // and the caller gets the task of `endSearch` to wait on.
    _searching = true;
    _searched = false;
    notifyChanged();
    runDetached(listCodexPackages(), "codex package folders");
    return endSearch(ShellEnv::refresh());
}

QCoro::Task<void> AgentPrograms::endSearch(QCoro::Task<QString> computing)
{
    const QPointer<AgentPrograms> self(this);
    auto waiting = bestEffort(std::move(computing), "merged PATH");
    co_await std::move(waiting);
    if (!self)
        co_return;
    // Again both flags before the notification: listeners ask for the paths anew from here, and
    // `missingFor` now counts an engine without a program as absent.
    _searching = false;
    _searched = true;
    notifyChanged();
}

QCoro::Task<void> AgentPrograms::listCodexPackages()
{
    const QPointer<AgentPrograms> self(this);
    // Numbers the listings so that only the latest counts. If listing 1 is still running when
    // `recheck` starts listing 2, listing 1 ends with 1 != 2 and its result is dropped, even if it
    // ends last.
    const int listing = ++_packageListing;
    const FolderLister lister = _listFolders;
    const auto listed = std::make_shared<QHash<QString, QStringList>>();
    // The worker gets its own copies and the shared result, never `this`, so it can finish after
    // the object is gone. The environment is read here, on the calling thread, before the work is
    // handed over.
    auto working = onWorker([environment = ShellEnv::ownEnvironment(), lister, listed] { *listed = codexPackageFolders(environment, lister); });
    co_await std::move(working);
    // The guard must come first, as the other two tests read members. An unchanged listing ends
    // here too, so listeners are not told of nothing new.
    if (!self || listing != _packageListing || *listed == _codexPackages)
        co_return;
    _codexPackages = std::move(*listed);
    // The search's end tells of it when the search is still under way; a later listing tells itself.
    if (_searched)
        notifyChanged();
}

void AgentPrograms::rememberWorkingCodex(const QString &path)
{
    _workingCodex = path;
    // The setting of this moment is the condition under which `codexPath` goes on using the path.
    _workingCodexSetting = setting(&AppSettings::codexPath);
}
