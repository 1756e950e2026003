/*
 * Works out which material ids are sent to the analysis and starts it through the owner's _act().
 * The list is derived afresh on each call until the first pick, which stores it in `_chosen`.
 */
#include "ui/intake/materials_wizard_state_choice.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/intake/materials_wizard_state.h"

#include <QPointer>

MaterialsWizardChoice::MaterialsWizardChoice(MaterialsWizardState &owner) : _owner(owner)
{
}

QStringList MaterialsWizardChoice::chosen() const
{
    if (_chosen)
        return *_chosen;
    // After restart() `_chosen` is empty again but `_chosenStarted` is set, which skips the
    // preselection and leaves the pending ids.
    if (!_chosenStarted && !_owner._preselect.isEmpty()) {
        QStringList preset = _owner._preselect.values();
        preset.sort();
        return preset;
    }
    return _owner.pendingIds();
}

void MaterialsWizardChoice::setPicked(const QString &id, bool picked)
{
    QStringList now = chosen();
    if (picked == now.contains(id))
        return;
    if (picked)
        now << id;
    else
        now.removeAll(id);
    // With a and b pending, unpicking b stores [a], and a material that becomes pending later is
    // not added. Unpicking a as well stores an empty list, which does not fall back to the pending
    // ids.
    _chosen = now;
    _chosenStarted = true;
    _owner.notifyChanged();
}

bool MaterialsWizardChoice::canAnalyze() const
{
    return !_owner._busy && _owner.canAct() && !chosen().isEmpty();
}

void MaterialsWizardChoice::analyze()
{
    if (canAnalyze())
        runDetached(_analyze(), "materials analysis");
}

void MaterialsWizardChoice::restart()
{
    _chosen.reset();
    _chosenStarted = true;
}

QCoro::Task<void> MaterialsWizardChoice::_analyze()
{
    const QPointer<MaterialsWizardState> self(&_owner);
    const QStringList ids = chosen();
    const QString projectId = _owner._projectId;
    auto acting = _owner._act([self, projectId, ids]() -> QCoro::Task<void> {
        auto starting = TrelkApi::analyzeMaterials(projectId, ids);
        co_await std::move(starting);
        if (!self)
            co_return;
        // Reached only when the start call did not throw, so a failed start keeps the user's
        // decisions.
        self->decisions().clear();
        auto loading = self->load();
        co_await std::move(loading);
    });
    co_await std::move(acting);
}
