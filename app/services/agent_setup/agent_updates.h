#pragma once

#include "core/notifier.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The version state of one agent program.
struct AgentVersionInfo {
    QString current; // as the program's "--version" names it
    QString latest;  // the registry's latest published version
    QString error;   // the last check or update failure
    bool checking = false;
    bool updating = false;
    // Installed and published versions known, the installed one lower.
    bool available() const;
};

// The first version number in the text ("1.2.3" with an optional "-tag"); "" when there is none.
QString agentVersionText(const QString &text);
// Negative, zero or positive as a is lower, equal or higher; only the first three numbers count.
int compareAgentVersions(const QString &a, const QString &b);

// Which version of each agent program is installed and which is published on the npm registry, and the
// agent's own update command. Listeners hear when a check or an update starts and ends.
class AgentUpdates : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::hours reuseCheck{6};
    static constexpr std::chrono::seconds registryLimit{20};
    static constexpr std::chrono::seconds programLimit{300};
    static inline const QString publicRegistry = QStringLiteral("https://registry.npmjs.org/");

    static AgentUpdates &instance();

    // "claude", "codex", "kimi": the agents whose programs are checked, in this order.
    static QStringList agents();
    // The agent's package on the registry; "" for an id outside the table.
    static QString packageOf(const QString &agent);

    // Each agent in turn, each reusing a check under 6 hours old.
    QCoro::Task<void> checkAll();
    QCoro::Task<void> check(QString agent, bool force = false);
    // Runs the agent's update command when a newer version is published, then checks again.
    QCoro::Task<void> update(QString agent);

    // Nothing until the agent was first checked.
    std::optional<AgentVersionInfo> state(const QString &agent) const;

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds registry = registryLimit;
    };
    Limits &limits() { return _limits; }

    // Tests only: the registry's base address (ending in "/") and a fresh start.
    void setRegistry(QString base) { _registry = std::move(base); }
    void reset();

private:
    AgentUpdates() = default;
    AgentVersionInfo &entry(const QString &agent);

    QMap<QString, AgentVersionInfo> _states;
    QMap<QString, QDateTime> _checked;
    QString _registry = publicRegistry;
    Limits _limits;
};
