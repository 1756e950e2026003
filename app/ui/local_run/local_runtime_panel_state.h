#pragma once

#include "core/hook.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class QTimer;

// One service of the program that runs now for the project.
struct RuntimeService {
    QString title;
    QString address; // "" when it has none
    QString detail;
    bool operator==(const RuntimeService &) const = default;
};

// What the runtime overview shows of the project's folders and of everything the program runs for the
// project: the prototype and design viewers, demo tunnels, the product's local run, building agents.
// It only reads the other services; while the card is open it repaints every 2 s.
class LocalRuntimePanelState : public Notifier {
    Q_OBJECT
public:
    // A local viewer of prototypes or designs.
    struct Viewer {
        bool open = false;
        QString projectId; // of its current session; "" when it has none
        QString title;     // the design's title; "" for prototypes
        QString url;
    };
    // An agent building a prototype or a design variant.
    struct AgentBuild {
        QString componentId;
        QString variant; // the design variant's letter
        QString stage;
        bool agentRunning = false;
    };
    // What the prototypes and designs subsystems tell, installed when they land.
    struct Hooks {
        Hook<Viewer()> mockupViewer;
        Hook<Viewer()> designViewer;
        Hook<QList<AgentBuild>(QString projectId)> mockupBuilds;
        Hook<QList<AgentBuild>(QString projectId)> designBuilds;
    };
    static Hooks &hooks();

    static constexpr std::chrono::seconds repaintPeriod{2};

    explicit LocalRuntimePanelState(Project project, QObject *parent = nullptr);
    // The repaint period, read when the panel opens; tests shorten it.
    struct Limits {
        std::chrono::milliseconds repaint = repaintPeriod;
    };
    Limits &limits() { return _limits; }

    const Project &project() const { return _project; }
    bool isOpen() const { return _open; }
    bool repainting() const;
    QString mockupsDir() const { return _mockupsDir; }
    QString designsDir() const { return _designsDir; }
    QString chatsDir() const { return _chatsDir; }
    QString projectFolder() const;

    // The running services in the order the card lists them.
    QList<RuntimeService> services() const;
    QString summary() const;

    // The card opened or closed: starts or stops the repaint and, on opening, resolves the folders.
    void setExpanded(bool open);
    // The view went away or was hidden for good.
    void dispose();

private:
    QCoro::Task<void> _resolveFolders();

    Project _project;
    bool _open = false;
    QTimer *_timer;
    Limits _limits;
    QString _mockupsDir;
    QString _designsDir;
    QString _chatsDir;
};
