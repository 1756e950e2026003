#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class MockupScreenState;
struct MockupBuild;

// Building prototypes from the tab: the build card's engine status, one component's build, all
// unbuilt ones at once and the critic's second pass. Part of `MockupScreenState`; the builds
// themselves are the prototype service's.
class MockupScreenBuilds {
public:
    // What the build card reads of the shared agent runner.
    struct EngineProbe {
        bool searched = false;  // the executable search finished once
        bool searching = false; // the coding engine's program is still being looked for
        bool available = false;
        QString codexPath;
        QString kimiPath;
    };
    enum class EngineKind { codex, kimi, remote, agent };
    struct EngineStatus {
        EngineKind kind = EngineKind::agent;
        bool searching = false;
        bool ready = false;
        QString text;
    };

    explicit MockupScreenBuilds(MockupScreenState &state) : _state(state) {}

    // Whether the shown component's build runs, and that build; none before its first.
    bool building() const;
    MockupBuild *current() const;
    QString engine() const;
    bool codex() const;
    bool remote() const;
    bool kimi() const;
    bool ready() const;
    EngineStatus engineStatus() const;
    QString buildLabel() const;
    // The not-ready row's actions, by action name, in order.
    QStringList setupActions() const;
    // The shown component's newest draft or shared version, when it is the newest one kept.
    QString latestDraftId() const;
    // The components with no version and no build running.
    QStringList unbuilt() const;

    QCoro::Task<void> build(QString basedOn = {});
    QCoro::Task<void> buildAll();
    QCoro::Task<void> retryCritic(QString draftId);
    QCoro::Task<void> stopBuild();
    QCoro::Task<void> recheckEngine();
    QCoro::Task<void> openCriticEditor(QString draftId);

private:
    MockupScreenState &_state;
};
