#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/coding_chats/coding_service.h"
#include "services/epic_file/epic_progress.h"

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

// One tile of the chat list: a chat of the main service or, nested under its build, of a lane.
struct CodingChatTile {
    QPointer<CodingService> service;
    ChatPtr chat;
    bool nested = false;
    QString role;

    QString title() const;
    QString subtitle() const;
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

    static constexpr double followSlack = 80; // pixels from the end that still count as the end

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

    // The chat list.
    QList<CodingChatTile> tiles() const;
    static std::optional<QString> buildVersion(const QString &title);
    bool tileSelected(const CodingChatTile &tile) const;
    QCoro::Task<void> newChat();
    QCoro::Task<void> openTile(QString lane, QString chatId);
    QCoro::Task<void> deleteChat(QString lane, QString chatId);

    // Following the end of the message list.
    bool atBottom() const { return _atBottom; }
    int unseen() const { return _unseen; }
    void setAtBottom(bool atBottom);
    // The list scrolled: stores the offset on the service and tells whether it is near the end.
    void scrolled(double offset, double largest);
    void toBottom();
    // The count of the shown chat's messages at the last change; set by the view's restore.
    void setSeenCount(int count) { _seenCount = count; }

    // The input: the text is passed on; true when the service took it (the field is cleared then).
    QCoro::Task<bool> send(QString text);
    bool sending() const { return _sending; }
    // Why the last text stayed in the field; "" when it went.
    const QString &inputNote() const { return _inputNote; }
    QCoro::Task<void> setAllowAll(bool on);
    QCoro::Task<void> interrupt();

    // What the screen reads of the shown service.
    bool autoMode() const;
    QString autoLine() const;
    QString prepStatus() const;
    bool paused() const;
    bool pauseChanging() const { return _pauseChanging; }
    QCoro::Task<void> togglePause();
    bool turnInShownChat() const;
    QString sendTooltip() const;
    QString interruptTooltip() const;
    // The "работает…" row at the end of the messages.
    bool workingRow() const;

    // The prompts.
    QString permissionText() const;
    QString questionText() const;
    QString questionsNoticeText() const;
    QString questionsButtonText() const;
    bool stalledAll() const;
    bool questionsNoticeShown() const;
    QHash<QString, QStringList> holds() const;

    // The agent error block.
    QString loginAgent() const;
    bool offersClaudeInstall() const;
    // "codex" or "kimi" when the status asks to connect that agent, else "".
    QString setupAgent() const;

    CodingFlowView flowView() const;

    static QString timeLabel(const QDateTime &at, const QDateTime &now);

Q_SIGNALS:
    void autoStartRequested();
    // The view should jump to the end of the list after the frame.
    void followEnd();
    // The view should animate to the end.
    void scrollToEnd();
    // The service took the text that `send` was given.
    void inputTaken(const QString &text);

private:
    void _onChange();
    QCoro::Task<void> _loadLanes();
    void _watchTaken();

    CodingScreenHost _host;
    QPointer<CodingService> _main;
    bool _started = false;
    bool _atBottom = true;
    int _unseen = 0;
    int _seenCount = 0;
    QString _seenChat;
    bool _sending = false;
    bool _pauseChanging = false;
    QString _inputNote;
    // The text of a send under way, its chat and the chat's count before it.
    QString _pendingText;
    ChatPtr _pendingChat;
    qsizetype _pendingCount = -1;
    QMetaObject::Connection _activity;
};
