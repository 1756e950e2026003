#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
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
        std::function<void(const Project &)> autoSyncWatch;
        std::function<void(const QString &projectId)> autoSyncUnwatch;
        std::function<void(const QString &projectId)> autoSyncPoke;
        // "idle", "syncing", "offline" or "failed", and the last sync message.
        std::function<QString(const QString &projectId)> autoSyncState;
        std::function<QString(const QString &projectId)> autoSyncError;
        std::function<void(const QString &projectId)> codingRefreshFlow;
        // Stops and drops the project's coding services when its screen goes.
        std::function<void(const QString &projectId)> codingCloseProject;
        std::function<void(const QString &type, const Json &frame)> conferenceSignal;
        // Closes the local prototype viewer when it shows this project.
        std::function<void(const QString &projectId)> closeViewerOf;
        // Mirrors the platform's documents into the folder (DocsChannel.sync).
        std::function<QCoro::Task<void>(QString projectId, QString folder)> docsSync;
        std::function<QString(const QString &projectId)> expressStatus;
        // While the full code review runs for the project: its part text ("" for one part); else nothing.
        std::function<std::optional<QString>(const QString &projectId)> fullReview;
        std::function<bool(const QString &projectId)> transcribing;
        std::function<bool(const QString &projectId)> voiceInterviewLive;
        std::function<void(QWidget *parent, const Project &project)> stageInfo;
        // Points the conference's signal sender and the prototype viewer's pointer at the project sockets.
        std::function<void()> installRelays;
    };
    static Hooks &hooks();

    static QStringList tabTitles(bool client, bool express, bool platformAdmin, bool infraAllowed);
    static QString telemetryKey(const QString &title);
    // Selects a tab of a live project screen; nothing when the project has none.
    static void showTab(const QString &projectId, const QString &title, const QString &section = {});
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
    QString chatsShown() const;
    bool designMode() const { return _designMode; }
    int wizardRevision() const { return _wizardRevision; }
    int openQuestions() const { return _openQuestions; }
    int changesWaiting() const { return _changesWaiting; }

    QStringList titles() const;
    int selected() const;
    QString selectedTitle() const;
    void select(int index);
    void selectTab(const QString &title, const QString &section = {});
    void setFlow(const QString &flow);
    void setDesignMode(bool on);
    void setChatsSection(const QString &section);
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

    // The live section of a handle ("express", "wizard", "files", "chats", "mockups", "designs", ...).
    void setLive(const QString &handle, QWidget *section);
    QWidget *liveSection(const QString &handle) const;
    void request(const QString &handle, const QString &name, const Json &argument = {});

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
    QString workText(const QString &title) const;
    struct Badge {
        QString text;
        QColor color;
        QString tooltip;
    };
    std::optional<Badge> badge(const QString &title) const;

    static constexpr std::chrono::milliseconds docsRefreshDelay{2000};
    // Time left until the pending documents refresh, or -1 without one.
    int docsRefreshRemainingMs() const;
    static constexpr std::chrono::milliseconds railThrottle{250};

Q_SIGNALS:
    // The rail's signals changed (at most once per 250 ms).
    void railChanged();

private:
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
    QString _chatsSection;
    bool _designMode = false;
    int _wizardRevision = 0;
    int _openQuestions = 0;
    int _changesWaiting = 0;
    int _selected = 0;
    QString _lastShownTitle;
    QString _lastReported;
    QHash<QString, QPointer<QWidget>> _sections;
    QTimer *_docsTimer = nullptr;
    QTimer *_railTimer = nullptr;
    std::unique_ptr<ProjectSubscription> _subscription;
    bool _started = false;
    bool _disposed = false;
};
