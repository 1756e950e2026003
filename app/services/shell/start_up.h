#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>

// The background steps of start-up, in the order in which they begin. The settings store and
// telemetry are loaded and awaited before the first of them; the program runs them once its window's
// first frame is on screen.
// Each subsystem registers its own step under its constant from its code (a static registration in
// its .cpp); a subsystem that is not built yet simply has no step there.
enum class StartUpStep {
    AgentProcessJournal, // the journal of agent processes left from the last run is cleared
    SelfUpdateLeftovers, // what a failed self-update left is reported and deleted
    BenchKey,            // Ctrl+Shift+B: the test-bench choice
    AgentSetupKey,       // Ctrl/Meta+Shift+G: the agent setup wizard
    AiLogKey,            // Ctrl+Shift+L: the AI-log panel
    AiLogAccess,         // the AI log records while a token is stored
    AccountRefresh,      // the account flags are read again while a token is stored
    UpdateCheck,         // one update check now, then every 12 hours
    AgentJobs,           // the poll of platform agent jobs for this computer
    AgentResume,         // automatic continuation after usage limits
    CodingChats,         // the coding chats report their work to the exit guard and the project tabs
    UsagePolling,        // usage polling of the agent command lines
    Meetings,            // the transcription queue reports its work to the exit guard and the interview tab; the speech settings
    Wizard,              // the local document generation answers the platform's agent jobs
    ExpressBuild,        // the express build installs the coding chats' hooks and reports its work to the exit guard
    ExpressRun,          // the local runs of built products serve the launch sessions, the version copies and the exit
    Prototypes,          // the prototype builds answer the project screen, the express tab, the runtime panel and the exit
    Critic,              // the critic's dialog, card and chip serve the express screen and the document viewer
    Designs,             // the design builds answer the project screen, the express tab, the runtime panel, the agents' skills and the exit
    Standups,            // the standups answer the projects screen, the notice links and the live-standup notices
};

// One table of steps keyed by their place. `program()` is the program's own; tests build their own
// table, or replace the program's steps, instead of running what the program registered.
class StartUp {
public:
    using Step = std::function<void()>;

    static StartUp &program();

    // Registers (or replaces) the step of `place`. Returns true so that it can initialise a static:
    // `static const bool added = StartUp::program().add(StartUpStep::X, ...)`.
    bool add(StartUpStep place, Step step);
    // Starts every step in order; none is awaited, so each handles its own failures, and a step
    // that throws is logged and the next one starts.
    void run() const;
    // The places that have a step, in the order they run.
    QList<StartUpStep> steps() const;

    static QString name(StartUpStep place);

    // Work that can wait until the window's first frame is on screen (network, files, background
    // services): it runs at once, unless the program's start holds it until that frame.
    static void afterFirstFrame(std::function<void()> work);
    static void holdUntilFirstFrame();
    // The first frame is on screen: what waited runs, in the order it came.
    static void firstFrameShown();

private:
    std::map<StartUpStep, Step> steps_;
};
