/*
 * Keeps a project's local compose environment in .trelk/dev and drives it through docker: writes
 * its files from the platform's description, lists containers, and dumps, copies or removes data.
 * prepare has to come first, because the commands built by compose name the two files it writes.
 * Coroutines hand their file work to onWorker, while the small synchronous getters read ".env"
 * directly. Methods that return a lambda's task copy what they need into its parameters, so the
 * task doesn't depend on the LocalEnv object staying alive.
 */
#include "services/local_run/local_env.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/json.h"
#include "core/relative_path.h"
#include "core/worker.h"
#include "platform/reveal.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/local_run/docker_cli.h"
#include "services/local_run/docker_names.h"
#include "services/local_run/local_env_paths.h"
#include "services/local_run/local_run.h"
#include "services/platform_client/local_run_api.h"


#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <functional>


namespace {

// Upper bound for the command that shows a path to the user; see reveal.
constexpr std::chrono::seconds revealLimit{30};

} // namespace

QString joined(const QString &base, const QString &relative)
{
    return QDir::toNativeSeparators(base + QLatin1Char('/') + relative);
}

// A name used as one folder or file name: no separator, no step up, nothing an option could be taken for.
bool isSegment(const QString &name)
{
    // The colon is refused because on Windows "C:x" points to a drive and "a:b" to a stream inside
    // a file. Dots are refused only as the whole name, so "a..b" passes.
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:\\x00-\\x1f]"));
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.startsWith(QLatin1Char('-'))
           && !unsafe.match(name).hasMatch();
}

QString segmentOrFail(const QString &name)
{
    if (!isSegment(name))
        throw LocalEnvError(QStringLiteral("Имя «%1» не годится: в нём разделитель папок или переход наверх.").arg(name));
    return name;
}

namespace {

// A variable line: has "=" and is no comment once leading blanks are gone.
bool isVariableLine(const QString &line)
{
    return line.contains(QLatin1Char('=')) && !line.trimmed().startsWith(QLatin1Char('#'));
}

// Cuts at the first "=", so "URL=a=b" gives "URL".
QString keyOf(const QString &line) { return line.section(QLatin1Char('='), 0, 0).trimmed(); }

// The environment file with a random database password when the compose file asks for one and ".env" has
// none: a password built into the program would be the same on every computer.
QString withPassword(const QString &env, const QString &composeText)
{
    const QString variable = QString::fromLatin1(LocalEnv::passwordVariable);
    // A plain text search: the variable counts as asked for wherever its name appears in the
    // compose file, even in a comment.
    if (!composeText.contains(variable))
        return env;
    QStringList lines = env.split(QLatin1Char('\n'));
    qsizetype empty = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isVariableLine(lines[i]) || keyOf(lines[i]) != variable)
            continue;
        // One filled line anywhere is enough to leave the file alone, so an existing password is
        // never replaced. The database was created with it, and a new one would lock the user out
        // of the stored data.
        if (!lines[i].section(QLatin1Char('='), 1).trimmed().isEmpty())
            return env;
        // The last empty line wins, which is also the line envValueIn reads back.
        empty = i;
    }
    // Two 64-bit numbers from the system generator, up to 32 hex digits in all. Hex needs no
    // quoting in ".env" and no escaping in a connection address.
    const QString value = QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                              + QByteArray::number(QRandomGenerator::system()->generate64(), 16));
    if (empty >= 0) {
        lines[empty] = variable + QLatin1Char('=') + value;
        return lines.join(QLatin1Char('\n'));
    }
    QString out = env;
    // Without this break the variable would be glued to the last line: "A=1" would swallow it as
    // part of its value.
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out + variable + QLatin1Char('=') + value + QLatin1Char('\n');
}

} // namespace

LocalEnv::LocalEnv(Project project, QString dir) : _project(std::move(project)), _dir(std::move(dir)) {}

QString LocalEnv::devDir() const { return joined(_dir, QStringLiteral(".trelk/dev")); }

QString LocalEnv::composeFile() const { return joined(devDir(), QStringLiteral("compose.yml")); }

QString LocalEnv::envFile() const { return joined(devDir(), QStringLiteral(".env")); }

QString LocalEnv::slug() const { return _project.slug.isEmpty() ? _project.id.left(8) : _project.slug; }

// Docker groups containers and volumes under this name, and namedVolumes filters by it. If the
// slug changes, what was made under the old name is no longer found.
QString LocalEnv::composeProject() const { return QStringLiteral("trelk-") + slug(); }

bool LocalEnv::prepared() const { return QFileInfo::exists(composeFile()); }

// The file and project options belong to "compose" itself, so they stand before the subcommand
// that opens `args`. For the slug "shop" and {"ps"} the command ends in "-p trelk-shop ps".
QStringList LocalEnv::compose(const QStringList &args) const
{
    return QStringList{QStringLiteral("compose"), QStringLiteral("-f"), composeFile(), QStringLiteral("--env-file"),
                       envFile(), QStringLiteral("-p"), composeProject()}
           + args;
}

QCoro::Task<AgentOutput> LocalEnv::run(const QStringList &args) const { return DockerCli::run(compose(args), devDir()); }

QCoro::Task<std::unique_ptr<QProcess>> LocalEnv::start(const QStringList &args) const
{
    return DockerCli::start(compose(args), devDir());
}

QCoro::Task<Json> LocalEnv::prepare() const
{
    // A member coroutine holds only `this`, which may be gone after the first wait. The copy lives
    // in the coroutine itself.
    const LocalEnv env = *this;
    auto fetching = LocalRunApi::devEnvironment(env._project.id);
    const Json description = co_await std::move(fetching);
    const QString composeText = json::text(description, "compose");
    const QString example = json::text(description, "env_example");
    const QString devDir = env.devDir();
    const QString envFile = env.envFile();
    const QString root = env._dir;
    auto writing = onWorker([root, devDir, envFile, composeText, example] {
        // Level by level from the project folder: a linked .trelk or .trelk/dev is refused.
        if (!files::makeFolderUnder(root, QStringLiteral(".trelk/dev")))
            throw FileError::notWritten(devDir);
        // compose.yml is rewritten on each call, so edits made to it by hand don't last. Changes
        // of the user's own belong in ".env", which is merged instead.
        files::replaceUnderOrThrow(root, QStringLiteral(".trelk/dev/compose.yml"), composeText.toUtf8());
        // The user may edit ".env": one that is a link, a pipe or too big is refused, never replaced.
        const std::optional<QByteArray> stored = files::readIfAny(envFile, files::Cap::settings);
        const QString current = stored ? QString::fromUtf8(*stored) : QString();
        // The merge goes first: it may bring in the password variable from the example with no
        // value, and withPassword then fills that line instead of adding a second one.
        const QString merged = withPassword(mergeEnv(current, example), composeText);
        // An unchanged file is not touched. A missing one is written even when the text is empty,
        // because compose fails if the file given to --env-file doesn't exist.
        if (merged != current || !stored)
            files::replaceOwnerOnlyOrThrow(envFile, merged.toUtf8()); // it holds the database password
    });
    co_await std::move(writing);
    co_return description;
}

// Adds the example's variables that the current text lacks and keeps the user's values. "A=1"
// merged with an example of "A=" and "B=2" gives "A=1" and "B=2": the key A is known, so its
// example line is skipped.
QString LocalEnv::mergeEnv(const QString &current, const QString &example)
{
    QStringList currentKeys;
    for (const QString &line : current.split(QLatin1Char('\n')))
        if (isVariableLine(line))
            currentKeys << keyOf(line);
    const QStringList exampleLines = example.split(QLatin1Char('\n'));
    QStringList missing;
    for (const QString &line : exampleLines)
        if (line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')) && !currentKeys.contains(keyOf(line)))
            missing << line;
    // Returned exactly as it is, trailing blanks included, so that prepare sees no difference and
    // doesn't write.
    if (!current.isEmpty() && missing.isEmpty())
        return current;
    if (!current.isEmpty()) {
        QString kept = current;
        while (!kept.isEmpty() && kept.back().isSpace())
            kept.chop(1);
        return kept + QLatin1Char('\n') + missing.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // For a new file the first line of the example is kept as a heading, then come its variables;
    // other comments are dropped. "# Dev", "A=1", "# x", "B=" becomes "# Dev", "A=1", "B=". split
    // returns at least one element even for empty text, so first() is valid.
    return exampleLines.first() + QLatin1Char('\n') + missing.join(QLatin1Char('\n'))
           + (missing.isEmpty() ? QString() : QStringLiteral("\n"));
}

QCoro::Task<QList<LocalContainer>> LocalEnv::containers() const
{
    if (!prepared())
        return []() -> QCoro::Task<QList<LocalContainer>> { co_return QList<LocalContainer>{}; }();
    // The lambda captures nothing on purpose: the closure is a temporary that dies with this
    // statement, while parameters are moved into the coroutine and live as long as it does. The
    // other lambdas called in place here follow the same rule.
    return [](QCoro::Task<AgentOutput> listing) -> QCoro::Task<QList<LocalContainer>> {
        try {
            const AgentOutput output = co_await std::move(listing);
            // A failed "ps" or a docker that can't be started looks the same to the caller as an
            // environment with no containers.
            if (output.exitCode != 0)
                co_return QList<LocalContainer>{};
            co_return parsePs(output.out);
        } catch (const ProcessStartError &) {
            co_return QList<LocalContainer>{};
        }
    }(run({QStringLiteral("ps"), QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("json")}));
}

QList<LocalContainer> LocalEnv::parsePs(const QString &text)
{
    const QString trimmed = text.trimmed();
    QList<Json> items;
    if (trimmed.isEmpty())
        return {};
    // Compose prints either one JSON array or one object per line, depending on its version. Two
    // objects on two lines are not a single valid document, so the whole parse fails and each line
    // is parsed alone; a single object passes here as it is.
    if (const std::optional<Json> whole = json::parse(trimmed.toUtf8())) {
        if (whole->is_array())
            for (const Json &item : *whole)
                items << item;
        else
            items << *whole;
    } else {
        // Lines that aren't JSON, such as a warning, are skipped without losing the rest.
        for (const QString &line : trimmed.split(QLatin1Char('\n')))
            if (const std::optional<Json> item = json::parse(line.trimmed().toUtf8()))
                items << *item;
    }
    QList<LocalContainer> containers;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        // The state is lowered here, so code that compares it needs only the lower-case words.
        LocalContainer container{json::text(item, "Service"), json::text(item, "State").toLower(),
                                 json::text(item, "Status"), {}};
        for (const Json &publisher : json::array(item, "Publishers")) {
            const qint64 published = json::integer(publisher, "PublishedPort");
            // A port that isn't published has no host side to connect to and is left out.
            // TargetPort 5432 with PublishedPort 54321 is stored as 5432 → 54321, the container's
            // port being the key.
            if (publisher.is_object() && published > 0)
                container.ports.insert(int(json::integer(publisher, "TargetPort")), int(published));
        }
        containers << container;
    }
    return containers;
}

namespace {

QStringList emptySecretsIn(const QString &envText)
{
    QStringList names;
    // A value made of blanks counts as empty, but a pair of quotes does not.
    for (const QString &line : envText.split(QLatin1Char('\n')))
        if (isVariableLine(line) && line.section(QLatin1Char('='), 1).trimmed().isEmpty())
            names << keyOf(line);
    // A new ".env" repeats the example's first line when that is a variable; the name counts once.
    names.removeDuplicates();
    return names;
}

// A later line overrides an earlier one: "P=a" followed by "P=b" gives "b". An absent variable and
// an empty one both come back as empty text.
QString envValueIn(const QString &envText, const QString &variable)
{
    QString value;
    for (const QString &line : envText.split(QLatin1Char('\n')))
        if (isVariableLine(line) && keyOf(line) == variable)
            value = line.section(QLatin1Char('='), 1).trimmed();
    return value;
}

} // namespace

QStringList LocalEnv::emptySecrets() const { return emptySecretsIn(files::readTextOrEmpty(envFile(), files::Cap::settings)); }

QString LocalEnv::_value(const QString &variable) const
{
    return envValueIn(files::readTextOrEmpty(envFile(), files::Cap::settings), variable);
}

// Gathers in one pass what would otherwise take several reads of ".env", so the empty names and
// the password come from the same state of the file.
QCoro::Task<LocalEnvFiles> LocalEnv::readFiles(QList<Json> components) const
{
    const LocalEnv env = *this;
    auto reading = onWorker([env, components] {
        LocalEnvFiles read;
        QString text;
        try {
            text = QString::fromUtf8(files::readIfAny(env.envFile(), files::Cap::settings).value_or(QByteArray()));
        } catch (const FileError &error) {
            // The error is kept as text rather than thrown, so the starters below are still
            // collected. A file that is merely absent reads as empty text and leaves no failure.
            read.failure = error.text();
        }
        read.emptySecrets = emptySecretsIn(text);
        read.password = envValueIn(text, QString::fromLatin1(passwordVariable));
        for (const Json &component : components)
            if (const QString starter = env.starterOf(component); !starter.isEmpty())
                read.starters.insert(json::text(component, "name"), starter);
        return read;
    });
    co_return co_await std::move(reading);
}

QCoro::Task<QString> LocalEnv::dump(const Json &service) const
{
    // The name serves both as part of a file name and as a docker service, so it has to pass this
    // check and the one in namesAfterOptions. As dump is not a coroutine itself, both throw at the
    // call, before any folder is made or process started.
    const QString name = segmentOrFail(json::text(service, "name"));
    const QString folder = joined(devDir(), QStringLiteral("dumps"));
    const QString file = joined(folder, name + QLatin1Char('-')
                                            + QDateTime::currentDateTime().toString(dates::fileStamp)
                                            + QStringLiteral(".sql"));
    const QString user = json::text(service, "user", QString::fromLatin1(defaultUser));
    const QString database = json::text(service, "database", QString::fromLatin1(defaultDatabase));
    // The dump is the database's own bytes in whatever encoding it keeps, and of any size: it streams
    // into the file layer's temporary name beside the target and takes the target's name in one rename
    // when it is whole.
    const QStringList arguments = compose(QStringList{QStringLiteral("exec"), QStringLiteral("-T")} + namesAfterOptions({name})
                                          + QStringList{QStringLiteral("pg_dump"), QStringLiteral("-U"), user}
                                          + namesAfterOptions({database}));
    return [](QStringList arguments, QString devDir, QString folder, QString file) -> QCoro::Task<QString> {
        const QString part = files::temporaryNameFor(file);
        auto making = onWorker([folder] { return files::makeFolder(folder); });
        const bool made = co_await std::move(making);
        if (!made)
            throw FileError::notWritten(file);
        AgentOutput output;
        try {
            auto dumping = DockerCli::run(arguments, devDir, part);
            output = co_await std::move(dumping);
        } catch (...) {
            // C++ doesn't allow co_await inside a catch block, so the removal runs on its own
            // while the original error goes on to the caller.
            runDetached(onWorker([part] { (void)files::remove(part); }), "dump leftover");
            throw;
        }
        auto placing = onWorker([part, file, output] {
            // The exit code is checked before the rename, so a dump that broke off midway never
            // gets the ".sql" name.
            if (output.exitCode != 0) {
                (void)files::remove(part);
                throw LocalEnvError(output.err.trimmed());
            }
            if (!files::rename(part, file)) {
                (void)files::remove(part);
                throw FileError::notWritten(file);
            }
        });
        co_await std::move(placing);
        co_return file;
    }(arguments, devDir(), folder, file);
}

QCoro::Task<QString> LocalEnv::copyData(const QString &name) const
{
    // Only the component's own folder under "data" is ever deleted. docker cp copies a container's link as
    // a link: the link itself goes, never what it points at.
    const QString target = joined(joined(devDir(), QStringLiteral("data")), segmentOrFail(name));
    // The name is joined with ":/data", so namesAfterOptions can't be used and "--" is added by
    // hand. dockerName refuses a colon, which would shift the point where docker splits the
    // service from the path.
    const QStringList arguments = compose({QStringLiteral("cp"), QStringLiteral("--"), dockerName(name) + QStringLiteral(":/data"), target});
    return [](QStringList arguments, QString devDir, QString target) -> QCoro::Task<QString> {
        // docker cp needs the target absent and its parent present: into an existing folder it
        // would copy the data one level deeper, as "data" inside it, and it doesn't create
        // parents. What counts is whether the target is gone, so the result of removeTree itself
        // is not used.
        auto clearing = onWorker([target] {
            // A link in its place (a Windows junction included) goes as a link.
            (void)files::removeTree(target);
            if (files::kindOf(target) != files::Kind::Missing)
                throw LocalEnvError(QStringLiteral("Не удалось убрать прежнюю копию: %1").arg(QDir::toNativeSeparators(target)));
            (void)files::makeFolder(QFileInfo(target).absolutePath());
        });
        co_await std::move(clearing);
        auto copying = DockerCli::run(arguments, devDir);
        const AgentOutput output = co_await std::move(copying);
        if (output.exitCode != 0)
            throw LocalEnvError(QString(output.err + output.out).trimmed());
        co_return target;
    }(arguments, devDir(), target);
}

QString LocalEnv::connectionUrl(const Json &service, int port) const
{
    // ".env" is read only for a postgres service without a password of its own. A caller that
    // already has the password from readFiles can use the static overload and avoid the read.
    const bool needsStored = json::text(service, "kind") == QLatin1String("postgres") && json::text(service, "password").isEmpty();
    return connectionUrl(service, port, needsStored ? _value(QString::fromLatin1(passwordVariable)) : QString());
}

QString LocalEnv::connectionUrl(const Json &service, int port, const QString &storedPassword)
{
    // Any kind other than "postgres" gets a Redis address with database 0.
    if (json::text(service, "kind") != QLatin1String("postgres"))
        return QStringLiteral("redis://localhost:%1/0").arg(port);
    const QString user = json::text(service, "user", QString::fromLatin1(defaultUser));
    QString password = json::text(service, "password");
    if (password.isEmpty())
        password = storedPassword;
    const QString database = json::text(service, "database", QString::fromLatin1(defaultDatabase));
    // Each part is encoded on its own, so "p@s/1" becomes "p%40s%2F1" and its "@" can't be taken
    // for the start of the host. arg is applied to the host literal alone; on the whole string it
    // could take an encoded "%40" for a placeholder.
    return QStringLiteral("postgresql://") + QString::fromLatin1(QUrl::toPercentEncoding(user)) + QLatin1Char(':')
           + QString::fromLatin1(QUrl::toPercentEncoding(password)) + QStringLiteral("@localhost:%1/").arg(port)
           + QString::fromLatin1(QUrl::toPercentEncoding(database));
}

// Names the volumes that hold a service's data and belong to this project. Compose first resolves
// its own configuration to JSON, the service's mounts are matched with the declared volumes, and
// docker's list then confirms who owns them. Any failure throws instead of returning a partial
// list.
QCoro::Task<QStringList> LocalEnv::namedVolumes(const QString &service) const
{
    return [](QCoro::Task<AgentOutput> reading, QString service, QString project, QString folder) -> QCoro::Task<QStringList> {
        const AgentOutput output = co_await std::move(reading);
        const std::optional<Json> config = json::parse(output.out.toUtf8());
        if (output.exitCode != 0 || !config || !config->is_object())
            throw LocalEnvError(QString(output.err + output.out).trimmed());
        const Json volumes = json::object(*config, "volumes");
        const Json entry = json::object(json::object(*config, "services"), service.toStdString().c_str());
        QStringList names;
        for (const Json &mount : json::array(entry, "volumes")) {
            // Folders of the computer mounted into the container are not volumes and never get
            // into the list.
            if (json::text(mount, "type") != QLatin1String("volume"))
                continue;
            const QString source = json::text(mount, "source");
            if (source.isEmpty())
                continue;
            const Json declared = json::object(volumes, source.toStdString().c_str());
            // An external volume belongs to someone else; the project only uses it.
            if (json::boolean(declared, "external"))
                continue;
            // The mount holds the short key from the compose file, the declaration the name docker
            // uses: "db" may stand for "trelk-shop_db". The check below keeps a volume mounted at
            // two paths from appearing twice.
            const QString name = json::text(declared, "name", source);
            if (!names.contains(name))
                names << name;
        }
        if (names.isEmpty())
            co_return names;
        // A name may also point at a volume another project made: only those docker lists as this
        // project's own stay.
        auto listing = DockerCli::run({QStringLiteral("volume"), QStringLiteral("ls"), QStringLiteral("--quiet"), QStringLiteral("--filter"),
                                  QStringLiteral("label=com.docker.compose.project=") + project},
                                 folder);
        const AgentOutput listed = co_await std::move(listing);
        if (listed.exitCode != 0)
            throw LocalEnvError(QString(listed.err + listed.out).trimmed());
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Names are compared whole, so "shop_db" doesn't match "shop_db2". A volume that is
        // declared but not created yet isn't listed by docker and drops out.
        const QStringList own = listed.out.split(blanks, Qt::SkipEmptyParts);
        QStringList made;
        for (const QString &name : std::as_const(names))
            if (own.contains(name))
                made << name;
        co_return made;
    }(run({QStringLiteral("config"), QStringLiteral("--format"), QStringLiteral("json")}), service, composeProject(), devDir());
}

// Deletes the data for good, so the names should come from namedVolumes. The list must not be
// empty, since docker rejects the command without a name and that throws. Docker goes through the
// names one by one, so after an error some volumes may already be gone.
QCoro::Task<void> LocalEnv::removeVolumes(const QStringList &names) const
{
    return [](QCoro::Task<AgentOutput> removing) -> QCoro::Task<void> {
        const AgentOutput output = co_await std::move(removing);
        if (output.exitCode != 0)
            throw LocalEnvError(QString(output.err + output.out).trimmed());
    }(DockerCli::run(QStringList{QStringLiteral("volume"), QStringLiteral("rm"), QStringLiteral("-f")} + names, devDir()));
}

// Returns at once; how the command ends is not reported to the caller.
void LocalEnv::reveal(const QString &path)
{
    const RevealCommand command = revealCommand(path);
    runDetached([](RevealCommand command) -> QCoro::Task<void> {
        auto opening = ChildProcess::run(command.program, command.arguments, revealLimit);
        co_await std::move(opening);
    }(command), "reveal");
}

// Blank lines are passed over: "\n  error: x \nmore" gives "error: x".
QString LocalEnv::firstLine(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return {};
}

// Asks for the engine's version, which the docker client can't answer alone, so success proves
// that the engine runs. The result pairs a text with a state: "running" with the version,
// "missing" when docker couldn't be started, and "stopped" with the reason for the rest,
// exceptions included.
QCoro::Task<DockerProbe> LocalEnv::dockerProbe(std::chrono::milliseconds limit)
{
    try {
        auto running = DockerCli::probe({QStringLiteral("info"), QStringLiteral("--format"), QStringLiteral("{{.ServerVersion}}")}, limit);
        const ChildOutcome outcome = co_await std::move(running);
        const QString out = QString::fromLocal8Bit(outcome.out);
        switch (outcome.end) {
        case ChildOutcome::End::FailedToStart:
            co_return DockerProbe{QString(), QStringLiteral("missing")};
        case ChildOutcome::End::TimedOut:
            co_return DockerProbe{QStringLiteral("docker не ответил за 15 секунд — движок ещё запускается?"),
                                  QStringLiteral("stopped")};
        case ChildOutcome::End::Crashed:
            co_return DockerProbe{outcome.error, QStringLiteral("stopped")};
        case ChildOutcome::End::Exited:
            break;
        }
        if (outcome.exitCode == 0)
            co_return DockerProbe{out.trimmed(), QStringLiteral("running")};
        // Of the error output only the first non-blank line is kept, followed by whatever went to
        // standard output.
        co_return DockerProbe{QString(firstLine(QString::fromLocal8Bit(outcome.err)) + out).trimmed(),
                              QStringLiteral("stopped")};
    } catch (const std::exception &error) {
        co_return DockerProbe{failureText(error), QStringLiteral("stopped")};
    }
}
