#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/agents/agent_tune.h"
#include "services/local_run/local_run.h"
#include "ui/express/express_build_actions.h"
#include "ui/express/express_final_test.h"
#include "ui/express/express_look_actions.h"
#include "ui/express/express_operations.h"
#include "ui/express/express_plan_view.h"
#include "ui/express/express_tab_loads.h"
#include "ui/express/express_tab_marks.h"
#include "ui/express/express_version_actions.h"

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ExpressBuild;
class Navigator;
class ThrottledListenable;

// What the start dialog offers and what the user chose there.
struct ExpressStartOffer {
    int version = 0;
    QString folder;
    QString branch;
    int agents = 1;
    bool granted = false;
    QStringList engines;
    AgentTune tune;
};
struct ExpressStartChoice {
    AgentTune tune;
    bool allow = false;
};

// What the confirmation of a final test shows; the user may turn `isolated` over there.
struct ExpressFixOffer {
    int version = 0;
    QString recorded;  // the commit the build reported
    QString confirmed; // the commit that is tested, tagged and fixed
    QString workspace; // the project folder's HEAD
    QString scenario;
    QString commands; // one command per line
    bool isolated = false;
};

// The working data of the project's "Экспресс" tab: the platform's express state beside the project's
// local build, its loads and timers (`ExpressTabLoads`), the values the steps read, and every operation
// the tab starts, run one at a time (or one per component) through `ExpressOperations`.
class ExpressScreenState : public Notifier {
    Q_OBJECT
public:
    // Calls into work that lands later: the critic, the prototypes and the final test's independent
    // review. Until installed a call does nothing and the controls that need one stay disabled.
    struct Hooks {
        // The brief's critic: whether its summary says work is under way, and its dialog (true: changed).
        Hook<bool(const Json &summary)> criticWorking;
        Hook<QCoro::Task<bool>(Navigator *navigator, QString projectId, Json summary, QString focus)> showCritic;
        // Clears a stale semantic review of a component's prototype; true when it had an error text.
        Hook<bool(const QString &projectId, const QString &componentId, const QString &pendingId)> retireSemanticReview;
        // Starts the version's local run (the run of a built version).
        Hook<void(ExpressScreenState *state)> startLocalRun;
        // The project's prototype and design services, which the tab re-renders on too.
        Hook<QList<const Notifier *>(const QString &projectId)> moreSignals;
        // The final test: the independent review of a release ({"mode", "run"}) and the reason of its
        // manual override (none when cancelled). Without the review a fixation stops before the tag.
        Hook<QCoro::Task<Json>(QString folder, std::function<void(QString)> progress, QString projectId, QString id, QString kind,
                               QString commit, bool pinnedRelease)>
            independentReview;
        Hook<QCoro::Task<std::optional<QString>>(ExpressScreenState *state)> reviewOverride;
    };
    static Hooks &hooks();

    // The build step's, the versions' and the critic's questions: a yes/no question (dialog name,
    // title, text, yes button), the move to the main process (none: cancelled, else whether the audit
    // is wanted), the change list for a version (none: cancelled) and the critic's full review.
    struct StepDialogs {
        std::function<QCoro::Task<bool>(QString name, QString title, QString text, QString yes)> confirm;
        std::function<QCoro::Task<std::optional<bool>>()> toClassic;
        std::function<QCoro::Task<std::optional<QString>>(int number, bool required)> changes;
        std::function<QCoro::Task<bool>(QString name)> criticFullReview;
    };

    // The questions the operations ask; the screen installs the real dialogs, tests their doubles.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<ExpressStartChoice>>(ExpressStartOffer offer)> startBuild;
        std::function<QCoro::Task<std::optional<QString>>(QString content)> editBrief;
        // Waits until the agent setup wizard closes.
        std::function<QCoro::Task<void>(QString agent)> agentSetup;
        std::function<QCoro::Task<void>(int version)> journal;
        // The final test's confirmation (the isolated choice, nothing when declined) and its device choice.
        std::function<QCoro::Task<std::optional<bool>>(ExpressFixOffer offer)> confirmFix;
        std::function<QCoro::Task<std::optional<QString>>(QString component, QList<RunDevice> devices)> chooseDevice;
    };
    // The project screen's navigation.
    struct Navigation {
        std::function<void()> openInterview;
        std::function<void(QString componentId)> openMockup;
        std::function<void()> openDesigns;
        std::function<void(QString componentId)> openDesign;
        std::function<void()> openFiles;
        std::function<void(bool start)> openCoding;
        std::function<void(QString flow)> setFlow;
    };

    static constexpr int wideLayout = 980;
    static const QStringList &nextKeys();

    // Starts the tab: the question timer, a push of the action journal and the first load.
    explicit ExpressScreenState(Project project, QObject *parent = nullptr);
    ~ExpressScreenState() override;
    void dispose();

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    void setNavigation(Navigation navigation) { _navigation = std::move(navigation); }
    void setNavigator(Navigator *navigator);
    const Navigation &navigation() const { return _navigation; }

    const Project &project() const { return _project; }
    // What the user opened, chose and typed on the tab.
    ExpressTabMarks &marks() { return _marks; }
    const ExpressTabMarks &marks() const { return _marks; }
    const std::optional<Json> &state() const { return _state; }
    const QString &error() const { return _error; }
    // Merges the build, the prototypes, the designs and the coding activity, 250 ms apart.
    ThrottledListenable &merged();
    const QString &criticError() const { return _criticError; }

    // The loads, the timers and the build's own files (`ExpressTabLoads`).
    ExpressTabLoads &loads() { return _loads; }
    const ExpressTabLoads &loads() const { return _loads; }
    static std::optional<QString> _mockupDraftId(const Json &latest, const Json &approved);

    // Derived values.
    ExpressBuild &_build() const;
    Json _version() const;
    int _number() const;
    QString _next() const;
    std::optional<Json> _critic() const;
    // The version's plan items and their difference from the accepted plan (`ExpressPlanView`).
    const ExpressPlanView &plan() const { return _plan; }
    // The telemetry screen: "project/express/" and the next step (or "other").
    QString screenName() const;

    // The operations: their runner, what is under way and how the last one ended (`ExpressOperations`).
    ExpressOperations &operations() { return _operations; }
    const ExpressOperations &operations() const { return _operations; }
    QCoro::Task<bool> _agentReady(QString task, QString agent = {});
    QCoro::Task<void> _openCritic(Json summary, QString focus = {});
    void _openAgentChat(const QString &lane);
    QCoro::Task<void> editBrief();
    QCoro::Task<void> openJournal(int version);

    // The final test and fixation of the version (`ExpressFinalTest`).
    ExpressFinalTest &finalTest() { return _finalTest; }
    const ExpressFinalTest &finalTest() const { return _finalTest; }
    QCoro::Task<void> _fix() { return _finalTest.fix(); }

    void setError(const QString &text);
    bool mounted() const { return !_disposed; }
    Navigator *navigator() const;

    // The build step's operations (`ExpressBuildActions`).
    ExpressBuildActions &buildActions() { return _buildActions; }
    const ExpressBuildActions &buildActions() const { return _buildActions; }
    // The questions of the build step, the versions' operations and the brief's critic; the time of
    // the version's last change list (express_screen_state_build.cpp).
    void setStepDialogs(StepDialogs dialogs) { _stepDialogs = std::move(dialogs); }
    std::optional<QDateTime> _lastChangesAt() const;
    static QString _hhmm(const std::optional<QDateTime> &time);
    // The versions' operations and the critic's (`ExpressVersionActions`).
    ExpressVersionActions &versions() { return _versions; }

    // The interview and look steps: the audit form and the operations (`ExpressLookActions`).
    Json _audit() const;
    ExpressLookActions &look() { return _look; }

Q_SIGNALS:
    // A step is to be opened and scrolled into view (a followed journal row).
    void stepFocusRequested(int step);

private:
    friend class ExpressBuildActions;
    friend class ExpressFinalTest;
    friend class ExpressLookActions;
    friend class ExpressOperations;
    friend class ExpressTabLoads;
    friend class ExpressVersionActions;

    bool _mounted() const { return !_disposed; }

    Project _project;
    Dialogs _dialogs;
    Navigation _navigation;
    QPointer<Navigator> _navigator;
    std::optional<Json> _state;
    QString _error;
    QString _criticError;
    ThrottledListenable *_signals = nullptr;
    bool _disposed = false;
    ExpressTabMarks _marks;
    ExpressOperations _operations{*this};
    ExpressBuildActions _buildActions{*this};
    ExpressFinalTest _finalTest{*this};
    ExpressLookActions _look{*this};
    ExpressVersionActions _versions{*this};
    ExpressTabLoads _loads{*this};
    ExpressPlanView _plan{*this};
    // The build step's and the versions' questions.
    StepDialogs _stepDialogs;
};
