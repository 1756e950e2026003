#include "services/agents/agent_processes.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/serial_queue.h"
#include "core/worker.h"
#include "services/agents/agent_launch.h"
#include "services/agents/kill_tree.h"
#include "services/agents/shell_env.h"
#include "platform/process_tree.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <qcoro/qcorotimer.h>

#include <cmath>

namespace {

SerialQueue &queue()
{
    static SerialQueue operations;
    return operations;
}

// A record's process id; a fractional number keeps its integer part, anything else is 0.
qint64 pidOf(const Json &record)
{
    const Json *pid = json::field(record, "pid");
    if (!pid || !pid->is_number())
        return 0;
    if (pid->is_number_float()) {
        const double value = std::trunc(pid->get<double>());
        return std::isfinite(value) && std::abs(value) < 9e18 ? qint64(value) : 0;
    }
    return json::integer(record, "pid");
}

QString exeOf(const Json &record)
{
    const Json *exe = json::field(record, "exe");
    if (!exe || exe->is_null())
        return {};
    return exe->is_string() ? json::string(record, "exe") : QString::fromUtf8(json::dump(*exe));
}

bool samePath(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// A live process that still runs the recorded program (the id may since have gone to another one): its
// command line begins with the program, or it is an interpreter running the program as its script
// ("node …/cli.js"), or, for an npm shim, Node.js running the script that the shim names. Reads the
// system's process table and the shim: on a worker, given the merged PATH.
bool runsRecordedProgram(const Json &record, const QString &pathText)
{
    const qint64 pid = pidOf(record);
    const QString exe = exeOf(record);
    if (pid <= 0 || exe.isEmpty())
        return false;
    const QString command = processCommandLine(pid);
    if (command.isEmpty())
        return false;
    if (command.startsWith(exe))
        return true;
    const QStringList arguments = processArguments(pid);
    if (arguments.isEmpty())
        return false;
    if (samePath(arguments.first(), exe))
        return true;
    if (arguments.size() < 2)
        return false;
    const LaunchPair launch = agentLaunch(exe, pathText);
    const QString script = launch.prefix.size() == 1 ? launch.prefix.first() : QString();
    return samePath(arguments.at(1), exe) || (!script.isEmpty() && samePath(arguments.at(1), script));
}

// The time of a record, local as written; invalid when it does not read.
QDateTime recordedAt(const Json &record)
{
    return dates::parseIso(json::string(record, "at"));
}

// A process may start seconds after its record on a loaded machine, and the system gives its start
// only to the boot time's second; a later process with the same id must also match the command
// line and have lost the recorder, so a few seconds' slack lets no stranger through.
constexpr qint64 kStartSlackMs = 5000;

constexpr std::chrono::milliseconds kCommandLineWait{2000};
constexpr std::chrono::milliseconds kCommandLinePoll{5};

bool justStarted(qint64 pid)
{
    const QDateTime started = processStartTime(pid);
    return started.isValid() && started.msecsTo(QDateTime::currentDateTime()) < kCommandLineWait.count();
}

// Whether a process runs now that started no later than the record: the process the record names,
// not a later one that got its id.
bool startedBy(qint64 pid, const QDateTime &at)
{
    const QDateTime started = processStartTime(pid);
    return started.isValid() && started <= at.addMSecs(kStartSlackMs);
}

// The copy of the program that wrote the record still runs: its processes are its own business.
bool recorderRuns(const Json &record)
{
    const QDateTime at = recordedAt(record);
    const qint64 parent = json::integer(record, "parent");
    return at.isValid() && parent > 0 && startedBy(parent, at);
}

// A process this program left behind: it started no later than its record, the copy that recorded it
// is gone, and its command line is still the recorded one, whole.
bool isOrphan(const Json &record)
{
    const qint64 pid = pidOf(record);
    const QString command = json::string(record, "cmd");
    const QDateTime at = recordedAt(record);
    if (pid <= 0 || command.isEmpty() || !at.isValid() || exeOf(record).isEmpty() || recorderRuns(record))
        return false;
    return startedBy(pid, at) && processCommandLine(pid) == command;
}

QString trimmedFolder(QString path)
{
    while (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The objects of the journal's array, in order; anything unreadable (a link, past the cap) is an empty
// journal.
Json readJournal(const QString &path)
{
    Json records = Json::array();
    std::optional<QByteArray> bytes;
    try {
        bytes = files::readIfAny(path, files::Cap::journal);
    } catch (const FileError &) {
        logSwallowed("reading the agent-process journal");
    }
    if (!bytes)
        return records;
    const std::optional<Json> parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_array())
        return records;
    for (const Json &element : *parsed)
        if (element.is_object())
            records.push_back(element);
    return records;
}

// Through a temporary file, so a crash mid-write never leaves half a journal; failures are only logged.
void writeJournal(const QString &path, const Json &records)
{
    if (!files::makeFolder(QFileInfo(path).absolutePath()) || !files::replace(path, json::dump(records)))
        qWarning().noquote() << "agent journal not written:" << path;
}

// Removes the records of `pid`; true when there were any.
bool drop(Json &records, qint64 pid)
{
    const auto before = records.size();
    Json kept = Json::array();
    for (const Json &record : records)
        if (pidOf(record) != pid)
            kept.push_back(record);
    records = std::move(kept);
    return records.size() != before;
}

} // namespace

QCoro::Task<QString> AgentProcesses::journalPath()
{
    // The application-support folder (the one ProjectPaths::support names, which is a later layer's).
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    auto making = onWorker([support] { (void)files::makeFolder(support); });
    co_await std::move(making);
    co_return QDir::toNativeSeparators(QDir(support).filePath(QStringLiteral("agent-processes.json")));
}

QCoro::Task<void> AgentProcesses::started(qint64 pid, QString exe, QString dir)
{
    const qint64 parent = QCoreApplication::applicationPid();
    // The turn is taken at once, so a start and its exit reach the journal in the order they happened.
    auto operation = queue().run([pid, exe, dir, parent]() -> QCoro::Task<void> {
        // Read first, while the process surely runs what it was started with (the process table on a worker).
        auto reading = onWorker([pid] { return processCommandLine(pid); });
        QString command = co_await std::move(reading);
        // Just after its start the system may not show the new program's command line yet (it sets it
        // up while loading the program), and a record without one would never be recognised again.
        for (std::chrono::milliseconds waited{0}; command.isEmpty() && waited < kCommandLineWait; waited += kCommandLinePoll) {
            auto asking = onWorker([pid] { return justStarted(pid); });
            const bool fresh = co_await std::move(asking);
            if (!fresh)
                break;
            co_await QCoro::sleepFor(kCommandLinePoll);
            auto again = onWorker([pid] { return processCommandLine(pid); });
            command = co_await std::move(again);
        }
        auto locating = journalPath();
        const QString path = co_await std::move(locating);
        const QString at = QDateTime::currentDateTime().toString(dates::isoMillis);
        // The write reaches the disk before it returns: off the UI thread, so a slow disk stalls no frame.
        auto writing = onWorker([path, pid, exe, dir, at, command, parent] {
            Json records = readJournal(path);
            drop(records, pid);
            Json record = Json::object();
            record["pid"] = pid;
            record["exe"] = json::str(exe);
            record["dir"] = json::str(dir);
            record["at"] = json::str(at);
            record["parent"] = parent;
            record["cmd"] = json::str(command);
            records.push_back(std::move(record));
            writeJournal(path, records);
        });
        co_await std::move(writing);
    });
    co_await std::move(operation);
}

QCoro::Task<void> AgentProcesses::exited(qint64 pid)
{
    auto operation = queue().run([pid]() -> QCoro::Task<void> {
        auto locating = journalPath();
        const QString path = co_await std::move(locating);
        auto writing = onWorker([path, pid] {
            Json records = readJournal(path);
            if (drop(records, pid))
                writeJournal(path, records);
        });
        co_await std::move(writing);
    });
    co_await std::move(operation);
}

QCoro::Task<int> AgentProcesses::reapOrphans()
{
    auto operation = queue().run([]() -> QCoro::Task<int> {
        auto locating = journalPath();
        const QString path = co_await std::move(locating);
        struct Reaping {
            Json kept = Json::array();
            QList<qint64> orphans;
        };
        // The journal and the process table are read on a worker; the trees are stopped from here.
        auto sorting = onWorker([path] {
            Reaping reaping;
            for (const Json &record : readJournal(path)) {
                // Another copy of the program that still runs keeps its records and its processes.
                if (recorderRuns(record))
                    reaping.kept.push_back(record);
                else if (isOrphan(record))
                    reaping.orphans << pidOf(record);
            }
            return reaping;
        });
        const Reaping reaping = co_await std::move(sorting);
        int killed = 0;
        for (const qint64 pid : reaping.orphans) {
            auto killing = killTree(pid);
            co_await std::move(killing);
            ++killed;
        }
        const Json kept = reaping.kept;
        auto working = onWorker([path, kept] { writeJournal(path, kept); });
        co_await std::move(working);
        co_return killed;
    });
    co_return co_await std::move(operation);
}

QCoro::Task<QString> AgentProcesses::commandOf(qint64 pid)
{
    auto reading = onWorker([pid] { return processCommandLine(pid); });
    const QString command = co_await std::move(reading);
    co_return command;
}

QCoro::Task<QList<qint64>> AgentProcesses::agentsIn(QString dir, QSet<qint64> leaveOut)
{
    auto operation = queue().run([dir, leaveOut]() -> QCoro::Task<QList<qint64>> {
        auto locating = journalPath();
        const QString path = co_await std::move(locating);
        const QString folder = trimmedFolder(dir);
        const QString pathText = ShellEnv::cached();
        auto finding = onWorker([path, folder, leaveOut, pathText] {
            QList<qint64> others;
            for (const Json &record : readJournal(path)) {
                const qint64 pid = pidOf(record);
                if (!leaveOut.contains(pid) && !others.contains(pid) && trimmedFolder(json::string(record, "dir")) == folder
                    && runsRecordedProgram(record, pathText))
                    others.append(pid);
            }
            return others;
        });
        const QList<qint64> others = co_await std::move(finding);
        co_return others;
    });
    co_return co_await std::move(operation);
}
