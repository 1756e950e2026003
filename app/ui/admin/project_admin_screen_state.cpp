/*
 * Holds the data and the actions behind the administration page: who the user is in the project,
 * the loaded team and project record, and the edited name and description. _load() gathers several
 * replies and publishes them together; _save() sends the edited texts and records success or
 * failure. Both copy what they need before waiting and check that the state is still there before
 * they write to it. Views learn of changes through the Notifier signal.
 */
#include "ui/admin/project_admin_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/notices.h"

#include <QPointer>

namespace {

// The text forms of a list's entries, or of one key of each object entry.
QStringList previewTexts(const Json &reply, const char *key, const char *inner = nullptr)
{
    QStringList out;
    for (const Json &entry : json::array(reply, key)) {
        // With an inner key, entries that are not objects are skipped: for "title", [{"title":
        // "A"}, 5] gives one text, from the first entry.
        if (!inner)
            out << json::textForm(entry);
        else if (entry.is_object())
            out << json::asText(json::field(entry, inner));
    }
    return out;
}

} // namespace

bool ProjectAdminScreenState::oneOf(const QString &value, std::initializer_list<const char *> options)
{
    for (const char *option : options)
        if (value == QLatin1String(option))
            return true;
    return false;
}

// A membership that is not an object becomes an empty one, so the role checks find no rights in
// it. The edited name and description start from the stored _project, as the parameter has been
// moved from.
ProjectAdminScreenState::ProjectAdminScreenState(Project project, Json membership, std::function<void(QString)> onRenamed,
                                                 QObject *parent)
    : Notifier(parent),
      _project(std::move(project)),
      _membership(membership.is_object() ? std::move(membership) : Json::object()),
      _onRenamed(std::move(onRenamed)),
      _name(_project.name),
      _description(_project.description)
{
    // Passes the ledger's changes on as the state's own. _save() calls notifyChanged() just at its
    // start, so its result is announced through this link.
    connect(_actions.notifier(), &ActionLedger::changed, this, &ProjectAdminScreenState::notifyChanged);
}

bool ProjectAdminScreenState::_isAdmin() const
{
    // Either source is enough: permission "edit" with wg_role "owner" is an administrator.
    return json::string(_membership, "permission") == QLatin1String("admin")
        || oneOf(json::string(_membership, "wg_role"), {"owner", "admin"});
}

bool ProjectAdminScreenState::_isAnalyst() const
{
    // Both conditions must hold, and the workgroup role does not count: func "ba" with permission
    // "view" fails here even for a workgroup owner.
    return json::string(_membership, "func") == QLatin1String("ba")
        && oneOf(json::string(_membership, "permission"), {"edit", "admin"});
}

ProjectAdminScreenState::ResetPreview ProjectAdminScreenState::ResetPreview::fromJson(const Json &reply)
{
    ResetPreview preview;
    // A reply of another kind gives an empty preview instead of an error.
    if (!reply.is_object())
        return preview;
    preview.documents = previewTexts(reply, "documents", "title");
    preview.signedBy = previewTexts(reply, "signed");
    preview.components = previewTexts(reply, "components", "name");
    preview.componentsKept = previewTexts(reply, "components_kept", "name");
    preview.mockups = json::integer(reply, "mockups");
    preview.designs = json::integer(reply, "designs");
    preview.briefs = json::integer(reply, "briefs");
    preview.questions = json::integer(reply, "questions");
    return preview;
}

ProjectAdminScreenState::Services ProjectAdminScreenState::Services::global()
{
    Services services;
    services.settings = AppSettings::instance();
    services.notices = &Notices::instance();
    services.account = &Account::instance();
    return services;
}

AppSettings *ProjectAdminScreenState::settings() const { return _services.settings; }

// The services must be set before this or account() is called, as both dereference the stored
// pointer.
Notices &ProjectAdminScreenState::notices() const { return *_services.notices; }

Account &ProjectAdminScreenState::account() const { return *_services.account; }

void ProjectAdminScreenState::dispose() { _disposed = true; }

QCoro::Task<void> ProjectAdminScreenState::_load()
{
    const QPointer<ProjectAdminScreenState> self(this);
    // Numbers the loads so that a late reply cannot replace a newer one. If load 2 is published
    // first, _shownLoad is 2, and load 1 is then dropped, whether it ends in data or in an error.
    const quint64 load = ++_loads;
    const QString id = _project.id;
    QList<Json> members;
    try {
        auto reading = TrelkApi::members(id);
        members = co_await std::move(reading);
    } catch (...) {
        // Without the members nothing is published: the lists already shown stay, and just the
        // error text changes.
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
    if (_team._canInvite()) {
        auto reading = bestEffort(TrelkApi::projectInvites(id), "project invitations");
        const std::optional<QList<Json>> read = co_await std::move(reading);
        if (!self || !_shown())
            co_return;
        // A failed read of the invitations shows as an empty list and does not stop the load.
        invites = read.value_or(QList<Json>());
    }
    auto readingCard = bestEffort(TrelkApi::project(id), "project record");
    const std::optional<Json> card = co_await std::move(readingCard);
    if (!self || !_shown())
        co_return;
    // Tested after the last wait. Nothing below suspends, so members, invitations and the project
    // record change as one step.
    if (load < _shownLoad)
        co_return;
    // If the project record could not be read, the cards keep what they had. A workgroup id that
    // is already known is not overwritten.
    if (card && card->is_object()) {
        if (_team._workgroupId.isEmpty())
            _team._workgroupId = json::string(*card, "workgroup_id");
        _cards.take(*card);
    }
    _shownLoad = load;
    _team._members = std::move(members);
    _team._invites = std::move(invites);
    _error.clear();
    notifyChanged();
}

QCoro::Task<void> ProjectAdminScreenState::_save()
{
    // A name of spaces alone counts as empty, and the save ends without a message.
    const QString name = _name.trimmed();
    if (name.isEmpty())
        co_return;
    // A run that is refused ends the save before any text is cleared. The accepted one is held
    // until the coroutine ends.
    ActionOnce::Run run = _actions.start();
    if (!run)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    _saved.clear();
    _error.clear();
    notifyChanged();
    // Copied before the wait, since the object may be gone when the reply comes.
    const QString id = _project.id;
    const QString description = _description;
    // The project screen learns the new name even when the user left the section before the reply.
    const std::function<void(QString)> renamed = _onRenamed;
    try {
        auto saving = TrelkApi::updateProject(id, description, name);
        co_await std::move(saving);
        // Deliberately outside the check of self, and after the reply, so a failed save never
        // announces a new name.
        if (renamed)
            renamed(name);
        if (self && _shown())
            _saved = QStringLiteral("Сохранено");
    } catch (...) {
        const QString text = failureText();
        if (self && _shown())
            _error = text;
    }
}
