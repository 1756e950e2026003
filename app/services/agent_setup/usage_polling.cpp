/*
 * Keeps the pollers' on/off state in step with the settings store. A start-up step attaches the
 * store, each of its change signals runs `sync` again, and the exit stop detaches it, so that the
 * same `sync` switches the pollers off. `resetTime` only reads what a poller last fetched and
 * starts no refresh.
 */
#include "services/agent_setup/usage_polling.h"

#include "core/app_settings.h"
#include "core/dates.h"
#include "services/agent_setup/usage_services.h"
#include "services/agents/agent_resume.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"

AgentUsagePolling &AgentUsagePolling::instance()
{
    static AgentUsagePolling polling;
    return polling;
}

void AgentUsagePolling::start(AppSettings *settings)
{
    if (settings && settings == _settings)
        return;
    // The old connection goes before its handle is overwritten; otherwise a replaced store would
    // keep triggering `sync`.
    QObject::disconnect(_listening);
    _settings = settings;
    if (settings)
        _listening = QObject::connect(settings, &Notifier::changed, settings, [this] { sync(); });
    sync();
}

void AgentUsagePolling::stop()
{
    QObject::disconnect(_listening);
    _settings = nullptr;
    sync();
}

void AgentUsagePolling::sync()
{
    const auto &services = usageServices();
    for (auto service = services.cbegin(); service != services.cend(); ++service)
        service.value()->setEnabled(_settings && _settings->showAgentUsage(localAgentId(service.key())));
}

std::optional<QDateTime> AgentUsagePolling::resetTime(const QString &agent, const QDateTime &now) const
{
    const auto &services = usageServices();
    const UsagePoller *poller = nullptr;
    for (auto service = services.cbegin(); service != services.cend(); ++service)
        if (localAgentId(service.key()) == agent)
            poller = service.value();
    // Data aged 719 s still pass, 720 s do not; a poller that never refreshed successfully has no
    // time to offer.
    if (!poller || !poller->updated() || poller->updated()->secsTo(now) >= freshFor.count())
        return std::nullopt;
    std::optional<QDateTime> latest;
    for (const UsageLimit &limit : poller->limits()) {
        if (limit.used != 100)
            continue;
        std::optional<QDateTime> at;
        const QDateTime iso = dates::parseIso(limit.resetAt);
        if (iso.isValid())
            at = iso;
        else
            at = agentLimitReset(QStringLiteral("resets ") + limit.resetAt, now);
        // `now` is the bar until a first time is found: at 12:00, resets at 11:00, 15:00 and 14:00
        // leave 15:00.
        if (at && *at > latest.value_or(now))
            latest = at;
    }
    return latest;
}

namespace {

[[maybe_unused]] const bool pollingStep = StartUp::program().add(StartUpStep::UsagePolling, [] {
    AgentUsagePolling::instance().start(AppSettings::instance());
});

// Right after the continuations, so that no usage process outlives the program.
[[maybe_unused]] const bool pollingStop = [] {
    ExitGuard::addStop(5, QStringLiteral("usage polling"), []() -> QCoro::Task<void> {
        AgentUsagePolling::instance().stop();
        co_return;
    });
    return true;
}();

} // namespace
