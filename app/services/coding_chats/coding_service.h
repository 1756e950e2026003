#pragma once

#include "services/coding_chats/coding_auto.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/agent_sessions/agent_event.h"
#include "services/agent_sessions/agent_questions.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_failure.h"
#include "services/agents/agent_registry.h"
#include "services/agents/agent_resume.h"
#include "services/agents/agent_tune.h"
#include "services/agents/auto_stop.h"
#include "services/coding_chats/coding_chat.h"
#include "services/coding_chats/coding_chat_halt.h"
#include "services/coding_chats/coding_chat_marks.h"
#include "services/coding_chats/coding_chat_session.h"
#include "services/coding_chats/coding_chat_store.h"
#include "services/coding_chats/coding_docs_impact.h"
#include "services/coding_chats/coding_engines.h"
#include "services/coding_chats/coding_flow.h"
#include "services/coding_chats/coding_folder_sync.h"
#include "services/coding_chats/coding_permissions.h"
#include "services/coding_chats/coding_registry.h"
#include "services/coding_chats/coding_reviews.h"
#include "services/coding_chats/coding_sessions.h"
#include "services/coding_chats/coding_usage_limits.h"
#include "services/coding_chats/epic_commands.h"
#include "services/epic_file/epic_progress.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>


// The one counter every coding service bumps when it notifies: the views that show coding state
// listen here instead of to each service.
class CodingActivity : public Notifier {
    Q_OBJECT
public:
    int value() const { return _value; }
    void bump()
    {
        ++_value;
        notifyChanged();
    }

private:
    int _value = 0;
};

// One row of the express build's action journal, opened or refreshed.
struct ExpressActionReport {
    Project project;
    QString source;
    QString command;
    QString detail;
    QString title;
    int version = 0;
    Json checkpoint = Json::object();
};

// The chat engine of one project, or of one lane of an express team build: the façade over one part
// per concern (the chats, the live session, the permission queue, the flow, continuous development,
// the epic reviews, the docs-impact check, the screen's marks, the folder's sync, the usage limits, the halt),
// each handed out whole. Made and found through `CodingRegistry`, keyed by the project id (or the
// project id, "#" and the lane), until its project closes.
class CodingService : public Notifier {
    Q_OBJECT
public:
    // Calls into subsystems built later; each installs its part when it lands.
    struct Hooks {
        // The express build: the pause of development, its agent's tune, its version number, whether
        // the helper gives the ticks, whether the folder lets the agent run docker compose, the
        // checkpoint of a journal row (it reads the agent's status file, so it is awaited), and the
        // turn end of a chat that belongs to the build.
        Hook<bool(const QString &projectId)> developmentPaused;
        Hook<std::optional<AgentTune>(const QString &projectId)> expressTune;
        Hook<int(const QString &projectId)> expressVersion;
        Hook<bool(const QString &projectId)> usesHelperTicks;
        Hook<bool(const QString &folder)> permissionsGranted;
        Hook<QCoro::Task<Json>(QString projectId, QString lane)> retryCheckpoint;
        Hook<void(const QString &projectId, const QString &chatId, const QString &lane)> codexTurnDone;
        // The express action journal.
        Hook<void(const ExpressActionReport &report)> reportExpressAction;
        Hook<void(const QString &projectId, const QString &source)> resolveExpressAction;
        // The express build's checkpoint for a limit continuation of a lane (empty when it neither plans
        // nor builds), and its own readying of a due express continuation.
        Hook<QCoro::Task<Json>(QString projectId, QString lane)> limitCheckpoint;
        Hook<QCoro::Task<ResumeDelivery>(ContinuationPtr continuation)> prepareLimitContinuation;
        // Resumes the express build of that version after a new sign-in.
        Hook<QCoro::Task<void>(QString projectId, int version)> expressResume;
        // The design kit's skill files; never fails.
        Hook<QCoro::Task<void>(QString projectId, QString folder)> writeDesignSkills;
        // Critic and code reviews: the full review of the project by the agent, submitted to the
        // platform; and the independent review of a subject's pushed commit, which gives {"mode": …}
        // and, unless the mode is "off", the review's "run".
        Hook<QCoro::Task<FullReviewOutcome>(Project project)> fullReview;
        Hook<QCoro::Task<Json>(IndependentReviewRequest request)> independentReview;
    };
    static Hooks &hooks();
    static CodingActivity &activity();

    static constexpr int titleLength = 40;


    // Chats and their files.
    QCoro::Task<void> load();
    QCoro::Task<ChatPtr> newChat(QString epic = {}, QString kind = {}, QString title = {});
    QCoro::Task<void> deleteChat(QString chatId);
    QCoro::Task<void> setLane(QString title, QString dir);
    QCoro::Task<void> switchTo(QString chatId);
    QCoro::Task<void> openChat(QString lane, QString chatId);
    // The chats and their files (`CodingChatStore`).
    CodingChatStore &store() { return _store; }
    const CodingChatStore &store() const { return _store; }

    // The live agent session and the chat it works in (`CodingChatSession`).
    CodingChatSession &chatSession() { return _live; }
    const CodingChatSession &chatSession() const { return _live; }

    // The platform's coding flow of the project and the views beside it (`CodingFlow`).
    CodingFlow &codingFlow() { return _flowPart; }
    const CodingFlow &codingFlow() const { return _flowPart; }

    // The docs-impact check and merge requests of the user's branch (`CodingDocsImpact`).
    static inline const QString docsImpactMarker = QStringLiteral("__docs_impact__");
    CodingDocsImpact &docsImpact() { return _docsImpact; }
    const CodingDocsImpact &docsImpact() const { return _docsImpact; }

    // Continuous development over the flow's epics (`CodingAuto`).
    CodingAuto &autoDev() { return _auto; }
    const CodingAuto &autoDev() const { return _auto; }

    // Epic commands and reviews (`CodingReviews`).
    CodingReviews &reviews() { return _reviews; }
    const CodingReviews &reviews() const { return _reviews; }

    // The folder's sync before an agent's task (`CodingFolderSync`).
    CodingFolderSync &folderSync() { return _folderSync; }

    // Forgets the last error or refusal text of a send.
    void clearStatus()
    {
        _status.clear();
        notifyListeners();
    }

    // What the screen left here and what it has not seen yet (`CodingChatMarks`).
    CodingChatMarks &marks() { return _marks; }
    const CodingChatMarks &marks() const { return _marks; }

    // The agent's usage limits and the continuations after them (`CodingUsageLimits`).
    CodingUsageLimits &usageLimits() { return _limits; }
    const CodingUsageLimits &usageLimits() const { return _limits; }

    // A chat halted by an expired sign-in or a stop by hand (`CodingChatHalt`).
    CodingChatHalt &chatHalt() { return _halt; }
    const CodingChatHalt &chatHalt() const { return _halt; }

    // The agent's permission requests and questions (`CodingPermissions`).
    CodingPermissions &permissions() { return _permissions; }
    const CodingPermissions &permissions() const { return _permissions; }

    // Express hooks; what the build reads of the live session is the session's (`chatSession()`).
    void reportExpressAction(const QString &title, const QString &command, const QString &detail);
    QString actionSource() const;
    bool developmentPaused() const;

    // State read by the screens and the other services.
    const QString &lane() const { return _lane; }
    const QString &laneTitle() const { return _laneTitle; }
    const QString &laneDir() const { return _laneDir; }
    const Project &project() const { return _project; }
    const QString &status() const { return _status; }
    QString workDir() const;
    // The one-line status of this service's coding, "" when nothing runs.
    QString statusLine() const;

    // The time the service reads: `clock`, the system's when empty; tests fix it and put it back with
    // `limits() = {}`.
    struct Limits {
        std::function<QDateTime()> clock;
    };
    static Limits &limits();
    static QDateTime now();

private:
    friend class CodingAuto;
    friend class CodingChatHalt;
    friend class CodingChatMarks;
    friend class CodingChatSession;
    friend class CodingDocsImpact;
    friend class CodingFlow;
    friend class CodingFolderSync;
    friend class CodingPermissions;
    friend class CodingRegistry;
    friend class CodingUsageLimits;
    friend class CodingReviews;

    CodingService(Project project, std::optional<QString> lane);
    // "main" for the project's main service, else the lane id.
    QString laneName() const;

    void notifyListeners();

    QString _lane;
    bool _isLane = false;
    QString _laneTitle;
    QString _laneDir;
    Project _project;
    CodingChatStore _store;
    CodingChatSession _live{*this};
    CodingUsageLimits _limits{*this};
    CodingChatHalt _halt{*this};
    QString _status;
    CodingPermissions _permissions{*this};
    CodingDocsImpact _docsImpact{*this};
    CodingFlow _flowPart{*this};
    CodingReviews _reviews{*this};
    CodingAuto _auto{*this};
    CodingChatMarks _marks{*this};
    CodingFolderSync _folderSync{*this};
};
