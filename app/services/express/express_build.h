#pragma once

#include "services/express/express_build_acceptance.h"
#include "core/files.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/agents/agent_resume.h"
#include "services/agents/agent_tune.h"
#include "services/coding_chats/coding_chat_store.h"
#include "services/express/express_build_changes.h"
#include "services/express/express_build_chats.h"
#include "services/express/express_build_launch.h"
#include "services/express/express_build_mode.h"
#include "services/express/express_build_ownership.h"
#include "services/express/express_build_pause.h"
#include "services/express/express_build_phase.h"
#include "services/express/express_build_plan.h"
#include "services/express/express_build_questions.h"
#include "services/express/express_build_receipt.h"
#include "services/express/express_build_reports.h"
#include "services/express/express_build_status.h"
#include "services/express/express_build_tick.h"
#include "services/express/express_build_team.h"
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

class CodingService;

// The express build of one project on this computer: which version it builds, whether it runs, its
// stage and error. One build per project (ExpressBuildRegistry), kept until the program ends.
// Everything runs on the UI thread. What the build is doing on top of running is one phase
// (express_build_phase.h). Its parts keep their own state and are handed out whole: the start, resume
// and take-over (`launch()`), one agent or a team (`mode()`), the version's chats (`chats()`), the
// receipt (`receipt()`), the agent's last status and report (`agentStatus()`), the tick (`tick()`),
// the plan stage (`plan()`), messages and plan changes (`changes()`), the status reports
// (`reports()`), the final acceptance (`acceptance()`), who owns the result (`ownership()`), the
// pause (`pause()`), the questions (`questions()`) and the usage limits (`usageLimits()`).
class ExpressBuild : public Notifier {
    Q_OBJECT
public:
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

    ExpressBuildLaunch &launch() { return _launch; }
    ExpressBuildMode &mode() { return _mode; }
    const ExpressBuildMode &mode() const { return _mode; }
    ExpressBuildChats &chats() { return _chats; }
    const ExpressBuildReceipt &receipt() const { return _receipt; }
    ExpressBuildStatus &agentStatus() { return _agentStatus; }
    const ExpressBuildStatus &agentStatus() const { return _agentStatus; }
    ExpressBuildTick &tick() { return _tick; }
    const ExpressBuildTick &tick() const { return _tick; }
    ExpressBuildReports &reports() { return _reports; }
    ExpressBuildPlan &plan() { return _plan; }
    const ExpressBuildPlan &plan() const { return _plan; }
    ExpressBuildChanges &changes() { return _changes; }
    ExpressBuildAcceptance &acceptance() { return _acceptance; }
    ExpressBuildOwnership &ownership() { return _ownership; }
    ExpressBuildPause &pause() { return _pause; }
    const ExpressBuildPause &pause() const { return _pause; }
    ExpressBuildQuestions &questions() { return _questions; }
    ExpressBuildUsageLimits &usageLimits() { return _usageLimits; }

    QCoro::Task<void> stop();
    // HEAD of the project folder; "" when there is none or git fails.
    QCoro::Task<QString> workspaceHead();

    // What the screen reads.
    const Project &project() const { return _project; }
    CodingService &coding() const;
    QString dir() const;
    // Whether a tick may send work: not paused, and confirmed (or launching with its confirmation).
    bool canDispatch() const;
    qint64 version() const { return _version; }
    // While no agent runs, the screen tells the build which version the platform shows.
    void setIdleVersion(qint64 version);
    const QString &branch() const { return _branch; }
    bool running() const { return _running; }
    const QString &stage() const { return _stage; }
    const QString &error() const { return _error; }
    // What the build is doing on top of running (express_build_phase.h); its parts move it.
    const ExpressBuildPhase &phase() const { return _phase; }
    // Bumped by a new attempt and by a stop: work started before answers to an older one.
    int generation() const { return _generation; }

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
    friend class ExpressBuildLaunch;
    friend class ExpressBuildPlan;
    friend class ExpressBuildQuestions;
    friend class ExpressBuildRegistry;
    friend class ExpressBuildReports;
    friend class ExpressBuildTick;
    friend class ExpressBuildUsageLimits;
    explicit ExpressBuild(Project project);

    Project _project;
    qint64 _version = 0;
    QString _branch = QStringLiteral("local");
    bool _running = false;
    QString _stage;
    QString _error;
    ExpressBuildPhase _phase;
    int _generation = 0;
    ExpressBuildMode _mode{*this};
    ExpressBuildChats _chats{*this};
    ExpressBuildReceipt _receipt{*this};
    ExpressBuildStatus _agentStatus{*this};
    ExpressBuildLaunch _launch{*this};
    ExpressBuildAcceptance _acceptance{*this};
    ExpressBuildChanges _changes{*this};
    ExpressBuildOwnership _ownership{*this};
    ExpressBuildPause _pause{*this};
    ExpressBuildPlan _plan{*this};
    ExpressBuildQuestions _questions{*this};
    ExpressBuildReports _reports{*this};
    ExpressBuildTick _tick{*this};
    ExpressBuildUsageLimits _usageLimits{*this};
};
