#pragma once

#include "ui/express/express_actions_state_loads.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/common/navigator.h"
#include "ui/express/express_actions_state_rows.h"
#include "ui/express/express_actions_state_runs.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ExpressBuild;
class ExpressScreenState;

// The "Требует действия" panel of the express tab: what waits for a person on the current version,
// from the platform's express state, the interview's open questions, the build agent's task
// questions, the platform's rows of every computer of the project and this computer's journal; and
// what each row's button does. One state per tab, kept across the tab's rebuilds.
class ExpressActionsPanelState : public Notifier {
    Q_OBJECT
public:
    // Calls into work that lands later (the interview's answer dialog, the brief critic's summary).
    // Not installed: nothing happens, and the rows that need them stay out.
    struct Hooks {
        // True once the answer went to the platform.
        Hook<QCoro::Task<bool>(Navigator *navigator, QString projectId, QString questionId, QString text)> showInterviewAnswer;
        // The critic's summary has a review with pending findings or a failure record.
        Hook<bool(const Json &critic)> criticNeedsAction;
    };
    static Hooks &hooks();

    static constexpr int shownRows = 3;

    explicit ExpressActionsPanelState(ExpressScreenState *screen, QObject *parent = nullptr);
    ~ExpressActionsPanelState() override;

    void setNavigator(Navigator *navigator) { _navigator = navigator; }
    // The screen's latest state; a different one empties the question rows that no longer fit and loads.
    void handOver(const Json &express);
    bool expanded() const { return _expanded; }
    void toggleExpanded();

    ExpressActionsLoads &loads() { return _loads; }
    const ExpressActionsLoads &loads() const { return _loads; }
    const ExpressActionsRows &rows() const { return _rows; }
    ExpressActionsRuns &runs() { return _runs; }
    const ExpressActionsRuns &runs() const { return _runs; }

    // Derived values.
    Json _version() const;
    Json _interview() const;
    int _number() const;
    QString _attempt() const;
    QString _interviewId() const;
    int _openQuestions() const;
    // The version is ready or fixed.
    bool _settled() const;
    bool _blocked() const;
    bool _needsTaskQuestions() const;
    bool _localPlan() const;
    bool _planChange() const;

private:
    friend class ExpressActionsLoads;
    friend class ExpressActionsRows;
    friend class ExpressActionsRuns;

    ExpressBuild &_build() const;
    bool _current() const { return !_disposed; }

    QPointer<ExpressScreenState> _screen;
    Project _project;
    QPointer<Navigator> _navigator;
    std::optional<Json> _express;
    bool _expanded = false;
    bool _disposed = false;
    ExpressActionsLoads _loads{*this};
    ExpressActionsRows _rows{*this};
    ExpressActionsRuns _runs{*this};
};
