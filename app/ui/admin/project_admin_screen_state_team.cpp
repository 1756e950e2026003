/*
 * Decides who may change a project's members and carries out the changes: editing, removing,
 * inviting and revoking. An action that needs an answer first awaits a dialog, then sends one
 * platform request and has the owner read the tab again, so the lists come from the platform and
 * are not patched here. An invitation first tries to attach an existing user and falls back to a
 * link when the platform does not know the person or finds them outside the workgroup. Errors,
 * dialogs and the project belong to the owner, which can go during a wait, so it is guarded and
 * tested after each one before it is used again.
 */
#include "ui/admin/project_admin_screen_state_team.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "ui/admin/project_admin_screen_state.h"

#include <QPointer>
#include <QSet>

ProjectAdminTeam::ProjectAdminTeam(ProjectAdminScreenState &owner)
    : _owner(owner)
{
}

bool ProjectAdminTeam::_canInvite() const { return _owner._isAdmin() || _owner._isAnalyst(); }

// A member who comes through a team cannot be removed here, not even by an administrator.
// Otherwise an administrator may remove anyone, while an analyst may remove a "developer" or a
// "client" but not, say, a "lead".
bool ProjectAdminTeam::_canRemove(const Json &member) const
{
    if (!json::string(member, "via_team").isEmpty())
        return false;
    if (_owner._isAdmin())
        return true;
    return _owner._isAnalyst() && ProjectAdminScreenState::oneOf(json::string(member, "func"), {"developer", "client"});
}

// Narrower than _canRemove(): an analyst may remove a developer but not change that developer's
// role.
bool ProjectAdminTeam::_canEdit(const Json &member) const
{
    return _owner._isAdmin() && json::string(member, "via_team").isEmpty();
}

QStringList ProjectAdminTeam::_inviteFuncs() const
{
    if (_owner._isAdmin())
        return {QStringLiteral("developer"), QStringLiteral("lead"), QStringLiteral("ba"), QStringLiteral("client"),
                QStringLiteral("assistant"), QStringLiteral("admin"), QStringLiteral("finance")};
    // An analyst can invite the same two roles that _canRemove() lets an analyst remove.
    return {QStringLiteral("developer"), QStringLiteral("client")};
}

// One member or invitation write, then the whole tab read again; a refusal is the tab's error.
QCoro::Task<void> ProjectAdminTeam::_writeThenReload(QCoro::Task<Json> write)
{
    const QPointer<ProjectAdminScreenState> self(&_owner);
    try {
        // The reply is dropped, because the reload brings the new state. No run is taken, so these
        // writes do not make the section busy.
        co_await std::move(write);
        if (!self || !_owner._shown())
            co_return;
        auto loading = _owner._load();
        co_await std::move(loading);
    } catch (...) {
        const QString text = failureText();
        if (self && _owner._shown()) {
            _owner._error = text;
            _owner.notifyChanged();
        }
    }
}

// The member is taken by value: a reference could dangle once the coroutine is suspended, and the
// id is read from it after the dialog.
QCoro::Task<void> ProjectAdminTeam::_editMember(Json member)
{
    if (!_owner._dialogs.memberRole)
        co_return;
    const QPointer<ProjectAdminScreenState> self(&_owner);
    auto asking = _owner._dialogs.memberRole(member);
    const std::optional<ProjectAdminScreenState::MemberChoice> choice = co_await std::move(asking);
    if (!self || !_owner._shown() || !choice)
        co_return;
    const QString id = _owner._project.id;
    const QString userId = json::scalarText(member, "id");
    auto writing = _writeThenReload(TrelkApi::setMember(id, choice->func, choice->permission, userId));
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminTeam::_removeMember(Json member)
{
    if (!_owner._dialogs.memberRemove)
        co_return;
    const QPointer<ProjectAdminScreenState> self(&_owner);
    auto asking = _owner._dialogs.memberRemove(member);
    const bool yes = co_await std::move(asking);
    // The dialog is the only confirmation, so a no or a closed section must stop here, before the
    // request is made.
    if (!self || !_owner._shown() || !yes)
        co_return;
    const QString id = _owner._project.id;
    const QString userId = json::scalarText(member, "id");
    auto writing = _writeThenReload(TrelkApi::removeMember(id, userId));
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminTeam::_invite()
{
    if (!_owner._dialogs.invite)
        co_return;
    const QPointer<ProjectAdminScreenState> self(&_owner);
    // People whose e-mail is already among the members are not offered again: with members A and B
    // and a workgroup of A, B and C, only C is a candidate. Before the members are loaded the set
    // is empty and nobody is left out.
    QSet<QString> taken;
    for (const Json &member : _members.value_or(QList<Json>()))
        taken.insert(json::string(member, "email"));
    QList<Json> candidates;
    // The workgroup list is only a help for the dialog. If there is no workgroup or the list
    // cannot be read, the dialog opens without candidates.
    if (!_workgroupId.isEmpty()) {
        auto reading = bestEffort(TrelkApi::workgroupMembers(_workgroupId), "workgroup members");
        const std::optional<QList<Json>> people = co_await std::move(reading);
        if (!self || !_owner._shown())
            co_return;
        for (const Json &person : people.value_or(QList<Json>()))
            if (!taken.contains(json::string(person, "email")))
                candidates << person;
    }
    auto asking = _owner._dialogs.invite(candidates, _inviteFuncs(), _owner._isAdmin());
    const std::optional<ProjectAdminScreenState::InviteChoice> choice = co_await std::move(asking);
    if (!self || !_owner._shown() || !choice || choice->email.isEmpty())
        co_return;
    // Both messages of the last attempt are cleared before the request, so an old success cannot
    // stand beside a new refusal.
    _owner._error.clear();
    _info.clear();
    _owner.notifyChanged();
    const QString id = _owner._project.id;
    const QString email = choice->email;
    const QString func = choice->func;
    // Carries the decision out of the handler, since C++ does not allow co_await inside a catch
    // block; the link request has to wait until after it.
    std::optional<QString> byLink;
    try {
        auto attaching = TrelkApi::attachMember(id, email, func);
        const Json reply = co_await std::move(attaching);
        if (!self || !_owner._shown())
            co_return;
        const QString name = json::string(reply, "name");
        // A reply without a name falls back to the e-mail, so the message always says who was
        // added.
        _info = (name.isEmpty() ? email : name) + QStringLiteral(" — в проекте");
        _owner.notifyChanged();
        auto loading = _owner._load();
        co_await std::move(loading);
        co_return;
    } catch (const ApiError &refusal) {
        // These two refusals mean the person cannot be attached directly, so they lead to a link
        // and are not shown. Any other refusal becomes the section's error.
        if (refusal.code == QLatin1String("USER_NOT_FOUND") || refusal.code == QLatin1String("NOT_IN_WORKGROUP"))
            byLink = email;
        else if (self && _owner._shown())
            _owner._error = failureText(refusal);
    } catch (...) {
        if (self && _owner._shown())
            _owner._error = failureText();
    }
    if (!self || !_owner._shown())
        co_return;
    if (!byLink) {
        _owner.notifyChanged();
        co_return;
    }
    auto inviting = _inviteByLink(email, func);
    co_await std::move(inviting);
}

QCoro::Task<void> ProjectAdminTeam::_inviteByLink(QString email, QString func)
{
    const QPointer<ProjectAdminScreenState> self(&_owner);
    const QString id = _owner._project.id;
    try {
        auto inviting = TrelkApi::inviteMember(id, email, func);
        const Json reply = co_await std::move(inviting);
        if (!self || !_owner._shown())
            co_return;
        // The list is reloaded before the link is shown, so the new invitation is already in the
        // tab behind the dialog.
        const QString url = json::string(reply, "url");
        auto loading = _owner._load();
        co_await std::move(loading);
        if (!self || !_owner._shown() || !_owner._dialogs.showLink)
            co_return;
        auto showing = _owner._dialogs.showLink(email, url);
        co_await std::move(showing);
    } catch (...) {
        const QString text = failureText();
        if (self && _owner._shown()) {
            _owner._error = text;
            _owner.notifyChanged();
        }
    }
}

// Revoking asks no question first. The write and the reload, with their error handling, are left
// to _writeThenReload().
QCoro::Task<void> ProjectAdminTeam::_revokeInvite(Json invitation)
{
    const QString id = _owner._project.id;
    const QString inviteId = json::scalarText(invitation, "id");
    auto writing = _writeThenReload(TrelkApi::revokeInvite(id, inviteId));
    co_await std::move(writing);
}

// Takes the link from the invitation's own record, so it can be copied again long after the link
// dialog was closed.
void ProjectAdminTeam::copyLink(const Json &invitation)
{
    if (_owner._dialogs.copy)
        _owner._dialogs.copy(json::string(invitation, "url"));
}
