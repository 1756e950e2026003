/*
 * Draws the run card from LocalRunCardState and turns clicks into that state's coroutines. The
 * card keeps no copy of plans, running marks or messages: when the state reports a change,
 * _rebuild() throws the rows away and makes them again from what the state says now. Clicks run
 * detached and hold a guarded pointer to the state instead of the card, because a rebuild can
 * remove the clicked button while its action is still going on. The constructor gives the state
 * its dialogs, through which the state asks the user and shows the process console.
 */
#include "ui/local_run_card/local_run_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/web_address.h"
#include "ui/demo_tunnel/demo_share_controls.h"
#include "ui/local_run/process_console.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/local_run_card/local_run_card_state.h"
#include "ui/local_run_wizard/local_run_wizard.h"

#include <QEvent>
#include <QScopeGuard>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// The order decides: a plan that needs a device gets the play icon whatever its kind, and "node"
// is tested before isService(). What matches nothing gets the terminal icon.
TrelkIcon kindIcon(const RunPlan &plan)
{
    if (plan.needsDevice())
        return TrelkIcon::PlayCircle;
    if (plan.kind == QStringLiteral("library"))
        return TrelkIcon::Document;
    if (plan.kind == QStringLiteral("node"))
        return TrelkIcon::Explore;
    if (plan.isService())
        return TrelkIcon::Dns;
    return TrelkIcon::Terminal;
}

// The real dialogs of the card, over the program's navigator.
LocalRunCardState::Dialogs programDialogs(LocalRunCardState *state)
{
    // The dialogs are stored in the state they refer to and may be called late, so they hold a
    // guarded pointer.
    QPointer<LocalRunCardState> guard = state;
    LocalRunCardState::Dialogs dialogs;
    dialogs.wizard = [guard](LocalRunEntry entry, RunPlan plan, QStringList others) -> QCoro::Task<std::optional<LocalRunWizardResult>> {
        // A lambda's captures live in the lambda object, not in the coroutine frame, so the guard
        // is read here, before the first co_await. Without a state the answer is the same as a
        // cancelled wizard.
        if (!guard)
            co_return std::nullopt;
        auto showing = showLocalRunWizard(appNavigator(), entry.name, plan, entry.path, entry.kind, guard->project(), guard->dir(), others);
        co_return co_await std::move(showing);
    };
    dialogs.console = [](QString title, ProcessStarter starter, QString hint) {
        return ProcessConsole::show(appNavigator(), title, std::move(starter), hint);
    };
    dialogs.confirm = [](QString title, QString body) {
        return showConfirmDialog(appNavigator(), QStringLiteral("local-run-approve"), title, body, QStringLiteral("Запустить"));
    };
    dialogs.open = [](QString address) { openWebAddress(address); };
    return dialogs;
}

} // namespace

// The state comes from a registry and is shared by the cards of one project and folder, so a new
// card finds the running marks and message already there. It also replaces the dialogs and the
// reload callback set by an earlier card.
LocalRunCard::LocalRunCard(Project project, QString dir, Json environment, std::function<void()> reload, QWidget *parent)
    : QWidget(parent), _state(LocalRunCardState::of(project, dir))
{
    _state->setDialogs(programDialogs(_state));
    setObjectName(QStringLiteral("localRunCard"));
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("localRunFrame"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    _rows = new QVBoxLayout(frame);
    _rows->setContentsMargins(16, 14, 16, 14);
    _rows->setSpacing(10);
    // Connected after _rows exists and before setEnvironment(), since that starts work which may
    // report a change.
    connect(_state, &Notifier::changed, this, &LocalRunCard::_rebuild);
    _state->setEnvironment(environment, std::move(reload));
    // Needed even so: with an unchanged environment the state reports nothing unless detection
    // finds a difference, and the card would stay empty.
    _rebuild();
}

void LocalRunCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The frame's colours and the icons follow the theme.
    if (event->type() == QEvent::PaletteChange && !_rebuilding)
        QMetaObject::invokeMethod(this, &LocalRunCard::_rebuild, Qt::QueuedConnection);
}

// Rebuilds everything under the frame. It runs on each change of the state, so it must stay free
// of calls that change the state.
void LocalRunCard::_rebuild()
{
    _rebuilding = true;
    // Clears the mark on the early return too. While it is set, changeEvent() ignores palette
    // changes, so a rebuild cannot queue itself again.
    const auto done = qScopeGuard([this] { _rebuilding = false; });
    clear(_rows);
    if (!_state)
        return;
    QWidget *frame = _rows->parentWidget();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    frame->setStyleSheet(QStringLiteral("QFrame#localRunFrame { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(tokens.raised().name(), tokens.border().name()));
    // The click handlers copy this pointer; it turns null if the state is deleted.
    const QPointer<LocalRunCardState> state = _state;
    const QList<LocalRunEntry> entries = _state->entries();
    // While the state is busy with a stop or "start all", the buttons that act on the state are
    // disabled; opening an address stays possible.
    const bool idle = _state->busy().isEmpty();

    auto *header = new QWidget(frame);
    auto *headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->addWidget(label(QStringLiteral("Запуск"), header, 16, nullptr, true));
    titles->addWidget(label(QStringLiteral("Каждый компонент — кнопкой «Старт». Как запускать, Helper определяет по файлам; при первом "
                                          "старте покажет план — проверьте и сохраните, команде он достанется готовым."),
                           header, 12, &grey));
    headerLine->addLayout(titles, 1);
    QPushButton *all = button(QStringLiteral("Старт всё"), QStringLiteral("local-run.start-all"), [state] {
        // The coroutine outlives the click, so it is detached and the handler returns at once.
        if (state)
            runDetached(state->startAll(), "local run start all");
    }, idle && !entries.isEmpty(), header, "filled");
    all->setObjectName(QStringLiteral("startAll"));
    all->setIcon(trelkIcon(TrelkIcon::Rocket, QColor(Qt::white), 16));
    headerLine->addWidget(all, 0, Qt::AlignTop);
    _rows->addWidget(header);

    if (entries.isEmpty())
        _rows->addWidget(label(QStringLiteral("Компонентов нет — сначала определите их в ИИ-мастере"), frame, 13, &grey));

    // Looked up once per rebuild: a folder that appears later enables the start buttons at the
    // next rebuild. Stopping does not need the folder.
    const bool folderThere = QFileInfo(_state->dir()).isDir();
    for (const LocalRunEntry &entry : entries) {
        const RunPlan plan = _state->plan(entry);
        const bool running = _state->running(entry.name);
        auto *row = new QWidget(frame);
        row->setObjectName(QStringLiteral("row:") + entry.name);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(iconLabel(kindIcon(plan), running ? green : grey, row, 20), 0, Qt::AlignTop);
        auto *middle = new QVBoxLayout;
        middle->setSpacing(2);
        middle->addWidget(label(entry.name + (running ? QStringLiteral(" · работает") : QString()), row, 14, nullptr, true));
        QString description = LocalRunCardState::summary(plan);
        // A plan that was only detected is marked as not yet checked; a library has nothing to
        // check.
        if (!_state->isSaved(entry.name) && plan.kind != QStringLiteral("library"))
            description += QStringLiteral(" · ещё не проверено");
        if (!plan.runnableHere())
            description += QStringLiteral(" · не на этой машине (") + plan.hostOnly.join(QStringLiteral(", ")) + QLatin1Char(')');
        QLabel *summary = label(description, row, 12, &grey);
        summary->setObjectName(QStringLiteral("summary"));
        middle->addWidget(summary);
        // Sharing is offered for a running service, and the controls also stay while DemoTunnels
        // still shows something for this name, so a stopped service does not lose them. The port
        // is 0 when the plan tells none.
        if ((plan.isService() && running) || DemoTunnels::of(_state->project())->showing(entry.name, QString()))
            middle->addWidget(new DemoShareControls(_state->project(), entry.name, LocalRunCardState::portOf(plan), QString(), row));
        line->addLayout(middle, 1);
        // A library is listed for completeness but gets no buttons.
        if (plan.kind != QStringLiteral("library")) {
            line->addWidget(button(QStringLiteral("Настроить"), QStringLiteral("local-run.setup"), [state, entry] {
                if (state)
                    runDetached(state->configure(entry), "local run setup");
            }, idle, row, "text"), 0, Qt::AlignTop);
            // The address comes from the plan, so it must pass as a web address before it can be
            // opened. The handler copies it and needs neither card nor state.
            if (running && isWebAddress(plan.url)) {
                const QString url = plan.url;
                line->addWidget(button(QStringLiteral("Открыть"), QStringLiteral("local-run.open"), [url] {
                    openWebAddress(url);
                }, true, row, "text"), 0, Qt::AlignTop);
            }
            if (running)
                line->addWidget(button(QStringLiteral("Стоп"), QStringLiteral("local-run.stop"), [state, entry] {
                    if (state)
                        runDetached(state->stop(entry), "local run stop");
                }, idle, row), 0, Qt::AlignTop);
            else
                line->addWidget(button(QStringLiteral("Старт"), QStringLiteral("local-run.start"), [state, entry] {
                    if (state)
                        runDetached(state->start(entry), "local run start");
                }, idle && folderThere, row, "tonal"), 0, Qt::AlignTop);
        }
        _rows->addWidget(row);
    }
    if (!_state->message().isEmpty()) {
        QLabel *message = label(_state->message(), frame, 13, &amber);
        message->setObjectName(QStringLiteral("message"));
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _rows->addWidget(message);
    }
    // Keeps the rows at the top when the card is taller than they are; clear() removes this
    // stretch with the other items.
    _rows->addStretch(1);
}
