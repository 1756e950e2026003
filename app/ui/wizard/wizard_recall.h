#pragma once

#include "ui/projects/wizard_memory.h"
#include "core/json.h"
#include "services/critic/critic_overview.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class WizardScreenState;

// What the wizard tab showed, kept in the project screen's WizardMemory.
struct WizardSnapshot {
    int eventCount = 0;
    std::chrono::microseconds savedAt{0};
    std::shared_ptr<const Json> wizard;
    QString selected;
    std::optional<Json> prepRun;
    QList<Json> prepQuestions;
    QList<Json> changes;
    QList<Json> reviews;
    std::optional<Json> conclusion;
    std::optional<CriticOverview> critic;
    QSet<QString> fetched;
};

// The wizard's memory across tab switches: what it showed is kept after every load, and a tab opened
// again shows it at once while it is recent and no wizard event came since.
class WizardRecall {
public:
    // A remembered state this old or older is loaded afresh.
    static constexpr std::chrono::microseconds memoryLife{120'000'000};

    WizardRecall(WizardScreenState &state, int eventCount, WizardMemory *memory) : _state(state), _eventCount(eventCount), _memory(memory) {}

    // Puts the remembered state back; false when there is none recent enough to show.
    bool restore();
    void remember();

private:
    WizardScreenState &_state;
    int _eventCount;
    WizardMemory *_memory;
};
