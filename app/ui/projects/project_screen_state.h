#pragma once

#include "ui/projects/project_screen_state_card.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/projects/project_screen_state_events.h"
#include "ui/projects/project_screen_state_navigation.h"
#include "ui/projects/project_screen_state_rail.h"
#include "ui/projects/project_screen_state_selection.h"
#include "ui/projects/wizard_memory.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class ProjectSubscription;
class QWidget;

// The working state of one open project's screen, a façade over parts that each own their state: the
// project's card (`card()`), which tab is shown and how (`selection()`), the rail's marks and counts
// (`rail()`), the navigation handed to the sections (`navigation()`) and what the project's realtime
// events refresh or announce (`events()`). It keeps the project, the user's roles in it, the wizard's
// memory and the screen's life: its start, its subscription and its end.
class ProjectScreenState : public Notifier {
    Q_OBJECT
public:
    // Calls into subsystems built later; each installs its part when it lands. A subsystem whose
    // answers below change announces it with ProjectWork::changedSomewhere(), which redraws the rail.
    struct Hooks {
        Hook<void(const Project &)> autoSyncWatch;
        Hook<void(const QString &projectId)> autoSyncUnwatch;
        Hook<void(const QString &projectId)> autoSyncPoke;
        // "idle", "syncing", "offline" or "failed", and the last sync message.
        Hook<QString(const QString &projectId)> autoSyncState;
        Hook<QString(const QString &projectId)> autoSyncError;
        Hook<void(const QString &projectId)> codingRefreshFlow;
        // Stops and drops the project's coding services when its screen goes.
        Hook<void(const QString &projectId)> codingCloseProject;
        Hook<void(const QString &type, const Json &frame)> conferenceSignal;
        // Closes the local prototype viewer when it shows this project.
        Hook<void(const QString &projectId)> closeViewerOf;
        // Mirrors the platform's documents into the folder (DocsChannel.sync).
        Hook<QCoro::Task<void>(QString projectId, QString folder)> docsSync;
        Hook<QString(const QString &projectId)> expressStatus;
        // While the full code review runs for the project: its part text ("" for one part); else nothing.
        Hook<std::optional<QString>(const QString &projectId)> fullReview;
        Hook<bool(const QString &projectId)> transcribing;
        Hook<bool(const QString &projectId)> voiceInterviewLive;
        Hook<void(QWidget *parent, const Project &project)> stageInfo;
        // Points the prototype viewer's pointer at the project sockets.
        Hook<void()> installRelays;
        // The mesh conference's signals out through the project's socket.
        Hook<void()> installConferenceRelay;
    };
    static Hooks &hooks();

    // Selects a tab of a live project screen; nothing when the project has none.
    static void showTab(const QString &projectId, ProjectTab tab, std::optional<ChatsSection> section = {});
    static ProjectScreenState *live(const QString &projectId);

    ProjectScreenState(Project project, QString userId, QObject *parent = nullptr);
    ~ProjectScreenState() override;

    // Watches, subscriptions and first loads; called once when the screen first appears.
    void start();
    // The screen's tab is closing: timers, watches and the subscription end.
    void dispose();

    const Project &project() const { return _project; }
    const QString &userId() const { return _userId; }
    bool client() const;
    bool express() const;
    bool infraAllowed() const;
    bool analyst() const;
    bool tasksEditable() const;
    WizardMemory &wizardMemory() { return _wizardMemory; }

    ProjectScreenCard &card() { return _card; }
    const ProjectScreenCard &card() const { return _card; }
    ProjectScreenSelection &selection() { return _selection; }
    const ProjectScreenSelection &selection() const { return _selection; }
    ProjectScreenRail &rail() { return _rail; }
    const ProjectScreenRail &rail() const { return _rail; }
    ProjectScreenNavigation &navigation() { return _navigation; }
    ProjectScreenEvents &events() { return _events; }
    const ProjectScreenEvents &events() const { return _events; }

private:
    friend class ProjectScreenCard;
    friend class ProjectScreenEvents;
    friend class ProjectScreenNavigation;
    friend class ProjectScreenRail;
    friend class ProjectScreenSelection;

    static bool oneOf(const QString &value, std::initializer_list<const char *> options);
    // Runs `step` once the current frame is done, unless the screen went by then.
    void afterFrame(std::function<void()> step);

    Project _project;
    QString _userId;
    WizardMemory _wizardMemory;
    std::unique_ptr<ProjectSubscription> _subscription;
    bool _started = false;
    bool _disposed = false;
    ProjectScreenCard _card{*this};
    ProjectScreenSelection _selection{*this};
    ProjectScreenRail _rail{*this};
    ProjectScreenNavigation _navigation{*this};
    ProjectScreenEvents _events{*this};
};
