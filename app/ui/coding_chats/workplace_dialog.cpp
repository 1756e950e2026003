/*
 * Runs the workplace checks and shows them in a dialog that can repeat them. showWorkplaceDialog()
 * creates the state and the dialog, starts run() and waits for the dialog to close. The state's
 * coroutines change the list and the busy flag and notify; _rebuild() then redraws the rows and
 * buttons from the state. Fresh full lists also go to the caller through _onChecked. Apart from
 * the dialog, the code gives the local environment panel its check and terminal functions while
 * the program's globals are initialised.
 */
#include "ui/coding_chats/workplace_dialog.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/workplace_check_row.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"
#include "ui/local_run/local_env_panel_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The local environment panel lists its dependencies with the same check and rows.
[[maybe_unused]] const bool panelHooks = [] {
    // The lambda captures nothing and takes its arguments by value, so all it needs lives in the
    // coroutine's own frame across the await.
    LocalEnvPanelState::hooks().checkWorkplace.install([](Project project, QString dir) -> QCoro::Task<QList<LocalEnvPanelState::WorkplaceCheckItem>> {
        auto checking = Workplace::check(std::move(project), std::move(dir));
        const QList<WorkplaceCheck> checks = co_await std::move(checking);
        QList<LocalEnvPanelState::WorkplaceCheckItem> items;
        // The panel receives a factory, not a widget: each call makes a new row without a parent
        // from a copied check, and the caller has to give that row an owner.
        for (const WorkplaceCheck &check : checks)
            items << LocalEnvPanelState::WorkplaceCheckItem{check.required, check.ok, [check] { return new WorkplaceCheckRow(check); }};
        co_return items;
    });
    LocalEnvPanelState::hooks().openTerminal.install([](QString dir) { runDetached(Workplace::openTerminal(std::move(dir)), "console window"); });
    return true;
}();

QPushButton *actionButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

WorkplaceDialogState::WorkplaceDialogState(Project project, QString dir, std::optional<QList<WorkplaceCheck>> checks,
                                           WorkplaceChecked onChecked, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _dir(std::move(dir)), _checks(std::move(checks)), _onChecked(std::move(onChecked))
{
}

// Makes the full check. The previous list stays in place until the new one arrives, so the dialog
// keeps its rows on show with the progress bar above them.
QCoro::Task<void> WorkplaceDialogState::run()
{
    QPointer<WorkplaceDialogState> self(this);
    _busy = true;
    notifyChanged();
    auto checking = Workplace::check(_project, _dir);
    const QList<WorkplaceCheck> checks = co_await std::move(checking);
    // Closing the dialog destroys the state, as the dialog is its parent. A check that ends later
    // must touch no member, and its result is dropped without calling _onChecked.
    if (!self)
        co_return;
    _checks = checks;
    _busy = false;
    notifyChanged();
    // Called last, when the state is already consistent and no longer busy.
    if (_onChecked)
        _onChecked(checks);
}

// Checks the agent's sign-in alone and puts the result into the list in place of the former row.
// Unlike run(), it does not call _onChecked, so the new row stays within this dialog.
QCoro::Task<void> WorkplaceDialogState::login()
{
    QPointer<WorkplaceDialogState> self(this);
    _busy = true;
    notifyChanged();
    auto checking = Workplace::agentLogin();
    const WorkplaceCheck row = co_await std::move(checking);
    if (!self)
        co_return;
    // The former row is left out and the new one goes to the end: git, agent-login, node becomes
    // git, node, agent-login. With no list yet, the result is that single row.
    QList<WorkplaceCheck> rows;
    for (const WorkplaceCheck &check : _checks.value_or(QList<WorkplaceCheck>()))
        if (check.key != QLatin1String("agent-login"))
            rows << check;
    rows << row;
    _checks = rows;
    _busy = false;
    notifyChanged();
}

WorkplaceDialog::WorkplaceDialog(WorkplaceDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    // showWorkplaceDialog() creates the state without a parent; from here on it is destroyed
    // together with the dialog.
    state->setParent(this);
    setObjectName(QStringLiteral("workplace"));
    setWindowTitle(QStringLiteral("Рабочее место"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 18, 0, 16);
    outer->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("Рабочее место"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setContentsMargins(24, 0, 24, 0);
    setStyleRole(heading, "role", QStringLiteral("title"));
    QFont big = heading->font();
    big.setPixelSize(18);
    heading->setFont(big);
    outer->addWidget(heading);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("workplace.content"));
    scroll->setFixedSize(contentSize);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content has to fit the fixed width, which is why the rows and the hint wrap their text.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 4, 24, 8);
    column->setSpacing(6);
    auto *bar = new QProgressBar(content);
    bar->setObjectName(QStringLiteral("workplace.progress"));
    // An equal minimum and maximum of zero make Qt show a busy indicator instead of a percentage,
    // as the check reports no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    _progress = bar;
    column->addWidget(bar);
    // The rows have a layout of their own, so _rebuild() can empty it without touching the bar,
    // the hint or the buttons.
    _rows = new QVBoxLayout;
    _rows->setSpacing(2);
    column->addLayout(_rows);
    auto *hint = new QLabel(QStringLiteral("Права администратора и пароли — только в системном терминале: команду установки скопируйте и "
                                           "вставьте туда сами. Локальное окружение проекта (компоненты, базы, задачи на этой машине) — "
                                           "во вкладке «Инфраструктура», переключатель «локально»."),
                            content);
    hint->setObjectName(QStringLiteral("workplace.hint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPixelSize(12);
    hint->setFont(small);
    setStyleRole(hint, "role", QStringLiteral("muted"));
    column->addSpacing(6);
    column->addWidget(hint);

    auto *actions = new QWidget(content);
    auto *flow = new FlowLayout(actions, 8);
    flow->setContentsMargins(0, 8, 0, 0);
    const QPointer<WorkplaceDialogState> guard(state);
    auto *check = actionButton(QStringLiteral("Проверить снова"), QStringLiteral("workplace.check"), actions);
    connect(check, &QPushButton::clicked, check, Telemetry::on(QStringLiteral("workplace.check"), [guard] {
                // Two checks must not overlap: the first to finish would clear the busy flag while
                // the other was still running, and the later one would overwrite the list.
                if (guard && !guard->busy())
                    runDetached(guard->run(), "workplace check");
            }));
    auto *login = actionButton(QStringLiteral("Проверить вход агента"), QStringLiteral("workplace.login-check"), actions);
    connect(login, &QPushButton::clicked, login, Telemetry::on(QStringLiteral("workplace.login-check"), [guard] {
                if (guard && !guard->busy())
                    runDetached(guard->login(), "agent sign-in check");
            }));
    auto *terminal = actionButton(QStringLiteral("Открыть терминал"), QStringLiteral("workplace.terminal"), actions);
    // Copied into the handler, so that opening a terminal needs neither the state nor an idle
    // check.
    const QString dir = state->dir();
    connect(terminal, &QPushButton::clicked, terminal,
            Telemetry::on(QStringLiteral("workplace.terminal"), [dir] { runDetached(Workplace::openTerminal(dir), "console window"); }));
    flow->addWidget(check);
    flow->addWidget(login);
    flow->addWidget(terminal);
    _check = check;
    _login = login;
    column->addWidget(actions);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("workplace.close"));
    setStyleRole(close, "variant", QStringLiteral("filled"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    outer->addLayout(buttons);

    connect(state, &Notifier::changed, this, &WorkplaceDialog::_rebuild);
    // Sets the first view by hand, since a list passed in by the caller is announced by no signal.
    _rebuild();
}

// Brings the whole view in line with the state; it is called on every change, and the rows are
// made anew each time.
void WorkplaceDialog::_rebuild()
{
    // Having no list differs from having an empty one: the first keeps the bar visible even when
    // idle, the second shows no rows and no bar.
    _progress->setVisible(!_state->checks() || _state->busy());
    _check->setEnabled(!_state->busy());
    _login->setEnabled(!_state->busy());
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() acts only when control is back in the event loop; hidden at once, the
            // old row does not show through the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are
        // released separately.
        delete item;
    }
    if (!_state->checks())
        return;
    // The bar was created on the scrolled content widget, so its parent is the one the rows need
    // too.
    QWidget *content = _progress->parentWidget();
    // Shown at once: a layout shows new children of a visible parent only on a later pass.
    for (const WorkplaceCheck &check : *_state->checks()) {
        auto *row = new WorkplaceCheckRow(check, content);
        _rows->addWidget(row);
        row->show();
    }
}

QCoro::Task<void> showWorkplaceDialog(Navigator *navigator, Project project, QString dir, std::optional<QList<WorkplaceCheck>> checks,
                                      WorkplaceChecked onChecked)
{
    // Tested before anything is created, so no state or dialog is left behind without an owner.
    if (!navigator)
        co_return;
    auto *state = new WorkplaceDialogState(std::move(project), std::move(dir), std::move(checks), std::move(onChecked));
    auto *dialog = new WorkplaceDialog(state);
    // Started once the dialog is connected, so the first change to busy already reaches it. A list
    // passed in is shown meanwhile and replaced when the check ends.
    runDetached(state->run(), "workplace check");
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("workplace")));
    const int result = co_await std::move(showing);
    // The dialog's outcome carries nothing: results have already gone out through onChecked, and
    // the await only makes this task last until the dialog closes.
    Q_UNUSED(result);
}
