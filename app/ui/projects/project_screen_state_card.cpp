/*
 * Keeps the name, stage and personal record of a project, starting from the values the screen
 * opened with. loadCard() fetches the card, overwrites the fields that arrive with the expected
 * type, notifies the owner's listeners and then passes the flow to the selection. A failed load
 * changes nothing.
 */
#include "ui/projects/project_screen_state_card.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/projects/project_screen_state.h"

#include <QPointer>

ProjectScreenCard::ProjectScreenCard(ProjectScreenState &owner)
    : _owner(owner), _name(owner._project.name), _stage(owner._project.stage), _stageName(owner._project.phaseLabel)
{
}

void ProjectScreenCard::rename(const QString &name)
{
    _name = name;
    _owner.notifyChanged();
}

QCoro::Task<void> ProjectScreenCard::loadCard()
{
    QPointer<ProjectScreenState> self(&_owner);
    auto loading = bestEffort(TrelkApi::project(_owner._project.id), "project card");
    const std::optional<Json> loaded = co_await std::move(loading);
    // self must be tested before _owner._disposed, because _owner is a dangling reference once the
    // state is destroyed during the await.
    if (!loaded || !self || _owner._disposed || !loaded->is_object())
        co_return;
    const Json &card = *loaded;
    _my = json::object(card, "my");
    if (const Json *name = json::field(card, "name"); name && name->is_string())
        _name = json::toQString(*name);
    if (const Json *stage = json::field(card, "stage"); stage && stage->is_number())
        _stage = int(stage->get<double>());
    const QString stageName = json::string(card, "stage_name");
    const QString phase = json::string(card, "phase_label");
    // A stage_name string wins even when empty; phase_label is used only if stage_name is missing
    // or not a string, and with neither the old label stays.
    if (json::field(card, "stage_name") && json::field(card, "stage_name")->is_string())
        _stageName = stageName;
    else if (json::field(card, "phase_label") && json::field(card, "phase_label")->is_string())
        _stageName = phase;
    _owner.notifyChanged();
    const Json *flow = json::field(card, "flow");
    // Without a flow string the current flow is set again, so setFlow() runs after each successful
    // load.
    _owner._selection.setFlow(flow && flow->is_string() ? json::toQString(*flow) : _owner._selection.flow());
}
