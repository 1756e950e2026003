#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// Decides whether the program may end when the user closes the window. Services that run work for
// the user register from their own code: what they are doing now (one Russian line per piece of
// work, for the confirmation) and how to stop it. `order` is the place in the list and in the stop
// sequence, lower first.
class ExitGuard {
public:
    enum class Answer { Exit, Cancel };
    enum class Confirmation { Confirmed, Refused, NoWindow };

    using WorkingNow = std::function<QStringList()>;
    using Stop = std::function<QCoro::Task<void>()>;

    static void addWork(int order, QString name, WorkingNow workingNow);
    static void addStop(int order, QString name, Stop stop);

    // Shows the confirmation for the listed work and reports the user's choice: the window sets it while
    // it is there (empty: no window to ask in).
    using Confirm = std::function<QCoro::Task<Confirmation>(QStringList work)>;
    static void setConfirm(Confirm confirm);

    static QStringList activeWork();
    static QCoro::Task<Answer> onExitRequested();
    // Runs the stop steps one after another, each awaited before the next begins, and waits for the
    // whole sequence at most `limit` (less `treesReserve` while child trees run); a step that fails is
    // logged and the next one runs. Then, within what is left of `limit`, every child tree the process
    // layer still knows is ended (each logged as cut). Past the limit it returns and what is left goes on
    // while the program ends.
    static QCoro::Task<void> stopAll(std::chrono::milliseconds limit = stopLimit);
    static bool asking();

    // Forgets every registration and the confirmation (tests start from nothing).
    static void reset();
    // Its waits; tests shorten them, and `reset()` puts them back.
    struct Limits {
        std::chrono::milliseconds stop = stopLimit;
    };
    static Limits &limits();

    static constexpr std::chrono::milliseconds stopLimit{3000};
    static constexpr std::chrono::milliseconds treesReserve{1000};
};
