/*
 * Shows the agent setup wizard and lets the caller await its end. showAgentSetup() picks the way:
 * over the application when a host is mounted, otherwise as a dialog on the navigator. For the
 * first way the single AgentSetupOverlay keeps the pending request, and the hosts rebuild their
 * screens whenever it reports a change. Closing the screen calls close(), which completes the
 * request and so resumes whoever awaits it.
 */
#include "ui/agent_setup/agent_setup_overlay.h"

#include "core/detached.h"
#include "services/agent_setup/agent_setup.h"
#include "services/shell/notices.h"
#include "ui/agent_setup/agent_setup_screen.h"
#include "ui/common/fade_in.h"
#include "ui/common/navigator.h"
#include "ui/shell/trelk_helper_app.h"

#include <QDialog>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

// Outside the AI settings host (and the settings host inside it), so the wizard covers both.
constexpr int hostOrder = 40;

// Initialising this constant is what registers the host; the comma expression drops the call's
// result and yields true.
[[maybe_unused]] const bool hosted =
    (TrelkHelperApp::addWrapper(hostOrder, [](QWidget *child) { return new AgentSetupHost(child); }), true);

// Whether the notices' agent links lead here (the host installed the hook and nobody replaced it).
bool &openAgentHookOurs()
{
    static bool ours = false;
    return ours;
}

// The shared pointer is taken by value, so the coroutine keeps the request and its notifier alive
// after the overlay has let go of them. A request already done returns at once, since its signal
// would not come again.
QCoro::Task<void> waitFor(std::shared_ptr<AgentSetupRequest> request)
{
    if (request && !request->done) {
        auto finished = qCoro(&request->finished, &Notifier::changed);
        co_await std::move(finished);
    }
}

// The wizard as a dialog on the application's navigator, when no host is mounted.
class AgentSetupDialog : public QDialog {
public:
    AgentSetupDialog(const QString &agent, bool preview, QWidget *parent) : QDialog(parent)
    {
        setModal(true);
        setWindowTitle(QStringLiteral("Подключение агента"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AgentSetupScreen(agent, preview, false, {}, this));
    }

    // As wide as the card with its margins, as high as the window it opens over.
    QSize sizeHint() const override
    {
        const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        // Without a parent window 1280 by 720 is assumed. The width is capped by the window, so
        // the dialog does not ask for more than it covers.
        const QSize room = window ? window->size() : QSize(1280, 720);
        return {std::min(AgentSetupScreen::maxCardWidth + 2 * AgentSetupScreen::margin, room.width()), room.height()};
    }
};

} // namespace

void AgentSetupRequest::complete()
{
    if (done)
        return;
    // Set before the signal, so a listener already sees the request as done and a nested call
    // returns early.
    done = true;
    Q_EMIT finished.changed();
}

QString normalAgentId(const QString &agent) { return AgentRecipe::byId(agent).id(); }

// Created on first use and never deleted, so hosts destroyed late in the shutdown can still reach
// it.
AgentSetupOverlay &AgentSetupOverlay::instance()
{
    static AgentSetupOverlay *overlay = new AgentSetupOverlay;
    return *overlay;
}

// Not a coroutine itself: the state changes during the call, and only the returned task waits. An
// open while another is pending replaces it, and the earlier caller is released as if its wizard
// had closed.
QCoro::Task<void> AgentSetupOverlay::open(QString agent, bool preview)
{
    const std::shared_ptr<AgentSetupRequest> earlier = _pending;
    _agent = normalAgentId(agent);
    _preview = preview;
    // A new number makes the hosts build a fresh screen even when the agent is the same as before.
    ++_generation;
    auto request = std::make_shared<AgentSetupRequest>();
    // Stored before the earlier request completes, so code resumed by that already finds the new
    // one pending.
    _pending = request;
    if (earlier)
        earlier->complete();
    notifyChanged();
    return waitFor(request);
}

void AgentSetupOverlay::close()
{
    if (!_pending)
        return;
    // The request is taken out first, so a nested close() finds nothing to do. It completes last,
    // after the hosts were told, and the local pointer keeps it alive until then.
    const std::shared_ptr<AgentSetupRequest> cleared = std::move(_pending);
    _pending.reset();
    notifyChanged();
    cleared->complete();
}

AgentSetupHost::AgentSetupHost(QWidget *child, QWidget *parent) : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("agentSetupHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    AgentSetupOverlay &overlay = AgentSetupOverlay::instance();
    // showAgentSetup() reads this count to choose between host and dialog.
    ++overlay._hostCount;
    connect(&overlay, &Notifier::changed, this, &AgentSetupHost::rebuild);
    AgentSetup::attention().setOnWaiting([](const QString &agent, const QString &title, const QString &text) {
        Notices::instance().postAgent(agent, title, text);
    });
    Notices::instance().hooks().onOpenAgent.install([](const QString &agent) { openWaitingAgent(agent); });
    openAgentHookOurs() = true;
    // The overlay may already be open when a host is created, and no change signal would follow
    // for it.
    rebuild();
}

AgentSetupHost::~AgentSetupHost()
{
    AgentSetupOverlay &overlay = AgentSetupOverlay::instance();
    --overlay._hostCount;
    disconnect(&overlay, nullptr, this, nullptr);
    // Only the last host takes the hook away; while another is left, agent links must still lead
    // here.
    if (overlay._hostCount == 0 && openAgentHookOurs()) {
        Notices::instance().hooks().onOpenAgent.remove();
        openAgentHookOurs() = false;
    }
}

AgentSetupScreen *AgentSetupHost::screen() const { return _screen; }

void AgentSetupHost::rebuild()
{
    const AgentSetupOverlay &overlay = AgentSetupOverlay::instance();
    // Keyboard focus cannot reach the application beneath while the wizard is shown.
    _child->setEnabled(!overlay.shown());
    if (!overlay.shown()) {
        if (_screen) {
            // The close callback may be running inside this very screen, so it is hidden now and
            // deleted later from the event loop.
            _screen->hide();
            _screen->deleteLater();
        }
        _screen = nullptr;
        _shownGeneration = -1;
        return;
    }
    // A change signal without a new open() keeps the screen and what the user has done in it. If
    // generation 3 is shown and open() makes it 4, the screen is replaced.
    if (_screen && _shownGeneration == overlay.generation())
        return;
    if (_screen) {
        _screen->hide();
        _screen->deleteLater();
    }
    _shownGeneration = overlay.generation();
    _screen = new AgentSetupScreen(overlay.agent(), overlay.preview(), true, [] { AgentSetupOverlay::instance().close(); }, this);
    // The screen lies over the layout, not in it, so its size is set by hand here and again in
    // resizeEvent().
    _screen->setGeometry(rect());
    fadeIn(_screen, overlayRouteFade);
    _screen->show();
    _screen->raise();
}

void AgentSetupHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_screen)
        _screen->setGeometry(rect());
}

QCoro::Task<void> showAgentSetup(QWidget *context, QString agent, bool preview)
{
    const QString id = normalAgentId(agent);
    AgentSetupOverlay &overlay = AgentSetupOverlay::instance();
    if (overlay.hostCount() > 0) {
        auto request = overlay.open(id, preview);
        co_await std::move(request);
        co_return;
    }
    Navigator *navigator = appNavigator();
    // With neither host nor navigator the task simply finishes, as after a closed wizard.
    if (!navigator)
        co_return;
    // The dialog's parent is the context's window, or else that of the navigator's stack. If both
    // are missing it stays null and sizeHint() uses its fixed size.
    QWidget *over = context ? context->window() : nullptr;
    if (!over && navigator->stack())
        over = navigator->stack()->window();
    auto *dialog = new AgentSetupDialog(id, preview, over);
    // Named "-": the wizard reports its own telemetry layer.
    auto showing = navigator->showDialog(dialog, QStringLiteral("-"));
    co_await std::move(showing);
}

void openWaitingAgent(const QString &agent)
{
    QString id = agent;
    // An empty id means the first agent waiting: with "a" and "b" in the order, "a" is opened. If
    // none waits, it is "claude".
    if (id.isEmpty()) {
        const QStringList &waiting = AgentSetup::attention().order();
        id = waiting.isEmpty() ? QStringLiteral("claude") : waiting.first();
    }
    // Nobody awaits the wizard here, so the task is left to run on its own.
    runDetached(showAgentSetup(nullptr, id, false), "agent setup wizard");
}
