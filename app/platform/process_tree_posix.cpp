#include "platform/process_tree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>

#include <signal.h>
#include <unistd.h>

// A tree here is the process group of the process (it started a new session, so the group is its own),
// and, as the backstop for descendants that left the group, every process whose chain of parents leads
// into the tree, as /proc shows them.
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

} // namespace

void prepareProcessTree(QProcess &process)
{
    process.setChildProcessModifier([] { ::setsid(); });
}

QCoro::Task<void> killProcessTree(qint64 pid)
{
    // 0 and negative ids would signal this program's own group or every process of the user.
    const qint64 self = getpid();
    if (pid <= 0 || pid == self || isGone(pid))
        co_return;

    // Stopped processes cannot start new children, so the tree stops growing while it is collected.
    QList<qint64> tree{pid};
    QSet<qint64> seen{pid};
    ::kill(pid_t(pid), SIGSTOP);
    for (int round = 0; round < 100; ++round) {
        bool grew = false;
        for (const ProcessEntry &process : processes()) {
            if (seen.contains(process.pid) || process.pid == self)
                continue;
            const bool inGroup = process.group == pid || process.session == pid;
            if (!inGroup && !seen.contains(process.parent))
                continue;
            ::kill(pid_t(process.pid), SIGSTOP);
            seen.insert(process.pid);
            tree.append(process.pid);
            grew = true;
        }
        if (!grew)
            break;
    }
    ::killpg(pid_t(pid), SIGKILL);
    for (const qint64 member : std::as_const(tree))
        ::kill(pid_t(member), SIGKILL);

    // Done only once every member is gone (or after a generous limit, for a process stuck in the kernel).
    QDeadlineTimer deadline(kGoneLimit);
    while (!deadline.hasExpired()) {
        bool alive = false;
        for (const qint64 member : std::as_const(tree))
            alive = alive || !isGone(member);
        if (!alive)
            break;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(kGonePoll);
        co_await timer;
    }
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
