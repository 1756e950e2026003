#pragma once

#include "ui/coding_chats/coding_screen_state_chats.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/coding_chats/coding_service.h"
#include "services/epic_file/epic_progress.h"
#include "ui/coding_chats/coding_screen_state_follow.h"
#include "ui/coding_chats/coding_screen_state_input.h"
#include "ui/coding_chats/coding_screen_state_prompts.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the host gives the coding screen.
struct CodingScreenHost {
    Project project;
    bool express = false;
    std::function<void()> onOpenFiles;
    std::function<void()> onOpenLocal;
    std::function<void()> onOpenInfra;
};

// The epic flow bar's reading of the shown service: which case of the bar applies and its values.
struct CodingFlowView {
    enum class Case { loading, failed, noEpics, epic, stalled, allAccepted };
    Case kind = Case::loading;
    QString error;
    QList<Json> epics;
    Json epic;         // the current epic (case epic)
    int position = 0;  // one more than the current epic's place
    int done = 0;
    int total = 0;
    std::optional<Json> review;
    QString mode = QStringLiteral("off");
    // "notStarted", "working", "inProgress", "readyForReview", "reviewing", "reworkNeeded"; "" unknown.
    std::optional<EpicPhase> phase;
    bool started = false;
    bool commandsFree = true;
    QList<Json> stalled;
};

// The working state of the coding screen: the shown service, the chat list, the position of the
// message list, the input and the texts of the prompts and banners. The chats and everything that
// runs live in the coding services; this only reads them and forwards the user's actions.
class CodingScreenState : public Notifier {
    Q_OBJECT
public:
    // Calls into parts built elsewhere; each installs its own when it lands. Until then a control
    // bound to a missing call stays disabled.
    struct Hooks {
        // The express build's pause of the project's development.
        Hook<QCoro::Task<void>(QString projectId, bool paused)> setPaused;
        // The dialog of the agent's own questions; per question the chosen labels and a typed answer,
        // nothing when closed.
        Hook<QCoro::Task<std::optional<QList<QStringList>>>(QWidget *over, QList<AgentQuestion> questions)> questionsDialog;
    };
    static Hooks &hooks();

    explicit CodingScreenState(CodingScreenHost host, QObject *parent = nullptr);
    ~CodingScreenState() override;

    // Asks for confirmation (the screen's dialog) and starts continuous development; nothing while it runs.
    void startAuto();

    // Listens to the coding activity and starts the loads; once, when the screen is first shown.
    void start();
    bool started() const { return _started; }

    const CodingScreenHost &host() const { return _host; }
    CodingService &main() const;
    // The service the right side shows: the main one, or the lane the main one views.
    CodingService &svc() const;

    // The chat list (`chats()`), following the end of the messages (`follow()`), the input bar
    // (`input()`) and the texts of the prompts (`prompts()`).
    CodingScreenChats &chats() { return _chats; }
    const CodingScreenChats &chats() const { return _chats; }
    CodingScreenFollow &follow() { return _follow; }
    const CodingScreenFollow &follow() const { return _follow; }
    CodingScreenInput &input() { return _input; }
    const CodingScreenInput &input() const { return _input; }
    const CodingScreenPrompts &prompts() const { return _prompts; }

    // What the screen reads of the shown service.
    bool autoMode() const;
    QString autoLine() const;
    QString prepStatus() const;
    bool paused() const;
    bool pauseChanging() const { return _pauseChanging; }
    QCoro::Task<void> togglePause();
    // The "работает…" row at the end of the messages.
    bool workingRow() const;

    // The flow's stalled records: per record's id the epics it holds.
    QHash<QString, QStringList> holds() const;
    CodingFlowView flowView() const;

    static QString timeLabel(const QDateTime &at, const QDateTime &now);

Q_SIGNALS:
    void autoStartRequested();

private:
    friend class CodingScreenChats;
    friend class CodingScreenFollow;
    friend class CodingScreenInput;

    void _onChange();
    QCoro::Task<void> _loadLanes();

    CodingScreenHost _host;
    QPointer<CodingService> _main;
    bool _started = false;
    bool _pauseChanging = false;
    QMetaObject::Connection _activity;
    CodingScreenChats _chats{*this};
    CodingScreenFollow _follow{*this};
    CodingScreenInput _input{*this};
    CodingScreenPrompts _prompts{*this};
};
