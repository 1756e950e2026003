#pragma once

#include "services/agent_setup/agent_recipe.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class AppSettings;

// Switches each agent's usage poller on and off by its setting "show_agent_usage@" + agent: on while a
// settings store is attached and the setting reads "1".
class AgentUsagePolling {
public:
    // How long the pollers' data count as fresh for a continuation after a usage limit.
    static constexpr std::chrono::seconds freshFor{720};

    static AgentUsagePolling &instance();

    // Listens to the store and synchronises now; the store already attached changes nothing.
    void start(AppSettings *settings);
    // Forgets the store: every poller is switched off, its request cancelled and its process killed.
    void stop();

    // The reset time the agent's poller knows for an exhausted window (used exactly 100 %): the latest
    // one after `now`, read as ISO 8601 or as a "resets" phrase. Nothing for an agent id outside
    // "claude", "codex", "kimi", when no window is exhausted, or when the data are 720 s old or older.
    std::optional<QDateTime> resetTime(const QString &agent, const QDateTime &now) const;

private:
    AgentUsagePolling() = default;
    void sync();

    QPointer<AppSettings> _settings;
    QMetaObject::Connection _listening;
};
