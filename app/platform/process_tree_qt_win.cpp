#include "core/ui_thread.h"
#include "core/worker.h"
#include "platform/cmd_line.h"
#include "platform/process_tree.h"
#include "platform/process_tree_win.h"

#include <QDateTime>
#include <QHash>
#include <QProcess>

#include <windows.h>

namespace {

constexpr unsigned long kGoneLimitMs = 5000;

// The job of every running agent process started here, by process id; on the UI thread only.
QHash<qint64, win::JobHandle> &jobs()
{
    static QHash<qint64, win::JobHandle> byPid;
    return byPid;
}

// Lives as long as the process object: when it goes, the job closes and takes what is left in it.
class JobGuard : public QObject {
public:
    JobGuard(QProcess *process, qint64 pid, win::JobHandle job) : QObject(process), _pid(pid), _job(job)
    {
        jobs().insert(pid, job);
    }
    ~JobGuard() override
    {
        if (jobs().value(_pid) == _job)
            jobs().remove(_pid);
        win::closeJob(_job);
    }

private:
    qint64 _pid;
    win::JobHandle _job;
};

} // namespace

void prepareProcessTree(QProcess &process)
{
    keepStartedProcessId(process);
    // Suspended until it is in its job, so nothing it starts escapes the job.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_SUSPENDED; });
    QObject::connect(&process, &QProcess::started, &process, [started = &process] {
        const qint64 pid = started->processId();
        if (win::JobHandle job = win::adoptIntoJob(DWORD(pid)))
            new JobGuard(started, pid, job);
    });
}

QCoro::Task<void> killProcessTree(qint64 pid)
{
    if (pid <= 0 || pid == qint64(GetCurrentProcessId()))
        co_return;
    win::JobHandle job = win::shareJob(jobs().value(pid));
    auto ending = onWorker([job, pid] {
        requireOffUiThread("a blocking wait on a process");
        win::endTree(job, DWORD(pid), kGoneLimitMs);
        win::closeJob(job);
    });
    co_await std::move(ending);
}

QString processCommandLine(qint64 pid)
{
    if (pid <= 0)
        return {};
    return QString::fromStdWString(win::commandLineOf(DWORD(pid)));
}

bool processTreeRuns(qint64 pid)
{
    if (pid <= 0 || pid == qint64(GetCurrentProcessId()))
        return false;
    if (const win::JobHandle job = jobs().value(pid))
        return win::jobRuns(job);
    return win::startTimeOf(DWORD(pid)) >= 0;
}

QDateTime processStartTime(qint64 pid)
{
    const long long ms = pid > 0 ? win::startTimeOf(DWORD(pid)) : -1;
    return ms < 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms);
}

QStringList processArguments(qint64 pid)
{
    const std::wstring line = win::commandLineOf(DWORD(pid > 0 ? pid : 0));
    if (line.empty())
        return {};
    QStringList arguments;
    for (const std::wstring &argument : cmdline::splitCommandLine(line))
        arguments << QString::fromStdWString(argument);
    return arguments;
}

QList<qint64> runningProcesses()
{
    QList<qint64> ids;
    for (const unsigned long pid : win::processIds())
        ids << qint64(pid);
    return ids;
}

// Another process's ending folder is not read here: callers take "" as "could be anywhere".
QString processWorkingFolder(qint64) { return {}; }
