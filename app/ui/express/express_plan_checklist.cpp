#include "core/trelk_tokens.h"
#include "services/express/express_plan.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"
#include "ui/local_run/run_panel_parts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace expresssteps {

namespace {

QString planMark(const QString &state)
{
    if (state == QLatin1String("done"))
        return QStringLiteral("✓");
    if (state == QLatin1String("blocked"))
        return QStringLiteral("!");
    return QStringLiteral("○");
}

} // namespace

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

} // namespace expresssteps
