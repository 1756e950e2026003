/*
 * Draws the block of waiting actions from ExpressActionsPanelState and supplies the dialogs those
 * actions open. stateOf must come first: it finds or makes the state under the screen, installs
 * the dialog callbacks and ties loading to the screen's visibility. After that, data flows one
 * way: the state notifies, _schedule queues a rebuild, and _rebuild throws the widgets away and
 * lays them out again from rows, load error and action error. Clicks go back to the state as
 * detached tasks or plain calls, and their effect returns as another notification. The dialogs are
 * coroutines that resume with the person's choice once the dialog finishes.
 */
#include "ui/express/express_actions_panel.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/common/wrap_button.h"
#include "ui/express/express_actions_state.h"
#include "ui/express/express_change_dialog.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int actionsDialogWidth = 520;

// Follows whether the tab is shown: the panel's state loads and polls only then.
class ActionsVisibilityWatch : public QObject {
public:
    // The watch is a child of the state, so it goes away with it, and Qt then drops the event
    // filter from the screen by itself.
    ActionsVisibilityWatch(ExpressActionsPanelState *state, QWidget *screen) : QObject(state), _state(state)
    {
        screen->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // isVisible is read instead of trusting the event type, so both events share one call. The
        // event is passed on to the base class, so the screen still handles it as usual.
        if (_state && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            _state->loads().setActive(static_cast<QWidget *>(watched)->isVisible());
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<ExpressActionsPanelState> _state;
};

// A dialog of selectable text and a row of buttons: the index of the button pressed, or -1 when closed.
QCoro::Task<int> actionsTextDialog(QPointer<Navigator> navigator, QString name, QString title, QString text, QStringList buttons,
                                   QStringList actions)
{
    // The navigator is held weakly because the dialog may be asked for after it has gone; the
    // answer is then -1, the same as closing the dialog.
    if (!navigator)
        co_return -1;
    auto *dialog = new QDialog;
    dialog->setFixedWidth(actionsDialogWidth);
    QVBoxLayout *column = dialogColumn(dialog, name, title, 12);
    // The pilot's instructions come from the project folder and may be long.
    auto *body = new BoundedTextView(name + QStringLiteral(".text"), dialog);
    body->setFitHeight(420);
    body->setText(text);
    column->addWidget(body, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The chosen index is shared between the click handlers and this coroutine, so it can be read
    // after the dialog has finished without touching the dialog or its buttons.
    auto chosen = std::make_shared<int>(-1);
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        auto *button = new QPushButton(buttons[index], dialog);
        button->setObjectName(actions[index]);
        // The last button is the main one and gets the filled look, so callers must list their
        // buttons with the main action at the end.
        setStyleRole(button, "variant", index + 1 == buttons.size() ? QStringLiteral("filled") : QStringLiteral("text"));
        const int pressed = int(index);
        // Each button accepts the dialog, the cancel button too. Callers therefore get 0 for a
        // pressed cancel and -1 for a closed dialog, and have to treat both as a refusal.
        QObject::connect(button, &QPushButton::clicked, dialog, Telemetry::on(actions[index], [dialog, chosen, pressed] {
                             *chosen = pressed;
                             dialog->accept();
                         }));
        row->addWidget(button);
    }
    column->addLayout(row);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    const int result = co_await std::move(showing);
    // With three buttons, pressing the middle one stores 1 and accepts, giving 1. Closing by
    // Escape rejects, giving -1.
    co_return result == QDialog::Accepted ? *chosen : -1;
}

QCoro::Task<ExpressActionsRuns::SaveChoice> actionsConfirmSave(QPointer<Navigator> navigator, QString text)
{
    // The two lists are matched by position, label to object name, and the order also fixes the
    // numbers decoded below. Reordering the buttons means changing that decoding as well.
    auto asking = actionsTextDialog(navigator, QStringLiteral("express-save-result"), QStringLiteral("Сохранить результат сборки"), std::move(text),
                                    {QStringLiteral("Отмена"), QStringLiteral("Открыть файлы"), QStringLiteral("Отправить в local")},
                                    {QStringLiteral("express-save-result.cancel"), QStringLiteral("express-save-result.files"),
                                     QStringLiteral("express-save-result.send")});
    const int chosen = co_await std::move(asking);
    using Choice = ExpressActionsRuns::SaveChoice;
    // 2 is send and 1 is files; 0 (cancel pressed) and -1 (dialog closed) both fall through to
    // cancel.
    co_return chosen == 2 ? Choice::send : chosen == 1 ? Choice::files : Choice::cancel;
}

QCoro::Task<bool> actionsConfirmPilot(QPointer<Navigator> navigator, QString text, bool replace)
{
    auto asking = actionsTextDialog(navigator, QStringLiteral("express-pilot"), QStringLiteral("Протокол пилота"), std::move(text),
                                    {QStringLiteral("Отмена"), replace ? QStringLiteral("Выбрать JSON для замены") : QStringLiteral("Выбрать JSON")},
                                    {QStringLiteral("express-pilot.cancel"), QStringLiteral("express-pilot.pick")});
    const int chosen = co_await std::move(asking);
    // Only index 1, the pick button, confirms. The replace flag changes that button's wording but
    // not its position.
    co_return chosen == 1;
}

QLabel *actionsText(const QString &text, QWidget *parent, const char *name, int pixels = 14, bool selectable = false)
{
    QLabel *label = runparts::label(text, parent, pixels);
    label->setObjectName(QString::fromLatin1(name));
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The send button and the final check both rely on the same trimmed text, so a caller gets either
// a non-empty answer or nothing, never an empty string. A null navigator also gives nothing.
QCoro::Task<std::optional<QString>> showExpressTaskAnswer(Navigator *navigator, QString question)
{
    const QPointer<Navigator> screen(navigator);
    if (!screen)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setFixedWidth(actionsDialogWidth);
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("express-task-answer"), question, 10);
    column->addWidget(actionsText(QStringLiteral("Ваш ответ"), dialog, "express-task-answer.label", 13));
    auto *field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("express-task-answer.field"));
    const int line = field->fontMetrics().lineSpacing();
    // The field is kept between two and five lines high, with 16 pixels to spare: at a line
    // spacing of 18 that is 52 to 106 pixels.
    field->setMinimumHeight(2 * line + 16);
    field->setMaximumHeight(5 * line + 16);
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    cancel->setObjectName(QStringLiteral("express-task-answer.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *send = new QPushButton(QStringLiteral("Ответить"), dialog);
    send->setObjectName(QStringLiteral("express-task-answer.send"));
    setStyleRole(send, "variant", QStringLiteral("filled"));
    send->setEnabled(false);
    row->addWidget(cancel);
    row->addWidget(send);
    column->addLayout(row);
    auto answer = std::make_shared<QString>();
    // The text is copied out on each change, so the coroutine can return it after the dialog is
    // done without reading the field. Trimming comes first, so an answer of spaces alone leaves
    // the button disabled.
    QObject::connect(field, &QPlainTextEdit::textChanged, send, [field, send, answer] {
        *answer = field->toPlainText().trimmed();
        send->setEnabled(!answer->isEmpty());
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(send, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("express-task-answer.send"), [dialog, answer] {
                         if (!answer->isEmpty())
                             dialog->accept();
                     }));
    field->setFocus();
    auto showing = screen->showDialog(dialog, Telemetry::dialog(QStringLiteral("express-task-answer")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || answer->isEmpty())
        co_return std::nullopt;
    co_return *answer;
}

// Repeated calls for one screen return the same state, which keeps the loaded rows and the
// expanded flag when the panel widget is made anew. On such calls the navigator argument is
// ignored: the one from the first call stays in use.
ExpressActionsPanelState *ExpressActionsPanel::stateOf(ExpressScreen *screen, Navigator *navigator)
{
    // The empty name matches a child of any name, so the type alone identifies the state. The
    // search is limited to direct children because the state below is parented to the screen
    // itself.
    if (auto *found = screen->findChild<ExpressActionsPanelState *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    auto *state = new ExpressActionsPanelState(screen->state(), screen);
    state->setNavigator(navigator);
    // The callbacks are stored in the state and may run much later, so they hold weak pointers to
    // the navigator and the screen rather than raw ones.
    const QPointer<Navigator> over(navigator);
    const QPointer<ExpressScreen> anchor(screen);
    ExpressActionsRuns::Dialogs dialogs;
    dialogs.ask = [over](QString question) { return showExpressTaskAnswer(over, std::move(question)); };
    dialogs.confirmSave = [over](QString text) { return actionsConfirmSave(over, std::move(text)); };
    dialogs.confirmPilot = [over](QString text, bool replace) { return actionsConfirmPilot(over, std::move(text), replace); };
    dialogs.decideChange = [over](ExpressBuild *build, Json change, Json version) {
        return decideExpressChange(over, build, std::move(change), std::move(version));
    };
    dialogs.message = [anchor](QString text, int ms) {
        if (anchor)
            showSnackBar(anchor, text, ms);
    };
    state->runs().setDialogs(std::move(dialogs));
    new ActionsVisibilityWatch(state, screen);
    // The watch hears only of later show and hide events, so a screen that is already visible has
    // to be reported here; otherwise nothing would load until it was hidden and shown again.
    state->loads().setActive(screen->isVisible());
    return state;
}

// The first build runs at once, so the panel has its contents, or is hidden, before the
// constructor returns. Later ones go through _schedule.
ExpressActionsPanel::ExpressActionsPanel(ExpressActionsPanelState *state, QWidget *parent) : QFrame(parent), _state(state)
{
    setObjectName(QStringLiteral("express.actions"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(14, 12, 14, 12);
    _column->setSpacing(8);
    connect(state, &Notifier::changed, this, &ExpressActionsPanel::_schedule);
    _rebuild();
}

void ExpressActionsPanel::_schedule()
{
    // Changes don't call _rebuild directly, because it clears the very buttons whose click may
    // have caused the change, as with the toggle. _pending is shared with callSoon and reset when
    // the rebuild starts.
    runparts::callSoon(this, _pending, [this] { _rebuild(); });
}

void ExpressActionsPanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Icon and border colours are worked out from the palette, and the icon's tone is fixed when
    // its label is made, so a new palette needs a rebuild and not just a repaint.
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

// The border is amber while _attention is set and the ordinary border colour otherwise; _rebuild
// sets the flag.
void ExpressActionsPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_attention ? tokens.legible(runparts::amber) : tokens.border(), 1.5));
    painter.setBrush(tokens.surface());
    // The 1.5 wide pen reaches 0.75 to each side of the outline, so insetting by 1 keeps the whole
    // stroke inside the widget: for a width of 300 it spans 0.25 to 299.75.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

void ExpressActionsPanel::_rebuild()
{
    // Cleared before any work, so the early returns below can't leave it set and a change arriving
    // later can queue the next rebuild.
    _pending = false;
    runparts::clear(_column);
    ExpressActionsPanelState *state = _state;
    // The panel holds the state weakly; once the state is destroyed there is nothing to draw, and
    // the emptied panel hides.
    if (!state) {
        hide();
        return;
    }
    const QList<Json> rows = state->rows()._visibleRows();
    // An error alone keeps the panel up, since otherwise a failed load would look the same as
    // having nothing to do.
    if (rows.isEmpty() && state->loads().loadError().isEmpty() && state->runs().actionError().isEmpty()) {
        _attention = false;
        hide();
        return;
    }
    // Attention follows the rows and not the errors: with only an error shown, the icon is muted
    // and the border plain.
    _attention = !rows.isEmpty();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor tone = _attention ? tokens.legible(runparts::amber) : tokens.muted();
    // The click handlers below hold this guard, so a click that comes after the state is gone does
    // nothing.
    const QPointer<ExpressActionsPanelState> guard(state);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(runparts::iconLabel(TrelkIcon::Warning, tone, this, 20));
    QString heading = QStringLiteral("Требует действия");
    // The count covers all visible rows, including those folded away: five rows give a heading
    // ending in 5 even when three are drawn.
    if (!rows.isEmpty())
        heading += QStringLiteral(" · ") + QString::number(rows.size());
    QLabel *title = actionsText(heading, this, "express.actions.title", 15);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    header->addWidget(title, 1);
    // The refresh button appears only after a failed load; otherwise polling keeps the rows
    // current. It is disabled during a load, when a click would merely ask for one more pass.
    if (!state->loads().loadError().isEmpty()) {
        QPushButton *refresh = runparts::iconButton(TrelkIcon::Renew, QStringLiteral("Обновить действия"), QStringLiteral("express.actions.refresh"),
                                                    [guard] {
                                                        if (guard)
                                                            runDetached(guard->loads()._load(), "express actions load");
                                                    },
                                                    this);
        refresh->setObjectName(QStringLiteral("express.actions.refresh"));
        refresh->setEnabled(!state->loads().loading());
        header->addWidget(refresh, 0, Qt::AlignTop);
    }
    _column->addLayout(header);
    if (!state->loads().loadError().isEmpty())
        _column->addWidget(actionsText(QStringLiteral("Не удалось обновить список действий. ") + state->loads().loadError(), this,
                                       "express.actions.loadError", 13));
    if (!state->runs().actionError().isEmpty()) {
        const QColor red = runparts::red;
        QLabel *error = runparts::label(state->runs().actionError(), this, 13, &red);
        error->setObjectName(QStringLiteral("express.actions.error"));
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _column->addWidget(error);
    }

    // Collapsed, five rows show three and two rows show two; expanded, the limit is gone.
    const qsizetype shown = state->expanded() ? rows.size() : std::min<qsizetype>(rows.size(), ExpressActionsPanelState::shownRows);
    for (qsizetype index = 0; index < shown; ++index) {
        const Json &row = rows[index];
        auto *tile = new QWidget(this);
        tile->setObjectName(QStringLiteral("express.actions.row"));
        auto *line = new QHBoxLayout(tile);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(actionsText(json::asText(json::field(row, "title")), tile, "express.actions.rowTitle"));
        const QString owner = json::asText(json::field(row, "owner_name"));
        // The owner's line needs both conditions: a row of someone else's without a name gets no
        // empty label.
        if (state->rows()._belongsToOther(row) && !owner.isEmpty())
            texts->addWidget(actionsText(QStringLiteral("Исполнитель · ") + owner, tile, "express.actions.owner", 12));
        if (const QString detail = json::asText(json::field(row, "detail")); !detail.isEmpty()) {
            QLabel *shownDetail = runparts::note(detail, tile);
            shownDetail->setObjectName(QStringLiteral("express.actions.detail"));
            shownDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(shownDetail);
        }
        line->addLayout(texts, 1);
        auto *button = new WrapButton(state->rows()._label(row), tile);
        button->setObjectName(QStringLiteral("express.actions.button"));
        setStyleRole(button, "variant", QStringLiteral("tonal"));
        button->setMaximumWidth(240);
        // A disabled button still gets its tooltip from _unavailable, which is set for each row
        // whether or not the button is enabled.
        button->setEnabled(state->rows()._enabled(row));
        setPlainToolTip(button, state->rows()._unavailable(row));
        // Only the part of the source before the first slash goes into the telemetry name, so
        // "question/17" becomes "express.actions.question" and the identifier stays out. The row
        // is captured by value because the list it comes from ends with this method.
        connect(button, &QPushButton::clicked, button,
                Telemetry::on(QStringLiteral("express.actions.") + json::asText(json::field(row, "source")).section(QLatin1Char('/'), 0, 0),
                              [guard, row] {
                                  if (guard)
                                      runDetached(guard->runs()._execute(row), "express action");
                              }));
        line->addWidget(button, 0, Qt::AlignTop);
        _column->addWidget(tile);
    }
    // The condition looks at the total and not at what is drawn, so the toggle stays in the
    // expanded list and can fold it again. Five rows give "Показать ещё 2".
    if (rows.size() > ExpressActionsPanelState::shownRows) {
        const QString text = state->expanded() ? QStringLiteral("Свернуть список")
                                               : QStringLiteral("Показать ещё ") + QString::number(rows.size() - ExpressActionsPanelState::shownRows);
        QPushButton *toggle = runparts::button(text, QStringLiteral("express.actions.toggle"), [guard] {
            if (guard)
                guard->toggleExpanded();
        }, this, "text");
        toggle->setObjectName(QStringLiteral("express.actions.toggle"));
        _column->addWidget(toggle, 0, Qt::AlignLeft);
    }
    // show undoes an earlier hide. update is asked for separately because _attention may have
    // changed the border while the size stayed the same, and that alone causes no repaint.
    show();
    update();
}
