#include "services/agent_setup/agent_setup.h"

#include "core/detached.h"
#include "services/agent_setup/console_windows.h"
#include "services/platform_client/telemetry.h"

#include <QHash>

namespace {

struct Shared {
    QHash<QString, AgentSetup *> registry;
    AgentAttention attention;
    QMap<QString, QString> announced;
    std::optional<QString> viewing;
    AgentSetup::Waiting onWaiting;
    bool terminalOnly = false;
};

Shared &shared()
{
    static Shared state;
    return state;
}

} // namespace

void AgentAttention::publish(QMap<QString, QString> value)
{
    _order.removeIf([&value](const QString &agent) { return !value.contains(agent); });
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        if (!_order.contains(it.key()))
            _order.append(it.key());
    _value = std::move(value);
    notifyChanged();
}

AgentSetup &AgentSetup::of(const QString &agent)
{
    const AgentRecipe &recipe = AgentRecipe::byId(agent);
    AgentSetup *&setup = shared().registry[recipe.id()];
    if (!setup) {
        setup = new AgentSetup(recipe);
        const QString id = recipe.id();
        connect(setup, &Notifier::changed, setup, [id] { _watch(id); });
    }
    return *setup;
}

AgentSetup::AgentSetup(const AgentRecipe &recipe, bool preview, QObject *parent)
    : Notifier(parent), _recipe(&recipe), _preview(preview)
{
}

AgentSetup::~AgentSetup() { dispose(); }

AgentAttention &AgentSetup::attention() { return shared().attention; }

void AgentSetup::setViewing(std::optional<QString> agent)
{
    shared().viewing = agent;
    if (agent && shared().attention.value().contains(*agent)) {
        QMap<QString, QString> copy = shared().attention.value();
        copy.remove(*agent);
        shared().attention.publish(std::move(copy));
    }
}

std::optional<QString> AgentSetup::viewing() { return shared().viewing; }

void AgentSetup::setOnWaiting(Waiting callback) { shared().onWaiting = std::move(callback); }

bool AgentSetup::terminalOnly() { return shared().terminalOnly; }

void AgentSetup::_needTerminal() { shared().terminalOnly = true; }

QString AgentSetup::waitingFor() const
{
    if (_preview || !_engaged)
        return {};
    if (!_error.isEmpty())
        return QStringLiteral("нужна ваша помощь");
    if (_signIn.hasLoginProcess()
        && (!_signIn.loginCode().isEmpty() || _signIn.wantsCode()
            || (!_signIn.loginUrl().isEmpty() && _signIn.method().kind != LoginKind::browser)))
        return QStringLiteral("подтвердите вход");
    if (!_busy && _step == SetupStep::login)
        return QStringLiteral("войдите в аккаунт");
    return {};
}

void AgentSetup::_watch(const QString &agent)
{
    AgentSetup *setup = shared().registry.value(agent);
    if (!setup)
        return;
    const QString waiting = setup->waitingFor();
    if (waiting.isEmpty() && (setup->_busy || setup->_signIn.hasLoginProcess()) && setup->_error.isEmpty())
        return;
    if (waiting.isEmpty()) {
        shared().announced.remove(agent);
        if (shared().attention.value().contains(agent)) {
            QMap<QString, QString> copy = shared().attention.value();
            copy.remove(agent);
            shared().attention.publish(std::move(copy));
        }
        return;
    }
    if (shared().announced.value(agent) == waiting)
        return;
    shared().announced.insert(agent, waiting);
    if (shared().viewing == agent)
        return;
    QMap<QString, QString> copy = shared().attention.value();
    copy.insert(agent, waiting);
    shared().attention.publish(std::move(copy));
    if (shared().onWaiting)
        shared().onWaiting(agent, setup->recipe().title() + QStringLiteral(": ") + waiting,
                           setup->_error.isEmpty() ? setup->_status : setup->_error);
}

void AgentSetup::_notify()
{
    if (_disposed)
        return;
    _report();
    notifyChanged();
}

void AgentSetup::_report()
{
    if (_preview || _reportedStep == _step)
        return;
    _reportedStep = _step;
    const Json props{{"agent", _recipe->id().toStdString()}};
    if (shared().viewing == _recipe->id())
        Telemetry::step(QStringLiteral("wizard/agent-setup/") + setupStepName(_step), props);
    if (_step == SetupStep::done)
        Telemetry::step(QStringLiteral("agent_connected"), props);
}

void AgentSetup::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _wait.stop();
    _git.stop();
    _signIn.endSession();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}
