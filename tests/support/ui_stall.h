#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include <QtGlobal>

// The longest time the UI thread went without turning its event loop: a timer meant to fire every
// millisecond notes each gap between two of its ticks. Work the test itself runs between two turns
// of the loop counts as well, so `restart` it just before what is measured.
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

    void restart()
    {
        _clock.start();
        _last = 0;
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
        const qint64 now = _clock.elapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
    }

    QTimer _tick;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

// A bound on a stall for this build: the sanitized programs (TRELK_SANITIZED in their environment)
// run the same work several times slower, and more so on a loaded machine, so their bound is six
// times the plain one; the plain programs hold the real bound.
inline qint64 stallBound(qint64 plainMs)
{
    return qEnvironmentVariableIsSet("TRELK_SANITIZED") ? 6 * plainMs : plainMs;
}
