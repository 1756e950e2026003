#pragma once

#include "core/notifier.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class AgentSetupScreen;

// One request to show the setup wizard; completed when the wizard closes or a newer request replaces it.
struct AgentSetupRequest {
    bool done = false;
    Notifier finished;
    void complete();
};

// The program-wide request to show the wizard in the host: the wizard is on screen exactly while a
// request is pending.
class AgentSetupOverlay : public Notifier {
    Q_OBJECT
public:
    static AgentSetupOverlay &instance();

    const QString &agent() const { return _agent; }
    bool preview() const { return _preview; }
    bool shown() const { return bool(_pending); }
    int hostCount() const { return _hostCount; }
    // Counts the openings; every opening starts a fresh screen.
    int generation() const { return _generation; }

    // Shows the wizard on the agent (at once, replacing a shown one, whose opener resumes); the task
    // ends when this request ends.
    QCoro::Task<void> open(QString agent, bool preview);
    void close();

private:
    friend class AgentSetupHost;
    AgentSetupOverlay() = default;

    QString _agent = QStringLiteral("claude");
    bool _preview = false;
    std::shared_ptr<AgentSetupRequest> _pending;
    int _hostCount = 0;
    int _generation = 0;
};

// Wraps the whole application: draws the wizard above it while the overlay's request is pending, and
// keeps keyboard focus out of the application beneath meanwhile. Also leads agents that wait for the
// user into the notices, and the notices' agent links back into the wizard.
class AgentSetupHost : public QWidget {
    Q_OBJECT
public:
    explicit AgentSetupHost(QWidget *child, QWidget *parent = nullptr);
    ~AgentSetupHost() override;

    QWidget *child() const { return _child; }
    // The wizard on screen, or null.
    AgentSetupScreen *screen() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    QWidget *_child;
    QPointer<AgentSetupScreen> _screen;
    int _shownGeneration = -1;
};

// Opens the wizard on the agent ("claude", "codex", "kimi"; anything else is Claude Code), in the host
// when one is mounted, else as a dialog on the application's navigator; ends when this request ends
// (at once when there is nowhere to show it).
QCoro::Task<void> showAgentSetup(QWidget *context, QString agent, bool preview = false);
// The wizard of the agent that waits for the user; an empty id takes the first waiting agent, else Claude Code.
void openWaitingAgent(const QString &agent);
// The agent id of the recipe the text names.
QString normalAgentId(const QString &agent);
