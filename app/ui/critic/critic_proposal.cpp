/*
 * Builds three blocks of the critic dialog from a CriticDetail: the proposed rewrite, the outcome
 * of the re-check and the history. Each builder returns a new widget under the given parent, or
 * null when it has nothing to show, so callers must check for null. The blocks are snapshots: they
 * read the detail and the state while being built and do not follow later changes. Buttons start
 * coroutines on the state through a guarded pointer, as it may be gone by the click. Open folds
 * are kept in _opened, so a rebuilt block comes up the same way.
 */
#include "ui/critic/critic_dialog.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/plain_label.h"
#include "ui/critic/critic_card.h"
#include "ui/critic/critic_dialog_parts.h"
#include "ui/critic/critic_dialog_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The proposal, re-check and history blocks of the critic dialog.

using namespace criticparts;

namespace {

// Wraps a constant as a colour source: the widget passed in is ignored, so the answer is the same
// wherever the text or panel sits.
CriticText::Colour fixed(QColor colour)
{
    return [colour](const QWidget *) { return colour; };
}

// Unlike fixed(), this asks criticcolour::blue() anew with the widget at each call, so the colour
// may depend on that widget.
CriticText::Colour blue()
{
    return [](const QWidget *at) { return criticcolour::blue(at); };
}

// A collapsed part whose content is made when it is first opened; each opening and closing is reported
// and told to `toggled`. Made `open`, it shows its content at once.
QWidget *expandable(const QString &title, const QString &action, std::function<QWidget *(QWidget *)> make, QWidget *parent, bool bold, bool open,
                    std::function<void(bool)> toggled)
{
    // The part owns the toggle, the layout and the content, so deleting it removes the whole fold.
    auto *part = new QWidget(parent);
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *toggle = new QPushButton(title, part);
    toggle->setObjectName(action);
    setStyleRole(toggle, "variant", QStringLiteral("text"));
    if (bold)
        toggle->setFont(sizedFont(toggle->font(), 14, QFont::Bold));
    column->addWidget(toggle, 0, Qt::AlignLeft);
    // Bare pointers are enough here: chevron runs during this call and from the click handler,
    // whose connection ends with `part`, the toggle's parent. The muted colour is read from the
    // palette at each call.
    const auto chevron = [toggle, part](bool shown) {
        toggle->setIcon(trelkIcon(shown ? TrelkIcon::ChevronDown : TrelkIcon::ChevronRight, TrelkTokens::of(part->palette()).muted(), 18));
    };
    // Shared, because the click handler outlives this call and has to change both values. The
    // QPointer turns null if the content is destroyed from outside, and the next click then makes
    // it again.
    auto holder = std::make_shared<QPointer<QWidget>>();
    // Kept apart from the content's visibility: a content just put in shows only on the next turn.
    auto shown = std::make_shared<bool>(open);
    // Starting open does not call `toggled`: the caller passed the flag in and so already knows.
    if (open) {
        *holder = make(part);
        column->addWidget(*holder);
    }
    chevron(open);
    // First click on a closed part: *shown goes from false to true, the holder is null, so the
    // content is made, added and shown, and toggled(true) runs. Second click: *shown goes back to
    // false and the same content is hidden, not deleted, so a third click shows it without another
    // make().
    QObject::connect(toggle, &QPushButton::clicked, part, Telemetry::on(action, [part, column, holder, shown, make, chevron, toggled] {
        *shown = !*shown;
        if (!*holder) {
            *holder = make(part);
            column->addWidget(*holder);
        }
        (*holder)->setVisible(*shown);
        chevron(*shown);
        // `toggled` may be empty, and calling an empty std::function throws.
        if (toggled)
            toggled(*shown);
    }));
    return part;
}

// Returns the tinted panel and hands its layout back through `column`, overwriting what the
// caller's pointer held. Rows must be added to that layout, not to one made by the caller, since a
// widget holds a single layout.
QWidget *box(CriticText::Colour colour, QWidget *parent, QVBoxLayout *&column)
{
    auto *panel = new TintedPanel(std::move(colour), 0.06, parent, 0.35);
    column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    return panel;
}

// What the proposal did for each finding: a row with ✓, or ⚠ and the row in bold amber.
void proposalChanges(const CriticProposal &proposal, QWidget *panel, QVBoxLayout *column)
{
    for (const CriticChange &change : proposal.changes) {
        // Number 3 with the note "done" gives "№3: done".
        const QString line = QStringLiteral("№") + QString::number(change.number) + QStringLiteral(": ") + change.note;
        auto *row = new QWidget(panel);
        // Rows of one kind share an object name, so the name tells the kind of row and not which
        // change it is.
        row->setObjectName(change.done ? QStringLiteral("critic.change-done") : QStringLiteral("critic.change-skipped"));
        auto *parts = new QHBoxLayout(row);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(6);
        auto *mark = new CriticText(change.done ? QStringLiteral("✓") : QStringLiteral("⚠"),
                                    change.done ? fixed(criticcolour::green()) : fixed(criticcolour::amber()), 13, true, row);
        // The sign stays on one line and takes its own width; the text beside it has the stretch
        // and takes the rest.
        mark->setWordWrap(false);
        parts->addWidget(mark, 0, Qt::AlignTop);
        // Only a change left undone is in bold amber as a whole.
        parts->addWidget(change.done ? plainLabel(line, 13, row) : new CriticText(line, fixed(criticcolour::amber()), 13, true, row), 1);
        column->addWidget(row);
    }
    // The closing line sums up the ⚠ rows in one number and is left out when nothing was skipped.
    if (proposal.skipped() > 0)
        column->addWidget(new CriticText(QStringLiteral("Не учтено замечаний: ") + QString::number(proposal.skipped())
                                             + QStringLiteral(" — их правка не закрывает."),
                                         fixed(criticcolour::amber()), 13, false, panel));
}

// The sections the proposal changes, adds and removes, and its count of lines.
QWidget *proposalDiff(const CriticDiff &diff, QWidget *parent)
{
    auto *changes = new QWidget(parent);
    changes->setObjectName(QStringLiteral("critic.diff"));
    auto *lines = new QVBoxLayout(changes);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    lines->addWidget(boldText(QStringLiteral("Что поменяется"), changes, 13));
    // The pairs are copies held for the length of the loop. Sections "A" and "B" in
    // sectionsChanged give "Разделы изменены: A; B"; an empty list adds no line.
    for (const auto &[label, sections] : {std::pair{QStringLiteral("Разделы изменены: "), diff.sectionsChanged},
                                          std::pair{QStringLiteral("Разделы добавлены: "), diff.sectionsAdded},
                                          std::pair{QStringLiteral("Разделы убраны: "), diff.sectionsRemoved}})
        if (!sections.isEmpty())
            lines->addWidget(plainLabel(label + sections.join(QStringLiteral("; ")), 13, changes));
    // Shown even when no section line was added: 12 added and 4 removed give "Строк: +12 / −4".
    lines->addWidget(mutedText(QStringLiteral("Строк: +") + QString::number(diff.linesAdded) + QStringLiteral(" / −") + QString::number(diff.linesRemoved),
                               changes, 12));
    return changes;
}

// "Принять и перепроверить" and "Отклонить", or a busy bar while one of them runs; and what accepting means.
void proposalAcceptRow(QVBoxLayout *column, QWidget *panel, const QPointer<CriticDialogState> &state, const QString &busy, const QPalette &palette)
{
    // `busy` names the action under way and gives three cases: "accept" or "reject" puts a bar in
    // place of both buttons, another non-empty value leaves them visible but disabled, and an
    // empty one enables them.
    if (busy == QLatin1String("accept") || busy == QLatin1String("reject")) {
        column->addWidget(runparts::busyBar(panel));
    } else {
        QPushButton *accept = runparts::button(QStringLiteral("Принять и перепроверить"), QStringLiteral("critic.accept"), [state] {
            if (state)
                runDetached(state->_accept(), "critic accept");
        }, busy.isEmpty(), panel, "filled");
        accept->setObjectName(QStringLiteral("critic.accept"));
        accept->setIcon(trelkIcon(TrelkIcon::Check, TrelkTokens::of(palette).onAccent(), 18));
        QPushButton *reject = runparts::button(QStringLiteral("Отклонить"), QStringLiteral("critic.reject"), [state] {
            if (state)
                runDetached(state->_reject(), "critic reject");
        }, busy.isEmpty(), panel, "outlined");
        reject->setObjectName(QStringLiteral("critic.reject"));
        column->addWidget(flowRow({accept, reject}, panel));
    }
    // Added in every case, so the meaning of accepting stays readable while the bar runs.
    QLabel *note = mutedText(QStringLiteral("Принятая редакция станет текущей, и критик один раз проверит выбранные замечания: принятие само исправление не "
                                            "подтверждает."),
                             panel, 12);
    note->setObjectName(QStringLiteral("critic.accept-note"));
    column->addWidget(note);
}

} // namespace

// Picks one of four looks, and the first match wins: running, failed, stale, then the normal
// proposal with its changes, diff, full text and accept row. Null means there is no proposal. In
// all four the panel gets the same object name.
QWidget *CriticDialog::_proposal(const CriticDetail &detail, QWidget *parent)
{
    if (!detail.proposal)
        return nullptr;
    const CriticProposal &proposal = *detail.proposal;
    // The right to edit decides on buttons alone; the texts are shown to readers too.
    const bool mayEdit = _state->canEdit();
    const QString &busy = _state->busy();
    const QPointer<CriticDialogState> state(_state);
    // Parts that are missing drop out together with their separator. Round 2 with the numbers "1,
    // 3" reads "Предложенная редакция · раунд 2 · по замечаниям 1, 3"; round 0 and no numbers
    // leave just the first part.
    QStringList heading{QStringLiteral("Предложенная редакция")};
    if (proposal.round > 0)
        heading << QStringLiteral("раунд ") + QString::number(proposal.round);
    if (const QString numbers = detail.numbersOf(proposal.findingIds); !numbers.isEmpty())
        heading << QStringLiteral("по замечаниям ") + numbers;
    const QString title = heading.join(QStringLiteral(" · "));
    // Hiding and rejecting both end in _reject(); the callers vary the label, name and style.
    // Capturing by reference holds because this lambda is called before _proposal() returns, while
    // the click handler inside copies the guarded pointer.
    const auto rejectButton = [&](const QString &label, const QString &action, const char *variant, QWidget *at) -> QWidget * {
        if (busy == QLatin1String("reject"))
            return runparts::busyBar(at);
        QPushButton *button = runparts::button(label, action, [state] {
            if (state)
                runDetached(state->_reject(), "critic reject");
        }, busy.isEmpty(), at, variant);
        button->setObjectName(action);
        return flowRow({button}, at);
    };

    // Each branch below must set both through box(), since `panel` is dereferenced after the last
    // one.
    QVBoxLayout *column = nullptr;
    QWidget *panel = nullptr;
    if (proposal.running()) {
        panel = box(blue(), parent, column);
        column->addWidget(boldText(title, panel, 14));
        column->addWidget(new CriticProgress(QStringLiteral("ИИ готовит правку… Текущий документ не меняется, пока правку не приняли."), panel));
    } else if (proposal.failed()) {
        panel = box(fixed(criticcolour::red()), parent, column);
        column->addWidget(boldText(title, panel, 14));
        // The error goes in before the full stop: "timeout" gives "ИИ не подготовил правку:
        // timeout. Документ не менялся…", and an empty error leaves out the colon as well.
        QString text = QStringLiteral("ИИ не подготовил правку");
        if (!proposal.error.isEmpty())
            text += QStringLiteral(": ") + proposal.error;
        text += QStringLiteral(". Документ не менялся, замечания снова открыты — исправьте вручную или запросите правку ещё раз.");
        column->addWidget(new CriticText(text, fixed(criticcolour::red()), 13, false, panel));
        if (mayEdit)
            column->addWidget(rejectButton(QStringLiteral("Скрыть"), QStringLiteral("critic.hide"), "text", panel));
    } else if (proposal.stale()) {
        panel = box(fixed(criticcolour::amber()), parent, column);
        column->addWidget(boldText(title, panel, 14));
        column->addWidget(plainLabel(QStringLiteral("Документ изменился, пока готовилось предложение, — подготовьте правку заново: чужие правки не затираются."), 13,
                                     panel));
        // A stale proposal offers no accept button. One that is ready can be rejected, another can
        // just be hidden.
        if (mayEdit)
            column->addWidget(proposal.ready() ? rejectButton(QStringLiteral("Отклонить"), QStringLiteral("critic.reject"), "outlined", panel)
                                               : rejectButton(QStringLiteral("Скрыть"), QStringLiteral("critic.hide"), "text", panel));
    } else {
        panel = box(blue(), parent, column);
        column->addWidget(boldText(title, panel, 14));
        column->addWidget(mutedText(QStringLiteral("Текущий ") + _state->subjectWord() + QStringLiteral(" не меняется, пока правку не приняли."), panel, 13));
        if (!proposal.changes.isEmpty()) {
            column->addWidget(boldText(QStringLiteral("Что сделано"), panel, 13));
            proposalChanges(proposal, panel, column);
        }
        // A diff may be present and still hold nothing; the block is then left out.
        if (proposal.diff && !proposal.diff->empty()) {
            column->addWidget(proposalDiff(*proposal.diff, panel));
        }
        if (!proposal.contentMd.isEmpty()) {
            // Copied for the closure: the text is turned into a widget when the fold opens,
            // perhaps long after `detail` is gone.
            const QString text = proposal.contentMd;
            column->addWidget(_expandable(QStringLiteral("Полный текст предложенной редакции"), QStringLiteral("critic.proposal-text"), [text](QWidget *at) {
                auto *scroll = new QScrollArea(at);
                scroll->setObjectName(QStringLiteral("critic.proposal-scroll"));
                // The view follows the width of the scroll area, which matters because the
                // horizontal bar is off and wider content could not be reached with it.
                scroll->setWidgetResizable(true);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                scroll->setMaximumHeight(420);
                // The view needs no parent here: setWidget() takes ownership of it.
                scroll->setWidget(new MarkdownView(text));
                return scroll;
            }, panel));
        }
        if (mayEdit) {
            proposalAcceptRow(column, panel, state, busy, palette());
        }
    }
    panel->setObjectName(QStringLiteral("critic.proposal"));
    return panel;
}

// Shows a finished re-check in a green panel and a failed one in a red panel. Null is returned
// when there is no check, while it is still running, and when the failure is the one already in
// detail.failed.
QWidget *CriticDialog::_checkBlock(const CriticDetail &detail, QWidget *parent)
{
    if (!detail.check || detail.check->running())
        return nullptr;
    const CriticCheck &check = *detail.check;
    QVBoxLayout *column = nullptr;
    if (check.failed()) {
        // The header's failure note already tells of it.
        if (detail.failed && detail.failed->id == check.id)
            return nullptr;
        QWidget *panel = box(fixed(criticcolour::red()), parent, column);
        panel->setObjectName(QStringLiteral("critic.check-failed"));
        column->addWidget(boldText(QStringLiteral("Проверка правок"), panel, 14));
        column->addWidget(new CriticText(QStringLiteral("Не прошла") + (check.error.isEmpty() ? QString() : QStringLiteral(": ") + check.error),
                                         fixed(criticcolour::red()), 13, false, panel));
        return panel;
    }
    // Reached by any check that neither runs nor failed, so a check that found new problems is
    // green too and lists them in amber inside.
    QWidget *panel = box(fixed(criticcolour::green()), parent, column);
    panel->setObjectName(QStringLiteral("critic.check-done"));
    QStringList heading{QStringLiteral("Проверка правок")};
    // With version 4, the numbers "2" and a finish time, the heading reads "Проверка правок ·
    // редакция 4 · замечания 2 · " and then the stamp. A version of 0 or below, empty numbers or a
    // missing time are skipped.
    if (check.subjectVersion > 0)
        heading << QStringLiteral("редакция ") + QString::number(check.subjectVersion);
    if (const QString numbers = detail.numbersOf(check.findingIds); !numbers.isEmpty())
        heading << QStringLiteral("замечания ") + numbers;
    if (check.finishedAt)
        heading << CriticDialogState::_stamp(check.finishedAt);
    column->addWidget(boldText(heading.join(QStringLiteral(" · ")), panel, 14));
    if (!check.summary.isEmpty()) {
        QLabel *summary = plainLabel(check.summary, 13, panel);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(summary);
    }
    column->addWidget(mutedText(QStringLiteral("Общей оценки проверка правок не меняет — она только у полной проверки."), panel, 12));
    if (!check.newIssues.isEmpty()) {
        column->addWidget(new CriticText(QStringLiteral("Новые проблемы от правок"), fixed(criticcolour::amber()), 13, true, panel));
        column->addWidget(mutedText(QStringLiteral("В правки сами не включаются: решите по ним отдельно или запустите полную проверку."), panel, 12));
        for (const CriticNewIssue &issue : check.newIssues) {
            // Title "T", place "P" and detail "D" give "• T — P: D"; without a place it is "• T:
            // D".
            QString line = QStringLiteral("• ") + issue.title;
            if (!issue.place.isEmpty())
                line += QStringLiteral(" — ") + issue.place;
            if (!issue.detail.isEmpty())
                line += QStringLiteral(": ") + issue.detail;
            QLabel *shown = plainLabel(line, 13, panel);
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(shown);
        }
    }
    return panel;
}

QWidget *CriticDialog::_history(const CriticDetail &detail, QWidget *parent)
{
    if (detail.history.isEmpty())
        return nullptr;
    // The lines are composed now and copied into the closure, so a fold opened later does not need
    // `detail`.
    QStringList lines;
    for (const CriticHistoryItem &item : detail.history) {
        // An empty stamp also drops the " · " after it, so the line starts with the item's own
        // text.
        const QString stamp = CriticDialogState::_stamp(item.createdAt);
        lines << (stamp.isEmpty() ? QString() : stamp + QStringLiteral(" · ")) + item.text();
    }
    QWidget *part = _expandable(QStringLiteral("История проверок: ") + QString::number(detail.history.size()), QStringLiteral("critic.history"), [lines](QWidget *at) {
        auto *list = new QWidget(at);
        list->setObjectName(QStringLiteral("critic.history-lines"));
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        for (const QString &line : lines)
            column->addWidget(plainLabel(line, 13, list));
        return list;
    }, parent, true);
    // Replaces the zero margins set by expandable() to leave a gap above. layout() is the column
    // made there, so it is not null.
    part->layout()->setContentsMargins(0, 8, 0, 0);
    return part;
}

// Ties a fold to _opened under its action key: if "critic.history" was left open, the next build
// finds the key and makes the content at once. Keys must differ between folds, or two would share
// one state. The callback holds a bare `this`, so the part must not outlive the dialog.
QWidget *CriticDialog::_expandable(const QString &title, const QString &action, std::function<QWidget *(QWidget *)> make, QWidget *parent, bool bold)
{
    return expandable(title, action, std::move(make), parent, bold, _opened.contains(action), [this, action](bool open) {
        if (open)
            _opened.insert(action);
        else
            _opened.remove(action);
    });
}
