// The wizard's memory across tab switches.
#include "ui/wizard/wizard_recall.h"

#include "ui/wizard/wizard_screen_state.h"

#include <utility>

bool WizardRecall::restore()
{
    const std::shared_ptr<const WizardSnapshot> kept = _memory ? _memory->snapshot : nullptr;
    const auto &clock = _state._services.clock;
    const bool recent = kept && kept->eventCount == _eventCount && clock && clock() - kept->savedAt < memoryLife;
    if (!recent)
        return false;
    _state._wizard = kept->wizard;
    _state.stages()._setSelected(kept->selected);
    _state.prep()._setRun(kept->prepRun);
    _state.prep()._setQuestions(kept->prepQuestions);
    _state.reviewLists()._setChanges(kept->changes);
    _state.reviewLists()._setReviews(kept->reviews);
    _state.reviewLists()._setConclusion(kept->conclusion);
    _state.documents()._setCritic(kept->critic);
    _state._fetched.unite(kept->fetched);
    return true;
}

void WizardRecall::remember()
{
    if (!_state._wizard || !_memory)
        return;
    auto snapshot = std::make_shared<WizardSnapshot>();
    snapshot->eventCount = _eventCount;
    const auto &clock = _state._services.clock;
    snapshot->savedAt = clock ? clock() : std::chrono::microseconds(0);
    snapshot->wizard = _state._wizard;
    snapshot->selected = _state.stages().selected();
    snapshot->prepRun = _state.prep().prepRun();
    snapshot->prepQuestions = _state.prep().prepQuestions();
    snapshot->changes = _state.reviewLists().changes();
    snapshot->reviews = _state.reviewLists().reviews();
    snapshot->conclusion = _state.reviewLists().conclusion();
    snapshot->critic = _state.documents().critic();
    snapshot->fetched = _state._fetched;
    _memory->snapshot = std::move(snapshot);
}
