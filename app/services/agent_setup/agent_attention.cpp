#include "services/agent_setup/agent_attention.h"

#include "services/agent_setup/agent_setup.h"

void AgentAttention::publish(QMap<QString, QString> value)
{
    _order.removeIf([&value](const QString &agent) { return !value.contains(agent); });
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        if (!_order.contains(it.key()))
            _order.append(it.key());
    _value = std::move(value);
    notifyChanged();
}

void AgentAttention::_drop(const QString &agent)
{
    if (!_value.contains(agent))
        return;
    QMap<QString, QString> copy = _value;
    copy.remove(agent);
    publish(std::move(copy));
}

void AgentAttention::setViewing(std::optional<QString> agent)
{
    _viewing = agent;
    if (agent)
        _drop(*agent);
}

void AgentAttention::watch(const AgentSetup &setup)
{
    const QString agent = setup.recipe().id();
    const QString waiting = setup.waitingFor();
    if (waiting.isEmpty() && (setup.busy() || setup.signIn().hasLoginProcess()) && setup.error().isEmpty())
        return;
    if (waiting.isEmpty()) {
        _announced.remove(agent);
        _drop(agent);
        return;
    }
    if (_announced.value(agent) == waiting)
        return;
    _announced.insert(agent, waiting);
    if (_viewing == agent)
        return;
    QMap<QString, QString> copy = _value;
    copy.insert(agent, waiting);
    publish(std::move(copy));
    if (_onWaiting)
        _onWaiting(agent, setup.recipe().title() + QStringLiteral(": ") + waiting,
                   setup.error().isEmpty() ? setup.status() : setup.error());
}
