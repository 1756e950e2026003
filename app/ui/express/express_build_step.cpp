#include "ui/express/express_step_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/express/express_build.h"
#include "services/express/express_plan.h"
#include "ui/common/icons.h"
#include "ui/express/express_banner.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_versions_step.h"
#include "ui/local_run/run_panel_parts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace expresssteps {

// The build step while the build is under way: the build's own work note, the plan's progress and the
// build's error. Before that, the text that it appears after the plan; in the plan step, while the plan
// is next, the plan waiting with its approval, or the start of its preparation when there is none.
QWidget *buildStep(ExpressScreenState *state, QWidget *parent, bool planStage)
{
    QVBoxLayout *column = nullptr;
    QWidget *step = stepColumn(parent, "express.build", column);
    ExpressBuild &build = state->_build();
    const bool awaited = build.awaitingPlanApproval();
    const QString next = state->_next();
    if (next == QLatin1String("building") && !awaited) {
        const QString note = ExpressBuild::statusFor(state->project().id);
        if (!note.isEmpty())
            column->addWidget(stepNote(note, step));
        column->addWidget(planTile(state, step));
        if (!build.error().isEmpty())
            column->addWidget(expressBanner(build.error(), TrelkTokens::danger(), step, "express.build.error"));
        return step;
    }
    column->addWidget(stepNote(QStringLiteral("Ход сборки виден после принятия плана."), step));
    if (!planStage || next != QLatin1String("build") || build.planning())
        return step;
    const QPointer<ExpressScreenState> guard(state);
    const bool idle = state->busy().isEmpty();
    if (!state->_planItems().isEmpty()) {
        // A plan waits: it is shown, and its approval is the plan stage's.
        column->addWidget(planTile(state, step));
        std::function<void()> approve;
        if (idle && ExpressScreenState::hooks().approvePlan.installed())
            approve = [guard] {
                if (guard)
                    runDetached(ExpressScreenState::hooks().approvePlan(guard.data()), "express plan approval");
            };
        column->addWidget(expressversions::operationButton(QStringLiteral("Начать сборку"), QStringLiteral("express.plan.start"),
                                                           TrelkIcon::PlayCircle, std::move(approve), step, "filled",
                                                           state->busy() == QLatin1String("plan")),
                          0, Qt::AlignLeft);
    } else if (!awaited) {
        std::function<void()> start;
        if (idle)
            start = [guard] {
                if (guard)
                    runDetached(guard->_startBuild(), "express build start");
            };
        column->addWidget(expressversions::operationButton(QStringLiteral("Подготовить план"), QStringLiteral("express.plan.prepare"),
                                                           TrelkIcon::Rocket, std::move(start), step, "filled",
                                                           state->busy() == QLatin1String("build")),
                          0, Qt::AlignLeft);
    }
    return step;
}

} // namespace expresssteps
