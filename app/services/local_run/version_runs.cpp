/*
 * Makes, finds and removes local copies of a project's versions, each a detached git worktree in a
 * folder beside the project's own. prepare finds the commit locally or receives it, adds or reuses
 * the worktree, checks its HEAD, then copies .env files and has remapPorts replace declared ports
 * with free ones. The port file written into the copy marks that last work as done, so later calls
 * reuse its mapping. Blocking file work in the coroutines largely runs through onWorker. prepare
 * and remove resolve the copy's path with copyFolder before git touches it, and removal ends with
 * a prune of git's worktree records.
 */
#include "services/local_run/version_runs.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/files.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/express/express_paths.h"
#include "services/express/express_ports.h"
#include "services/local_run/run_plan.h"
#include "services/local_run/version_launch_session.h"

#include "services/repo_sync/git_sync.h"
#include "services/repo_sync/local_git.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString portFileName = QStringLiteral(".trelk-version.json");

// git -C folder with the program's own environment; output trimmed.
QCoro::Task<LocalGitRun> _git(QString folder, QStringList arguments)
{
    auto running = LocalGit::_run(std::move(folder), std::move(arguments));
    LocalGitRun run = co_await std::move(running);
    run.out = run.out.trimmed();
    co_return run;
}

QString joined(const QString &base, const QString &relative)
{
    return QDir::toNativeSeparators(base + QLatin1Char('/') + relative);
}

// A small description file of the version's tree (git wrote it, an agent may have): a link, a pipe or a
// file past the cap is not read, and logged.
std::optional<Json> readJson(const QString &path)
{
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::manifest);
        return bytes ? json::parse(*bytes) : std::nullopt;
    } catch (const FileError &error) {
        // An unreadable file is treated like an absent one, so a bad description does not stop the
        // preparation.
        qWarning().noquote() << error.text();
        return std::nullopt;
    }
}

// The copy's folder inside the versions root; none for a name that names the root itself, or a copy
// that a link leads elsewhere.
std::optional<QString> copyFolder(const QString &projectDir, const QString &version)
{
    if (projectDir.isEmpty())
        return std::nullopt;
    const std::optional<QString> inside = files::inside(VersionRuns::root(projectDir), VersionRuns::safe(version));
    return inside ? std::optional<QString>(QDir::toNativeSeparators(*inside)) : std::nullopt;
}

// The old ports a copy declares (ports.json and run.json), sorted; or the mapping it already has.
struct DeclaredPorts {
    // When set, the mapping is final and the old ports are left empty, because remapPorts then
    // returns without looking for any.
    std::optional<QMap<QString, int>> stored;
    QList<int> old;
};

// The run plans of a copy's "run.json" (an object with "components" or a bare list); none when unreadable.
QList<RunPlan> runPlans(const QString &copy)
{
    QList<RunPlan> plans;
    const std::optional<Json> file = readJson(ExpressPaths::existing(copy, QStringLiteral("run.json")));
    if (!file)
        return plans;
    const Json list = file->is_array() ? *file : json::array(*file, "components");
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        // One malformed component is logged and skipped; the others still count for ports and
        // working folders.
        try {
            plans << RunPlan::fromJson(entry, QStringLiteral("express"));
        } catch (...) {
            logSwallowed("run.json component");
        }
    }
    return plans;
}

void writeJsonFile(const QString &path, const Json &value)
{
    files::replaceOrThrow(path, json::dump(value, 2));
}

// Copies the user's .env files from the project folder into the copy: the one at the top and one
// for each component's working folder. It returns the relative paths it copied, which remapPorts
// needs because git grep does not list untracked files.
QStringList copyEnv(const QString &root, const QString &copy)
{
    QStringList copied;
    // An existing port file means an earlier preparation got to its end, so the .env files are
    // left as they are.
    if (QFileInfo::exists(joined(copy, portFileName)))
        return copied;
    QStringList folders{QStringLiteral(".")};
    for (const RunPlan &plan : runPlans(copy)) {
        // Spellings of one folder are brought together so it is handled once: "./api/" becomes
        // "api", which gives "api/.env". An empty result adds nothing, as "." is already in the
        // list.
        QString folder = plan.cwd.trimmed();
        if (folder.startsWith(QLatin1String("./")))
            folder = folder.mid(2);
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (!folder.isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    for (const QString &folder : folders) {
        const QString relative = folder == QLatin1String(".") ? QStringLiteral(".env") : folder + QStringLiteral("/.env");
        // A working folder from run.json, or a link the version's tree holds, never leads a copy out of
        // either folder: the user's secrets would be written wherever it points.
        const std::optional<QString> source = files::inside(root, relative);
        const std::optional<QString> target = files::inside(copy, relative);
        if (!source || !target)
            continue;
        const QString from = QDir::toNativeSeparators(*source);
        const QString to = QDir::toNativeSeparators(*target);
        // Only a regular file is copied, and only where the copy has nothing yet, so a .env that
        // the version tracks or someone edited is never overwritten.
        if (files::kindOf(from) != files::Kind::File || files::kindOf(to) != files::Kind::Missing)
            continue;
        // A failed copy throws instead of being skipped, since the version would otherwise start
        // without its settings.
        if (!files::makeFolder(QFileInfo(to).absolutePath()) || !files::copy(from, to, files::Cap::manifest))
            throw FileError::notWritten(to);
        copied << relative;
    }
    return copied;
}

} // namespace

VersionRuns::Hooks &VersionRuns::hooks()
{
    static Hooks all;
    return all;
}

QString VersionRuns::projectDir(const Project &project)
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(project.id) : QString();
}

// The versions root is a sibling of the project folder, outside its working tree: "/work/shop"
// gives "/work/shop.versions".
QString VersionRuns::root(const QString &projectDir)
{
    const QFileInfo folder(QFileInfo(projectDir).absoluteFilePath());
    return QDir::toNativeSeparators(folder.absolutePath() + QLatin1Char('/') + folder.fileName() + QStringLiteral(".versions"));
}

QString VersionRuns::safe(const QString &version)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString name = QString(version).replace(other, QStringLiteral("-"));
    // "." and ".." would name the versions root or its parent.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("-");
    return name;
}

QString VersionRuns::dirOf(const QString &projectDir, const QString &version)
{
    // These would name the versions root or its parent, which a caller may remove as "the copy".
    if (version.isEmpty() || version == QLatin1String(".") || version == QLatin1String(".."))
        return {};
    return joined(root(projectDir), safe(version));
}

bool VersionRuns::prepared(const Project &project, const QString &version)
{
    const QString dir = projectDir(project);
    const QString copy = dir.isEmpty() ? QString() : dirOf(dir, version);
    // A worktree has a ".git" entry at its top, so this tells a copy that git made from a bare
    // folder of the same name.
    return !copy.isEmpty() && QFileInfo::exists(joined(copy, QStringLiteral(".git")));
}

// Returns an empty string on success and otherwise a message for the user. It can be repeated: an
// existing copy is reused if it is at the wanted commit, and ports already remapped stay the same.
// With "exact" the tree is left as git checked it out, without .env files or new ports.
QCoro::Task<QString> VersionRuns::prepare(Project project, QString version, QString sha, QString tag, bool exact,
                                          QString projectRoot, Receive receive)
{
    const QString rootDir = projectRoot.isEmpty() ? projectDir(project) : projectRoot;
    // An empty name would make the versions folder itself the copy.
    if (safe(version).isEmpty())
        co_return QStringLiteral("У версии нет имени");
    if (rootDir.isEmpty() || !QFileInfo(rootDir).isDir())
        co_return QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы»: версия берётся из её репозитория");
    if (tag.isEmpty() && sha.isEmpty())
        co_return QStringLiteral("У версии нет метки в git и сохранённого коммита");
    static const QRegularExpression fullSha(QStringLiteral("^(?:[0-9a-fA-F]{40}|[0-9a-fA-F]{64})$"));
    QString commit;
    bool found = false;
    // Without a tag, only a full hash of 40 or 64 hex digits is looked up locally; a shortened one
    // goes straight to receiving.
    if (!tag.isEmpty() || fullSha.match(sha).hasMatch()) {
        const QString reference = tag.isEmpty() ? sha : QStringLiteral("refs/tags/") + tag;
        // "^{commit}" makes git follow an annotated tag to its commit, and the "refs/tags/" prefix
        // keeps a branch of the same name from being taken instead.
        auto looking = _git(rootDir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), reference + QStringLiteral("^{commit}")});
        const LocalGitRun local = co_await std::move(looking);
        // git prints hashes in lower case, hence toLower. If both tag and sha are given and the
        // local tag points to another commit, the local answer is not used and the commit is
        // received instead.
        if (local.ok && (sha.isEmpty() || local.out == sha.toLower())) {
            commit = local.out;
            found = true;
        }
    }
    if (!found) {
        // The message is stored in the handler and returned after it, so one place builds the
        // reply for both the tag and the commit case.
        QString failure;
        try {
            auto receiving = receive ? receive(project.id, rootDir, QStringLiteral("local"), true, tag, sha)
                                     : GitSync::receiveExpress(project.id, rootDir, QStringLiteral("local"), true, {.sha = sha, .tag = tag});
            commit = co_await std::move(receiving);
            found = true;
        } catch (const std::exception &error) {
            failure = failureText(error);
        }
        if (!found)
            co_return tag.isEmpty()
                ? QStringLiteral("Не удалось получить коммит ") + sha + QStringLiteral(". Проверьте репозиторий и доступ: ") + failure
                : QStringLiteral("Метки «") + tag + QStringLiteral("» нет в подтверждённой копии. Проверьте репозиторий и доступ: ") + failure;
    }
    // Resolving the path touches the disk, so it is done on a worker. Everything captured is a
    // value, not a reference to this coroutine.
    auto offThread1 = onWorker([rootDir, version] { return copyFolder(rootDir, version); });
    const std::optional<QString> inRoot = co_await std::move(offThread1);
    if (!inRoot)
        co_return QStringLiteral("Папка копии версии ") + version + QStringLiteral(" ведёт за пределы папки версий");
    const QString copy = *inRoot;
    auto offThread2 = onWorker([copy, rootDir] {
        // For an existing copy nothing is created. For a new one only the parent folder is made,
        // and git creates the copy's folder itself.
        if (QFileInfo::exists(joined(copy, QStringLiteral(".git"))))
            return true;
        (void)files::makeFolder(root(rootDir));
        return false;
    });
    const bool present = co_await std::move(offThread2);
    if (!present) {
        // A detached checkout takes no branch, so the copy neither moves a branch nor collides
        // with one checked out in the project folder.
        auto adding = _git(rootDir, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--detach"), copy, commit});
        const LocalGitRun added = co_await std::move(adding);
        if (!added.ok)
            co_return QStringLiteral("Копия версии ") + version + QStringLiteral(" не создалась: ") + added.err;
    }
    auto checking = _git(copy, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const LocalGitRun head = co_await std::move(checking);
    // This matters most for a reused copy: its folder is found by version name alone, so HEAD
    // shows whether it still holds the requested commit. A mismatch is reported and the copy is
    // left untouched.
    if (!head.ok || head.out != commit.toLower())
        co_return QStringLiteral("Локальная копия версии указывает на другой коммит. Выберите другую папку.");
    if (!exact) {
        // The .env files must be in place before the ports are remapped, because they are
        // rewritten together with the tracked files.
        auto offThread3 = onWorker([rootDir, copy] { return copyEnv(rootDir, copy); });
        const QStringList copied = co_await std::move(offThread3);
        auto remapping = remapPorts(copy, copied);
        co_await std::move(remapping);
    }
    co_return QString();
}

// Decides by file name alone whether numbers may be replaced freely. "api/.env.local",
// "compose.yml", "vite.config.ts" and "Dockerfile.dev" count as configuration, while "src/main.ts"
// does not.
bool VersionRuns::isConfigFile(const QString &path)
{
    static const QRegularExpression config(
        QStringLiteral("(^|/)(\\.env[^/]*|[^/]*\\.env|[^/]*\\.(ya?ml|json|toml|ini|conf|cfg|properties)|Dockerfile[^/]*|"
                       "[^/]*\\.config\\.(js|cjs|mjs|ts)|nginx[^/]*)$"),
        QRegularExpression::CaseInsensitiveOption);
    return config.match(path).hasMatch();
}

// Replaces old port numbers in a text with their new ones. With 3000 mapped to 50123,
// "localhost:3000" becomes "localhost:50123" in either kind of file, while "limit = 3000" changes
// only in a configuration file. The map must not be empty, since an empty list of alternatives
// would match at word boundaries.
QString VersionRuns::rewritePorts(const QString &text, const QMap<QString, int> &ports, bool configFile)
{
    const QString alternatives = QStringList(ports.keys()).join(QLatin1Char('|'));
    // In sources a number is a port only where it stands as one: after a host and ":", a port variable or option.
    const QRegularExpression pattern(
        configFile ? QStringLiteral("()\\b(%1)\\b").arg(alternatives)
                   : QStringLiteral("((?:localhost|127\\.0\\.0\\.1|0\\.0\\.0\\.0|\\[::\\]|host\\.docker\\.internal):|"
                                    "\\b[A-Za-z_]*(?:port|PORT|Port)[A-Za-z_]*[\"']?\\s*[:=]\\s*[\"']?|--port[= ]|-p\\s+)(%1)\\b")
                         .arg(alternatives));
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Only group 2 is replaced; the text before it, with the matched context, is carried over
        // unchanged. Matching runs on the original text, so a number just inserted is not replaced
        // a second time.
        out += text.mid(last, match.capturedStart(2) - last) + QString::number(ports.value(match.captured(2)));
        last = match.capturedEnd(2);
    }
    return out + text.mid(last);
}

// Gives the copy its own ports and returns the mapping from old to new. The first call collects
// declared ports, finds as many free ones, rewrites the copy's files and stores the mapping; later
// calls return what was stored. PortsUnavailable from the search passes on to the caller before
// any file is changed.
QCoro::Task<QMap<QString, int>> VersionRuns::remapPorts(QString copy, QStringList copiedEnvFiles)
{
    const QString portFile = joined(copy, portFileName);
    auto offThread4 = onWorker([copy, portFile] {
        DeclaredPorts found;
        // A readable port file ends the work here. Rewriting again would search for old numbers
        // that are already gone and hand out different ports.
        if (const std::optional<Json> stored = readJson(portFile)) {
            QMap<QString, int> mapping;
            const Json ports = json::object(*stored, "ports");
            for (auto it = ports.begin(); it != ports.end(); ++it)
                if (it.value().is_number_integer())
                    mapping.insert(QString::fromStdString(it.key()), it.value().get<int>());
            found.stored = mapping;
            return found;
        }
        QSet<int> old;
        if (const std::optional<Json> declared = readJson(ExpressPaths::existing(copy, QStringLiteral("ports.json"))); declared && declared->is_object())
            for (auto it = declared->begin(); it != declared->end(); ++it)
                if (it.value().is_number_integer() && it.value().get<qint64>() >= 1 && it.value().get<qint64>() <= 65535)
                    old.insert(int(it.value().get<qint64>()));
        for (const RunPlan &plan : runPlans(copy))
            if (plan.port >= 1)
                old.insert(plan.port);
        // The set drops a port declared in both files, and sorting gives the list a fixed order
        // for pairing with the new ports.
        found.old = QList<int>(old.begin(), old.end());
        std::sort(found.old.begin(), found.old.end());
        return found;
    });
    const DeclaredPorts declaredPorts = co_await std::move(offThread4);
    if (declaredPorts.stored)
        co_return *declaredPorts.stored;
    const QList<int> sorted = declaredPorts.old;
    auto finding = availableExpressPorts(int(sorted.size()));
    const QList<int> fresh = co_await std::move(finding);
    QMap<QString, int> mapping;
    // Ports are paired by position: old 3000 and 8080 with fresh 50010 and 50011 give "3000" to
    // 50010 and "8080" to 50011. The search either returns as many ports as asked for or throws,
    // so fresh[i] exists.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        mapping.insert(QString::number(sorted[i]), fresh[i]);
    if (!mapping.isEmpty()) {
        QStringList keys;
        for (int port : sorted)
            keys << QString::number(port);
        // git lists the tracked text files that hold one of the numbers as a whole word, so 3000
        // does not select a file that only has 30001. Lock files are left out, because a number
        // there is part of a version or checksum.
        auto grepping = _git(copy, {QStringLiteral("grep"), QStringLiteral("-l"), QStringLiteral("-I"), QStringLiteral("-w"),
                                    QStringLiteral("-E"), keys.join(QLatin1Char('|')), QStringLiteral("--"), QStringLiteral("."),
                                    QStringLiteral(":!*.lock"), QStringLiteral(":!**/package-lock.json")});
        const LocalGitRun grep = co_await std::move(grepping);
        QStringList files;
        // The exit status is not looked at: git grep also reports failure when nothing matches,
        // and the empty output then simply leaves the copied .env files to rewrite.
        for (const QString &line : grep.out.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                files << line.trimmed();
        files << copiedEnvFiles;
        auto offThread5 = onWorker([copy, files, mapping] {
            for (const QString &relative : files) {
                // A tracked link may point out of the copy: the file is rewritten only where it resolves inside.
                const std::optional<QString> inCopy = files::inside(copy, relative);
                if (!inCopy)
                    continue;
                const QString path = QDir::toNativeSeparators(*inCopy);
                std::optional<QByteArray> bytes;
                try {
                    bytes = files::readIfAny(path, files::Cap::source);
                } catch (const FileError &error) {
                    qWarning().noquote() << error.text();
                }
                if (!bytes)
                    continue;
                QStringDecoder decoder(QStringDecoder::Utf8);
                const QString text = decoder.decode(*bytes);
                // A file that is not valid UTF-8 is left alone, since decoding it and writing it
                // back would change bytes that have nothing to do with ports.
                if (decoder.hasError())
                    continue;
                const QString rewritten = rewritePorts(text, mapping, isConfigFile(relative));
                // Files whose matches were not ports keep their content and are not written, so
                // they do not show up as modified.
                if (rewritten != text)
                    (void)files::replace(path, rewritten.toUtf8());
            }
        });
        co_await std::move(offThread5);
    }
    Json ports = Json::object();
    for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
        ports[it.key().toStdString()] = it.value();
    // The port file is written last because its presence makes later calls skip the work. It is
    // written even for an empty mapping, so a copy without declared ports is not searched again.
    auto offThread6 = onWorker([portFile, ports] { writeJsonFile(portFile, Json{{"ports", ports}}); });
    co_await std::move(offThread6);
    co_return mapping;
}

// Removes a version's copy and returns an empty string on success or a message for the user. The
// order matters: the run is stopped first, then the session lets go of it, and only then is the
// folder deleted.
QCoro::Task<QString> VersionRuns::remove(Project project, QString version)
{
    if (safe(version).isEmpty())
        co_return QStringLiteral("У версии нет имени");
    const QString dir = projectDir(project);
    if (dir.isEmpty())
        co_return QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы»: версия берётся из её репозитория");
    if (hooks().stopRun.installed()) {
        auto stopping = hooks().stopRun(project, safe(version));
        co_await std::move(stopping);
    }
    // The session is detached only if its run is the one of this copy. A session bound to the
    // project folder's run reports an empty version there and keeps its run.
    if (VersionLaunchSession *shown = VersionLaunchSession::find(project.id, version);
        shown && shown->run() && shown->run()->version() == safe(version))
        shown->detach();
    // Never the versions root itself, nor a copy that a link leads elsewhere.
    auto offThread7 = onWorker([dir, version] { return copyFolder(dir, version); });
    const std::optional<QString> inRoot = co_await std::move(offThread7);
    if (!inRoot)
        co_return QStringLiteral("Папка копии версии ") + version + QStringLiteral(" ведёт за пределы папки версий");
    const QString copy = *inRoot;
    // "--force" is needed because copied .env files and rewritten ports leave the tree modified,
    // and git refuses to remove such a worktree otherwise.
    auto removing = _git(dir, {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), copy});
    const LocalGitRun removed = co_await std::move(removing);
    auto offThread8 = onWorker([copy] { return QFileInfo::exists(copy); });
    const bool left = co_await std::move(offThread8);
    // The folder decides together with git's answer: if git fails but the folder is gone, for
    // instance deleted by hand, the removal counts as done and the prune below clears the record.
    if (!removed.ok && left)
        co_return QStringLiteral("Копия не убралась: ") + removed.err;
    auto pruning = _git(dir, {QStringLiteral("worktree"), QStringLiteral("prune")});
    co_await std::move(pruning);
    co_return QString();
}

QCoro::Task<void> VersionRuns::discardAcceptanceCopy(QString root, QString version)
{
    // Only names of this form are ever deleted here, such as "acceptance-v3-1"; for a user's
    // version like "v3" the call does nothing.
    static const QRegularExpression acceptance(QStringLiteral("^acceptance-v\\d+-\\d+$"));
    if (!acceptance.match(version).hasMatch())
        co_return;
    const QString copy = dirOf(root, version);
    // git's result is not checked, because the step below deals with whatever is left on disk.
    auto removing = _git(root, {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), copy});
    co_await std::move(removing);
    // A copy that git no longer knows (one whose making was cut off) goes through the file layer, a link as a link.
    auto clearing = onWorker([copy] { return files::kindOf(copy) == files::Kind::Missing || files::removeTree(copy); });
    const bool cleared = co_await std::move(clearing);
    // A leftover folder is only logged, and the prune still runs.
    if (!cleared)
        qWarning() << "acceptance copy not removed:" << copy;
    auto pruning = _git(root, {QStringLiteral("worktree"), QStringLiteral("prune")});
    co_await std::move(pruning);
}

VersionLaunchSession *VersionRuns::session(const Project &project, const QString &version)
{
    return VersionLaunchSession::of(project, version);
}

// Returns the run of the version's copy, supplied by the copyRun hook. It does not check that the
// copy exists; that is what prepared() tells, and start() calls it after prepare() has succeeded.
VersionRun *VersionRuns::run(const Project &project, const QString &version)
{
    // A name that names the versions root itself has no copy to run.
    if (safe(version).isEmpty() || projectDir(project).isEmpty())
        return nullptr;
    return VersionLaunchSession::hooks().copyRun(project, safe(version), dirOf(projectDir(project), version));
}
