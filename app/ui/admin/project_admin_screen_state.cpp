#include "ui/admin/project_admin_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>
#include <QSet>

namespace {

bool adminOneOf(const QString &value, std::initializer_list<const char *> options)
{
    for (const char *option : options)
        if (value == QLatin1String(option))
            return true;
    return false;
}

} // namespace

ProjectAdminScreenState::ProjectAdminScreenState(Project project, Json membership, std::function<void(QString)> onRenamed,
                                                 QObject *parent)
    : Notifier(parent),
      _project(std::move(project)),
      _membership(membership.is_object() ? std::move(membership) : Json::object()),
      _onRenamed(std::move(onRenamed)),
      _name(_project.name),
      _description(_project.description)
{
}

bool ProjectAdminScreenState::_isAdmin() const
{
    return json::string(_membership, "permission") == QLatin1String("admin")
        || adminOneOf(json::string(_membership, "wg_role"), {"owner", "admin"});
}

bool ProjectAdminScreenState::_isAnalyst() const
{
    return json::string(_membership, "func") == QLatin1String("ba")
        && adminOneOf(json::string(_membership, "permission"), {"edit", "admin"});
}

bool ProjectAdminScreenState::_canInvite() const { return _isAdmin() || _isAnalyst(); }

bool ProjectAdminScreenState::_canRemove(const Json &member) const
{
    if (!json::string(member, "via_team").isEmpty())
        return false;
    if (_isAdmin())
        return true;
    return _isAnalyst() && adminOneOf(json::string(member, "func"), {"developer", "client"});
}

bool ProjectAdminScreenState::_canEdit(const Json &member) const
{
    return _isAdmin() && json::string(member, "via_team").isEmpty();
}

QStringList ProjectAdminScreenState::_inviteFuncs() const
{
    if (_isAdmin())
        return {QStringLiteral("developer"), QStringLiteral("lead"), QStringLiteral("ba"), QStringLiteral("client"),
                QStringLiteral("assistant"), QStringLiteral("admin"), QStringLiteral("finance")};
    return {QStringLiteral("developer"), QStringLiteral("client")};
}

void ProjectAdminScreenState::dispose() { _disposed = true; }

QCoro::Task<void> ProjectAdminScreenState::_load()
{
    const QPointer<ProjectAdminScreenState> self(this);
    const quint64 load = ++_loads;
    const QString id = _project.id;
    QList<Json> members;
    try {
        auto reading = TrelkApi::members(id);
        members = co_await std::move(reading);
    } catch (...) {
        const QString text = failureText();
        if (self && _shown() && load > _shownLoad) {
            _error = text;
            notifyChanged();
        }
        co_return;
    }
    if (!self || !_shown())
        co_return;
    QList<Json> invites;
    if (_canInvite()) {
        auto reading = bestEffort(TrelkApi::projectInvites(id), "project invitations");
        const std::optional<QList<Json>> read = co_await std::move(reading);
        if (!self || !_shown())
            co_return;
        invites = read.value_or(QList<Json>());
    }
    auto readingCard = bestEffort(TrelkApi::project(id), "project record");
    const std::optional<Json> card = co_await std::move(readingCard);
    if (!self || !_shown())
        co_return;
    if (load < _shownLoad)
        co_return;
    if (card && card->is_object()) {
        if (_workgroupId.isEmpty())
            _workgroupId = json::string(*card, "workgroup_id");
        _gatesOff = json::boolean(*card, "gates_off");
        const Json *flow = json::field(*card, "flow");
        _flow = flow && flow->is_string() ? json::toQString(*flow) : _project.flow;
        _expressAgents = int(json::integer(*card, "express_agents", 1));
        const Json *lock = json::field(*card, "express_agents_lock");
        _agentsLock = lock && lock->is_object() ? std::optional<Json>(*lock) : std::nullopt;
    }
    _shownLoad = load;
    _members = std::move(members);
    _invites = std::move(invites);
    _error.clear();
    notifyChanged();
}

QCoro::Task<void> ProjectAdminScreenState::_save()
{
    const QString name = _name.trimmed();
    if (name.isEmpty() || _busy)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    _busy = true;
    _saved.clear();
    _error.clear();
    notifyChanged();
    const QString id = _project.id;
    const QString description = _description;
    try {
        auto saving = TrelkApi::updateProject(id, description, name);
        co_await std::move(saving);
        if (self && _shown()) {
            if (_onRenamed)
                _onRenamed(name);
            _saved = QStringLiteral("Сохранено");
        }
    } catch (...) {
        const QString text = failureText();
        if (self && _shown())
            _error = text;
    }
    if (!self || !_shown())
        co_return;
    _busy = false;
    notifyChanged();
}

// One member or invitation write, then the whole tab read again; a refusal is the tab's error.
QCoro::Task<void> ProjectAdminScreenState::_writeThenReload(QCoro::Task<Json> write)
{
    const QPointer<ProjectAdminScreenState> self(this);
    try {
        co_await std::move(write);
        if (!self || !_shown())
            co_return;
        auto loading = _load();
        co_await std::move(loading);
    } catch (...) {
        const QString text = failureText();
        if (self && _shown()) {
            _error = text;
            notifyChanged();
        }
    }
}

QCoro::Task<void> ProjectAdminScreenState::_editMember(Json member)
{
    if (!_dialogs.memberRole)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    auto asking = _dialogs.memberRole(member);
    const std::optional<MemberChoice> choice = co_await std::move(asking);
    if (!self || !_shown() || !choice)
        co_return;
    const QString id = _project.id;
    const QString userId = json::scalarText(member, "id");
    auto writing = _writeThenReload(TrelkApi::setMember(id, choice->func, choice->permission, userId));
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminScreenState::_removeMember(Json member)
{
    if (!_dialogs.memberRemove)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    auto asking = _dialogs.memberRemove(member);
    const bool yes = co_await std::move(asking);
    if (!self || !_shown() || !yes)
        co_return;
    const QString id = _project.id;
    const QString userId = json::scalarText(member, "id");
    auto writing = _writeThenReload(TrelkApi::removeMember(id, userId));
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminScreenState::_invite()
{
    if (!_dialogs.invite)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    QSet<QString> taken;
    for (const Json &member : _members.value_or(QList<Json>()))
        taken.insert(json::string(member, "email"));
    QList<Json> candidates;
    if (!_workgroupId.isEmpty()) {
        auto reading = bestEffort(TrelkApi::workgroupMembers(_workgroupId), "workgroup members");
        const std::optional<QList<Json>> people = co_await std::move(reading);
        if (!self || !_shown())
            co_return;
        for (const Json &person : people.value_or(QList<Json>()))
            if (!taken.contains(json::string(person, "email")))
                candidates << person;
    }
    auto asking = _dialogs.invite(candidates, _inviteFuncs(), _isAdmin());
    const std::optional<InviteChoice> choice = co_await std::move(asking);
    if (!self || !_shown() || !choice || choice->email.isEmpty())
        co_return;
    _error.clear();
    _info.clear();
    notifyChanged();
    const QString id = _project.id;
    const QString email = choice->email;
    const QString func = choice->func;
    std::optional<QString> byLink;
    try {
        auto attaching = TrelkApi::attachMember(id, email, func);
        const Json reply = co_await std::move(attaching);
        if (!self || !_shown())
            co_return;
        const QString name = json::string(reply, "name");
        _info = (name.isEmpty() ? email : name) + QStringLiteral(" — в проекте");
        notifyChanged();
        auto loading = _load();
        co_await std::move(loading);
        co_return;
    } catch (const ApiError &refusal) {
        if (refusal.code == QLatin1String("USER_NOT_FOUND") || refusal.code == QLatin1String("NOT_IN_WORKGROUP"))
            byLink = email;
        else if (self && _shown())
            _error = failureText(refusal);
    } catch (...) {
        if (self && _shown())
            _error = failureText();
    }
    if (!self || !_shown())
        co_return;
    if (!byLink) {
        notifyChanged();
        co_return;
    }
    auto inviting = _inviteByLink(email, func);
    co_await std::move(inviting);
}

QCoro::Task<void> ProjectAdminScreenState::_inviteByLink(QString email, QString func)
{
    const QPointer<ProjectAdminScreenState> self(this);
    const QString id = _project.id;
    try {
        auto inviting = TrelkApi::inviteMember(id, email, func);
        const Json reply = co_await std::move(inviting);
        if (!self || !_shown())
            co_return;
        const QString url = json::string(reply, "url");
        auto loading = _load();
        co_await std::move(loading);
        if (!self || !_shown() || !_dialogs.showLink)
            co_return;
        auto showing = _dialogs.showLink(email, url);
        co_await std::move(showing);
    } catch (...) {
        const QString text = failureText();
        if (self && _shown()) {
            _error = text;
            notifyChanged();
        }
    }
}

QCoro::Task<void> ProjectAdminScreenState::_revokeInvite(Json invitation)
{
    const QString id = _project.id;
    const QString inviteId = json::scalarText(invitation, "id");
    auto writing = _writeThenReload(TrelkApi::revokeInvite(id, inviteId));
    co_await std::move(writing);
}

void ProjectAdminScreenState::copyLink(const Json &invitation)
{
    if (_dialogs.copy)
        _dialogs.copy(json::string(invitation, "url"));
}
