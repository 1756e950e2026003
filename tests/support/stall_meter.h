#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The longest time the event loop of this thread went without turning, while the meter lives: a timer
// ticks every few milliseconds and the widest gap between two ticks is the longest stall.
class StallMeter {
public:
    StallMeter()
    {
        _clock.start();
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.elapsed();
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
        _timer.start(5);
    }

    // Counts the time since the last tick too, for work that ended without a turn of the loop.
    qint64 longestMs() const { return std::max(_longest, _clock.elapsed() - _last); }

private:
    QElapsedTimer _clock;
    QTimer _timer;
    qint64 _last = 0;
    qint64 _longest = 0;
};
