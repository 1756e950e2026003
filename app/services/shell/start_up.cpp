/*
 * Keeps a table of start-up steps and runs them in the order of the StartUpStep constants,
 * whatever order they were registered in. A failing step is logged by name and the next one
 * starts. Separately, work can be queued until the window's first frame: holdUntilFirstFrame()
 * turns queuing on, and firstFrameShown() turns it off and runs the queue. That wait is one state
 * for the whole process, not part of a StartUp table.
 */
#include "services/shell/start_up.h"

#include "core/app_error.h"

#include <QDebug>

#include <exception>
#include <utility>
#include <vector>

StartUp &StartUp::program()
{
    // A function-local static is built on first use, so static registrations in other .cpp files
    // can reach the table whichever of them is initialised first.
    static StartUp table;
    return table;
}

bool StartUp::add(StartUpStep place, Step step)
{
    steps_[place] = std::move(step);
    return true;
}

void StartUp::run() const
{
    for (const auto &[place, step] : steps_) {
        try {
            // An empty Step throws std::bad_function_call here, which is logged like any other
            // failure.
            step();
        } catch (const std::exception &error) {
            qWarning().noquote() << "start-up step" << name(place) << "failed:" << failureText(error);
        } catch (...) {
            qWarning().noquote() << "start-up step" << name(place) << "failed";
        }
    }
}

namespace {

// Not held by default: without holdUntilFirstFrame(), for example in a test, afterFirstFrame()
// runs its work at once.
struct FirstFrameWait {
    bool held = false;
    std::vector<std::function<void()>> waiting;
};

FirstFrameWait &firstFrameWait()
{
    static FirstFrameWait wait;
    return wait;
}

} // namespace

void StartUp::afterFirstFrame(std::function<void()> work)
{
    if (firstFrameWait().held)
        firstFrameWait().waiting.push_back(std::move(work));
    else
        work();
}

void StartUp::holdUntilFirstFrame() { firstFrameWait().held = true; }

void StartUp::firstFrameShown()
{
    FirstFrameWait &wait = firstFrameWait();
    // Cleared before the queue runs; otherwise work asking for more would be queued with nothing
    // left to run it. The queue is emptied too, so a second call repeats nothing.
    wait.held = false;
    // Work that runs may ask for more; that runs at once now.
    const std::vector<std::function<void()>> waiting = std::exchange(wait.waiting, {});
    for (const auto &work : waiting)
        work();
}

QList<StartUpStep> StartUp::steps() const
{
    QList<StartUpStep> places;
    for (const auto &entry : steps_)
        places << entry.first;
    return places;
}

QString StartUp::name(StartUpStep place)
{
    switch (place) {
    case StartUpStep::AgentProcessJournal: return QStringLiteral("agent-process journal");
    case StartUpStep::SelfUpdateLeftovers: return QStringLiteral("self-update leftovers");
    case StartUpStep::BenchKey: return QStringLiteral("bench key");
    case StartUpStep::AgentSetupKey: return QStringLiteral("agent setup key");
    case StartUpStep::AiLogKey: return QStringLiteral("ai-log key");
    case StartUpStep::AiLogAccess: return QStringLiteral("ai-log access");
    case StartUpStep::AccountRefresh: return QStringLiteral("account refresh");
    case StartUpStep::UpdateCheck: return QStringLiteral("update check");
    case StartUpStep::AgentJobs: return QStringLiteral("agent jobs");
    case StartUpStep::AgentResume: return QStringLiteral("agent resume");
    case StartUpStep::CodingChats: return QStringLiteral("coding chats");
    case StartUpStep::UsagePolling: return QStringLiteral("usage polling");
    case StartUpStep::Meetings: return QStringLiteral("meetings");
    case StartUpStep::Wizard: return QStringLiteral("wizard");
    case StartUpStep::ExpressBuild: return QStringLiteral("express build");
    case StartUpStep::ExpressRun: return QStringLiteral("express run");
    case StartUpStep::Prototypes: return QStringLiteral("prototypes");
    case StartUpStep::Critic: return QStringLiteral("critic");
    case StartUpStep::Designs: return QStringLiteral("designs");
    case StartUpStep::Standups: return QStringLiteral("standups");
    }
    return QStringLiteral("step");
}
