#pragma once

#include "ui/express/express_build_actions.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/express/express_final_test.h"
#include "ui/express/express_look_actions.h"
#include "ui/express/express_operations.h"
#include "ui/express/express_plan_view.h"
#include "ui/express/express_tab_links.h"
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

    static constexpr int wideLayout = 980;
    static const QStringList &nextKeys();

    // Starts the tab: the question timer, a push of the action journal and the first load.
    explicit ExpressScreenState(Project project, QObject *parent = nullptr);
    ~ExpressScreenState() override;
    void dispose();

    // The dialogs, the navigation and the navigator the screen installs (`ExpressTabLinks`).
    ExpressTabLinks &links() { return _links; }
    const ExpressTabLinks &links() const { return _links; }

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
    // The agent check, the critic, the build chat, the brief's edit and the journal.
    QCoro::Task<bool> _agentReady(QString task, QString agent = {});
    QCoro::Task<void> _openCritic(Json summary, QString focus = {});
    void _openAgentChat(const QString &lane);
    QCoro::Task<void> editBrief();
    QCoro::Task<void> openJournal(int version);

    // The final test and fixation of the version (`ExpressFinalTest`).
    ExpressFinalTest &finalTest() { return _finalTest; }
    const ExpressFinalTest &finalTest() const { return _finalTest; }

    void setError(const QString &text);
    bool mounted() const { return !_disposed; }

    // The build step's operations (`ExpressBuildActions`).
    ExpressBuildActions &buildActions() { return _buildActions; }
    const ExpressBuildActions &buildActions() const { return _buildActions; }
    // The time of the version's last change list (express_screen_state_build.cpp).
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

    Project _project;
    ExpressTabLinks _links;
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
};
