#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/projects/wizard_memory.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class ProjectSubscription;
class QTimer;
class QWidget;

// The working state of one open project's screen: which sections the user sees, the selected one,
// the project card and counts, and what the project's realtime events refresh or announce.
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
    QString name() const { return _name; }
    int stage() const { return _stage; }
    QString stageName() const { return _stageName; }
    QString flow() const { return _flow; }
    const Json &my() const { return _my; }
    bool client() const;
    bool express() const;
    bool infraAllowed() const;
    bool analyst() const;
    bool tasksEditable() const;
    ChatsSection chatsShown() const { return _chatsSection; }
    bool designMode() const { return _designMode; }
    int wizardRevision() const { return _wizardRevision; }
    WizardMemory &wizardMemory() { return _wizardMemory; }
    int openQuestions() const { return _openQuestions; }
    int changesWaiting() const { return _changesWaiting; }

    QList<ProjectTab> tabs() const;
    int selected() const;
    ProjectTab selectedTab() const;
    void select(int index);
    // Nothing when the tab is not on this user's rail; a section is given for the chats tab only.
    void selectTab(ProjectTab tab, std::optional<ChatsSection> section = {});
    void setFlow(const QString &flow);
    void setDesignMode(bool on);
    void setChatsSection(ChatsSection section);
    void rename(const QString &name);
    // The telemetry screen of the selected tab, and the label the notices know it by.
    QString screenReport() const;
    QString noticeLabel() const;
    // Tells the notices which tab is shown, after the frame, when it changed.
    void reportShown();

    QCoro::Task<void> loadCard();
    QCoro::Task<void> loadQuestionCount();
    QCoro::Task<void> loadChangesCount();

    void onFrame(const Json &frame);
    void onEvent(const QString &type, const Json &payload);

    // Navigation handed to the sections.
    void openInterview();
    void openTasks();
    void openFiles();
    void openCoding(bool start = false);
    void openMockup(const QString &componentId = {});
    void openMockupVersion(const QString &mockupId);
    void openDesigns();
    void openDesign(const QString &componentId);
    void makeDesign(const QString &componentId, const QString &mockupId);
    void openDocuments();
    void openPrep();
    void openLocal();
    void openInfra();

    // The rail: work text (empty when idle) and at most one badge per tab.
    QString workText(ProjectTab tab) const;
    struct Badge {
        QString text;
        QColor color;
        QString tooltip;
    };
    std::optional<Badge> badge(ProjectTab tab) const;

    static constexpr std::chrono::milliseconds docsRefreshDelay{2000};
    // Time left until the pending documents refresh, or -1 without one.
    int docsRefreshRemainingMs() const;
    static constexpr std::chrono::milliseconds railThrottle{250};

Q_SIGNALS:
    // The rail's signals changed (at most once per 250 ms).
    void railChanged();

    // What the screen asks of its sections. A section connects, with itself as the context, to the
    // signals it answers when its factory builds it; the screen cuts those connections when the
    // section goes, so only the shown section hears them.
    // The server has news for the section of `tab` (express, wizard, tasks, files, artifacts, promo).
    void reloadRequested(ProjectTab tab);
    void chatsSectionRequested(ChatsSection section);
    void chatReloadRequested();
    void conferenceReloadRequested();
    void codingAutoStartRequested();
    void materialsReloadRequested();
    void docsRefreshRequested();
    void folderSyncRequested();
    void criticReloadRequested();
    void prepProgress(const Json &payload);
    // "documents" or "prep".
    void wizardBlockRequested(const QString &block);
    void expressDesignStepRequested();
    void infraErrorsReloadRequested();
    void localRunRequested();
    void mockupsEvent(const QString &type, const Json &payload);
    void mockupComponentRequested(const QString &componentId);
    void mockupRequested(const QString &mockupId);
    void designsEvent(const QString &type);
    void designComponentRequested(const QString &componentId);
    void designFromPrototypeRequested(const QString &componentId, const QString &mockupId);

private:
    static bool oneOf(const QString &value, std::initializer_list<const char *> options);
    void afterFrame(std::function<void()> step);
    void raiseRevision();
    void refreshDocsSoon();
    void notifyEvent(const QString &type, const Json &payload);
    void pingRail();
    QCoro::Task<void> refreshDocs();

    Project _project;
    QString _userId;
    QString _flow;
    QString _name;
    int _stage = 1;
    QString _stageName;
    Json _my = Json::object();
    ChatsSection _chatsSection = ChatsSection::ai;
    bool _designMode = false;
    int _wizardRevision = 0;
    WizardMemory _wizardMemory;
    int _openQuestions = 0;
    int _changesWaiting = 0;
    int _selected = 0;
    std::optional<ProjectTab> _lastShownTab;
    QString _lastReported;
    QTimer *_docsTimer = nullptr;
    QTimer *_railTimer = nullptr;
    std::unique_ptr<ProjectSubscription> _subscription;
    bool _started = false;
    bool _disposed = false;
};
