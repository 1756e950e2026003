/*
 * Ends a run in one of three ways: the reviewed decisions are sent, missing documents are built,
 * or an interview starts. Each action checks the owner's guards, then detaches a coroutine that
 * copies what it needs and makes its request inside the owner's _act. Apply and build then reload
 * the state, while the interview closes the wizard. The ticks for building are kept here, and stay
 * unset until the user changes one.
 */
#include "ui/intake/materials_wizard_state_result.h"

#include "core/detached.h"
#include "services/intake/materials_texts.h"
#include "services/platform_client/trelk_api.h"
#include "ui/intake/materials_wizard_state.h"

#include <QPointer>

namespace {

// Turns a map of id to choice into a JSON object; an empty map gives an empty object, not null.
Json materialsChoices(const QMap<QString, QString> &choices)
{
    Json out = Json::object();
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        out[it.key().toStdString()] = json::str(it.value());
    return out;
}

} // namespace

MaterialsWizardResult::MaterialsWizardResult(MaterialsWizardState &owner) : _owner(owner)
{
}

QStringList MaterialsWizardResult::applyLines() const
{
    const MaterialsWizardDecisions &decisions = _owner.decisions();
    return applySummary(decisions.runDocs(), decisions.docActions(), _owner.list("proposals"), decisions.proposalChoices(),
                        _owner.draftsSupported());
}

void MaterialsWizardResult::apply()
{
    // Besides the usual guards there must be loaded data with a run in it, since _apply reads the
    // run's id from there.
    if (!_owner._busy && _owner.canAct() && _owner._data && json::field(*_owner._data, "run"))
        runDetached(_apply(), "materials apply");
}

QCoro::Task<void> MaterialsWizardResult::_apply()
{
    const QPointer<MaterialsWizardState> self(&_owner);
    const QStringList lines = applyLines();
    const bool drafts = _owner.draftsSupported();
    // The confirmation is optional: with no callback set the run is applied at once. The owner may
    // go while the question is open, so self is tested before anything else is read.
    if (_owner._confirm) {
        auto asking = _owner._confirm(lines, drafts);
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
    }
    const QString projectId = _owner._projectId;
    const QString runId = json::scalarText(_owner.run(), "id");
    const Json decisions = materialsChoices(_owner.decisions().docActions());
    const Json proposals = materialsChoices(_owner.decisions().proposalChoices());
    auto acting = _owner._act([self, projectId, runId, decisions, proposals]() -> QCoro::Task<void> {
        auto applying = TrelkApi::applyMaterials(projectId, runId, decisions, proposals);
        co_await std::move(applying);
        if (!self)
            co_return;
        // One test of self covers these lines, as nothing between them suspends. After load() self
        // is not used again.
        self->choice().restart();
        self->_finishedHere = true;
        self->_pickMore = false;
        auto loading = self->load();
        co_await std::move(loading);
    });
    co_await std::move(acting);
}

QStringList MaterialsWizardResult::availableMissing() const
{
    QStringList types;
    for (const Json *missing : _owner.objects("missing"))
        if (json::boolean(*missing, "available"))
            types << json::scalarText(*missing, "type");
    return types;
}

QStringList MaterialsWizardResult::buildTicked() const
{
    // An empty list that is set differs from an unset one: the first means the user unticked
    // everything, the second that the default, every available type, holds.
    return _buildTypes ? *_buildTypes : availableMissing();
}

void MaterialsWizardResult::setBuildPicked(const QString &type, bool picked)
{
    if (!availableMissing().contains(type) || !_owner.objects("building").isEmpty())
        return;
    // The first change turns the default into a fixed list: with A and B available, unticking B
    // stores {A}, and a C that becomes available later is not ticked by itself.
    QStringList now = buildTicked();
    if (picked == now.contains(type))
        return;
    if (picked)
        now << type;
    else
        now.removeAll(type);
    _buildTypes = now;
    _owner.notifyChanged();
}

void MaterialsWizardResult::build()
{
    if (!_owner._busy && _owner.canAct() && _owner.objects("building").isEmpty() && !buildTicked().isEmpty())
        runDetached(_build(), "materials build");
}

QCoro::Task<void> MaterialsWizardResult::_build()
{
    const QPointer<MaterialsWizardState> self(&_owner);
    const QString projectId = _owner._projectId;
    const QStringList types = buildTicked();
    auto acting = _owner._act([self, projectId, types]() -> QCoro::Task<void> {
        auto building = TrelkApi::buildFromMaterials(projectId, types);
        co_await std::move(building);
        if (!self)
            co_return;
        // Back to the default before the reload, so the ticks follow the new list of missing
        // documents.
        self->result()._buildTypes.reset();
        auto loading = self->load();
        co_await std::move(loading);
    });
    co_await std::move(acting);
}

void MaterialsWizardResult::toInterview()
{
    if (!_owner._busy && _owner.canAct())
        runDetached(_toInterview(), "materials interview");
}

QCoro::Task<void> MaterialsWizardResult::_toInterview()
{
    const QPointer<MaterialsWizardState> self(&_owner);
    const QString projectId = _owner._projectId;
    auto acting = _owner._act([self, projectId]() -> QCoro::Task<void> {
        auto starting = TrelkApi::interviewAfterMaterials(projectId);
        co_await std::move(starting);
        if (self)
            Q_EMIT self->closeWith(QStringLiteral("@interview"));
    });
    co_await std::move(acting);
}
