#pragma once

#include <memory>

// The wizard tab's remembered state, defined by the wizard itself.
struct WizardSnapshot;

// Kept by the project screen beside its wizard event counter, so what the wizard tab showed outlives
// the tab's view and comes back at once on a return to the tab.
struct WizardMemory {
    std::shared_ptr<const WizardSnapshot> snapshot;
};
