/*
 * Opens and closes drafts for reading and settles each one, written as a new version or dropped. A
 * decision passes a guard, then runs as a detached coroutine inside the owner's _act, and its
 * reply is merged into the owner's data. It takes its number from the owner's _loadsStarted
 * counter, so an older answer does not replace a newer one on screen.
 */
#include "ui/intake/materials_wizard_state_drafts.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/intake/materials_wizard_state.h"

#include <QPointer>

MaterialsWizardDrafts::MaterialsWizardDrafts(MaterialsWizardState &owner) : _owner(owner)
{
}

void MaterialsWizardDrafts::toggleDraft(const QString &id)
{
    // remove() returns false when the id was not in the set, so a closed draft is opened and an
    // open one is closed.
    if (!_openDrafts.remove(id))
        _openDrafts.insert(id);
    _owner.notifyChanged();
}

int MaterialsWizardDrafts::readyDrafts() const
{
    int ready = 0;
    for (const Json *draft : _owner.objects("drafts"))
        if (json::scalarText(*draft, "state") == QLatin1String("ready"))
            ++ready;
    return ready;
}

void MaterialsWizardDrafts::decideDraft(const QString &draftId, bool accept)
{
    // A decision made while the owner is busy is dropped, not queued.
    if (!_owner._busy && _owner.canAct())
        runDetached(_decideDraft(draftId, accept), "materials draft");
}

QCoro::Task<void> MaterialsWizardDrafts::_decideDraft(QString draftId, bool accept)
{
    const QPointer<MaterialsWizardState> self(&_owner);
    const QString projectId = _owner._projectId;
    const QString id = draftId;
    const bool written = accept;
    QString title;
    for (const Json *draft : _owner.objects("drafts"))
        if (json::scalarText(*draft, "id") == id)
            title = json::scalarText(*draft, "title");
    // Taken now: a poll that started before this decision and ends after it is older than its reply.
    const quint64 number = ++_owner._loadsStarted;
    // The lambda works on copies, and self is tested after the await because the owner may be
    // destroyed while the request is out.
    auto acting = _owner._act([self, projectId, id, written, title, number]() -> QCoro::Task<void> {
        auto deciding = TrelkApi::decideMaterialDraft(projectId, id, written);
        Json reply = co_await std::move(deciding);
        if (!self)
            co_return;
        const QString state = json::scalarText(reply, "state");
        Q_EMIT self->snack(state == QLatin1String("accepted") ? QStringLiteral("«") + title + QStringLiteral("» — записан новой версией")
                           : state == QLatin1String("stale")  ? json::scalarText(reply, "note")
                                                              : QStringLiteral("Черновик «") + title + QStringLiteral("» не записан — документ прежний"));
        self->_finishedHere = true;
        // With number 5 the reply is merged while _shownLoad is 4 or lower; if load 6 has been
        // shown meanwhile, the reply is skipped.
        if (number > self->_shownLoad && reply.is_object()) {
            self->_shownLoad = number;
            if (!self->_data || !self->_data->is_object())
                self->_data = Json::object();
            // Keys absent from the reply keep their present value, so this is a merge, not a
            // replacement.
            for (auto it = reply.begin(); it != reply.end(); ++it)
                (*self->_data)[it.key()] = std::move(it.value());
            // What is shown is no reply of the platform's any more: the next one is shown whatever it holds.
            self->_digest.clear();
        }
        self->_error.clear();
    });
    co_await std::move(acting);
}
