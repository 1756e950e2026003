#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

// How long the thread that made it has stood ready without a core, in nanoseconds (0 where the system
// does not say): its /proc/thread-self/schedstat, open for as long as this lives.
class ThreadQueueWait {
public:
    ThreadQueueWait()
    {
#ifdef Q_OS_LINUX
        _schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
#endif
    }
    ~ThreadQueueWait()
    {
#ifdef Q_OS_LINUX
        if (_schedstat >= 0)
            ::close(_schedstat);
#endif
    }
    ThreadQueueWait(const ThreadQueueWait &) = delete;
    ThreadQueueWait &operator=(const ThreadQueueWait &) = delete;

    qint64 ns() const
    {
#ifdef Q_OS_LINUX
        if (_schedstat < 0)
            return 0;
        char text[96] = {};
        const ssize_t size = ::pread(_schedstat, text, sizeof text - 1, 0);
        if (size <= 0)
            return 0;
        char *end = nullptr;
        (void)std::strtoll(text, &end, 10); // time on a core
        return end ? std::strtoll(end, nullptr, 10) : 0;
#else
        return 0;
#endif
    }

private:
    int _schedstat = -1;
};

// Milliseconds of one piece of work on this thread since `start`, without the time the thread stood
// ready while other programs had every core: what a paint or a parse costs, not how busy the machine is.
class WorkTimer {
public:
    WorkTimer() { start(); }

    void start()
    {
        _clock.start();
        _queued = _wait.ns();
    }
    qint64 elapsed() const
    {
        const qint64 waited = std::max<qint64>(0, _wait.ns() - _queued);
        return std::max<qint64>(0, _clock.nsecsElapsed() - waited) / 1000000;
    }

private:
    ThreadQueueWait _wait;
    QElapsedTimer _clock;
    qint64 _queued = 0;
};

// The longest time the UI thread went without turning its event loop: a timer meant to fire every
// millisecond notes each gap between two of its ticks. Work the test itself runs between two turns
// of the loop counts as well, so `restart` it just before what is measured.
//
// A gap counts what the thread did, working or blocked, but not the time it stood ready while other
// programs had every core (the kernel's run-queue wait of the thread): on a loaded two-core machine a
// test beside another would otherwise measure the scheduler instead of the program.
class UiStallMeter : public QObject {
public:
    UiStallMeter()
    {
        _tick.setTimerType(Qt::PreciseTimer);
        _tick.setInterval(1);
        connect(&_tick, &QTimer::timeout, this, [this] { note(); });
        restart();
        _tick.start();
    }
    UiStallMeter(const UiStallMeter &) = delete;
    UiStallMeter &operator=(const UiStallMeter &) = delete;

    void restart()
    {
        _clock.start();
        _last = 0;
        _lastQueued = queuedNs();
        _longest = 0;
    }

    // In milliseconds, up to now.
    qint64 longest()
    {
        note();
        return _longest;
    }

private:
    void note()
    {
        const qint64 now = _clock.nsecsElapsed();
        const qint64 queued = queuedNs();
        const qint64 gap = (now - _last) - std::max<qint64>(0, queued - _lastQueued);
        _longest = std::max(_longest, gap / 1000000);
        _last = now;
        _lastQueued = queued;
    }

    qint64 queuedNs() const { return _wait.ns(); }

    QTimer _tick;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _lastQueued = 0;
    qint64 _longest = 0;
    ThreadQueueWait _wait;
};

// A bound on a stall for this build: the sanitized programs (TRELK_SANITIZED in their environment)
// run the same work several times slower, and more so on a loaded machine, so their bound is six
// times the plain one; the plain programs hold the real bound.
inline qint64 stallBound(qint64 plainMs)
{
    return qEnvironmentVariableIsSet("TRELK_SANITIZED") ? 6 * plainMs : plainMs;
}
