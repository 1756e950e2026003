/*
 * Draws a VersionLaunchSession as buttons, messages and a product run panel, and passes clicks on
 * to the session. Changes of session, target or palette lead through _schedule() to _rebuild(),
 * which makes the top part anew from a VersionLaunchView but replaces the product panel only when
 * the run is another one. The session is told to connect after the panel is first shown, and again
 * when setInputs() brings a relevant change. The panel does not own the session, so it holds it in
 * a QPointer and checks it before use.
 */
#include "ui/version_launch/version_launch_panel.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/express/express_run.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/product_run/product_run_panel.h"
#include "ui/version_launch/version_launch_panel_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace runparts;

VersionLaunchPanel::VersionLaunchPanel(VersionLaunchSession *session, VersionLaunchTarget target, QString startLabel,
                                       ProductRunPanelState::MoveToFreePort move, HintBuilder hint, QWidget *parent)
    : QWidget(parent), _target(std::move(target)), _startLabel(std::move(startLabel)), _move(std::move(move)), _hint(std::move(hint)),
      _top(new QVBoxLayout), _bottom(new QVBoxLayout)
{
    setObjectName(QStringLiteral("versionLaunchPanel"));
    _confirm = [](QString title, QString text, QString yes) {
        return showConfirmDialog(appNavigator(), QStringLiteral("docker-restart"), title, text, yes);
    };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _top->setSpacing(8);
    _bottom->setSpacing(8);
    column->addLayout(_top);
    column->addLayout(_bottom);
    // _session is still null here, so a given session counts as new and gets its listener. Nothing
    // connects yet, because _connected is false until the panel is shown.
    setInputs(session, _target);
    // Called directly so that the panel has its content from the start, without waiting for the
    // scheduled rebuild.
    _rebuild();
}

void VersionLaunchPanel::setInputs(VersionLaunchSession *session, VersionLaunchTarget target)
{
    // Compared before _target is overwritten. Of the target only the workspace flag counts: any
    // other difference redraws the panel but does not connect again.
    const bool again = session != _session || target.workspace != _target.workspace;
    _target = std::move(target);
    if (session != _session) {
        // Without this, a session no longer shown would go on triggering rebuilds.
        disconnect(_listening);
        _session = session;
        if (session)
            _listening = connect(session, &Notifier::changed, this, &VersionLaunchPanel::_schedule);
    }
    // Before the first showing the inputs are only stored; showEvent() connects with whatever is
    // current by then.
    if (again && _connected)
        _connect();
    _schedule();
}

void VersionLaunchPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again after each hiding, while the first connection is to be requested
    // once.
    if (!_connected) {
        _connected = true;
        _connect();
    }
}

void VersionLaunchPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons and text colours are taken from the palette while building, so a new palette needs new
    // widgets.
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

// After the current frame, while the panel is still shown.
void VersionLaunchPanel::_connect()
{
    // Session, visibility and target are read when the timer fires, so inputs changed in between
    // are respected. Passing this panel as the context drops the call if the panel is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        if (_session && isVisible())
            _session->connectTo(_target);
    });
}

QCoro::Task<void> VersionLaunchPanel::_confirmDockerRestart()
{
    QPointer<VersionLaunchPanel> self(this);
    auto asking = _confirm(QStringLiteral("Перезапустить Docker Desktop?"),
                           QStringLiteral("Перезапуск может прервать другие локальные контейнеры. Если Docker Desktop завис, Helper может "
                                          "принудительно завершить его процессы. Helper не удаляет тома и данные. Когда Docker снова ответит, "
                                          "Helper повторит запуск этой версии."),
                           QStringLiteral("Перезапустить и повторить запуск"));
    const bool yes = co_await std::move(asking);
    // While the question was open the panel may have been destroyed or hidden, or the session may
    // have gone. self must be tested before any member is read. The target is also read only after
    // the answer, so it is the current one.
    if (!yes || !self || !self->isVisible() || !_session)
        co_return;
    auto restarting = _session->restartDockerAndRetry(_target);
    co_await std::move(restarting);
}

// Deferred because _rebuild() removes the buttons of the top part, and the click of one of them
// may be what led here.
void VersionLaunchPanel::_schedule() { callSoon(this, _scheduled, [this] { _rebuild(); }); }

void VersionLaunchPanel::_rebuild()
{
    clear(_top);
    VersionLaunchSession *session = _session;
    // A run of another type becomes null and is treated below as no run, so no product panel is
    // made for it.
    ExpressRun *run = session ? qobject_cast<ExpressRun *>(session->run()) : nullptr;
    const VersionLaunchView view = session ? VersionLaunchView::of(*session) : VersionLaunchView{};
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // The start and stop buttons keep the session they were built for, even if setInputs() brings
    // another before the rebuild. The guard turns null when that session is destroyed, and the
    // click then does nothing.
    const QPointer<VersionLaunchSession> guard = session;

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    if (view.showsStart()) {
        QPushButton *start = button(view.startLabel(_startLabel), QStringLiteral("run.start-all"), [this, guard] {
            if (guard)
                runDetached(guard->start(_target), "version launch start");
        }, this, "filled");
        start->setObjectName(QStringLiteral("startAll"));
        start->setEnabled(view.canStart(_target));
        // The colour depends on isEnabled(), so the line above has to come first.
        const QColor mark = start->isEnabled() ? tokens.onAccent() : tokens.muted();
        if (view.busy || view.launching)
            spinIcon(start, mark);
        else
            start->setIcon(trelkIcon(view.inProgress ? TrelkIcon::Hourglass : TrelkIcon::PlayCircle, mark, 16));
        row->addWidget(start);
    } else if (view.onlyDevicesLeft) {
        QLabel *left = label(QStringLiteral("Осталось выбрать устройство"), this, 14);
        left->setObjectName(QStringLiteral("devicesLeft"));
        row->addWidget(left);
    } else {
        QLabel *all = label(QStringLiteral("Всё запущено"), this, 14, &green, true);
        all->setObjectName(QStringLiteral("allRunning"));
        row->addWidget(all);
    }
    if (view.showsStop()) {
        QPushButton *stop = button(QStringLiteral("Остановить всё"), QStringLiteral("run.stop-all"), [guard] {
            if (guard)
                runDetached(guard->stop(), "version launch stop");
        }, this);
        stop->setObjectName(QStringLiteral("stopAll"));
        stop->setEnabled(view.canStop());
        row->addWidget(stop);
    }
    row->addStretch(1);
    _top->addLayout(row);

    if (session && !session->status().isEmpty()) {
        QLabel *status = label(session->status(), this, 13);
        status->setObjectName(QStringLiteral("status"));
        _top->addWidget(status);
    }
    if (session && !session->error().isEmpty()) {
        QLabel *error = label(session->error(), this, 13, &red);
        error->setObjectName(QStringLiteral("error"));
        // Lets the user select the error text and copy it.
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _top->addWidget(error);
    }
    if (view.offersRecovery) {
        _top->addWidget(label(QStringLiteral("Docker Desktop может быть открыт, даже если его движок завис."), this, 13));
        QPushButton *restart = button(QStringLiteral("Перезапустить Docker Desktop…"), QStringLiteral("run.restart-docker"), [this] {
            runDetached(_confirmDockerRestart(), "version launch docker restart");
        }, this);
        restart->setObjectName(QStringLiteral("restartDocker"));
        restart->setEnabled(!view.busy);
        auto *line = new QHBoxLayout;
        line->addWidget(restart);
        line->addStretch(1);
        _top->addLayout(line);
    }
    // Shown only for a partial start, such as 2 of 5; with none or all running the row above says
    // enough.
    if (view.runningCount > 0 && !view.allRunning) {
        QLabel *count = label(QStringLiteral("Работает компонентов: ") + QString::number(view.runningCount) + QStringLiteral(" из ")
                                  + QString::number(view.components),
                              this, 13);
        count->setObjectName(QStringLiteral("runningCount"));
        _top->addWidget(count);
    }
    // The missing commit matters only while there is no run; once there is one, the hint is left
    // out.
    if (!_target.canStart() && !view.hasRun) {
        QLabel *missing = label(QStringLiteral("Для локального запуска нужен сохранённый коммит или метка версии."), this, 13, &grey);
        missing->setObjectName(QStringLiteral("noCommit"));
        _top->addWidget(missing);
    }

    // The product panel stays while the run does, so its own state (open output, emulators) lasts.
    if (run != _productRun || !_product) {
        // Also entered when _product has turned null because the panel was destroyed elsewhere; it
        // is then made again for the same run.
        clear(_bottom);
        _productRun = run;
        _product = nullptr;
        if (run) {
            // Only a run with an empty version gets the host's callback for moving to a free port;
            // for the others an empty function is passed.
            _product = new ProductRunPanel(run, run->version().isEmpty() ? _move : ProductRunPanelState::MoveToFreePort(), this);
            _bottom->addWidget(_product);
        }
    }
    // The product panel, if there is one, is item 0, and what follows is the previous hint.
    // Removal goes from the end: with a panel, two items shrink to one; without, the layout is
    // emptied.
    while (_bottom->count() > (_product ? 1 : 0))
        if (QLayoutItem *item = _bottom->takeAt(_bottom->count() - 1)) {
            if (QWidget *widget = item->widget()) {
                // deleteLater() acts only once control is back in the event loop, so the old hint
                // is hidden now to keep it from showing beside the new one.
                widget->hide();
                widget->deleteLater();
            }
            // takeAt() passes ownership of the layout item to the caller; deleting the item does
            // not delete its widget.
            delete item;
        }
    if (run && _hint && view.components > 0)
        if (QWidget *hint = _hint(run, this))
            _bottom->addWidget(hint);
}
