/*
 * Lets the user settle one change of the accepted plan and sends the decision to the build.
 * decideExpressChange finds the plan text, has prepare turn it into a draft, and builds the
 * lasting frame: a scroll area and two buttons. redraw fills the scrolled body from the draft, and
 * the controls write their values back into it, so the draft is the one place where the state
 * lives. changeSave checks the draft, sends it, and then accepts the dialog or shows the error.
 * The draft's busy flag joins these steps: while it is set, redraw disables the controls and the
 * dialog refuses to be dismissed.
 */
#include "ui/express/express_change_dialog.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int changeDialogWidth = 520;

// The key goes into the draft and on to the build; the label is what the user reads. "defer" and
// "apply" are also compared or set literally in prepare, refusal and redraw, so a renamed key must
// change there too.
struct ChangeDisposition {
    const char *key;
    const char *label;
};
const ChangeDisposition changeDispositions[] = {
    {"defer", "В следующую итерацию"},
    {"journal", "Сохранить как пояснение"},
    {"apply", "Изменить текущий план"},
};

QString changeText(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

QLabel *changeLine(const QString &text, QWidget *parent, const char *name, bool selectable = false)
{
    QLabel *line = runparts::label(text, parent, 13);
    line->setObjectName(QString::fromLatin1(name));
    if (selectable)
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

// The dialog, which cannot be dismissed (Escape, its window's close) while its decision is saved: the
// platform's answer decides how it closes.
class ChangeDialog : public QDialog {
public:
    std::function<bool()> saving;
    // accept has no such guard, and changeSave relies on that: it accepts the dialog while busy is
    // still true.
    void reject() override
    {
        if (saving && saving())
            return;
        QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (saving && saving()) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }
};

// The dialog on screen: its draft, and the body drawn again from the draft after every change.
struct ChangeDialogView {
    ExpressChangeDraft draft;
    QPointer<QDialog> dialog;
    QPointer<ExpressBuild> build;
    // Belongs to the dialog's content widget, so dialog has to be checked before this pointer is
    // used.
    QVBoxLayout *body = nullptr;
    QPushButton *close = nullptr;
    QPushButton *save = nullptr;
    // Handed to callSoon with each request and cleared first thing in redraw, even when redraw
    // then returns early.
    bool pending = false;

    void redraw();
    // After the control that asked has finished its signal; the dialog keeps this view alive.
    void redrawSoon()
    {
        if (dialog)
            runparts::callSoon(dialog, pending, [this] { redraw(); });
    }
};

// Takes the shared pointer by value, so the coroutine itself holds the view and the draft
// reference stays valid across the wait, even if the dialog is destroyed meanwhile.
QCoro::Task<void> changeSave(std::shared_ptr<ChangeDialogView> view)
{
    ExpressChangeDraft &draft = view->draft;
    if (draft.busy)
        co_return;
    // Runs before busy is set: a refused draft sends nothing and leaves the controls enabled.
    if (const QString refused = draft.refusal(); !refused.isEmpty()) {
        draft.error = refused;
        view->redraw();
        co_return;
    }
    // Set before the redraw, which reads it to disable the controls, and before the wait, so that
    // a second click ends at the check above.
    draft.busy = true;
    draft.error.clear();
    view->redraw();
    // Filled in by the catch alone; still empty after the block means that the decision went
    // through.
    std::optional<QString> failure;
    try {
        // A reason of blanks counts as empty. It is thrown as an error so that it takes the same
        // way back as a failed request: busy off, message shown.
        const QString reason = draft.reason.trimmed();
        if (reason.isEmpty())
            throw AppError(QStringLiteral("Опишите причину изменения."));
        if (!view->build)
            throw AppError(QStringLiteral("Сборка проекта недоступна."));
        // Revision and attempt are those the dialog was opened with. The selection is passed for
        // each disposition, so ticks made under "apply" still go along after a switch to "defer".
        auto deciding = view->build->changes().decideChange(draft.turn, draft.disposition, draft.selected, reason, draft.attempt, draft.revision);
        co_await std::move(deciding);
    } catch (...) {
        failure = failureText();
    }
    // The dialog can vanish during the wait; then there is nothing left to close or redraw.
    if (!view->dialog)
        co_return;
    if (!failure) {
        view->dialog->accept();
        co_return;
    }
    // Ticks, disposition and reason stay in the draft, so the user can try again without entering
    // them anew.
    draft.busy = false;
    draft.error = *failure;
    view->redraw();
}

} // namespace

// Builds the starting draft without touching the network or any widget; the plan text must already
// be at hand.
ExpressChangeDraft ExpressChangeDraft::prepare(const Json &change, const Json &version, const QString &plan, const QStringList &missing)
{
    ExpressChangeDraft draft;
    draft.text = changeText(change, "text");
    draft.turn = changeText(change, "turn_id");
    // A missing turn_id and a null one both mean that no clarification stands behind the change.
    // An empty string does not count as such.
    draft.noTurn = !json::field(change, "turn_id") || json::field(change, "turn_id")->is_null();
    draft.revision = changeText(version, "revision");
    draft.attempt = changeText(version, "attempt_id");
    draft.number = int(json::integer(version, "number"));
    draft.items = parsePlan(plan, draft.number, true);
    draft.lanes = parseLanePlan(plan, draft.number);
    draft.impact = json::object(change, "impact");
    QStringList numbers;
    for (const PlanItem &item : draft.items)
        numbers << item.number;
    // Missing tasks come first, then the affected ones. With missing 3, affected 2, 3, 9 and a
    // plan of items 1 to 5, wanted is 3, 2, 3, 9 and the selection becomes 3, 2: the second 3 is a
    // duplicate and 9 is not in the plan.
    QStringList wanted = missing;
    for (const Json &task : json::array(draft.impact, "affected_tasks"))
        wanted << json::asText(&task);
    for (const QString &number : wanted)
        if (numbers.contains(number) && !draft.selected.contains(number))
            draft.selected << number;
    // Without a turn redraw offers no disposition box, so "apply" set here stays until the
    // decision is sent.
    draft.disposition = draft.noTurn ? QStringLiteral("apply") : QStringLiteral("defer");
    draft.reason = changeText(draft.impact, "reason");
    return draft;
}

// Follows the order of the plan, not that of the ticks. Item 2 "Export" with criterion "opens" and
// owner "dev" gives "По текущему плану: 2. Export — opens · исполнитель: dev"; an empty criterion
// or owner drops its part.
QStringList ExpressChangeDraft::planLines() const
{
    QStringList lines;
    for (const PlanItem &item : items) {
        if (!selected.contains(item.number))
            continue;
        QString line = QStringLiteral("По текущему плану: ") + item.number + QStringLiteral(". ") + item.title;
        if (!item.criterion.isEmpty())
            line += QStringLiteral(" — ") + item.criterion;
        if (!item.owner.isEmpty())
            line += QStringLiteral(" · исполнитель: ") + item.owner;
        lines << line;
    }
    return lines;
}

QStringList ExpressChangeDraft::laneLines() const
{
    QStringList lines;
    if (selected.isEmpty())
        return lines;
    for (const LaneItem &item : lanes.items) {
        if (item.state != QLatin1String("todo") || selected.contains(item.number) || item.afterAll || !lanes.unmet(item).isEmpty())
            continue;
        // Separate from the unmet check: an item is dropped for a selected direct predecessor even
        // if the lanes count that predecessor as met.
        if (std::any_of(item.after.begin(), item.after.end(), [this](const QString &number) { return selected.contains(number); }))
            continue;
        lines << QStringLiteral("Доступен по зависимостям: ") + item.number + QStringLiteral(". ") + item.title;
    }
    return lines;
}

// One line for each kind that has entries, in the fixed order of the table: components API and DB
// give "Компоненты: API, DB".
QStringList ExpressChangeDraft::impactLines() const
{
    QStringList lines;
    const std::pair<const char *, QString> kinds[] = {
        {"scenarios", QStringLiteral("Сценарии")}, {"components", QStringLiteral("Компоненты")}, {"checks", QStringLiteral("Проверки")}};
    for (const auto &[key, title] : kinds) {
        QStringList entries;
        for (const Json &entry : json::array(impact, key))
            entries << json::asText(&entry);
        if (!entries.isEmpty())
            lines << title + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
    }
    return lines;
}

// Removing first keeps each number at most once and moves a number ticked again to the end: 1, 2
// with 1 ticked on becomes 2, 1.
void ExpressChangeDraft::tick(const QString &number, bool on)
{
    selected.removeAll(number);
    if (on)
        selected << number;
}

// Looks at the selection alone; an empty reason is caught later, in changeSave.
QString ExpressChangeDraft::refusal() const
{
    if (disposition == QLatin1String("apply") && selected.isEmpty())
        return QStringLiteral("Выберите затронутые задачи");
    return {};
}

// Throws away the body's widgets and makes new ones, so no state may live in a widget alone. The
// handlers below hold a raw this, which lasts as long as the dialog that owns the controls.
void ChangeDialogView::redraw()
{
    pending = false;
    if (!dialog || !body)
        return;
    runparts::clear(body);
    QWidget *page = body->parentWidget();
    const ExpressChangeDraft &shown = draft;
    if (!shown.text.isEmpty())
        body->addWidget(changeLine(QStringLiteral("Новое уточнение: ") + shown.text, page, "express-change.text", true));
    if (shown.noTurn)
        body->addWidget(changeLine(QStringLiteral("Выберите пункты принятого плана и опишите изменение. После подготовки новой редакции её можно "
                                                  "проверить и принять на этапе «План»."),
                                   page, "express-change.guidance"));
    for (const QString &line : shown.planLines())
        body->addWidget(changeLine(line, page, "express-change.item"));
    for (const QString &line : shown.laneLines())
        body->addWidget(changeLine(line, page, "express-change.ready"));
    body->addWidget(changeLine(QStringLiteral("Решение принимает участник, ведущий сборку."), page, "express-change.lead"));
    for (const QString &line : shown.impactLines())
        body->addWidget(changeLine(line, page, "express-change.impact"));
    if (json::boolean(shown.impact, "irreversible"))
        body->addWidget(changeLine(QStringLiteral("Затронута необратимая операция."), page, "express-change.irreversible"));
    body->addWidget(changeLine(QStringLiteral("Принятая редакция: ") + shown.revision, page, "express-change.revision", true));

    if (!shown.noTurn) {
        auto *choice = new WrapComboBox(page);
        choice->setObjectName(QStringLiteral("express-change.disposition"));
        for (const ChangeDisposition &entry : changeDispositions)
            choice->addItem(QString::fromUtf8(entry.label), QString::fromLatin1(entry.key));
        // findData gives -1 for a key outside the table; max turns that into 0, the first entry.
        choice->setCurrentIndex(std::max(0, choice->findData(shown.disposition)));
        choice->setEnabled(!shown.busy);
        // activated fires on the user's choice but not on setCurrentIndex above, so drawing the
        // box does not ask for another redraw.
        QObject::connect(choice, &QComboBox::activated, choice,
                         Telemetry::onValue<int>(QStringLiteral("express-change.disposition"), [this, choice](int index) {
                             draft.disposition = choice->itemData(index).toString();
                             redrawSoon();
                         }));
        body->addWidget(choice);
    }
    if (shown.disposition == QLatin1String("apply")) {
        body->addWidget(changeLine(QStringLiteral("Какие задачи и их проверки затронуты?"), page, "express-change.tasks"));
        for (const PlanItem &item : shown.items) {
            // The number is what tick and the selection work with, so an item without one cannot
            // be offered.
            if (item.number.isEmpty())
                continue;
            auto *row = new QWidget(page);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            const QString caption = item.number + QStringLiteral(". ") + item.title;
            auto *box = new QCheckBox(row);
            box->setObjectName(QStringLiteral("express-change.task"));
            box->setAccessibleName(caption);
            // Must stay ahead of the connect below: toggled also fires on a change made by code,
            // and each redraw would then ask for the next one without end.
            box->setChecked(shown.selected.contains(item.number));
            box->setEnabled(!shown.busy);
            const QString number = item.number;
            QObject::connect(box, &QCheckBox::toggled, box, [this, number](bool on) {
                draft.tick(number, on);
                redrawSoon();
            });
            line->addWidget(box, 0, Qt::AlignTop);
            QLabel *text = runparts::label(caption, row, 13);
            text->setBuddy(box);
            line->addWidget(text, 1);
            body->addWidget(row);
        }
    }
    body->addWidget(changeLine(QStringLiteral("Причина решения"), page, "express-change.reasonLabel"));
    auto *reason = new QPlainTextEdit(page);
    reason->setObjectName(QStringLiteral("express-change.reason"));
    reason->setPlainText(shown.reason);
    reason->setFixedHeight(76);
    reason->setEnabled(!shown.busy);
    // Stores the text without a redraw, which would replace the editor under the user's cursor at
    // each key. Trimming waits until the decision is sent.
    QObject::connect(reason, &QPlainTextEdit::textChanged, reason, [this, reason] { draft.reason = reason->toPlainText(); });
    body->addWidget(reason);
    if (!shown.error.isEmpty()) {
        const QColor red = runparts::red;
        QLabel *error = runparts::label(shown.error, page, 13, &red);
        error->setObjectName(QStringLiteral("express-change.error"));
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(error);
    }
    body->addStretch(1);
    // The two buttons lie outside the body and outlive each redraw, so their state has to be set
    // here by hand.
    if (close)
        close->setEnabled(!shown.busy);
    if (save)
        save->setEnabled(!shown.busy);
}

QCoro::Task<bool> decideExpressChange(Navigator *navigator, ExpressBuild *build, Json change, Json version, QStringList missingTasks)
{
    // The raw parameters may dangle after a wait; from here on the guarded pointers are used and
    // checked again.
    const QPointer<Navigator> screen(navigator);
    const QPointer<ExpressBuild> alive(build);
    if (!screen || !alive)
        co_return false;
    QString plan = alive->plan().acceptedPlan(version);
    const QString revision = changeText(version, "revision");
    // Fetches the plan when the build has no text for it but the version names a revision. An
    // exception from the request passes to the caller before any dialog exists.
    if (plan.isEmpty() && !revision.isEmpty()) {
        auto fetching = TrelkApi::expressRevision(alive->project().id, int(json::integer(version, "number")), revision);
        const Json fetched = co_await std::move(fetching);
        if (!screen || !alive)
            co_return false;
        plan = changeText(fetched, "plan_md");
    }

    auto view = std::make_shared<ChangeDialogView>();
    view->draft = ExpressChangeDraft::prepare(change, version, plan, missingTasks);
    view->build = alive;
    auto *dialog = new ChangeDialog;
    // A raw pointer: the dialog keeps this view alive, so a shared one here would keep both for ever.
    dialog->saving = [raw = view.get()] { return raw->draft.busy; };
    view->dialog = dialog;
    dialog->setFixedWidth(changeDialogWidth);
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("express-change"), QStringLiteral("Уточнение к сборке"), 12);
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("express-change.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(420);
    scroll->setMaximumHeight(520);
    auto *content = new QWidget(scroll);
    view->body = new QVBoxLayout(content);
    view->body->setContentsMargins(0, 0, 8, 0);
    view->body->setSpacing(10);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    view->close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    view->close->setObjectName(QStringLiteral("express-change.close"));
    setStyleRole(view->close, "variant", QStringLiteral("text"));
    view->save = new QPushButton(QStringLiteral("Сохранить решение"), dialog);
    view->save->setObjectName(QStringLiteral("express-change.save"));
    setStyleRole(view->save, "variant", QStringLiteral("filled"));
    buttons->addWidget(view->close);
    buttons->addWidget(view->save);
    column->addLayout(buttons);
    QObject::connect(view->close, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("express-change.close"), [dialog] { dialog->reject(); }));
    // This capture is the dialog's share in the view and ends with the button's connection. The
    // save runs detached, so the click handler returns at once.
    QObject::connect(view->save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("express-change.save"), [view] {
                         runDetached(changeSave(view), "express change decision");
                     }));
    view->redraw();

    auto showing = screen->showDialog(dialog, Telemetry::dialog(QStringLiteral("express-change")));
    const int result = co_await std::move(showing);
    co_return result == QDialog::Accepted;
}
