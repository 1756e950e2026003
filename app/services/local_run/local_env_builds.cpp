/*
 * Works out where a component's folder, Dockerfile and build output lie on the disk, and runs a
 * component's build for one platform target. The disk lookups rest on buildPath, whose empty
 * result stands for a path outside the project and turns into an empty result, a "no" or an error
 * in its callers. buildTarget first copies the finished outputs of the component's dependencies
 * under its "libs" folder, then runs the script from buildScript in the component's folder.
 * Dependencies therefore have to be built before the component that uses them, because an output
 * that is not there yet is skipped.
 */
#include "services/local_run/local_env.h"

#include "core/files.h"
#include "core/json.h"
#include "core/relative_path.h"
#include "core/worker.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/local_run/local_env_paths.h"
#include "services/local_run/local_run.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <functional>

namespace {

// The starter a Dockerfile names on its first line ("# trelk-starter: <name>"); "" for none.
QString starterIn(const QString &dockerfile)
{
    // The marker is 16 characters long, so "# trelk-starter: node" gives "node". Trimming the line
    // also drops the carriage return of a file with Windows line ends.
    const QString first = dockerfile.section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.startsWith(QLatin1String("# trelk-starter:")) ? first.mid(16).trimmed() : QString();
}

} // namespace

QString LocalEnv::buildPath(const Json &component) const
{
    const QString path = json::text(component, "path", QStringLiteral("."));
    if (path == QLatin1String(".") || path.isEmpty())
        return _dir;
    // The path "api" becomes a folder below the project's, while "../other" gives "", which
    // callers test before they join anything to it.
    return relativePathStaysInside(path) ? joined(_dir, path) : QString();
}

// The target becomes a folder name, so it has to pass isSegment: "linux" for the component at
// "api" gives "api/dist/linux" under the project folder. The folder need not exist; buildTarget
// checks that itself.
QString LocalEnv::distOf(const Json &component, const QString &target) const
{
    const QString folder = buildPath(component);
    return folder.isEmpty() || !isSegment(target) ? QString() : joined(folder, QStringLiteral("dist/") + target);
}

bool LocalEnv::hasDockerfile(const Json &component) const
{
    // Only a component with the source "build" needs a Dockerfile; for the others the answer is
    // yes without a look at the disk.
    if (json::text(component, "source") != QLatin1String("build"))
        return true;
    const QString folder = buildPath(component);
    return !folder.isEmpty() && QFileInfo::exists(joined(folder, QStringLiteral("Dockerfile")));
}

QString LocalEnv::starterOf(const Json &component) const
{
    const QString folder = buildPath(component);
    if (json::text(component, "source") != QLatin1String("build") || folder.isEmpty())
        return {};
    // Written by the user or an agent: a link or anything past a description file's size is no starter.
    return starterIn(files::readTextOrEmpty(joined(folder, QStringLiteral("Dockerfile")), files::Cap::manifest));
}

// The paths are relative to the project folder: "api" and "api//" both give "api/Dockerfile" and
// "api/.dockerignore", while "." gives the two bare names.
QStringList LocalEnv::starterFiles(const Json &component)
{
    QString path = json::text(component, "path", QStringLiteral("."));
    QString prefix;
    if (path != QLatin1String(".") && !path.isEmpty()) {
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        prefix = path + QLatin1Char('/');
    }
    return {prefix + QStringLiteral("Dockerfile"), prefix + QStringLiteral(".dockerignore")};
}

QString LocalEnv::dockerfileTask(const Json &component)
{
    const QString path = json::text(component, "path", QStringLiteral("."));
    const bool top = path == QLatin1String(".") || path.isEmpty();
    // A worker listens on no port, so the port is named only for the other kinds.
    const QString role = json::text(component, "kind") == QLatin1String("worker")
                             ? QStringLiteral("фоновый воркер")
                             : QStringLiteral("веб, слушает порт ") + json::text(component, "port", QStringLiteral("0"));
    return QStringLiteral("Добавь Dockerfile в ") + (top ? QStringLiteral("корень репозитория") : path + QLatin1Char('/'))
           + QStringLiteral(" для компонента «") + json::text(component, "name") + QStringLiteral("» (") + role
           + QStringLiteral("). Правила платформы — в AGENTS.md, раздел про инфраструктуру: без apt-get и apk (нужные "
                            "бинарники — через COPY --from=<образ>), многоэтапная сборка, в итоговом образе — только то, "
                            "что нужно для запуска. Проверь, что `docker build ")
           + (path.isEmpty() ? QStringLiteral(".") : path) + QStringLiteral("` проходит, и закоммить.");
}

namespace {

// Copies the entries below `source` into `target`, recursing into folders; links are not followed: a link
// inside a build output may lead anywhere on the disk.
void copyLocalTree(const QString &source, const QString &target, const std::function<void(const QString &)> &fail)
{
    // `fail` has to throw: nothing here returns after calling it, so a function that merely noted
    // the path would let the copying go on.
    if (!files::makeFolder(target))
        fail(target);
    // An empty list of names alone does not tell an empty folder from one that could not be read;
    // `listed` does.
    bool listed = false;
    const QStringList names = files::list(source, &listed);
    if (!listed)
        fail(target);
    for (const QString &name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString placed = joined(target, name);
        switch (files::kindOf(from)) {
        case files::Kind::Dir:
            copyLocalTree(from, placed, fail);
            break;
        case files::Kind::File:
            // A stale file left in place would pass for the new one: the copy replaces it or fails.
            if (!files::copy(from, placed, files::Cap::archive))
                fail(placed);
            break;
        default:
            break;
        }
    }
}

} // namespace

void LocalEnv::_copyTree(const QString &source, const QString &target)
{
    copyLocalTree(source, target, [](const QString &path) {
        throw LocalEnvError(QStringLiteral("Не удалось скопировать в ") + QDir::toNativeSeparators(path));
    });
}

// The target's name is read from TRELK_TARGET, so the text is the same for each target and the
// name is never pasted into it. Under "set -e" a failing test or build script ends the run with
// its own exit code before the result is looked at. `ls -A` counts hidden files as well.
QString LocalEnv::buildScript()
{
    return QStringLiteral(
        "set -e\n"
        "if [ -f scripts/ci/test.sh ]; then echo \"== тесты\"; bash scripts/ci/test.sh; fi\n"
        "if [ ! -f \"scripts/ci/build-$TRELK_TARGET.sh\" ]; then\n"
        "  echo \"Нет scripts/ci/build-$TRELK_TARGET.sh — договорённость в AGENTS.md\"; exit 2\n"
        "fi\n"
        "echo \"== сборка $TRELK_TARGET\"\n"
        "bash \"scripts/ci/build-$TRELK_TARGET.sh\"\n"
        "if [ ! -d \"dist/$TRELK_TARGET\" ] || [ -z \"$(ls -A \"dist/$TRELK_TARGET\")\" ]; then\n"
        "  echo \"Пусто в dist/$TRELK_TARGET — скрипт ничего не положил\"; exit 3\n"
        "fi\n"
        "echo \"== готово: dist/$TRELK_TARGET\"");
}

// This is not a coroutine itself: a bad path or target throws at the call, before there is a task
// to await. The reference parameters are used up here too; the lambda takes its arguments by value
// because they must outlive its suspensions.
QCoro::Task<std::unique_ptr<QProcess>> LocalEnv::buildTarget(const Json &component, const QString &target,
                                                             const QList<Json> &components) const
{
    const QString folder = buildPath(component);
    if (folder.isEmpty())
        throw LocalEnvError(QStringLiteral("Путь компонента «%1» ведёт за пределы папки проекта.")
                                .arg(json::text(component, "name")));
    segmentOrFail(target);
    QList<QPair<QString, QString>> copies;
    for (const QString &name : json::stringList(component, "depends_on")) {
        const auto entry = std::find_if(components.begin(), components.end(),
                                        [&](const Json &candidate) { return json::text(candidate, "name") == name; });
        if (entry == components.end())
            continue;
        const QString dist = distOf(*entry, target);
        if (!dist.isEmpty() && QFileInfo(dist).isDir())
            copies.append({dist, joined(folder, QStringLiteral("libs/") + target)});
    }
    return [](QList<QPair<QString, QString>> copies, QString folder, QString target) -> QCoro::Task<std::unique_ptr<QProcess>> {
        // Build outputs can be large: they are copied off the UI thread.
        const QList<QPair<QString, QString>> pairs = copies;
        auto copying = onWorker([pairs] {
            // The outputs go into one shared folder in the order of "depends_on", so of two files
            // with the same name the later one stays.
            for (const auto &[from, to] : pairs)
                _copyTree(from, to);
        });
        co_await std::move(copying);
        auto finding = LocalRun::launchBash();
        const QString bash = co_await std::move(finding);
        auto computing = ShellEnv::env({{QStringLiteral("TRELK_TARGET"), target}});
        const QMap<QString, QString> environment = co_await std::move(computing);
        auto starting = ChildProcess::start(bash, {QStringLiteral("-c"), buildScript()}, environment, folder);
        co_return co_await std::move(starting);
    }(copies, folder, target);
}
