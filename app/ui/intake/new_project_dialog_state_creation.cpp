/*
 * Turns what the dialog's parts hold into one server request, then refreshes the account, uploads
 * the recorded idea and emits the owner's finished signal. The values are copied before the first
 * wait, and after each wait the owner is checked before anything of it is used. Failures of the
 * request end up in the owner's error line.
 */
#include "ui/intake/new_project_dialog_state_creation.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "ui/intake/new_project_dialog_state.h"

#include <QPointer>

NewProjectDialogCreation::NewProjectDialogCreation(NewProjectDialogState &owner) : _owner(owner)
{
}

// A missing name or workgroup does not count here; _create() reports it in the error line after
// the press.
bool NewProjectDialogCreation::canCreate() const
{
    return !_creating && !_owner.idea().voice().recording() && !_owner.idea().voice().transcribing() && !_createdWithoutId;
}

void NewProjectDialogCreation::create()
{
    if (!canCreate())
        return;
    runDetached(_create(), "new project");
}

QCoro::Task<void> NewProjectDialogCreation::_create()
{
    // This object is a member of the owner and dies with it, so one guard on the owner covers
    // both.
    const QPointer<NewProjectDialogState> self(&_owner);
    const NewProjectDialogWorkgroup &workgroup = _owner.workgroup();
    const QString name = _owner.naming().name().trimmed();
    if (workgroup.groupId().isEmpty()) {
        _owner._error = QStringLiteral("Нет команды, в которой можно создать проект");
        _owner.notifyChanged();
        co_return;
    }
    if (name.isEmpty()) {
        _owner._error = QStringLiteral("Заполните название проекта");
        _owner.notifyChanged();
        co_return;
    }
    // Set before the first co_await, so a second press is turned away by canCreate(). After
    // success it stays set, which keeps the same dialog from making another project.
    _creating = true;
    _owner._error.clear();
    _owner.notifyChanged();
    QString slug = _owner.naming().slug().trimmed();
    // Hyphens left at the end are cut: "shop-2--" becomes "shop-2", and a lone "-" becomes empty.
    while (slug.endsWith(u'-'))
        slug.chop(1);
    const QString groupId = workgroup.groupId();
    const NewProject values{workgroup.sourceId(), _owner._flow, _owner.idea().idea().trimmed(), name, slug, workgroup.teamId()};
    const QString audio = _owner.idea().voice().recorded();
    Account *account = _owner._services.account;
    try {
        auto creating = TrelkApi::createProject(groupId, values);
        const Json reply = co_await std::move(creating);
        if (!self)
            co_return;
        const QString id = json::scalarText(reply, "id");
        if (account)
            runDetached(account->refresh(), "account after a new project");
        if (id.isEmpty()) {
            // Made, but nowhere to go: the caller reloads the list; a second press would make another.
            _creating = false;
            _createdWithoutId = true;
            _owner._error = QStringLiteral("Проект создан, но сервер не вернул его номер — обновите список");
            _owner.notifyChanged();
            co_return;
        }
        // The upload is awaited before finished is emitted. uploadRecording() swallows a failed
        // upload itself, so finished still follows.
        if (!audio.isEmpty()) {
            auto uploading = NewProjectDialogIdea::uploadRecording(id, audio);
            co_await std::move(uploading);
            if (!self)
                co_return;
        }
        Q_EMIT _owner.finished(id);
    } catch (...) {
        if (!self)
            co_return;
        _owner._error = failureText();
        _creating = false;
        _owner.notifyChanged();
    }
}
