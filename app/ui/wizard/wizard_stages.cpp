// The wizard's stages and the one shown.
#include "ui/wizard/wizard_stages.h"

#include "core/detached.h"
#include "ui/wizard/wizard_screen_state.h"

QList<Json> WizardStages::_phases() const
{
    // Without a snapshot the list is empty, so the lookups built on it find nothing:
    // selectedStage() gives an empty object and _phaseWith() an empty key.
    QList<Json> phases;
    const Json *wizard = _state.wizard();
    if (!wizard)
        return phases;
    for (const Json &phase : json::array(*wizard, "phases"))
        if (phase.is_object())
            phases << phase;
    return phases;
}

Json WizardStages::selectedStage() const
{
    for (const Json &phase : _phases())
        if (json::asText(json::field(phase, "key")) == _selected)
            return phase;
    return Json::object();
}

QStringList WizardStages::blocksOf(const Json &stage)
{
    QStringList blocks;
    for (const Json &block : json::array(stage, "blocks"))
        blocks << json::textForm(block);
    return blocks;
}

QString WizardStages::_phaseWith(const QString &block) const
{
    for (const Json &phase : _phases())
        if (blocksOf(phase).contains(block))
            return json::asText(json::field(phase, "key"));
    return {};
}

void WizardStages::openBlock(const QString &block)
{
    // The first stage that lists the block wins. With no such stage the key is empty and the
    // current selection stays.
    const QString key = _phaseWith(block);
    if (!key.isEmpty())
        _select(key);
}

void WizardStages::_select(const QString &key)
{
    // Stored before the notice, so a listener that reads selected() gets the new key.
    _selected = key;
    _state.notifyChanged();
    runDetached(_state._loadExtras(), "wizard extras");
}
