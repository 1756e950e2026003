#include "services/agent_setup/agent_setup.h"

#include "services/platform_client/telemetry.h"

#include <QHash>

namespace {

struct Shared {
    QHash<QString, AgentSetup *> registry;
    AgentAttention attention;
};

Shared &shared()
{
    static Shared state;
    return state;
}

} // namespace

AgentSetup &AgentSetup::of(const QString &agent)
{
    const AgentRecipe &recipe = AgentRecipe::byId(agent);
    AgentSetup *&setup = shared().registry[recipe.id()];
    if (!setup) {
        setup = new AgentSetup(recipe);
        connect(setup, &Notifier::changed, setup, [setup] { shared().attention.watch(*setup); });
    }
    return *setup;
}

AgentSetup::AgentSetup(const AgentRecipe &recipe, bool preview, QObject *parent)
    : Notifier(parent), _recipe(&recipe), _preview(preview)
{
}

AgentSetup::~AgentSetup() { dispose(); }

AgentAttention &AgentSetup::attention() { return shared().attention; }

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
    if (shared().attention.viewing() == _recipe->id())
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
