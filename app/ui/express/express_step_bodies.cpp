/*
 * Chooses the content of the express screen's numbered steps and supplies the column and note that
 * step widgets are made from. body reads the state at the moment of the call and hands over to the
 * step's own builder; a null result means the step has nothing to show. Widgets are not updated in
 * place here: a click changes the state's marks, and the next build of the widget reads them.
 */
#include "ui/express/express_step_bodies.h"
#include "ui/express/express_step_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/express/express_build.h"
#include "services/express/express_plan.h"
#include "ui/common/icons.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_versions_step.h"
#include "ui/local_run/run_panel_parts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace expresssteps {


// The layout comes back through column, so the caller must add its widgets there and not to the
// returned box's parent.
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


// Returns null without a loaded state or when the idea is only whitespace. Trimming serves this
// test alone; the text is shown as stored.
QWidget *originalIdea(ExpressScreenState *state, QWidget *parent)
{
    const std::optional<Json> &express = state->state();
    const QString idea = express ? json::string(*express, "original_idea") : QString();
    if (idea.trimmed().isEmpty())
        return nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *block = stepColumn(parent, "express.idea", column);
    // Read once: the click flips the mark but leaves this block as it is, so the text and the
    // other chevron appear when the block is built again.
    const bool open = state->marks().ideaExpanded();
    const QPointer<ExpressScreenState> guard(state);
    auto *toggle = runparts::button(QStringLiteral("Первоначальная идея"), QStringLiteral("express.idea"), [guard] {
        if (guard)
            guard->marks().toggleIdea();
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
    const bool awaited = build.plan().awaitingPlanApproval();
    switch (step) {
    case 1:
        // The interview has priority. Without one, the original idea appears from version 2 on,
        // and version 1 gets nothing.
        if (QWidget *own = interviewStep(state, parent))
            return own;
        return state->_number() >= 2 ? originalIdea(state, parent) : nullptr;
    case 2:
        return lookStep(state, parent);
    case 3:
        // The plan tile or the note appears only if the next action isn't the build, no plan
        // awaits approval and none is being prepared. Any one of the three leads to the build step
        // instead.
        if (state->_next() != QLatin1String("build") && !awaited && !build.phase().planning()) {
            if (QWidget *tile = planTile(state, parent))
                return tile;
            return stepNote(QStringLiteral("План появится после выбора внешнего вида."), parent);
        }
        // Steps 3 and 4 share one builder; the flag is true for the plan step and false for the
        // build step.
        return buildStep(state, parent, true);
    case 4:
        return buildStep(state, parent, false);
    case 5:
        return launchPanel(state, parent);
    default:
        return nullptr;
    }
}

} // namespace expresssteps
