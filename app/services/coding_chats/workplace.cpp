/*
 * Builds the rows that tell whether this computer is ready for an agent to work on a project.
 * `check` loads the platform's tool entries, starts `tool` for each, and then adds the platform
 * row and the folder row. `tool` settles which command may run, hands it to `_probe`, and turns
 * the exit code and output into a verdict through `versionOf` and `atLeast`. `withLiveFolder`
 * later refreshes the folder row of a finished list without running the programs again. Failures
 * end up as text in a row's `problem`, so one bad tool does not hide the others.
 */
#include "services/coding_chats/workplace.h"

#include "core/app_settings.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

namespace {

const QString notInstalled = QStringLiteral("не установлен");
// Also serves as a marker: `withLiveFolder` compares a row's `problem` with this text to recognise
// a failed write test, so `folder` must report that failure with this very constant.
const QString notWritable = QStringLiteral("в папку нельзя писать");

Json entryWith(const char *key, const char *label, Json command)
{
    return Json{{"key", key}, {"label", label}, {"command", std::move(command)}};
}

// The platform's agent entry for the engine chosen now: its program from this computer's settings.
// Nothing for an engine whose entry stays as the platform gave it.
std::optional<Json> localAgentEntry(const Json &entry, const QString &engine)
{
    const AppSettings *settings = AppSettings::instance();
    QString label;
    QString program;
    if (engine == QLatin1String("kimi")) {
        label = QStringLiteral("Агент: Kimi");
        program = Workplace::agentProgram(settings ? settings->kimiPath() : QString(), QStringLiteral("kimi"));
    } else if (engine == QLatin1String("codex")) {
        label = QStringLiteral("Агент: Codex");
        program = Workplace::agentProgram(settings ? settings->codexPath() : QString(), QStringLiteral("codex"));
    } else if (AgentEngines::viaCli()) {
        // Only the first word of the user's command line is kept; its other arguments are meant
        // for real work and are replaced by `--version` below.
        const QStringList words = TerminalAgentSession::splitCommand(settings ? settings->agentCli() : QString());
        program = words.value(0);
        label = QStringLiteral("Агент: ") + program;
    } else {
        return std::nullopt;
    }
    // The copy keeps the platform's key, its "why" text and its required flag; only what concerns
    // the program itself is replaced.
    Json copy = entry;
    copy["label"] = json::str(label);
    copy["command"] = Json::array({json::str(program), "--version"});
    // Without a minimum, `atLeast` accepts whatever version the program reports, and the emptied
    // install object leaves the row's `fix` blank.
    copy.erase("min_version");
    copy["install"] = Json::object();
    return copy;
}

// Only an explicit false makes a check optional.
bool requiredOf(const Json &entry)
{
    const Json *required = json::field(entry, "required");
    // A missing field, a null, a 0 or the string "false" leaves the row required, so a malformed
    // entry blocks rather than passes unnoticed.
    return !(required && required->is_boolean() && !required->get<bool>());
}

// No process is started for a remote model: the row passes on its settings alone, and `version`
// carries the model's name instead of a number.
WorkplaceCheck remoteAgentRow(const Json &entry)
{
    const AppSettings *settings = AppSettings::instance();
    const QString model = settings ? settings->mockupApiModel().trimmed() : QString();
    WorkplaceCheck row;
    row.key = QStringLiteral("agent");
    row.label = QStringLiteral("Агент: удалённая модель") + (model.isEmpty() ? QString() : QLatin1Char(' ') + model);
    row.ok = AgentEngines::remoteReady();
    row.version = model;
    if (!row.ok)
        row.problem = QStringLiteral("не заданы адрес API и модель: «Настройки» → «Работа с ИИ»");
    row.note = json::text(entry, "why");
    row.required = requiredOf(entry);
    return row;
}

// Anything but an array gives an empty list, so a command sent as the single string "git
// --version" is not split into words; `tool` then runs nothing and reports the program as not
// installed.
QStringList commandWords(const Json &command)
{
    QStringList words;
    if (command.is_array())
        for (const Json &element : command)
            words << json::textForm(element);
    return words;
}

// A probe of a row: what runs, or why nothing may run.
struct Probe {
    // At most one of the two is filled. Both stay empty when the entry names no command, and the
    // row then reads as not installed.
    QStringList command;
    QString refused;
};

} // namespace

// The setting is trimmed first. A stale path or one that names a folder falls back to the bare
// name, which `_probe` resolves later, so an outdated setting alone does not fail the row.
QString Workplace::agentProgram(const QString &setting, const QString &bareName)
{
    const QString path = setting.trimmed();
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : bareName;
}

QList<Json> Workplace::fallbackToolchain()
{
    Json git = entryWith("git", "git", Json::array({"git", "--version"}));
    git["min_version"] = "2.25";
    return {git, entryWith("agent", "Агент разработки", Json::array({"claude", "--version"}))};
}

// An empty list and nothing mean different things here: the empty list says there is no command to
// run, nothing says the program's name was refused.
std::optional<QStringList> Workplace::probeCommand(const Json &command)
{
    // The name must start with a letter, digit or underscore and holds no slash, backslash or
    // colon: "python3" and "g++" match, "./run.sh" and "-x" do not.
    static const QRegularExpression bareName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._+-]*$"));
    // Options only: a bare word such as "version" is a script for an interpreter (sh, python3) and would run
    // the file of that name in the current folder.
    static const QStringList versionArguments{QStringLiteral("--version"), QStringLiteral("-version"), QStringLiteral("-v"),
                                              QStringLiteral("-V"), QStringLiteral("/version")};
    const QStringList words = commandWords(command);
    if (words.isEmpty())
        return QStringList();
    if (!bareName.match(words.first()).hasMatch())
        return std::nullopt;
    // The entry's own argument survives only as the sole, listed one: ["node", "-v"] stays as it
    // is, while ["git", "version"] and ["git", "--version", "x"] both become git --version.
    const bool ownArgument = words.size() == 2 && versionArguments.contains(words.at(1));
    return QStringList{words.first(), ownArgument ? words.at(1) : QStringLiteral("--version")};
}

// The entry is taken by value because the coroutine goes on using it after it suspends, when the
// caller's object may be gone.
QCoro::Task<WorkplaceCheck> Workplace::tool(Json entry)
{
    Probe probe;
    if (json::text(entry, "key") == QLatin1String("agent")) {
        const QString engine = AgentEngines::engine();
        if (engine == QLatin1String("remote"))
            co_return remoteAgentRow(entry);
        if (std::optional<Json> local = localAgentEntry(entry, engine)) {
            entry = std::move(*local);
            // The user's own program (a path from the settings): run as it is.
            probe.command = commandWords(entry["command"]);
        }
    }
    if (probe.command.isEmpty()) {
        const Json *command = json::field(entry, "command");
        if (const std::optional<QStringList> allowed = probeCommand(command ? *command : Json()))
            probe.command = *allowed;
        else
            probe.refused = commandWords(*command).value(0);
    }
    // Read only after the entry may have been replaced by the local one; taken earlier, the
    // platform's minimum and install hint would be applied to the user's own agent.
    const Json install = json::object(entry, "install");
    const QString minimum = json::text(entry, "min_version");

    WorkplaceCheck row;
    row.key = json::text(entry, "key");
    row.label = json::text(entry, "label");
    row.fix = json::text(install, "windows");
    row.note = json::text(entry, "why");
    row.required = requiredOf(entry);

    std::optional<std::pair<int, QString>> result;
    if (!probe.command.isEmpty()) {
        auto probing = _probe(probe.command);
        result = co_await std::move(probing);
    }
    // The order of these cases matters. A refused command leaves `result` empty too, so it has to
    // be tested before the "not installed" case.
    if (!probe.refused.isEmpty()) {
        row.problem = QStringLiteral("проверку не запускаю: «") + probe.refused + QStringLiteral("» — не имя программы");
    } else if (!result) {
        row.problem = notInstalled;
    } else if (result->first == timedOut) {
        // A program that started but was too slow counts as present, so the row passes and still
        // carries a problem text. `timedOut` is not zero, so this case must come before the one
        // for failed exits.
        row.ok = true;
        row.problem = QStringLiteral("найден, но не ответил за 60 с — версию не проверили");
    } else if (result->first != 0) {
        row.version = versionOf(result->second);
        row.problem = notInstalled;
    } else {
        row.version = versionOf(result->second);
        row.ok = atLeast(row.version, minimum);
        if (!row.ok)
            row.problem = QStringLiteral("версия ") + row.version + QStringLiteral(", нужна не ниже ") + minimum;
    }
    co_return row;
}

QCoro::Task<QList<WorkplaceCheck>> Workplace::check(Project project, QString folder)
{
    QList<Json> entries;
    try {
        auto loading = TrelkApi::toolchain(project.id);
        entries = co_await std::move(loading);
    } catch (...) {
        // Any failure to get the list leads here, so without the platform only git and the agent
        // are checked.
        entries = fallbackToolchain();
    }
    // Every probe starts now; they are awaited in the entries' order.
    std::vector<QCoro::Task<WorkplaceCheck>> probes;
    probes.reserve(entries.size());
    for (const Json &entry : entries)
        probes.push_back(tool(entry));
    QList<WorkplaceCheck> rows;
    for (QCoro::Task<WorkplaceCheck> &probe : probes) {
        // Since the probes overlap, five tools that each use up the 60 s limit take about 60 s
        // together, not 300. Awaiting them in turn keeps the rows in the platform's order
        // whichever finishes first.
        WorkplaceCheck row = co_await std::move(probe);
        rows << std::move(row);
    }

    WorkplaceCheck platform;
    platform.key = QStringLiteral("platform");
    platform.label = QStringLiteral("Доступ к платформе");
    QString failure;
    try {
        auto asking = TrelkApi::me();
        const Json account = co_await std::move(asking);
        // Only whether the call throws matters; the account itself is not used.
        Q_UNUSED(account);
    } catch (...) {
        failure = ErrorSubject::fromException(std::current_exception()).text;
        // An empty `failure` means success below, so an error without a text needs one here.
        if (failure.isEmpty())
            failure = QStringLiteral("платформа не ответила");
    }
    if (failure.isEmpty()) {
        platform.ok = true;
        platform.note = QStringLiteral("токен Helper принят");
    } else {
        platform.problem = failure;
        platform.note = QStringLiteral("агент ходит к платформе через MCP токеном Helper");
        platform.fix = QStringLiteral("Перезайдите в Trelk Helper");
    }
    // The write probe touches the disk.
    const QString probed = folder;
    auto probing = onWorker([probed] { return Workplace::folder(probed); });
    const WorkplaceCheck folderRow = co_await std::move(probing);
    rows << platform << folderRow;
    co_return rows;
}

// The tests run from the basic to the specific and the first failure gives the text. The write
// test comes last, so no probe file is put into a folder that is not a clone.
WorkplaceCheck Workplace::folder(const QString &folder, bool write)
{
    QString problem;
    if (folder.isEmpty()) {
        problem = QStringLiteral("папка проекта не выбрана");
    } else if (!QFileInfo(folder).isDir()) {
        problem = QStringLiteral("папки ") + QDir::toNativeSeparators(folder) + QStringLiteral(" нет");
    } else if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git")))) {
        problem = QStringLiteral("это ещё не клон репозитория — нажмите «Синхронизация» во вкладке «Файлы»");
    } else if (write) {
        const QString probe = QStringLiteral(".trelk-write-check");
        // A probe file that cannot be removed fails the test just like one that cannot be written.
        if (!files::replaceUnder(folder, probe, QByteArrayLiteral("ok")) || !files::removeUnder(folder, probe))
            problem = notWritable;
    }
    WorkplaceCheck row;
    row.key = QStringLiteral("folder");
    row.label = QStringLiteral("Папка проекта");
    row.ok = problem.isEmpty();
    row.problem = problem;
    row.note = QStringLiteral("агент работает в папке проекта");
    if (!row.ok)
        row.fix = QStringLiteral("Вкладка «Файлы» → «Синхронизация»");
    return row;
}

QList<WorkplaceCheck> Workplace::withLiveFolder(const QList<WorkplaceCheck> &checks, const QString &folder,
                                                const std::optional<QString> &checkedFolder, bool fine)
{
    // Without the write test this row can pass for a folder that an earlier check found not
    // writable; the cases below allow for that.
    const WorkplaceCheck fresh = Workplace::folder(folder, false);
    QList<WorkplaceCheck> rows;
    rows.reserve(checks.size());
    for (const WorkplaceCheck &row : checks) {
        if (row.key != QLatin1String("folder")) {
            rows << row;
        } else if (fine) {
            // Starts from a blank row so that the old problem and fix do not linger beside a
            // passed check.
            WorkplaceCheck passed;
            passed.key = row.key;
            passed.label = row.label;
            passed.note = row.note;
            passed.ok = true;
            rows << passed;
        } else if (!fresh.ok || row.ok) {
            // The fresh row wins when it fails or when the old one had passed. What remains is an
            // old failure that now looks fine: it is kept only if it was the write test in this
            // same folder, since nothing has shown that to be cured.
            rows << fresh;
        } else if (row.problem == notWritable && checkedFolder == folder) {
            // The write test is not repeated here.
            rows << row;
        } else {
            rows << fresh;
        }
    }
    return rows;
}

QString Workplace::versionOf(const QString &output)
{
    // The first match wins: "git version 2.39.2.windows.1" gives "2.39.2". A lone number such as
    // "version 7" does not match and gives an empty string.
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = pattern.match(output);
    return match.hasMatch() ? match.captured(0) : QString();
}

bool Workplace::atLeast(const QString &version, const QString &minimum)
{
    if (minimum.isEmpty())
        return true;
    const auto parts = [](const QString &text) {
        QList<qint64> numbers;
        for (const QString &part : text.split(QLatin1Char('.'))) {
            bool number = false;
            const qint64 value = part.toLongLong(&number);
            numbers << (number ? value : 0);
        }
        // Padding guarantees three numbers to index, so "2.25" compares as 2, 25, 0 and an empty
        // version as 0, 0, 0.
        numbers << 0 << 0 << 0;
        return numbers;
    };
    const QList<qint64> found = parts(version);
    const QList<qint64> needed = parts(minimum);
    // The first differing number decides, compared as a number: 2.9 is below 2.25 because 9 < 25,
    // though as text it would sort after it. Parts past the third are ignored.
    for (int at = 0; at < 3; ++at)
        if (found.at(at) != needed.at(at))
            return found.at(at) > needed.at(at);
    return true;
}
