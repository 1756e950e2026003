/*
 * Turns a run plan into a started process and answers questions about what runs: containers,
 * devices, tools and addresses. A compose plan without preparation steps goes straight to docker;
 * the others become one Bash script that Git Bash runs. Values that could carry shell syntax are
 * either quoted or left in the environment, with only a reference to them in the script. Container
 * and compose project names come from containerOf, so that stop and running find by name what
 * start made. Work that may write the compose override file is done on a worker, and the
 * coroutines hold their own copies of what they need.
 */
#include "services/local_run/local_run.h"

#include "core/files.h"
#include "core/files_under.h"
#include "core/json.h"
#include "core/relative_path.h"
#include "core/worker.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/local_run/docker_cli.h"
#include "services/local_run/run_recipes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>

namespace {

// The first limit bounds the docker question in running, the second each tool that lists devices.
constexpr std::chrono::seconds runningLimit{10};
constexpr std::chrono::seconds devicesLimit{40};

// The one Bash path set by hand for the whole process: useBash writes it and launchBash reads it.
// With no value launchBash looks for Git Bash; a value that is an empty string makes it report
// Bash as missing.
std::optional<QString> &bashOverride()
{
    static std::optional<QString> bash;
    return bash;
}

const QString gitBashMissing = QStringLiteral(
    "В этом плане запуска есть команды Bash. Установите Git for Windows с Git Bash и повторите запуск. "
    "Системный Bash от WSL для этого плана не подходит.");

// Inside single quotes Bash expands nothing, and only the quote itself needs care: it closes the
// string, adds an escaped quote and opens a new string, so it's becomes 'it'\''s'.
QString bashQuote(const QString &value)
{
    QString inner = value;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// A JSON string is also a valid double-quoted YAML scalar, so quotes, colons and line breaks in a
// value cannot change the structure of the override file.
QString jsonString(const QString &value) { return QString::fromUtf8(json::dump(json::str(value))); }

// A name the compose file and docker's "-e" take as one variable name and nothing more.
bool isVariableName(const QString &name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return valid.match(name).hasMatch();
}

// start puts the values under these two names and fillForBash writes references to the same names
// into the script, so both sides have to use these constants.
const QString deviceVariable = QStringLiteral("TRELK_DEVICE");
const QString backendVariable = QStringLiteral("TRELK_BACKEND");

// How a Bash line goes on at one place, as far as its expansion goes.
enum class BashLevel { plain, singleQuoted, doubleQuoted, substitution, backticks };

// What stands for the variable at that place: Bash expands it from the environment to its value as one word.
QString referenceFor(BashLevel level, const QString &variable)
{
    // The braces end the name: with "{device}x" a bare $TRELK_DEVICEx would refer to another
    // variable.
    const QString reference = QStringLiteral("${") + variable + QLatin1Char('}');
    switch (level) {
    case BashLevel::singleQuoted:
        // Nothing expands between single quotes, so this closes them, expands in double quotes and
        // opens them again: 'a{device}b' becomes 'a'"${TRELK_DEVICE}"'b'.
        return QStringLiteral("'\"") + reference + QStringLiteral("\"'");
    case BashLevel::doubleQuoted:
        return reference;
    case BashLevel::plain:
    // A command substitution starts a quoting context of its own, even within double quotes, so
    // the reference needs its own quotes there.
    case BashLevel::substitution:
    case BashLevel::backticks:
        break;
    }
    return QLatin1Char('"') + reference + QLatin1Char('"');
}

// A here-document that an operator "<<" opened: its body starts on the next line.
struct HereDocument {
    // Kept without quotes or backslashes, since the closing line of the body carries the bare
    // word.
    QString delimiter;
    // Set for "<<-", where Bash ignores leading tabs, before the closing word too.
    bool stripTabs = false;
};

// The delimiter word of a here-document at `at` (just after "<<" or "<<-"), without its quotes.
QString hereDelimiter(const QString &command, qsizetype &at, QString &out)
{
    // Whatever is passed over is also added to `out`, quotes included, so the command text itself
    // does not change.
    while (at < command.size() && (command.at(at) == QLatin1Char(' ') || command.at(at) == QLatin1Char('\t')))
        out += command.at(at++);
    static const QString ends = QStringLiteral(" \t\n;|&<>()");
    QString word;
    for (; at < command.size() && !ends.contains(command.at(at)); ++at) {
        const QChar c = command.at(at);
        out += c;
        if (c != QLatin1Char('\'') && c != QLatin1Char('"') && c != QLatin1Char('\\'))
            word += c;
    }
    // Steps back onto the last character consumed, because the caller's loop moves on by one.
    // After "<<EOF" the loop thus comes to the line break next, which is what opens the body.
    --at;
    return word;
}

// fillCommand for a Bash line: the device (named by a tool's output) and the backend address (from the
// platform) never become a piece of the script. Each placeholder turns into a reference to its environment
// variable, quoted for the place where it stands, in quotes, command substitutions, backticks and
// here-documents alike; the values themselves go into the environment of the script.
QString fillForBash(const QString &command)
{
    static const QString devicePlaceholder = QStringLiteral("{device}");
    static const QString backendPlaceholder = QStringLiteral("{backend}");
    // `levels` is the stack of open quotes and substitutions; an empty stack means plain text, and
    // plain itself is never pushed. `pending` holds here-documents whose operator has been read
    // but whose body has not begun, and `body` the one being read now.
    QString out;
    QList<BashLevel> levels;
    QList<HereDocument> pending;
    std::optional<HereDocument> body;
    bool lineStart = true;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        // A body is taken line by line, outside the quote tracking below: an apostrophe in its
        // text must not open a quoted string.
        if (body && lineStart) {
            const qsizetype end = command.indexOf(QLatin1Char('\n'), i);
            QString line = command.mid(i, end < 0 ? -1 : end - i);
            QString compared = line;
            while (body->stripTabs && compared.startsWith(QLatin1Char('\t')))
                compared.remove(0, 1);
            // The closing line goes out as it is. When one line opened several here-documents,
            // their bodies follow one another, so the next in the queue starts at once.
            if (compared == body->delimiter)
                body = pending.isEmpty() ? std::nullopt : std::optional(pending.takeFirst());
            else
                line.replace(devicePlaceholder, referenceFor(BashLevel::doubleQuoted, deviceVariable))
                    .replace(backendPlaceholder, referenceFor(BashLevel::doubleQuoted, backendVariable));
            out += line;
            if (end < 0)
                break;
            out += QLatin1Char('\n');
            // `i` stays on the line break and the loop steps past it, to the start of the next
            // line.
            i = end;
            continue;
        }
        lineStart = false;
        const BashLevel level = levels.isEmpty() ? BashLevel::plain : levels.last();
        // Placeholders are looked for before any quote handling, so they are found at each level.
        // In "$(echo "{device}")" the stack holds double quotes, a substitution and double quotes
        // again, and the innermost one decides: the bare ${TRELK_DEVICE} is written.
        const bool device = command.mid(i, devicePlaceholder.size()) == devicePlaceholder;
        if (device || command.mid(i, backendPlaceholder.size()) == backendPlaceholder) {
            out += referenceFor(level, device ? deviceVariable : backendVariable);
            i += (device ? devicePlaceholder.size() : backendPlaceholder.size()) - 1;
            continue;
        }
        // A "#" begins a comment only at the start of a word; in "a#b", "$#" or "${#x}" it is an
        // ordinary character.
        static const QString wordEnds = QStringLiteral(" \t\n;|&(");
        if (c == QLatin1Char('#') && level != BashLevel::doubleQuoted && level != BashLevel::singleQuoted
            && (i == 0 || wordEnds.contains(command.at(i - 1)))) {
            // A comment: its quotes open nothing.
            const qsizetype end = command.indexOf(QLatin1Char('\n'), i);
            out += command.mid(i, end < 0 ? -1 : end - i);
            if (end < 0)
                break;
            // The loop goes on with the line break itself, which may have to open the body of a
            // here-document.
            i = end - 1;
            continue;
        }
        out += c;
        const QChar next = i + 1 < command.size() ? command.at(i + 1) : QChar();
        // Between single quotes a backslash has no meaning, so this comes before the escape
        // handling: the next quote closes the string whatever stands before it.
        if (level == BashLevel::singleQuoted) {
            if (c == QLatin1Char('\''))
                levels.removeLast();
            continue;
        }
        // The escaped character is copied along with its backslash, so \" or \' neither opens nor
        // closes anything. A backslash at the very end has nothing to take with it.
        if (c == QLatin1Char('\\') && !next.isNull()) {
            out += next;
            ++i;
            continue;
        }
        // Tested before the double-quote branch, because "$(" opens a substitution within double
        // quotes as well.
        if (c == QLatin1Char('$') && next == QLatin1Char('(')) {
            out += next;
            ++i;
            levels << BashLevel::substitution;
            continue;
        }
        // Within double quotes only the closing quote and a backtick change the level;
        // apostrophes, parentheses and "<<" are text there.
        if (level == BashLevel::doubleQuoted) {
            if (c == QLatin1Char('"'))
                levels.removeLast();
            else if (c == QLatin1Char('`'))
                levels << BashLevel::backticks;
            continue;
        }
        if (c == QLatin1Char('\''))
            levels << BashLevel::singleQuoted;
        else if (c == QLatin1Char('"'))
            levels << BashLevel::doubleQuoted;
        else if (c == QLatin1Char('('))
            levels << BashLevel::substitution;
        else if (c == QLatin1Char(')') && level == BashLevel::substitution)
            levels.removeLast();
        else if (c == QLatin1Char('`'))
            level == BashLevel::backticks ? levels.removeLast() : levels.append(BashLevel::backticks);
        else if (c == QLatin1Char('<') && next == QLatin1Char('<')) {
            out += next;
            // `i` now stands just after "<<", where a third "<" or a "-" tells the kinds apart.
            i += 2;
            if (command.mid(i, 1) == QLatin1String("<")) {
                out += command.at(i); // a here-string: one word follows, no body
                continue;
            }
            HereDocument opened;
            if (command.mid(i, 1) == QLatin1String("-")) {
                opened.stripTabs = true;
                out += command.at(i++);
            }
            opened.delimiter = hereDelimiter(command, i, out);
            pending << opened;
        } else if (c == QLatin1Char('\n') && !pending.isEmpty()) {
            // Bodies begin after the end of the line that holds the operator, not right behind it,
            // so "cat <<A; echo x" is still read as commands up to the line break.
            body = pending.takeFirst();
            lineStart = true;
        }
    }
    return out;
}

// The parameters are taken by value because they are still used after the first suspension, when
// the caller's arguments may be gone.
QCoro::Task<std::unique_ptr<QProcess>> startProcess(QString program, QStringList arguments,
                                                    QMap<QString, QString> extra, QString workingDir)
{
    auto computing = ShellEnv::env(std::move(extra));
    const QMap<QString, QString> environment = co_await std::move(computing);
    auto starting = ChildProcess::start(program, arguments, environment, workingDir);
    co_return co_await std::move(starting);
}

// The inspect format prints the running flag and the label, such as "true abc123", and the whole
// text has to match. A stopped container, one without the label and a failed command all give
// false. An empty commit never matches, because the trimmed output cannot end in the space that
// the expected text then ends in.
QCoro::Task<bool> matchesCommit(QStringList arguments, QString commit)
{
    auto running = DockerCli::run(arguments);
    const AgentOutput output = co_await std::move(running);
    co_return output.exitCode == 0 && output.out.trimmed() == QStringLiteral("true ") + commit;
}

// A tool's output within the devices limit; "" on any failure.
QCoro::Task<QString> toolOutput(QString tool, QStringList arguments)
{
    auto finding = TerminalAgentSession::resolveExecutable(tool);
    const QString program = co_await std::move(finding);
    auto running = ChildProcess::run(program, arguments, devicesLimit);
    const ChildOutcome outcome = co_await std::move(running);
    co_return outcome.end == ChildOutcome::End::Exited ? QString::fromUtf8(outcome.out) : QString();
}

} // namespace

LocalRun::LocalRun(Project project, QString dir, QString version)
    : _project(std::move(project)), _dir(std::move(dir)), _version(std::move(version))
{
}

// An empty path and "." both stand for the project folder itself. No check that the path stays
// inside is made here; start does that for the paths of its plan.
QString LocalRun::path(const QString &relative) const
{
    if (relative.isEmpty() || relative == QLatin1String("."))
        return _dir;
    return QDir::toNativeSeparators(_dir + QLatin1Char('/') + relative);
}

// Lower-casing comes before the replacement, otherwise capitals would turn into dashes. For the
// slug "shop", no version and the name "Web API" the result is "trelk-shop-web-api". What remains
// is letters, digits, "_", "." and "-", which is why script can insert the name without quotes.
QString LocalRun::containerOf(const QString &name) const
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9_.-]+"));
    QString whole = QStringLiteral("trelk-") + _project.slug;
    if (!_version.isEmpty())
        whole += QLatin1Char('-') + _version;
    whole += QLatin1Char('-') + name;
    return whole.toLower().replace(other, QStringLiteral("-"));
}

// The paths are checked before any process starts or file is written, and the check throws at the
// call, not at the await. A compose plan with no preparation steps needs no shell, so it also runs
// where Git Bash is not installed.
QCoro::Task<std::unique_ptr<QProcess>> LocalRun::start(const QString &name, const RunPlan &plan,
                                                       const QString &backend, const StartOptions &options) const
{
    for (const QString &relative : {plan.cwd, plan.composeFile, plan.dockerfile, plan.context})
        if (!relativePathStaysInside(relative))
            throw LocalRunError(QStringLiteral("Путь в плане запуска ведёт за пределы папки проекта: ") + relative);
    // The arguments and the script may write the compose override file: made on a worker.
    if (plan.kind == QLatin1String("compose") && plan.prepare.isEmpty())
        return [](LocalRun run, QString name, RunPlan plan, StartOptions options) -> QCoro::Task<std::unique_ptr<QProcess>> {
            auto composing = onWorker([run, name, plan, options] {
                return run._composeArgs(name, plan, options.commit, options.composeProject);
            });
            const QStringList arguments = co_await std::move(composing);
            auto starting = DockerCli::start(arguments + QStringList{QStringLiteral("up"), QStringLiteral("-d"), QStringLiteral("--build")},
                                             run.path(plan.cwd));
            co_return co_await std::move(starting);
        }(*this, name, plan, options);
    QMap<QString, QString> extra;
    // adb takes its target from ANDROID_SERIAL when several devices are connected.
    if (plan.kind == QLatin1String("android") && !plan.device.isEmpty())
        extra.insert(QStringLiteral("ANDROID_SERIAL"), plan.device);
    // A plan that is not a service gets its variables through the process environment. Those of a
    // compose or dockerfile plan have to reach the container, so script hands them over by the
    // override file or by "-e".
    if (!plan.isService())
        for (const auto &[variable, value] : plan.env)
            extra.insert(variable, value);
    // Inserted last, so a plan variable of the same name cannot replace the values that the
    // script's references stand for.
    extra.insert(deviceVariable, plan.device);
    extra.insert(backendVariable, backend);
    // The lambda captures nothing and copies this object and the plan into its parameters: start
    // returns before the work is done, and its reference arguments may not live that long.
    return [](LocalRun run, QString name, RunPlan plan, StartOptions options, QMap<QString, QString> extra,
              QString workingDir) -> QCoro::Task<std::unique_ptr<QProcess>> {
        auto writing = onWorker([run, name, plan, options] { return run.script(name, plan, options.commit, options.composeProject); });
        const QString script = co_await std::move(writing);
        auto finding = launchBash();
        const QString bash = co_await std::move(finding);
        auto starting = startProcess(bash, {QStringLiteral("-c"), script}, std::move(extra), workingDir);
        co_return co_await std::move(starting);
    }(*this, name, plan, options, extra, path(plan.cwd));
}

// Builds the whole script as one text, with "set -e" first so that a failed step stops the ones
// after it. Calling it is not free of effects: for a compose plan _override may write a file.
QString LocalRun::script(const QString &name, const RunPlan &plan, const QString &commit, const QString &composeProject) const
{
    QStringList lines{QStringLiteral("set -e")};
    // Each preparation command runs in a subshell, so a "cd" or a variable set in one does not
    // carry over to the next line.
    const QString inDir = QStringLiteral("(cd ") + bashQuote(_dir) + QStringLiteral(" && ");
    if (plan.isService()) {
        for (const QString &command : plan.prepare)
            lines << inDir + command + QLatin1Char(')');
    }
    if (plan.kind == QLatin1String("compose")) {
        QString options = QStringLiteral("-f ") + bashQuote(path(plan.composeFile));
        // The override comes second because compose merges later files over earlier ones.
        if (const QString overrideFile = _override(name, plan, commit); !overrideFile.isEmpty())
            options += QStringLiteral(" -f ") + bashQuote(overrideFile);
        // A project name given by the caller can hold anything and is quoted; the one from
        // containerOf has no character that Bash would interpret.
        options += QStringLiteral(" -p ") + (composeProject.isEmpty() ? containerOf(name) : bashQuote(composeProject));
        lines << QStringLiteral("docker compose ") + options + QStringLiteral(" up -d --build")
              << QStringLiteral("docker compose ") + options + QStringLiteral(" ps");
    } else if (plan.kind == QLatin1String("dockerfile")) {
        // The order matters: the image is built first, so a failed build leaves the old container
        // running. Then the old container is removed, because docker refuses a second one with the
        // same name; "|| true" keeps "set -e" from ending the script when there was none to
        // remove.
        const QString container = containerOf(name);
        lines << QStringLiteral("cd ") + bashQuote(_dir)
              << QStringLiteral("docker build -f ") + bashQuote(path(plan.dockerfile)) + QStringLiteral(" -t ") + container
                     + QStringLiteral(":local ") + bashQuote(path(plan.context))
              << QStringLiteral("docker rm -f ") + container + QStringLiteral(" >/dev/null 2>&1 || true");
        QString run = QStringLiteral("docker run -d --name ") + container;
        // containerMatchesCommit reads this label back to tell which commit the container was made
        // from.
        if (!commit.isEmpty())
            run += QStringLiteral(" --label io.trelk.commit=") + bashQuote(commit);
        // The same number is used on both sides: port 8080 becomes "-p 8080:8080". A port below 1
        // publishes nothing.
        if (plan.port >= 1)
            run += QStringLiteral(" -p %1:%1").arg(plan.port);
        QStringList envOptions;
        // An entry whose name is not a plain variable name is left out without an error, as in
        // _override.
        for (const auto &[variable, value] : plan.env)
            if (isVariableName(variable))
                envOptions << QStringLiteral("-e ") + bashQuote(variable + QLatin1Char('=') + value);
        run += QLatin1Char(' ') + envOptions.join(QLatin1Char(' ')) + QLatin1Char(' ') + container + QStringLiteral(":local");
        QString done = QStringLiteral("echo \"== запущен: ") + container;
        if (plan.port >= 1)
            done += QStringLiteral(" → http://127.0.0.1:%1").arg(plan.port);
        lines << run << done + QLatin1Char('"');
    } else {
        for (const QString &command : plan.prepare)
            lines << inDir + fillForBash(command) + QLatin1Char(')');
        // The main command runs in the script's own shell and comes last, so its exit code becomes
        // that of the script.
        lines << QStringLiteral("cd ") + bashQuote(path(plan.cwd)) << fillForBash(plan.run);
    }
    return lines.join(QLatin1Char('\n'));
}

// The counterpart of the compose branch in script, for a start without a shell: the values are
// separate arguments and so are not quoted. A change to the options in one has to be made in the
// other.
QStringList LocalRun::_composeArgs(const QString &name, const RunPlan &plan, const QString &commit,
                                   const QString &composeProject) const
{
    QStringList arguments{QStringLiteral("compose"), QStringLiteral("-f"), path(plan.composeFile)};
    if (const QString overrideFile = _override(name, plan, commit); !overrideFile.isEmpty())
        arguments << QStringLiteral("-f") << overrideFile;
    arguments << QStringLiteral("-p") << (composeProject.isEmpty() ? containerOf(name) : composeProject);
    return arguments;
}

// Returns "" when there is nothing to add or no service was found, and then compose gets the
// plan's file alone. Otherwise each service gets the same label and variables: for "web", the
// commit "abc" and PORT=80 the file holds the label io.trelk.commit: "abc" and the environment
// entry PORT: "80".
QString LocalRun::_override(const QString &name, const RunPlan &plan, const QString &commit) const
{
    QList<QPair<QString, QString>> env;
    for (const auto &entry : plan.env)
        if (isVariableName(entry.first))
            env.append(entry);
    if (env.isEmpty() && commit.isEmpty())
        return {};
    const QStringList services = _servicesSection(_readSafe(path(plan.composeFile)));
    if (services.isEmpty())
        return {};
    // Level by level from the project folder: a linked .trelk or .trelk/dev is refused, never written behind.
    const QString folder = path(QStringLiteral(".trelk/dev"));
    if (!files::makeFolderUnder(_dir, QStringLiteral(".trelk/dev")))
        throw FileError::notWritten(folder);
    QStringList lines{QStringLiteral("services:")};
    for (const QString &service : services) {
        lines << QStringLiteral("  ") + service + QLatin1Char(':');
        if (!commit.isEmpty())
            lines << QStringLiteral("    labels:") << QStringLiteral("      io.trelk.commit: ") + jsonString(commit);
        if (!env.isEmpty()) {
            lines << QStringLiteral("    environment:");
            for (const auto &[variable, value] : env)
                lines << QStringLiteral("      ") + variable + QStringLiteral(": ") + jsonString(value);
        }
    }
    // The component's name comes from the platform: no separator may lead the file out of its folder.
    QString fileName = name;
    // The name "api/web" gives "run-api-web.override.yml".
    fileName.replace(QRegularExpression(QStringLiteral("[/\\\\:]")), QStringLiteral("-"));
    const QString leaf = QStringLiteral("run-") + fileName + QStringLiteral(".override.yml");
    const QString file = QDir::toNativeSeparators(folder + QLatin1Char('/') + leaf);
    files::replaceUnderOrThrow(_dir, QStringLiteral(".trelk/dev/") + leaf, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file;
}

// A scan by lines, not a YAML parser: names are the keys indented by exactly two spaces after a
// line with just "services:". With "web:" and "db:" there, their settings deeper and then
// "volumes:", the result is web and db; the first line that starts without a space ends the
// section.
QStringList LocalRun::_servicesSection(const QString &text)
{
    static const QRegularExpression opens(QStringLiteral("^services:\\s*$"));
    static const QRegularExpression service(QStringLiteral("^  ([\\w.-]+):\\s*$"));
    QStringList names;
    bool open = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (!open) {
            open = opens.match(line).hasMatch();
            continue;
        }
        if (!line.isEmpty() && !line.at(0).isSpace())
            break;
        if (const QRegularExpressionMatch match = service.match(line); match.hasMatch())
            names << match.captured(1);
    }
    return names;
}

QString LocalRun::_readSafe(const QString &path)
{
    // The project's compose file: a link, a pipe or anything past a description file's size reads as none.
    return files::readTextOrEmpty(path, files::Cap::manifest);
}

// "down" without a volume option removes the project's containers and networks but keeps its named
// volumes. For the other kinds "rm -f" stops and removes the container in one step.
QCoro::Task<AgentOutput> LocalRun::stop(const QString &name, const RunPlan &plan) const
{
    if (plan.kind == QLatin1String("compose"))
        return DockerCli::run({QStringLiteral("compose"), QStringLiteral("-f"), path(plan.composeFile), QStringLiteral("-p"),
                            containerOf(name), QStringLiteral("down")});
    return DockerCli::run({QStringLiteral("rm"), QStringLiteral("-f"), containerOf(name)});
}

// Both queries print a line only for what is running, so any output means yes. The anchors in the
// name filter matter: docker matches parts of names, and "trelk-shop-web" would also find
// "trelk-shop-web-2". Kinds without a container leave the arguments empty and give false without
// asking docker.
QCoro::Task<bool> LocalRun::running(const QString &name, const RunPlan &plan) const
{
    QStringList arguments;
    if (plan.kind == QLatin1String("compose"))
        arguments = {QStringLiteral("compose"), QStringLiteral("-f"), path(plan.composeFile), QStringLiteral("-p"),
                     containerOf(name), QStringLiteral("ps"), QStringLiteral("-q")};
    else if (plan.kind == QLatin1String("dockerfile"))
        arguments = {QStringLiteral("ps"), QStringLiteral("--filter"), QStringLiteral("name=^") + containerOf(name) + QLatin1Char('$'),
                     QStringLiteral("--format"), QStringLiteral("{{.Names}}")};
    return [](QStringList arguments) -> QCoro::Task<bool> {
        if (arguments.isEmpty())
            co_return false;
        auto asking = DockerCli::output(arguments, runningLimit);
        const QString output = co_await std::move(asking);
        co_return !output.isEmpty();
    }(arguments);
}

QCoro::Task<bool> LocalRun::containerMatchesCommit(const QString &name, const QString &commit) const
{
    return matchesCommit({QStringLiteral("inspect"), QStringLiteral("--format"),
                          QStringLiteral("{{.State.Running}} {{index .Config.Labels \"io.trelk.commit\"}}"), containerOf(name)},
                         commit);
}

// React Native uses the same adb list as Android. An unknown kind has no devices and runs no tool.
QCoro::Task<QList<RunDevice>> LocalRun::devices(QString kind)
{
    if (kind == QLatin1String("flutter")) {
        auto listing = toolOutput(QStringLiteral("flutter"), {QStringLiteral("devices"), QStringLiteral("--machine")});
        const QString output = co_await std::move(listing);
        co_return parseFlutterDevices(output);
    }
    if (kind == QLatin1String("android") || kind == QLatin1String("react-native")) {
        auto listing = toolOutput(QStringLiteral("adb"), {QStringLiteral("devices"), QStringLiteral("-l")});
        const QString output = co_await std::move(listing);
        co_return parseAdbDevices(output);
    }
    if (kind == QLatin1String("ios")) {
        auto listing = toolOutput(QStringLiteral("xcrun"), {QStringLiteral("simctl"), QStringLiteral("list"),
                                                            QStringLiteral("devices"), QStringLiteral("available"),
                                                            QStringLiteral("-j")});
        const QString output = co_await std::move(listing);
        co_return parseSimulators(output);
    }
    co_return QList<RunDevice>{};
}

QList<RunDevice> LocalRun::parseFlutterDevices(const QString &output)
{
    QList<RunDevice> devices;
    // The tool may print notices before the JSON, so reading starts at the first bracket.
    const qsizetype start = output.indexOf(QLatin1Char('['));
    if (start < 0)
        return devices;
    const std::optional<Json> list = json::parse(output.mid(start).toUtf8());
    if (!list || !list->is_array())
        return devices;
    for (const Json &item : *list) {
        if (!item.is_object())
            continue;
        const QString id = json::text(item, "id");
        // Without a target platform the id stands in, so the title never ends in empty parentheses
        // because the field is absent.
        const QString platform = json::text(item, "targetPlatform", id);
        devices.append({id, json::text(item, "name") + QStringLiteral(" (") + platform + QLatin1Char(')')});
    }
    return devices;
}

QList<RunDevice> LocalRun::parseAdbDevices(const QString &output)
{
    static const QRegularExpression model(QStringLiteral("model:(\\S+)"));
    QList<RunDevice> devices;
    const QStringList lines = output.split(QLatin1Char('\n'));
    // Starts at 1 because the first line is adb's heading.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Only ready devices have "device" as their state; "offline" and "unauthorized" ones are
        // passed over. A line with the serial emulator-5554, the state device and model:Pixel_7
        // gives that serial as the id and "Pixel_7" as the title.
        if (!line.contains(QLatin1String(" device ")))
            continue;
        const QString id = line.simplified().section(QLatin1Char(' '), 0, 0);
        const QRegularExpressionMatch named = model.match(line);
        devices.append({id, named.hasMatch() ? named.captured(1) : id});
    }
    return devices;
}

QList<RunDevice> LocalRun::parseSimulators(const QString &output)
{
    QList<RunDevice> devices;
    const std::optional<Json> parsed = json::parse(output.toUtf8());
    if (!parsed)
        return devices;
    const Json runtimes = json::object(*parsed, "devices");
    for (auto it = runtimes.begin(); it != runtimes.end(); ++it) {
        const QString runtime = QString::fromStdString(it.key());
        // The keys name the runtime, such as "com.apple.CoreSimulator.SimRuntime.iOS-17-2". Those
        // of other systems are skipped, and the part after the last dot, "iOS-17-2", goes into the
        // title.
        if (!runtime.contains(QLatin1String("iOS")) || !it.value().is_array())
            continue;
        for (const Json &item : it.value())
            if (item.is_object())
                devices.append({json::text(item, "udid"),
                                json::text(item, "name") + QStringLiteral(" · ") + runtime.section(QLatin1Char('.'), -1)});
    }
    return devices;
}

QCoro::Task<QStringList> LocalRun::missingTools(RunPlan plan)
{
    QStringList missing;
    for (const QString &tool : plan.required) {
        auto testing = toolFound(tool);
        if (!co_await std::move(testing))
            missing << tool;
    }
    co_return missing;
}

QCoro::Task<bool> LocalRun::toolFound(QString tool)
{
    // Bash is tested through launchBash, because one found by its name alone may be that of WSL,
    // which these plans cannot use. Only LocalRunError means "not found"; other errors go on to
    // the caller.
    if (tool.compare(QLatin1String("bash"), Qt::CaseInsensitive) == 0
        || tool.compare(QLatin1String("bash.exe"), Qt::CaseInsensitive) == 0) {
        try {
            auto finding = launchBash();
            co_await std::move(finding);
            co_return true;
        } catch (const LocalRunError &) {
            co_return false;
        }
    }
    auto resolving = TerminalAgentSession::resolveExecutable(tool);
    const QString found = co_await std::move(resolving);
    // A result with a separator is a path and is checked on the disk. A bare name counts as found
    // only when it differs from the one asked for.
    if (found.contains(QLatin1Char('/')) || found.contains(QLatin1Char('\\')))
        co_return QFileInfo::exists(found);
    co_return found != tool;
}

// Bash is derived from where git was found, unless useBash has set a path. It never returns an
// empty path: it throws LocalRunError with the message for the user.
QCoro::Task<QString> LocalRun::launchBash()
{
    auto finding = TerminalAgentSession::resolveExecutable(QStringLiteral("git"));
    const QString git = co_await std::move(finding);
    const QString bash = bashOverride() ? *bashOverride() : runPlanBash(git);
    if (bash.isEmpty())
        throw LocalRunError(gitBashMissing);
    co_return bash;
}

QString LocalRun::windowsGitBash(const QString &gitPath, const Environment &environment,
                                 const std::function<bool(const QString &)> &exists)
{
    // The leading "::" picks the free function; without it the name would mean this method, which
    // would call itself without end.
    return ::windowsGitBash(gitPath, environment, exists);
}

QString LocalRun::backendUrl(const RunPlan &backend, const RunPlan &app)
{
    QString address = backend.url;
    if (address.isEmpty() && backend.port >= 1)
        address = QStringLiteral("http://127.0.0.1:%1").arg(backend.port);
    if (app.kind == QLatin1String("android")
        || (app.kind == QLatin1String("flutter") && app.device.startsWith(QLatin1String("emulator"))))
        address.replace(QStringLiteral("127.0.0.1"), QStringLiteral("10.0.2.2")).replace(QStringLiteral("localhost"), QStringLiteral("10.0.2.2"));
    return address;
}

// Passing no value brings back the lookup through git.
void LocalRun::useBash(std::optional<QString> bash) { bashOverride() = std::move(bash); }
