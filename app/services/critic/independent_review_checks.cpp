/*
 * Starts the review's child processes and turns what they print into records. _process and _git
 * run one child each with an exact environment from _env and reduce its end to a Child. _checks
 * builds on both: it clones the project into the temporary folder, checks out the commit and runs
 * scripts/verify.sh once per task in Codex's sandbox, and _checkRecord condenses each outcome. A
 * failing script is a result and gets a record, while a step that prevents the checks from running
 * is thrown.
 */
#include "services/critic/independent_review.h"

#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/repo_sync/git_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using std::chrono::milliseconds;

namespace {

// _checkRecord recognises the script's lines by these exact beginnings, final space included. If
// the script's wording changed and this did not, its successful runs would count no checks and be
// recorded as 125.
const QString countedPrefix = QStringLiteral("→ код возврата ");
const QString manualPrefix = QStringLiteral("РУЧНАЯ ПРОВЕРКА: ");

} // namespace

// One object for the whole program, handed out by reference so that it can be changed. The values
// are read when a child or a round of checks starts, so a change does not touch what already runs.
IndependentReview::Limits &IndependentReview::limits()
{
    static Limits limits;
    return limits;
}

// Returns a Child for a process that ran, whether it exited, crashed or timed out, and throws only
// if it could not be started. Callers therefore have to look at exit themselves; the output
// collected is passed on in each of the three cases.
QCoro::Task<IndependentReview::Child> IndependentReview::_process(QString executable, QStringList arguments, QString folder,
                                                                  QMap<QString, QString> environment, QByteArray input, qsizetype limit,
                                                                  std::optional<milliseconds> timeout)
{
    ChildRun child;
    child.program = std::move(executable);
    child.arguments = std::move(arguments);
    child.workingDirectory = folder;
    child.journalFolder = folder;
    child.exactEnvironment = std::move(environment);
    child.limit = timeout.value_or(limits().child);
    // Always closed after what there is to write: a child that reads it never waits for more.
    child.input = std::move(input);
    child.outputCap = limit;
    // What the child started may still hold the pipes after it ended: it gets a short while, then goes.
    child.settle = limits().settle;
    // Copied before child is moved into the run, because the message for a failed start still
    // needs the name.
    const QString program = child.program;
    auto running = ChildProcess::run(std::move(child));
    const ChildOutcome outcome = co_await std::move(running);
    Child result;
    switch (outcome.end) {
    case ChildOutcome::End::FailedToStart:
        throw IndependentReviewError(QStringLiteral("Не удалось запустить ") + QDir::toNativeSeparators(program) + QStringLiteral(": ")
                                     + outcome.error);
    case ChildOutcome::End::TimedOut:
        result.exit = 124;
        break;
    case ChildOutcome::End::Crashed:
        result.exit = -1;
        break;
    case ChildOutcome::End::Exited:
        result.exit = outcome.exitCode;
        break;
    }
    // A byte limit can fall inside a multi-byte character; the decoding then puts a replacement
    // character at the end, and truncated tells the caller about the cut.
    result.out = QString::fromUtf8(outcome.out);
    result.truncated = outcome.truncated;
    co_return result;
}

QCoro::Task<IndependentReview::Child> IndependentReview::_git(QString git, QStringList arguments, QString folder,
                                                              QMap<QString, QString> environment, qsizetype limit)
{
    GitRunOptions options;
    options.encoding = GitEncoding::utf8;
    options.env = std::move(environment);
    // The runner takes whole seconds, so the limit is rounded up: 45000 ms gives 45 s, and a
    // shortened limit of 200 ms gives 1 s where rounding down would give 0.
    options.timeout = std::chrono::ceil<std::chrono::seconds>(limits().child);
    options.exactEnvironment = true;
    options.outputCap = limit;
    options.timeoutAsCode = true;
    // The folder goes in front of the arguments, so a caller may begin with git's own -c options
    // and follow with the command, as _checks does.
    auto running = GitRunner::_run(std::move(git), QStringList{QStringLiteral("-C"), folder} + arguments, std::move(options));
    const GitResult outcome = co_await std::move(running);
    co_return Child{outcome.code, outcome.out, outcome.truncated};
}

// Starts from nothing and takes over just the listed variables, and those only if this program has
// them. What a child needs beyond that must be added here, since _process and _git pass this map
// on as the complete environment.
QMap<QString, QString> IndependentReview::_env(const QString &path, const QString &temporary)
{
    const QHash<QString, QString> own = ShellEnv::ownEnvironment();
    QMap<QString, QString> environment;
    // Lookup here is case-sensitive, so names that occur in two spellings, such as WINDIR and
    // windir, are listed in both.
    for (const char *name : {"HOME", "USERPROFILE", "LOCALAPPDATA", "APPDATA", "SystemRoot", "SystemDrive", "WINDIR", "windir", "ComSpec",
                             "COMSPEC", "LANG", "LC_ALL", "TERM"}) {
        const QString key = QLatin1String(name);
        if (own.contains(key))
            environment.insert(key, own.value(key));
    }
    environment.insert(QStringLiteral("PATH"), path);
    const QString native = QDir::toNativeSeparators(temporary);
    // Temporary files of the children land in the review's folder and disappear with it. All three
    // names are set because programs differ in which one they read.
    for (const char *name : {"TEMP", "TMP", "TMPDIR"})
        environment.insert(QLatin1String(name), native);
    // Without a terminal a password question would hang until the time limit; with 0 git fails at
    // once. The settings after it switch off system and user configuration, so the result does not
    // depend on this machine's aliases or filters. The repository's own configuration still
    // applies.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
#ifdef Q_OS_WIN
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("NUL"));
#else
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
#endif
    return environment;
}

// Gives git's answer without its final newline, or "" when git fails, so a caller tests one empty
// string for both.
QCoro::Task<QString> IndependentReview::_ref(QString git, QString folder, QMap<QString, QString> environment, QStringList arguments)
{
    auto asking = _git(std::move(git), std::move(arguments), std::move(folder), std::move(environment));
    const Child answer = co_await std::move(asking);
    co_return answer.exit == 0 ? answer.out.trimmed() : QString();
}

// Cuts to n code points, not UTF-16 units, so a surrogate pair is never split. For a letter, an
// emoji and a letter with n = 2, the position goes 0, 1, 3 and the first three units are returned.
// A text of n points or fewer comes back whole.
QString IndependentReview::_limit(const QString &text, int n)
{
    qsizetype at = 0;
    for (int points = 0; at < text.size(); ++points) {
        if (points == n)
            return text.left(at);
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
    }
    return text;
}

// The whole id must match, with 1 to 64 characters after "TASK-". It becomes an argument of the
// script, and the fixed beginning keeps it from being read as an option.
bool IndependentReview::_task(const QString &id)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("TASK-[a-zA-Z0-9_-]{1,64}")));
    return pattern.match(id).hasMatch();
}

// Accepts a full hash of 40 lower-case hex digits; a shortened or upper-case one fails, and so
// does a branch name such as "main".
bool IndependentReview::_sha(const QString &commit)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{40}")));
    return pattern.match(commit).hasMatch();
}

Json IndependentReview::_checkRecord(const QString &task, const Child &outcome)
{
    int counted = 0;
    QStringList manual;
    bool anyManual = false;
    for (QString line : outcome.out.split(QLatin1Char('\n'))) {
        // Output with Windows line ends would otherwise carry the carriage return into the log.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(countedPrefix)) {
            ++counted;
        } else if (line.startsWith(manualPrefix)) {
            // Set apart from the list, which stops at keptManual lines; a run with manual checks
            // only still counts as having shown something.
            anyManual = true;
            if (manual.size() < keptManual)
                manual << line;
        }
    }
    // A cut output, a killed script or a silent success proves nothing.
    const bool unproven = outcome.truncated || outcome.exit < 0 || (outcome.exit == 0 && counted == 0 && !anyManual);
    // Exit 0 with two counted lines stays 0; exit 0 with neither counted nor manual lines becomes
    // 125, as does a crash's -1. A time-out keeps its 124 unless the output was cut, and 300 is
    // held to 255. The log below shows the exit before this change.
    const int code = unproven ? 125 : std::clamp(outcome.exit, 0, 255);
    const QString log = QStringLiteral("bash scripts/verify.sh ") + task + QStringLiteral(" · код ") + QString::number(outcome.exit)
        + QStringLiteral(" · проверок ") + QString::number(counted) + QLatin1Char('\n') + manual.join(QLatin1Char('\n'));
    Json record = Json::object();
    record["task"] = json::str(task);
    record["exit_code"] = code;
    record["log"] = json::str(_limit(log, logLimit));
    return record;
}

// The order matters: the copy and the script are checked once before the first task, and all tasks
// then run in that same copy. Records go straight into the caller's list, so those already made
// outlive a later throw.
QCoro::Task<void> IndependentReview::_checks(QString git, QString folder, QString temporary, QMap<QString, QString> environment,
                                             QString commit, QStringList tasks, std::shared_ptr<Json> checks, Progress progress)
{
    const QString codex = AgentRunner::instance().codexPath();
    if (codex.isEmpty())
        throw IndependentReviewError(QStringLiteral("Не найден Codex CLI для песочницы проверок"));
    const QString copy = QDir(temporary).filePath(QStringLiteral("candidate"));
    // The hooks path points at our own empty folder: no hook of the user's repository runs here.
    const QString hooks = QStringLiteral("core.hooksPath=") + QDir::toNativeSeparators(temporary);
    // --shared borrows the objects of the project's repository instead of copying them, so that
    // repository has to stay in place during the checks. Nothing is checked out yet, because the
    // wanted commit need not be the branch's head.
    auto cloning = _git(git, {QStringLiteral("-c"), hooks, QStringLiteral("clone"), QStringLiteral("--shared"), QStringLiteral("--no-checkout"),
                              QStringLiteral("--"), QDir::toNativeSeparators(folder), QDir::toNativeSeparators(copy)},
                        temporary, environment);
    const Child cloned = co_await std::move(cloning);
    if (cloned.exit != 0)
        throw IndependentReviewError(QStringLiteral("Не удалось создать временную копию для тестов"));
    // Turning autocrlf off keeps the line ends as committed; a script rewritten with carriage
    // returns would not run properly under bash.
    auto opening = _git(git, {QStringLiteral("-c"), hooks, QStringLiteral("-c"), QStringLiteral("core.autocrlf=false"), QStringLiteral("checkout"),
                              QStringLiteral("--detach"), commit},
                        copy, environment);
    const Child opened = co_await std::move(opening);
    if (opened.exit != 0)
        throw IndependentReviewError(QStringLiteral("Не удалось открыть коммит во временной копии"));
    // A link (of the script or of its folder) could lead anywhere: only a regular file of the commit counts.
    const QString gitFolder = QFileInfo(git).absolutePath();
    auto looking = onWorker([copy, gitFolder] {
        const bool script = files::kindOf(QDir(copy).filePath(QStringLiteral("scripts"))) == files::Kind::Dir
            && files::kindOf(QDir(copy).filePath(QStringLiteral("scripts/verify.sh"))) == files::Kind::File;
        // Git for Windows' own bash, beside its cmd folder.
        const QString ownBash = QDir::cleanPath(gitFolder + QStringLiteral("/../bin/bash.exe"));
        return std::pair{script, files::kindOf(ownBash) == files::Kind::File ? ownBash : QString()};
    });
    const auto [script, ownBash] = co_await std::move(looking);
    if (!script)
        throw IndependentReviewError(QStringLiteral("В коммите нет scripts/verify.sh. Сначала подготовьте проверки эпика."));
    // One deadline for all tasks together, counted from here, so cloning and checkout do not use
    // it up. The steady clock is not moved by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + limits().checks;
    if (tasks.size() > maxTasks)
        throw IndependentReviewError(QStringLiteral("Эпик слишком большой для одной проверки"));
    QString bash = ownBash;
    if (bash.isEmpty()) {
        auto resolving = TerminalAgentSession::resolveExecutable(QStringLiteral("bash"));
        bash = co_await std::move(resolving);
    }
    for (const QString &task : tasks) {
        if (!_task(task))
            throw IndependentReviewError(QStringLiteral("Неизвестный идентификатор задачи"));
        if (progress)
            progress(QStringLiteral("Исполняемые проверки ") + task + QStringLiteral("…"));
        // Rounded up, so that a remainder under one millisecond still counts as 1 and only a
        // deadline truly reached gives 0 or less.
        const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds(0))
            throw IndependentReviewError(QStringLiteral("Проверки эпика превысили восемь минут"));
        // Each task gets the smaller of its own limit and what is left: with 480 s in all and 180
        // s per task, a task that starts after 400 s has 80 s.
        auto checking = _process(codex,
                                 {QStringLiteral("sandbox"), QStringLiteral("--permission-profile"), QStringLiteral(":workspace"),
                                  QStringLiteral("--include-managed-config"), QStringLiteral("-C"), QDir::toNativeSeparators(copy),
                                  QStringLiteral("--"), bash, QStringLiteral("scripts/verify.sh"), task},
                                 copy, environment, {}, outputLimit, std::min(limits().check, left));
        const Child checked = co_await std::move(checking);
        // A non-zero exit is recorded and the loop goes on, so one failing task does not hide the
        // results of the next.
        checks->push_back(_checkRecord(task, checked));
    }
}
