// The danger zone of the administration section.
#include "ui/admin/project_admin_screen_state_danger.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/json.h"
#include "services/platform_client/trelk_api.h"
#include "ui/admin/project_admin_screen_state.h"

#include <QPointer>

ProjectAdminDanger::ProjectAdminDanger(ProjectAdminScreenState &owner)
    : _owner(owner)
{
}

// Four steps, each ending the chain if it yields nothing: the preview, the dialog with the typed
// slug, the reset itself, and the closing dialog that may lead on to documents from code. The
// section is busy during the two requests but not while a dialog is open.
QCoro::Task<void> ProjectAdminDanger::_resetDocs()
{
    if (_owner.busy() || !_owner._dialogs.docsReset)
        co_return;
    const QPointer<ProjectAdminScreenState> self(&_owner);
    const QString id = _owner._project.id;
    auto reading = _busyRequest(TrelkApi::docsResetPreview(id));
    const std::optional<Json> reply = co_await std::move(reading);
    // An empty reply covers a failed request, a refused run and a disposed section, so _shown()
    // needs no test of its own here.
    if (!self || !reply)
        co_return;
    auto asking = _owner._dialogs.docsReset(ProjectAdminScreenState::ResetPreview::fromJson(*reply), _owner._project.slug);
    const std::optional<QString> typed = co_await std::move(asking);
    // The section was free while the user typed, so another action may be running by now; the
    // reset then does not start.
    if (!self || !_owner._shown() || !typed || _owner.busy())
        co_return;
    auto resetting = _busyRequest(TrelkApi::docsReset(id, *typed));
    const std::optional<Json> result = co_await std::move(resetting);
    if (!self || !result)
        co_return;
    const AppSettings *store = _owner.settings();
    const QString folder = store ? store->syncDir(id) : QString();
    if (!_owner._dialogs.docsResetDone)
        co_return;
    auto telling = _owner._dialogs.docsResetDone(*result, folder);
    const bool fromCode = co_await std::move(telling);
    // The wizard needs a working folder, so a yes without one ends here.
    if (!self || !_owner._shown() || !fromCode || folder.isEmpty() || !_owner._dialogs.codeDocs)
        co_return;
    auto wizard = _owner._dialogs.codeDocs(id, folder);
    co_await std::move(wizard);
}

QCoro::Task<std::optional<Json>> ProjectAdminDanger::_busyRequest(QCoro::Task<Json> request)
{
    ActionOnce::Run run = _owner._actions.start();
    if (!run)
        co_return std::nullopt;
    const QPointer<ProjectAdminScreenState> self(&_owner);
    // The error of an earlier attempt goes before the wait, so a text seen afterwards belongs to
    // this request or a later one.
    _owner._error.clear();
    _owner.notifyChanged();
    Json reply;
    try {
        reply = co_await std::move(request);
    } catch (...) {
        const QString text = failureText();
        if (self && _owner._shown()) {
            _owner._error = text;
            _owner.notifyChanged();
        }
        co_return std::nullopt;
    }
    // A reply that arrives after dispose() is dropped, which keeps the caller from opening a
    // dialog for a closed section.
    if (!self || !_owner._shown())
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<void> ProjectAdminDanger::_destroy()
{
    if (_owner.busy() || !_owner._dialogs.destroy)
        co_return;
    const QPointer<ProjectAdminScreenState> self(&_owner);
    auto asking = _owner._dialogs.destroy(_owner._project.name, _owner._project.slug);
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self || !_owner._shown() || !typed)
        co_return;
    // The run is taken only after the dialog, and start() itself settles whether another action
    // got there first.
    ActionOnce::Run run = _owner._actions.start();
    if (!run)
        co_return;
    const QString id = _owner._project.id;
    // The project is gone whether or not the section still shows: the tab closes and the warnings
    // go to the main window, so both are taken before the wait.
    const auto deleted = _owner._services.onDeleted;
    const auto tell = _owner._dialogs.destroyWarnings;
    Json reply;
    try {
        auto deleting = TrelkApi::deleteProject(id, *typed);
        reply = co_await std::move(deleting);
    } catch (...) {
        const QString text = failureText();
        if (self && _owner._shown()) {
            _owner._error = text;
            _owner.notifyChanged();
        }
        co_return;
    }
    // The run ends with this coroutine, but busy() also looks at `_deleted`, so no further action
    // begins on the deleted project. It is set before the callback below, which may take the
    // section away.
    if (self)
        _owner._deleted = true;
    QStringList warnings;
    for (const Json &warning : json::array(reply, "warnings"))
        warnings << json::textForm(warning);
    // From here on only local copies are used, because closing the tab can destroy the section and
    // this object with it.
    if (deleted)
        deleted();
    if (warnings.isEmpty() || !tell)
        co_return;
    auto telling = tell(warnings);
    co_await std::move(telling);
}
