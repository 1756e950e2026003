/*
 * Reads the launch receipt of the build's version and derives its phase, revision and agent tune
 * from it. The accessors go through state(), which gives an empty object without a folder, without
 * a positive version or when the receipt has the wrong JSON types, so they need no error handling.
 */
#include "services/express/express_build_receipt.h"

#include "services/express/express_build.h"

ExpressDelivery ExpressBuildReceipt::delivery() const { return ExpressDelivery(_build.dir(), _build.version()); }

QCoro::Task<void> ExpressBuildReceipt::warm(qint64 version) const
{
    const QString folder = _build.dir();
    if (folder.isEmpty() || version <= 0)
        co_return;
    try {
        auto loading = ExpressDelivery(folder, version).loadState();
        co_await std::move(loading);
    } catch (const JsonTypeError &) {
        // A broken receipt stays for state() to report as empty.
    }
}

Json ExpressBuildReceipt::state() const
{
    if (_build.dir().isEmpty() || _build.version() <= 0)
        return Json::object();
    try {
        return delivery().state();
    } catch (const JsonTypeError &) {
        return Json::object();
    }
}

bool ExpressBuildReceipt::confirmed() const
{
    return !_build.dir().isEmpty() && _build.version() > 0 && json::string(state(), "phase") == QLatin1String("building");
}

QString ExpressBuildReceipt::activeRevision() const
{
    // The local keeps the receipt alive while `revision` points into it.
    const Json receipt = state();
    const Json *revision = json::field(receipt, "revision");
    return revision ? json::textForm(*revision) : QString();
}

AgentTune ExpressBuildReceipt::agentTune() const
{
    // A missing tune and one that fromJson cannot read both fall back to the "express_build" tune.
    const Json receipt = state();
    if (const Json *tune = json::field(receipt, "agent_tune"))
        if (const std::optional<AgentTune> chosen = AgentTune::fromJson(*tune))
            return *chosen;
    return AgentTune::of(QStringLiteral("express_build"));
}
