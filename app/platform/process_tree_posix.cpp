#include "platform/process_tree.h"

#include "core/ui_thread.h"
#include "core/worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>


#include <chrono>
#include <optional>
#include <thread>

#include <mutex>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A tree here is the process group of the process (it started a new session, so the group is its own),
// and, as the backstop for descendants that left the group, every process whose chain of parents leads
// into the tree, as /proc shows them. A descendant that left the group and lost its parent comes to
// this program, which is the reaper of its descendants, and is known by the tree's mark in its
// environment.
namespace {

constexpr std::chrono::seconds kGoneLimit{5};
constexpr std::chrono::milliseconds kGonePoll{10};

struct ProcessEntry {
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 group = 0;
    qint64 session = 0;
    char state = '?';
};

// "/proc/<pid>/stat" is "pid (name) state ppid pgrp session ..."; the name may hold blanks and
// parentheses, so the fields are read after its last ')'.
std::optional<ProcessEntry> entryOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() < 4 || fields.at(0).isEmpty())
        return std::nullopt;
    return ProcessEntry{pid, fields.at(1).toLongLong(), fields.at(2).toLongLong(), fields.at(3).toLongLong(),
                        fields.at(0).at(0)};
}

QList<ProcessEntry> processes()
{
    QList<ProcessEntry> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        if (const auto process = entryOf(pid))
            all.append(*process);
    }
    return all;
}

// A process that ended and waits only to be collected by its parent is gone.
bool isGone(qint64 pid)
{
    const auto entry = entryOf(pid);
    return !entry || entry->state == 'Z' || entry->state == 'X';
}

const QString kTreeMarkName = QStringLiteral("TRELK_PROCESS_TREE");

// The mark of each tree by its root's id, from its start until it is killed.
struct TreeMarks {
    std::mutex lock;
    QHash<qint64, QByteArray> byRoot;
    quint64 next = 0;
};

TreeMarks &treeMarks()
{
    static TreeMarks marks;
    return marks;
}

// A tree's mark stays known while its QProcess lives, so that an id kept from the start is told from a
// later process that got it.
void forgetMark(const QByteArray &mark)
{
    TreeMarks &marks = treeMarks();
    const std::lock_guard guard(marks.lock);
    marks.byRoot.removeIf([&mark](const std::pair<const qint64 &, QByteArray &> &entry) { return entry.second == mark; });
}

QByteArray markOf(qint64 root)
{
    TreeMarks &marks = treeMarks();
    const std::lock_guard guard(marks.lock);
    return marks.byRoot.value(root);
}

// Whether the environment a process started with holds the tree's mark.
bool carriesMark(qint64 pid, const QByteArray &mark)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (mark.isEmpty() || !environ.open(QIODevice::ReadOnly))
        return false;
    const QByteArray entries = '\0' + environ.readAll() + '\0';
    return entries.contains(QByteArray('\0' + kTreeMarkName.toLatin1() + '=' + mark + '\0'));
}

// Whether a live process may be what an id kept for a tree names: this program's own child (its id goes
// to no other process before this program collects it), or a process started as the root of a tree, by
// this copy or an earlier one (it leads a session of its own and its environment holds a tree's mark).
bool mayBeTree(qint64 pid)
{
    const auto entry = entryOf(pid);
    if (!entry)
        return false;
    if (entry->parent == qint64(getpid()))
        return true;
    if (entry->session != pid)
        return false;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return false;
    const QByteArray entries = '\0' + environ.readAll();
    return entries.contains(QByteArray('\0' + kTreeMarkName.toLatin1() + '='));
}

// A kept id of a tree whose root ended and was collected may since have gone to another process, which
// then has no mark of the tree; its group is not the tree's either (an id still used as a group is never
// handed out again, so the tree's group is gone). An id whose mark this copy does not know (its process
// object is gone, or an earlier copy started it) is the tree's only while `mayBeTree` holds: ids come
// round again within seconds where the system has few of them.
bool heldByStranger(qint64 root, const QByteArray &mark)
{
    if (isGone(root))
        return false;
    return mark.isEmpty() ? !mayBeTree(root) : !carriesMark(root, mark);
}

// Stops (SIGSTOP) every live process of the tree not in `seen` yet and adds it; true when any was new.
// A stopped process starts no new children, so the tree stops growing while it is collected.
bool collectTree(qint64 root, bool ownGroup, const QByteArray &mark, QSet<qint64> &seen, QList<qint64> &tree)
{
    const qint64 self = getpid();
    bool grewAtAll = false;
    for (int round = 0; round < 100; ++round) {
        bool grew = false;
        for (const ProcessEntry &process : processes()) {
            if (seen.contains(process.pid) || process.pid == self || process.state == 'Z' || process.state == 'X')
                continue;
            const bool inGroup = ownGroup && (process.group == root || process.session == root);
            const bool orphan = process.parent == self && carriesMark(process.pid, mark);
            if (!inGroup && !orphan && !seen.contains(process.parent))
                continue;
            ::kill(pid_t(process.pid), SIGSTOP);
            seen.insert(process.pid);
            tree.append(process.pid);
            grew = true;
        }
        if (!grew)
            break;
        grewAtAll = true;
    }
    return grewAtAll;
}

// The processes started through prepareProcessTree; their own QProcess collects them when they end.
struct Prepared {
    std::mutex lock;
    QSet<QProcess *> processes;
};

Prepared &prepared()
{
    static Prepared all;
    return all;
}

// Forgets a prepared process and its tree's mark when the process object goes.
class PreparedGuard final : public QObject {
public:
    PreparedGuard(QProcess *process, QByteArray mark) : QObject(process), _process(process), _mark(std::move(mark)) {}
    ~PreparedGuard() override
    {
        forgetMark(_mark);
        Prepared &all = prepared();
        const std::lock_guard guard(all.lock);
        all.processes.remove(_process);
    }

private:
    QProcess *_process;
    QByteArray _mark;
};

// Collects every descendant that came to this program as an orphan and has ended. A process of this
// program's own session is a child that some QProcess started directly and collects itself; so is a
// process still held by its prepared QProcess.
void collectOrphans()
{
    // No child has ended (a look that leaves it to be collected): nothing to collect, no walk of /proc.
    siginfo_t ended = {};
    if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0)
        return;
    const qint64 self = getpid();
    const qint64 ownSession = getsid(0);
    // The table first, then the ids its QProcesses hold: a child started after the ids were read but
    // ended before the table was would look like an orphan, and collecting it here takes its exit code
    // from its QProcess (a quick "--version" read as failed). A child that is still starting may not
    // have its id yet, so nothing is collected this round; the next child's end comes back here.
    const QList<ProcessEntry> table = processes();
    QSet<qint64> owned;
    {
        Prepared &all = prepared();
        const std::lock_guard guard(all.lock);
        for (QProcess *process : std::as_const(all.processes)) {
            if (process->state() == QProcess::Starting)
                return;
            owned.insert(process->processId());
        }
    }
    for (const ProcessEntry &process : table)
        if (process.parent == self && process.state == 'Z' && process.session != ownSession && !owned.contains(process.pid))
            ::waitpid(pid_t(process.pid), nullptr, WNOHANG);
}

// SIGCHLD wakes the collector through a pipe that the UI thread watches. An orphan that ends signals
// this program, its reaper, like a child does; the handler that was there before is called as well.
int orphanWake[2] = {-1, -1};
struct sigaction earlierChildHandler;

void onChildSignal(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(orphanWake[1], &byte, 1);
    if (earlierChildHandler.sa_flags & SA_SIGINFO) {
        if (earlierChildHandler.sa_sigaction)
            earlierChildHandler.sa_sigaction(signal, info, context);
    } else if (earlierChildHandler.sa_handler != SIG_DFL && earlierChildHandler.sa_handler != SIG_IGN) {
        earlierChildHandler.sa_handler(signal);
    }
    errno = savedErrno;
}

void watchOrphans()
{
    if (::pipe2(orphanWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // In the UI thread, whichever thread prepares the first tree.
    QMetaObject::invokeMethod(application, [application] {
        auto *wake = new QSocketNotifier(orphanWake[0], QSocketNotifier::Read, application);
        QObject::connect(wake, &QSocketNotifier::activated, wake, [] {
            char bytes[64];
            while (::read(orphanWake[0], bytes, sizeof bytes) > 0) {
            }
            collectOrphans();
        });
        struct sigaction action = {};
        action.sa_sigaction = onChildSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGCHLD, &action, &earlierChildHandler);
        // What ended before the handler was there.
        collectOrphans();
    });
}

} // namespace

void prepareProcessTree(QProcess &process)
{
    keepStartedProcessId(process);
    // Orphans of the program's trees come to it rather than to the system's first process, so a
    // tree's stop still finds them.
    static const bool reaper = [] {
        const bool made = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        if (made)
            watchOrphans();
        return made;
    }();
    Q_UNUSED(reaper);
    TreeMarks &marks = treeMarks();
    QByteArray mark;
    {
        const std::lock_guard guard(marks.lock);
        mark = QByteArray::number(qint64(getpid())) + '.' + QByteArray::number(++marks.next);
    }
    {
        Prepared &all = prepared();
        const std::lock_guard guard(all.lock);
        all.processes.insert(&process);
    }
    // A child object, not a connection to `destroyed`: an owner may cut every connection of the process.
    new PreparedGuard(&process, mark);
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kTreeMarkName, QString::fromLatin1(mark));
    process.setProcessEnvironment(environment);
    QObject::connect(&process, &QProcess::started, &process, [started = &process, mark] {
        TreeMarks &all = treeMarks();
        const std::lock_guard guard(all.lock);
        all.byRoot.insert(started->processId(), mark);
    });
    process.setChildProcessModifier([] { ::setsid(); });
}

namespace {

// Blocks until the tree is gone: run on a worker, never on the UI thread.
void endTree(qint64 pid)
{
    requireOffUiThread("a blocking wait on a process");
    const QByteArray mark = markOf(pid);
    const bool ownGroup = !heldByStranger(pid, mark);

    // The root may have ended already while its group, or its orphans, still run: they are the tree all
    // the same. The kill repeats until a fresh look finds nobody left.
    QList<qint64> tree;
    QSet<qint64> seen;
    if (ownGroup && !isGone(pid)) {
        ::kill(pid_t(pid), SIGSTOP);
        seen.insert(pid);
        tree.append(pid);
    }
    // A deadline read between rounds, not core's LimitTimer: the platform layer stands below core.
    const QDeadlineTimer deadline(kGoneLimit);
    while (true) {
        collectTree(pid, ownGroup, mark, seen, tree);
        if (ownGroup)
            ::killpg(pid_t(pid), SIGKILL);
        for (const qint64 member : std::as_const(tree))
            if (!isGone(member))
                ::kill(pid_t(member), SIGKILL);
        collectOrphans();
        bool alive = false;
        for (const qint64 member : std::as_const(tree))
            alive = alive || !isGone(member);
        // Done only once every member is gone and no new one turned up (or after a generous limit, for
        // a process stuck in the kernel).
        if ((!alive && !collectTree(pid, ownGroup, mark, seen, tree)) || deadline.hasExpired())
            break;
        std::this_thread::sleep_for(kGonePoll);
    }
    collectOrphans();
}

} // namespace

QCoro::Task<void> killProcessTree(qint64 pid)
{
    // 0 and negative ids would signal this program's own group or every process of the user.
    if (pid <= 0 || pid == qint64(getpid()))
        co_return;
    auto ending = onWorker([pid] { endTree(pid); });
    co_await std::move(ending);
}

bool processTreeRuns(qint64 pid)
{
    const qint64 self = getpid();
    if (pid <= 0 || pid == self)
        return false;
    const QByteArray mark = markOf(pid);
    const bool ownGroup = !heldByStranger(pid, mark);
    if (ownGroup && !isGone(pid))
        return true;
    for (const ProcessEntry &process : processes()) {
        if (process.pid == self || process.state == 'Z' || process.state == 'X')
            continue;
        if ((ownGroup && (process.group == pid || process.session == pid))
            || (process.parent == self && carriesMark(process.pid, mark)))
            return true;
    }
    return false;
}

QDateTime processStartTime(qint64 pid)
{
    if (pid <= 0 || isGone(pid))
        return {};
    // Field 22 of the stat line counts clock ticks from boot; the uptime says how long ago that was.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    bool read = false;
    const double startTicks = fields.size() > 19 ? fields.at(19).toDouble(&read) : 0;
    bool upRead = false;
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble(&upRead);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!read || !upRead || ticksPerSecond <= 0)
        return {};
    const double ageSeconds = upSeconds - startTicks / double(ticksPerSecond);
    return QDateTime::currentDateTime().addMSecs(-qint64(ageSeconds * 1000));
}

QStringList processArguments(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = cmdline.readAll();
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return {};
    QStringList arguments;
    for (const QByteArray &argument : bytes.split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    return arguments;
}

QString processCommandLine(qint64 pid) { return processArguments(pid).join(QLatin1Char(' ')); }

QList<qint64> runningProcesses()
{
    QList<qint64> ids;
    for (const ProcessEntry &process : processes())
        ids << process.pid;
    return ids;
}

QString processWorkingFolder(qint64 pid)
{
    if (pid <= 0)
        return {};
    return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
}
