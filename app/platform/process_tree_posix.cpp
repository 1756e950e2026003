#include "platform/process_tree.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>

#include <signal.h>
#include <unistd.h>

// A tree here is the process and every process whose chain of parents leads to it, as /proc shows them.
namespace {

// Parent of every running process, from "/proc/<pid>/stat" ("pid (name) state ppid ..."; the name may hold
// blanks and parentheses, so the fields are read after its last ')').
QHash<qint64, qint64> parents()
{
    QHash<qint64, qint64> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, fields.at(1).toLongLong());
    }
    return parentOf;
}

} // namespace

QCoro::Task<void> killProcessTree(qint64 pid)
{
    // 0 and negative ids would signal this program's own group or every process of the user.
    if (pid <= 0 || pid == getpid() || ::kill(pid_t(pid), 0) != 0)
        co_return;

    // Stopped processes cannot start new children, so the tree stops growing while it is collected.
    QList<qint64> tree{pid};
    QSet<qint64> seen{pid};
    ::kill(pid_t(pid), SIGSTOP);
    for (int round = 0; round < 100; ++round) {
        const QHash<qint64, qint64> parentOf = parents();
        bool grew = false;
        for (auto it = parentOf.constBegin(); it != parentOf.constEnd(); ++it) {
            if (seen.contains(it.key()) || !seen.contains(it.value()) || it.key() == getpid())
                continue;
            ::kill(pid_t(it.key()), SIGSTOP);
            seen.insert(it.key());
            tree.append(it.key());
            grew = true;
        }
        if (!grew)
            break;
    }
    for (const qint64 member : std::as_const(tree))
        ::kill(pid_t(member), SIGKILL);
}

QString processCommandLine(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = cmdline.readAll();
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes.replace('\0', ' '));
}
