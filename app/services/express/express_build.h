#pragma once

#include "core/files.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/agents/agent_resume.h"
#include "services/agents/agent_tune.h"
#include "services/coding_chats/coding_chat_store.h"
#include "services/express/express_build_acceptance.h"
#include "services/express/express_build_changes.h"
#include "services/express/express_build_phase.h"
#include "services/express/express_build_plan.h"
#include "services/express/express_build_questions.h"
#include "services/express/express_build_reports.h"
#include "services/express/express_build_team.h"
#include "services/express/express_build_tick.h"
#include "services/express/express_build_usage_limits.h"
#include "services/express/express_delivery.h"
#include "services/express/express_plan_review.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class CodingActivity;
class CodingService;
struct CodingSendOptions;

// The express build of one project on this computer: which version it builds, the platform's
// preparation of that version, the kit in the folder, the agent in the version's build chat and the
// tick that drives it, and the stop, pause, resume and hand-over. One build per project, kept until the
// program ends. Everything runs on the UI thread. What the build is doing is one phase
// (express_build_phase.h). Its parts keep their own state and are handed out whole: the tick
// (`tick()`), the plan stage (`plan()`), messages and plan changes (`changes()`), the status reports
// (`reports()`), the final acceptance (`acceptance()`), the questions, the usage limits and the team.
class ExpressBuild : public Notifier {
    Q_OBJECT
public:
    // The build's agent team; `useTeam(nullptr)` puts the program's back.
    ExpressBuildTeam &lanesTeam() const { return *_team; }
    void useTeam(std::unique_ptr<ExpressBuildTeam> team);
    // The coding chats' express hooks (pause, tune, version, ticks, permissions, turn ends, resume);
    // the start-up step installs them.
    static void installHooks();

    // The registry: one build per project id, never removed.
    static ExpressBuild &of(const Project &project);
    static ExpressBuild *find(const QString &projectId);
    // Bumped after every notification of any build.
    static CodingActivity &activity();

    static QCoro::Task<void> stopAll();
    static QStringList workingNow();
    static QString statusFor(const QString &projectId);

    // Durations of the tick, the reports and the plan check; tests shorten them and put them back with
    // `limits() = {}`. Times come from CodingService::now().
    struct Limits {
        std::chrono::milliseconds tickPeriod{15000};
        std::chrono::milliseconds stall{1800 * 1000};
        std::chrono::milliseconds idle{600 * 1000};
        std::chrono::milliseconds apiTickPause{2000};
        std::chrono::milliseconds interruptWait{60 * 1000};
        std::chrono::milliseconds interruptPoll{500};
        std::chrono::milliseconds reportRetry{15000};
        std::chrono::milliseconds planCheckLimit{12000};
    };
    static Limits &limits();
    static constexpr int wakesAllowed = 2;

    // Operations the screen and the coding chats start.
    QCoro::Task<bool> start(int agents, bool grant, int version, AgentTune tune);
    QCoro::Task<void> resume(int version);
    QCoro::Task<void> takeOver(int version, QString attemptId, QString expectedCommit);
    QCoro::Task<void> reconcileLegacy();
    QCoro::Task<void> stopForeign();
    QCoro::Task<void> stop();
    QCoro::Task<void> setPaused(bool paused);

    QCoro::Task<Json> _prepare(int agents, bool reconciled = false);
    // How many agents a build that goes on takes: the number its folder keeps for the version, at least one.
    // The lane count saved in the folder (lanes.json), read on a worker; at least 1.
    QCoro::Task<int> _savedAgents(QString folder) const;
    QCoro::Task<void> _launch();
    QCoro::Task<ChatPtr> _chat();
    QCoro::Task<void> _ensureAlone();
    QCoro::Task<void> _prepared();
    // Applies a build task: kit, layout, mode and receipt; a new attempt makes earlier work stale.
    QCoro::Task<void> _install(Json task);
    // A take-over and a reconciliation: no other agent in the folder, then its HEAD (none when the build went).
    QCoro::Task<std::optional<QString>> _aloneHead();
    // Installs `task` and goes on from it: the build when it builds, else its plan (drawn again when
    // `replan`, else only when none waits for approval); a failed planning throws its error.
    QCoro::Task<void> _installAndGoOn(Json task, bool replan);
    void _setMode(qint64 agents, const QString &lanePrompt);
    QCoro::Task<void> releaseInputs();


    // The tick (express_build_tick.h).
    ExpressBuildTick &tick() { return _tick; }
    const ExpressBuildTick &tick() const { return _tick; }

    // The status reports (express_build_reports.h).
    ExpressBuildReports &reports() { return _reports; }
    const ExpressBuildReports &reports() const { return _reports; }
    QCoro::Task<QString> workspaceHead();
    QString readReport() const;

    // The plan stage (express_build_plan.h).
    ExpressBuildPlan &plan() { return _plan; }
    const ExpressBuildPlan &plan() const { return _plan; }

    // Messages to the agent and plan changes (express_build_changes.h).
    ExpressBuildChanges &changes() { return _changes; }
    const ExpressBuildChanges &changes() const { return _changes; }
    bool applyingChange() const { return _phase.applyingChange(); }

    // The final acceptance of a built commit and the version tag (express_build_acceptance.h); the
    // ownership of the build's result.
    ExpressBuildAcceptance &acceptance() { return _acceptance; }
    // Throws ExpressBuildException unless this machine and user may save the result now.
    void checkResultOwner(const Json &version) const;
    QCoro::Task<void> resultPublished(Json version, QString commit);
    bool gitResultPending(const Json &version) const;
    // Whether the platform still shows this machine's attempt building (or ready, with `allowReady`).
    // Never throws: a refusal leaves its text in `error` and answers false.
    QCoro::Task<bool> _verifyManualOwner(bool allowReady = false);

    // What the screen reads.
    const Project &project() const { return _project; }
    CodingService &coding() const;
    QString dir() const;
    ExpressDelivery _delivery() const { return ExpressDelivery(dir(), _version); }
    bool paused() const;
    bool _confirmed() const;
    bool canDispatch() const;
    QString activeRevision() const;
    AgentTune agentTune() const;
    QList<ChatPtr> _versionChats() const;
    int sessionNumber() const { return int(_versionChats().size()); }
    QString chatTitle() const { return QStringLiteral("Сборка v") + QString::number(_version); }
    bool _foreignStatus(const Json &status) const;
    bool usesHelperTicks() const;
    qint64 contextLimit() const;
    bool team() const { return _agents > 1 && !_lanePrompt.isEmpty(); }
    // The agent's questions and their answers (express_build_questions.h).
    QList<Json> questions() const { return _questions.questions(); }
    QString questionScope() const { return _questions.questionScope(); }
    static QString taskQuestionKey(const QString &revision, const Json &status, const QString &text)
    {
        return ExpressBuildQuestions::taskQuestionKey(revision, status, text);
    }
    QCoro::Task<void> refreshTaskQuestions() { return _questions.refreshTaskQuestions(); }
    bool canAnswer(const QString &question) const { return _questions.canAnswer(question); }
    bool answering(const QString &question) const { return _questions.answering(question); }
    QCoro::Task<void> answer(QString question, QString answer) { return _questions.answer(std::move(question), std::move(answer)); }
    QCoro::Task<void> submitClarification(QString text) { return _questions.submitClarification(std::move(text)); }
    QCoro::Task<void> _appendAnswer(QString question, QString answer, QString key)
    {
        return _questions._appendAnswer(std::move(question), std::move(answer), std::move(key));
    }
    const QString &answerSyncNote() const { return _questions.answerSyncNote(); }
    const Json &taskQuestions() const { return _questions.taskQuestions(); }

    qint64 version() const { return _version; }
    // While no agent runs, the screen tells the build which version the platform shows and its status.
    void setIdleVersion(qint64 version);
    void setIdleStatus(Json status);
    const QString &branch() const { return _branch; }
    qint64 agents() const { return _agents; }
    const QString &lanePrompt() const { return _lanePrompt; }
    bool running() const { return _running; }
    const QString &stage() const { return _stage; }
    const QString &error() const { return _error; }
    const Json &status() const { return _status; }
    const QString &report() const { return _report; }
    const QList<qint64> &foreignAgents() const { return _foreignAgents; }
    bool planning() const { return _phase.planning(); }
    ExpressPhase phase() const { return _phase.now(); }
    const QString &reconcileMessage() const { return _reconcileMessage; }
    const QString &sourceSha() const { return _sourceSha; }
    bool approving() const { return _phase.approving(); }
    int generation() const { return _generation; }
    bool pausing() const { return _pausing; }
    bool pauseChanging() const { return _pauseChanging; }
    bool answerRecorded() const { return _answerRecorded; }

    bool launchConfirmSet() const { return bool(_launchConfirm); }
    const std::function<void()> &launchConfirm() const { return _launchConfirm; }

    // Usage limits and failed turns (express_build_usage_limits.h).
    QCoro::Task<Json> retryCheckpoint(QString lane) { return _limits.retryCheckpoint(std::move(lane)); }
    QCoro::Task<Json> limitCheckpoint(QString lane) { return _limits.limitCheckpoint(std::move(lane)); }
    QCoro::Task<ResumeDelivery> prepareLimitContinuation(ContinuationPtr continuation)
    {
        return _limits.prepareLimitContinuation(std::move(continuation));
    }
    QList<ContinuationPtr> continuations() const { return _limits.continuations(); }
    bool waitingForLimit(const QString &lane) const { return _limits.waitingForLimit(lane); }
    QCoro::Task<void> retryFailedTurn(Json row) { return _limits.retryFailedTurn(std::move(row)); }
    bool preparingContinuation() const { return _limits.preparingContinuation(); }
    bool retryingLane(const QString &lane) const { return _limits.retryingLane(lane); }
    static void _installLimitHooks();
    // Set by the parts that land later (limits, lanes).
    void setAnswerRecorded(bool recorded) { _answerRecorded = recorded; }
    void setError(const QString &error) { _error = error; }
    void _setStage(const QString &stage);
    void notifyListeners();

Q_SIGNALS:
    // A delivery run ended; a caller that found one under way waits for this.
    void reportRunEnded();
    void taskQuestionsLoaded();

private:
    friend class ExpressBuildAcceptance;
    friend class ExpressBuildChanges;
    friend class ExpressBuildPlan;
    friend class ExpressBuildQuestions;
    friend class ExpressBuildReports;
    friend class ExpressBuildTick;
    friend class ExpressBuildUsageLimits;
    explicit ExpressBuild(Project project);
    // The receipt as ExpressDelivery keeps it: asked on the UI thread without a read once warmed.
    Json _receipt() const;
    // Reads the receipt on a worker when the kept one is not the file's.
    QCoro::Task<void> _warmReceipt(qint64 version) const;
    // The platform's branch name as git takes it, or none: refused when it starts with "-" or git
    // does not take it as a branch name.
    static QCoro::Task<std::optional<QString>> _checkedBranch(QString folder, QString branch);
    // The steps of a resume: a rejected result's status reopened (false: stop there), a running build
    // taken on.
    QCoro::Task<bool> _reopenRejected(QString folder);
    QCoro::Task<void> _goOnRunning();

    Project _project;
    std::unique_ptr<ExpressBuildTeam> _team;
    qint64 _version = 0;
    QString _branch = QStringLiteral("local");
    qint64 _agents = 1;
    QString _lanePrompt;
    bool _running = false;
    QString _stage;
    QString _error;
    Json _status = Json::object();
    QString _report;
    QList<qint64> _foreignAgents;
    ExpressBuildPhase _phase;
    QString _reconcileMessage;
    QString _sourceSha;
    int _generation = 0;
    std::function<void()> _launchConfirm;
    bool _pausing = false;
    bool _pauseChanging = false;
    bool _answerRecorded = false;
    ExpressBuildAcceptance _acceptance{*this};
    ExpressBuildChanges _changes{*this};
    ExpressBuildPlan _plan{*this};
    ExpressBuildQuestions _questions{*this};
    ExpressBuildReports _reports{*this};
    ExpressBuildTick _tick{*this};
    ExpressBuildUsageLimits _limits{*this};
};
