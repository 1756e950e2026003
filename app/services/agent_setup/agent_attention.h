#pragma once

#include "core/notifier.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AgentSetup;

// Agents that wait for the user while their wizard is not on screen: agent id to what they wait for,
// the agent whose wizard is on screen, and who is told when one starts to wait. One for the program,
// reached through AgentSetup::attention().
class AgentAttention : public Notifier {
    Q_OBJECT
public:
    using Waiting = std::function<void(const QString &agent, const QString &title, const QString &text)>;

    using Notifier::Notifier;

    const QMap<QString, QString> &value() const { return _value; }
    // A change replaces the whole map and tells the listeners.
    void publish(QMap<QString, QString> value);
    // The waiting agents in the order they began to wait.
    const QStringList &order() const { return _order; }

    // The agent whose wizard is on screen: it waits for nobody.
    void setViewing(std::optional<QString> agent);
    const std::optional<QString> &viewing() const { return _viewing; }
    // Told when an engaged agent starts waiting for the user while its wizard is closed.
    void setOnWaiting(Waiting callback) { _onWaiting = std::move(callback); }
    // Takes in what the shared setup waits for now; each new wait is told once.
    void watch(const AgentSetup &setup);

private:
    void _drop(const QString &agent);

    QMap<QString, QString> _value;
    QStringList _order;
    QMap<QString, QString> _announced;
    std::optional<QString> _viewing;
    Waiting _onWaiting;
};
