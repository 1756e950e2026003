#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

// The one periodic poll: `tick` runs every `period` from start() until stop(). start() on a running
// poller counts the period again from now. A tick that starts slow work keeps its own flag so that
// polls never overlap; the poller only keeps the rhythm.
//
// Tests drive every poller by hand: while a `Poller::TestClock` exists, no poller ticks by itself, and
// `advance` ticks each started poller whose time falls within the span, in time order.
class Poller : public QObject {
    Q_OBJECT
public:
    Poller(std::chrono::milliseconds period, std::function<void()> tick, QObject *parent = nullptr);
    ~Poller() override;

    void start();
    void stop();
    bool active() const;
    std::chrono::milliseconds period() const { return _period; }
    // A running poller takes the new period from now.
    void setPeriod(std::chrono::milliseconds period);

Q_SIGNALS:
    // After each tick, while the poller still exists.
    void ticked();

public:

    class TestClock {
    public:
        TestClock();
        ~TestClock();
        TestClock(const TestClock &) = delete;
        TestClock &operator=(const TestClock &) = delete;
        // Moves the clock on by `span`, ticking each poller whose time comes within it.
        void advance(std::chrono::milliseconds span);

    private:
        friend class Poller;
        std::chrono::milliseconds _now{0};
    };

private:
    void fire();

    std::chrono::milliseconds _period;
    std::function<void()> _tick;
    QTimer *_timer = nullptr;
    // Under a test clock: whether started, and the clock's time of the next tick.
    bool _started = false;
    std::chrono::milliseconds _due{0};
};
