/*
 * Runs the life of one project's screen state and answers what the user may do in it. start()
 * registers the state by project id, sets up the watches, launches the first loads and attaches to
 * the project's socket, whose events and frames go to the events part. dispose() undoes this once,
 * and the destructor calls it too, so closing early and then deleting is fine. The role checks
 * combine the project's fields with the permission from the loaded card.
 */
#include "ui/projects/project_screen_state.h"

#include "core/detached.h"
#include "services/platform_client/account.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_paths.h"
#include "services/projects/wizard_busy.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace {

// Holds plain pointers without ownership; start() adds an entry and dispose() removes it, so a
// state is found here only between the two.
QHash<QString, ProjectScreenState *> &liveScreens()
{
    static QHash<QString, ProjectScreenState *> screens;
    return screens;
}

} // namespace

bool ProjectScreenState::oneOf(const QString &value, std::initializer_list<const char *> options)
{
    for (const char *option : options)
        if (value == QString::fromUtf8(option))
            return true;
    return false;
}

ProjectScreenState::Hooks &ProjectScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

// An unknown id gives nullptr, the default value for a pointer in QHash, so callers must test the
// result.
ProjectScreenState *ProjectScreenState::live(const QString &projectId) { return liveScreens().value(projectId); }

void ProjectScreenState::showTab(const QString &projectId, ProjectTab tab, std::optional<ChatsSection> section)
{
    if (ProjectScreenState *screen = live(projectId))
        screen->selection().selectTab(tab, section);
}

ProjectScreenState::ProjectScreenState(Project project, QString userId, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _userId(std::move(userId))
{
}

ProjectScreenState::~ProjectScreenState() { dispose(); }

void ProjectScreenState::start()
{
    if (_started)
        return;
    _started = true;
    const QString id = _project.id;
    liveScreens().insert(id, this);
    connect(&Account::instance(), &Notifier::changed, this, [this] { _selection.keepLastShown(); });
    WizardBusy::instance().watch(id, _card.name());
    hooks().autoSyncWatch(_project);
    // The id and slug are passed as arguments, not captured: a coroutine copies its parameters
    // into its frame, while captures would die with this temporary lambda at the first suspension.
    runDetached([](QString projectId, QString slug) -> QCoro::Task<void> {
        const auto report = co_await ProjectPaths::ensure(projectId, slug);
        Q_UNUSED(report);
    }(id, _project.slug), "project data migration");
    runDetached(TrelkApi::appEvent(id, QStringLiteral("app.open")), "app event");
    runDetached(_card.loadCard(), "project card");
    runDetached(_rail.loadQuestionCount(), "open question count");
    runDetached(_rail.loadChangesCount(), "changes count");
    // Becomes null when the state is destroyed, so a callback arriving later does nothing.
    QPointer<ProjectScreenState> self(this);
    _subscription = ProjectSockets::attach(
        id, [self](const QString &type, const Json &payload) {
            if (self)
                self->_events.onEvent(type, payload);
        },
        [self](const Json &frame) {
            if (self)
                self->_events.onFrame(frame);
        });
    hooks().installRelays();
    hooks().installConferenceRelay();
}

void ProjectScreenState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _events.stop();
    disconnect(&Account::instance(), nullptr, this, nullptr);
    // A state that never started has no registration, watch or subscription to undo.
    if (!_started)
        return;
    const QString id = _project.id;
    // If a second state for the same project has started, it replaced this entry; the check keeps
    // the older one from unregistering it.
    if (liveScreens().value(id) == this)
        liveScreens().remove(id);
    WizardBusy::instance().unwatch(id);
    hooks().autoSyncUnwatch(id);
    if (_subscription)
        _subscription->detach();
    _subscription.reset();
    hooks().closeViewerOf(id);
    hooks().codingCloseProject(id);
}

bool ProjectScreenState::client() const { return _project.isClient(); }
bool ProjectScreenState::express() const { return _selection.flow() == QLatin1String("express") && !client(); }

// Only func "assistant" needs a further role: with wgRole "owner" it passes, with another
// non-admin role it fails, while any other func passes unless the user is a client.
bool ProjectScreenState::infraAllowed() const
{
    if (client())
        return false;
    if (_project.func != QLatin1String("assistant"))
        return true;
    return _project.wgRole == QLatin1String("owner") || _project.wgRole == QLatin1String("admin");
}

bool ProjectScreenState::analyst() const
{
    return oneOf(_project.func, {"ba", "admin"}) || oneOf(_project.wgRole, {"owner", "admin"});
}

bool ProjectScreenState::tasksEditable() const
{
    if (client())
        return false;
    // my() is an empty object until loadCard() fills it, so before that only wgRole can grant
    // editing.
    const QString permission = json::string(_card.my(), "permission");
    return oneOf(permission, {"edit", "admin"}) || oneOf(_project.wgRole, {"owner", "admin"});
}

void ProjectScreenState::afterFrame(std::function<void()> step)
{
    // The context object drops the call if the state is destroyed; the flag covers a state that is
    // disposed but still alive.
    QTimer::singleShot(0, this, [this, step = std::move(step)] {
        if (!_disposed)
            step();
    });
}
