#pragma once

// What several benchmarks share: git run to its end, the median of the figures of a run, and the
// watch on the UI thread's event loop.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

// Runs git in `dir`, `input` written to it when there is any; true when it exited with 0.
inline bool runGit(const QString &dir, const QStringList &args, const QByteArray &input = {})
{
    QProcess git;
    git.setWorkingDirectory(dir);
    git.setStandardOutputFile(QProcess::nullDevice());
    git.start(QStringLiteral("git"), args);
    if (!input.isEmpty()) {
        git.write(input);
        git.closeWriteChannel();
    }
    return git.waitForFinished(600000) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// A project folder of top × sub folders ("module<i>/part<j>") with `files` empty files each, under `base`.
inline void generateProjectTree(const QString &base, int top, int sub, int files)
{
    for (int i = 0; i < top; ++i)
        for (int j = 0; j < sub; ++j) {
            const QString folder = QStringLiteral("%1/module%2/part%3").arg(base).arg(i).arg(j);
            QDir().mkpath(folder);
            for (int file = 0; file < files; ++file)
                QFile(QStringLiteral("%1/File%2.dart").arg(folder).arg(file)).open(QIODevice::WriteOnly);
        }
}

// Milliseconds of `find` listing the tree; negative when it failed.
inline double findMs(const QString &root)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    find.start(QStringLiteral("find"), {root});
    if (!find.waitForFinished(60000) || find.exitStatus() != QProcess::NormalExit || find.exitCode() != 0)
        return -1;
    return double(wall.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds of CPU time the calling thread has used.
inline qint64 threadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// While it lives, the worst gap between 1 ms ticks of the event loop goes into `worstMs`. On a shared
// machine a gap also holds the time other programs had the core; `worstCpuMs`, when given, gets the
// worst CPU time the thread itself spent between two ticks, which is what its own work blocked.
class TickGaps {
public:
    explicit TickGaps(qint64 &worstMs, qint64 *worstCpuMs = nullptr)
    {
        _sinceTick.start();
        _cpuAtTick = threadCpuMicros();
        _ticker.setInterval(1);
        QObject::connect(&_ticker, &QTimer::timeout, [this, &worstMs, worstCpuMs] {
            worstMs = std::max(worstMs, _sinceTick.restart());
            const qint64 cpu = threadCpuMicros();
            if (worstCpuMs)
                *worstCpuMs = std::max(*worstCpuMs, (cpu - _cpuAtTick) / 1000);
            _cpuAtTick = cpu;
        });
        _ticker.start();
    }

private:
    QElapsedTimer _sinceTick;
    qint64 _cpuAtTick = 0;
    QTimer _ticker;
};
