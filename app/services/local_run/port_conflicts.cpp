/*
 * Finds out what holds a TCP port and which Compose containers belong to a folder, and stops or
 * removes containers, with docker's command line as the source of truth. Docker calls go through
 * _docker, and the container listings share one tab-separated row layout that listingFormat writes
 * and _parse reads back. sameCompose then narrows the parsed rows to one folder or Compose file
 * for runningIn and leftoverProjects. Apart from compiled patterns nothing is kept between calls,
 * so an answer describes only the moment docker was asked.
 */
#include "services/local_run/port_conflicts.h"

#include "core/detached.h"
#include "services/local_run/docker_cli.h"
#include "services/agents/child_process.h"
#include "services/express/express_ports.h"
#include "services/local_run/docker_names.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Builds a Go template field for docker's --format. A container without the label yields an empty
// string, so plain containers still produce a row with the column in place.
QString label(const char *name) { return QStringLiteral("{{.Label \"%1\"}}").arg(QString::fromLatin1(name)); }

QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Backslashes as "/", no trailing separator, a drive path lower-cased: one folder, one spelling.
QString normalised(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    // Separators are turned first, because both the trimming and the drive test look only for "/".
    // "C:\Work\Shop\" becomes "c:/work/shop", while "/srv/Shop/" becomes "/srv/Shop" and keeps its
    // case.
    QString out = withoutTrailingSlashes(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return drive.match(out).hasMatch() ? out.toLower() : out;
}

// Blank lines are dropped, so empty output gives an empty list and not one empty id.
QStringList idsOf(const QString &output)
{
    QStringList ids;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            ids << line.trimmed();
    return ids;
}

} // namespace

// The column order is a contract with _parse, which picks the fields by index. A column added or
// moved here must change there too, along with the padding count of 9.
QString PortConflicts::listingFormat()
{
    return QStringList{QStringLiteral("{{.ID}}"),
                       QStringLiteral("{{.Names}}"),
                       label("com.docker.compose.project"),
                       label("com.docker.compose.project.working_dir"),
                       label("com.docker.compose.project.config_files"),
                       QStringLiteral("{{.State}}"),
                       label("io.trelk.commit"),
                       label("com.docker.compose.service"),
                       label("com.docker.compose.config-hash")}
        .join(QLatin1Char('\t'));
}

QList<ComposeContainer> PortConflicts::_parse(const QString &output)
{
    QList<ComposeContainer> containers;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        // Only the carriage return is removed, not other white space: trimming the line would also
        // eat leading or trailing tabs, which mark empty columns.
        QStringList fields = QString(line).remove(QLatin1Char('\r')).split(QLatin1Char('\t'));
        // Short rows are padded so that the fixed indexes below stay in range.
        while (fields.size() < 9)
            fields << QString();
        containers.append({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5] == QLatin1String("running"),
                           fields[6], fields[7], fields[8]});
    }
    return containers;
}

// An empty result means docker did not run to a normal exit or the call threw. A non-zero exit
// code still comes back as a result, so callers test both.
QCoro::Task<std::optional<PortConflicts::DockerResult>> PortConflicts::_docker(QStringList arguments)
{
    try {
        auto running = DockerCli::probe(std::move(arguments), dockerLimit);
        const ChildOutcome outcome = co_await std::move(running);
        if (outcome.end != ChildOutcome::End::Exited)
            co_return std::nullopt;
        co_return DockerResult{outcome.exitCode, QString::fromUtf8(outcome.out)};
    } catch (...) {
        logSwallowed("docker call");
    }
    co_return std::nullopt;
}

// Windows' excluded port ranges are checked first, as a port reserved there is held without any
// container. The answer is "unknown" both when docker fails and when no container publishes the
// port.
QCoro::Task<PortHolder> PortConflicts::whoHolds(int port, QString dir)
{
    auto reading = windowsExcludedTcpPorts();
    const QSet<int> excluded = co_await std::move(reading);
    if (excluded.contains(port))
        co_return PortHolder{port, HolderKind::windowsReserved, {}, {}};
    auto listing = _docker({QStringLiteral("ps"), QStringLiteral("--format"), listingFormat(), QStringLiteral("--filter"),
                            QStringLiteral("publish=%1").arg(port)});
    const std::optional<DockerResult> result = co_await std::move(listing);
    if (!result || result->exitCode != 0)
        co_return PortHolder{port, HolderKind::unknown, {}, {}};
    const QList<ComposeContainer> containers = _parse(result->out);
    if (containers.isEmpty())
        co_return PortHolder{port, HolderKind::unknown, {}, {}};
    const ComposeContainer &first = containers.first();
    // Containers not started by Compose have an empty working directory. Without the isEmpty test,
    // an empty dir would match them and report a foreign container as the same project.
    const bool same = !dir.isEmpty() && withoutTrailingSlashes(first.workingDir) == withoutTrailingSlashes(dir);
    QStringList names;
    for (const ComposeContainer &container : containers)
        names << container.names;
    co_return PortHolder{port, same ? HolderKind::sameProject : HolderKind::docker, names, first.project};
}

// Collects ports from error text, each once, ordered by pattern first and by position in the text
// second. "listen EADDRINUSE: address already in use :::3000" gives 3000 through the third
// pattern.
QList<int> PortConflicts::busyPorts(const QString &text)
{
    using Pattern = QRegularExpression;
    // The port must be capture group 1 in every pattern, so any other grouping has to be
    // non-capturing.
    static const QList<Pattern> patterns{
        Pattern(QStringLiteral("Bind for [^\\s]*:(\\d+) failed: port is already allocated")),
        Pattern(QStringLiteral("(?:0\\.0\\.0\\.0|127\\.0\\.0\\.1|\\[::\\]|localhost)?:(\\d+): bind: address already in use")),
        Pattern(QStringLiteral("EADDRINUSE[^\\n]*?:(\\d+)")),
        Pattern(QStringLiteral("listen EACCES[^\\n]*?:(\\d+)"), Pattern::CaseInsensitiveOption),
        Pattern(QStringLiteral("listen tcp(?:4|6)? [^\\s]*:(\\d+): bind:"), Pattern::CaseInsensitiveOption),
        Pattern(QStringLiteral("error while attempting to bind on address \\('[^']*', (\\d+)\\)")),
        Pattern(QStringLiteral("[Aa]ddress already in use[^\\n]*?port (\\d+)")),
        Pattern(QStringLiteral("[Pp]ort (\\d+) is already in use")),
    };
    QList<int> ports;
    for (const Pattern &pattern : patterns)
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            // toInt clears the flag when the digits overflow an int, so such a match is skipped,
            // as is port 0.
            bool isNumber = false;
            const int port = it.next().captured(1).toInt(&isNumber);
            if (isNumber && port >= 1 && !ports.contains(port))
                ports << port;
        }
    return ports;
}

// Relies on the list holding at least one port, since first() must not be called on an empty list.
QCoro::Task<int> PortConflicts::freePort()
{
    auto finding = availableExpressPorts(1);
    const QList<int> ports = co_await std::move(finding);
    co_return ports.first();
}

QList<ComposeContainer> PortConflicts::sameCompose(const QList<ComposeContainer> &containers, const QString &dir,
                                                   const QString &composeFile)
{
    const QString folder = normalised(dir);
    QList<ComposeContainer> out;
    // Without a Compose file the folder alone decides.
    if (composeFile.isEmpty()) {
        for (const ComposeContainer &container : containers)
            if (normalised(container.workingDir) == folder)
                out << container;
        return out;
    }
    QString file = normalised(composeFile);
    if (file.startsWith(QLatin1String("./")))
        file = file.mid(2);
    // Paths are compared as text and ".." is never resolved, so a file with such a segment matches
    // nothing.
    if (file.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return out;
    // With dir "C:\Work\Shop" and file ".\deploy\compose.yml" this is
    // "c:/work/shop/deploy/compose.yml". The project's working directory may then be either
    // "c:/work/shop" or "c:/work/shop/deploy", depending on how Compose was started, and both are
    // accepted below.
    const QString composePath = normalised(folder + QLatin1Char('/') + file);
    const QString composeFolder = composePath.left(composePath.lastIndexOf(QLatin1Char('/')));
    for (const ComposeContainer &container : containers) {
        const QString workingDir = normalised(container.workingDir);
        if (workingDir != folder && workingDir != composeFolder)
            continue;
        for (const QString &entry : container.configFiles.split(QLatin1Char(',')))
            if (normalised(entry) == composePath) {
                out << container;
                // One matching file is enough; going on could add the container twice.
                break;
            }
    }
    return out;
}

// A failed docker call gives the same empty list as a folder with nothing running.
QCoro::Task<QList<ComposeContainer>> PortConflicts::runningIn(QString dir, QString composeFile)
{
    auto listing = _docker({QStringLiteral("ps"), QStringLiteral("--format"), listingFormat(), QStringLiteral("--filter"),
                            QStringLiteral("label=com.docker.compose.project.working_dir")});
    const std::optional<DockerResult> result = co_await std::move(listing);
    if (!result || result->exitCode != 0)
        co_return QList<ComposeContainer>{};
    co_return sameCompose(_parse(result->out), dir, composeFile);
}

QCoro::Task<QSet<QString>> PortConflicts::leftoverProjects(QString dir, QString composeFile)
{
    auto listing = _docker({QStringLiteral("ps"), QStringLiteral("-a"), QStringLiteral("--format"), listingFormat(),
                            QStringLiteral("--filter"), QStringLiteral("label=com.docker.compose.project.working_dir")});
    const std::optional<DockerResult> result = co_await std::move(listing);
    if (!result || result->exitCode != 0)
        co_return QSet<QString>{};
    const QList<ComposeContainer> containers = sameCompose(_parse(result->out), dir, composeFile);
    QSet<QString> live;
    QSet<QString> stopped;
    for (const ComposeContainer &container : containers)
        (container.running ? live : stopped).insert(container.project);
    // A project counts as leftover only if none of its containers runs: with "web" running and
    // "db" exited, the project is in both sets and drops out.
    co_return stopped - live;
}

// True only if the containers carry this commit, belong to one project, and match the present
// Compose configuration in both directions. Any doubt, including a failed docker call, answers
// false.
QCoro::Task<bool> PortConflicts::matchesRevision(QList<ComposeContainer> containers, QString commit)
{
    if (commit.isEmpty() || containers.isEmpty())
        co_return false;
    const ComposeContainer first = containers.first();
    for (const ComposeContainer &container : containers)
        if (container.commit != commit || container.project != first.project)
            co_return false;
    // The directory, project name and files are repeated from the container's own labels so that
    // Compose computes its hashes for the same setup.
    QStringList arguments{QStringLiteral("compose"), QStringLiteral("--project-directory"), first.workingDir,
                          QStringLiteral("-p"), first.project};
    for (const QString &file : first.configFiles.split(QLatin1Char(',')))
        arguments << QStringLiteral("-f") << file;
    arguments << QStringLiteral("config") << QStringLiteral("--hash") << QStringLiteral("*");
    auto hashing = _docker(arguments);
    const std::optional<DockerResult> result = co_await std::move(hashing);
    if (!result || result->exitCode != 0)
        co_return false;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QHash<QString, QString> hashes;
    for (const QString &line : result->out.trimmed().split(QLatin1Char('\n'))) {
        const QStringList parts = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        if (parts.size() == 2)
            hashes.insert(parts[0], parts[1]);
    }
    if (hashes.isEmpty())
        co_return false;
    // Each configured service needs a container: with "web" and "db" configured and only "web"
    // present, the answer is false.
    for (auto it = hashes.constBegin(); it != hashes.constEnd(); ++it)
        if (std::none_of(containers.begin(), containers.end(),
                         [&](const ComposeContainer &container) { return container.service == it.key(); }))
            co_return false;
    // value() gives an empty string for a service no longer configured, so without the isEmpty
    // test a container lacking a hash would pass as equal to it.
    for (const ComposeContainer &container : containers)
        if (container.configHash.isEmpty() || container.configHash != hashes.value(container.service))
            co_return false;
    co_return true;
}

QCoro::Task<bool> PortConflicts::_removeOrStop(QString project, bool remove)
{
    if (project.isEmpty())
        co_return false;
    // Removal lists stopped containers too (-a), while stopping needs only the running ones.
    auto listing = _docker({QStringLiteral("ps"), remove ? QStringLiteral("-aq") : QStringLiteral("-q"),
                            QStringLiteral("--filter"), QStringLiteral("label=com.docker.compose.project=") + project});
    const std::optional<DockerResult> result = co_await std::move(listing);
    if (!result || result->exitCode != 0)
        co_return false;
    const QStringList ids = idsOf(result->out);
    // Nothing to end counts as success, and docker is not called with an empty id list.
    if (ids.isEmpty())
        co_return true;
    // One unacceptable id refuses the whole batch before anything is ended.
    if (!std::all_of(ids.cbegin(), ids.cend(), isDockerName))
        co_return false;
    const QStringList command = remove ? QStringList{QStringLiteral("rm"), QStringLiteral("-f")} : QStringList{QStringLiteral("stop")};
    auto ending = _docker(command + namesAfterOptions(ids));
    const std::optional<DockerResult> ended = co_await std::move(ending);
    co_return ended && ended->exitCode == 0;
}

QCoro::Task<bool> PortConflicts::removeProject(QString project) { return _removeOrStop(std::move(project), true); }

QCoro::Task<bool> PortConflicts::stopProject(QString project) { return _removeOrStop(std::move(project), false); }

// Unlike ending a project, an empty list is a failure here, because the caller named no container.
// False can also follow a partial stop, as docker exits non-zero when one of several ids fails.
QCoro::Task<bool> PortConflicts::stopContainers(QStringList ids)
{
    if (ids.isEmpty() || !std::all_of(ids.cbegin(), ids.cend(), isDockerName))
        co_return false;
    auto stopping = _docker(QStringList{QStringLiteral("stop")} + namesAfterOptions(ids));
    const std::optional<DockerResult> result = co_await std::move(stopping);
    co_return result && result->exitCode == 0;
}
