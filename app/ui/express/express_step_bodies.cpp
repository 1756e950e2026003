#include "ui/express/express_step_bodies.h"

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

namespace {

QWidget *stepColumn(QWidget *parent, const char *name, QVBoxLayout *&column)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return box;
}

QLabel *stepNote(const QString &text, QWidget *parent)
{
    QLabel *note = runparts::note(text, parent);
    QFont font = note->font();
    font.setPixelSize(13);
    note->setFont(font);
    return note;
}

QString planMark(const QString &state)
{
    if (state == QLatin1String("done"))
        return QStringLiteral("✓");
    if (state == QLatin1String("blocked"))
        return QStringLiteral("!");
    return QStringLiteral("○");
}

// The plan's items, one line each; the text shown while there is no plan.
QWidget *planTile(ExpressScreenState *state, QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QWidget *tile = stepColumn(parent, "express.plan", column);
    const QList<PlanItem> items = state->_planItems();
    if (items.isEmpty()) {
        column->addWidget(stepNote(QStringLiteral("План появится после выбора внешнего вида."), tile));
        return tile;
    }
    for (qsizetype at = 0; at < items.size(); ++at) {
        const PlanItem &item = items[at];
        const QString number = item.number.isEmpty() ? QString::number(at + 1) : item.number;
        QLabel *line = runparts::label(planMark(item.state) + QLatin1Char(' ') + number + QStringLiteral(". ") + item.title, tile, 13);
        line->setObjectName(QStringLiteral("express.plan.item"));
        column->addWidget(line);
    }
    return tile;
}

// The build step while the build is under way: the build's own work note, the plan's progress and the
// build's error. Before that, the text that it appears after the plan; in the plan step, while the plan
// is next, the plan waiting with its approval, or the start of its preparation when there is none.
QWidget *buildStep(ExpressScreenState *state, QWidget *parent, bool offerPlan)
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
    if (!offerPlan || next != QLatin1String("build") || build.planning())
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

} // namespace

QWidget *originalIdea(ExpressScreenState *state, QWidget *parent)
{
    const std::optional<Json> &express = state->state();
    const QString idea = express ? json::string(*express, "original_idea") : QString();
    if (idea.trimmed().isEmpty())
        return nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *block = stepColumn(parent, "express.idea", column);
    const bool open = state->ideaExpanded();
    const QPointer<ExpressScreenState> guard(state);
    auto *toggle = runparts::button(QStringLiteral("Первоначальная идея"), QStringLiteral("express.idea"), [guard] {
        if (guard)
            guard->toggleIdea();
    }, block, "text");
    toggle->setObjectName(QStringLiteral("express.idea.toggle"));
    toggle->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(block->palette()).legible(runparts::blue), 18));
    column->addWidget(toggle, 0, Qt::AlignLeft);
    if (open) {
        QLabel *text = runparts::label(idea, block, 13);
        text->setObjectName(QStringLiteral("express.idea.text"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    return block;
}

QWidget *body(ExpressScreenState *state, int step, QWidget *parent)
{
    ExpressBuild &build = state->_build();
    const bool awaited = build.awaitingPlanApproval();
    switch (step) {
    case 1:
        return state->_number() >= 2 ? originalIdea(state, parent) : nullptr;
    case 3:
        if (state->_next() != QLatin1String("build") && !awaited && !build.planning())
            return planTile(state, parent);
        return buildStep(state, parent, true);
    case 4:
        return buildStep(state, parent, false);
    default:
        return nullptr;
    }
}

} // namespace expresssteps
