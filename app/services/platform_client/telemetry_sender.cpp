/*
 * Sends queued telemetry events in batches and waits a limited time for the last ones at shutdown.
 * A flush empties the shared queue into one detached request, and its waiters follow that request
 * through a shared record with a flag and a signal. A batch that fails goes back to the front of
 * the queue if the token and the generation are still the same.
 */
#include "services/platform_client/telemetry_sender.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/time_limit.h"
#include "services/platform_client/time_limit.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/telemetry_screens.h"
#include "services/platform_client/telemetry_state.h"

#include <QUrl>

#include <qcoro/qcorosignal.h>

using namespace std::chrono;

namespace {

void requeue(const Json &batch, const QString &token, int generation)
{
    TelemetryState &s = TelemetryState::get();
    const AppSettings *settings = AppSettings::instance();
    // After a logout or an account change the batch belongs to nobody here.
    if (!settings || settings->token() != token || generation != s.generation)
        return;
    // Walked backwards with push_front, so a batch 1, 2, 3 stands in that order again, ahead of
    // events queued meanwhile.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        s.queue.push_front(*it);
    // The oldest are dropped first, which here means events just put back.
    while (s.queue.size() > size_t(Telemetry::maxQueued))
        s.queue.pop_front();
}

struct Outcome {
    bool failed = false;
    int status = 0;
};

// An exception becomes a flag in the shared outcome, so the task itself ends normally and transmit
// reads the result there.
QCoro::Task<void> request(std::shared_ptr<Outcome> outcome, QUrl url, HttpHeaders headers, QByteArray body)
{
    try {
        QCoro::Task<HttpResponse> sending = HttpClient::send("POST", url, headers, body);
        const HttpResponse response = co_await std::move(sending);
        outcome->status = response.status;
    } catch (...) {
        outcome->failed = true;
    }
}

QCoro::Task<void> transmit(std::shared_ptr<TelemetrySend> pending, Json batch, QString token, QString server)
{
    HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
                        {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    headers += Telemetry::headers();
    Json body = Json::object();
    body["session"] = json::str(Telemetry::session());
    body["client"] = json::str(Telemetry::client());
    body["events"] = batch;
    // Read before the wait, so that requeue can tell whether the state was reset in the meantime.
    const int generation = TelemetryState::get().generation;
    auto outcome = std::make_shared<Outcome>();
    const QUrl url(server + QStringLiteral("/api/telemetry"));
    const QByteArray payload = json::dump(body);
    bool replied = true;
    try {
        // At the limit the request is aborted, so a server that never ends its reply holds no connection.
        auto sending = withinLimit(Telemetry::limits().send, url,
                                   [outcome, url, headers, payload] { return request(outcome, url, headers, payload); });
        co_await std::move(sending);
    } catch (const NetworkException &) {
        replied = false;
    }
    // Other statuses drop the batch: after a 503 it is queued again, after a 400 it is not.
    if (!replied || outcome->failed || outcome->status >= 500)
        requeue(batch, token, generation);
    // Set before the signal: a waiter that comes later sees the flag and does not wait for a
    // signal already sent.
    pending->done = true;
    Q_EMIT pending->finished.changed();
}

QCoro::Task<void> waitFor(std::shared_ptr<TelemetrySend> pending)
{
    if (pending && !pending->done) {
        auto finished = qCoro(&pending->finished, &Notifier::changed);
        co_await std::move(finished);
    }
}

// Waits for the send that was in flight and a new flush together.
QCoro::Task<void> settle(std::shared_ptr<TelemetrySend> earlier)
{
    // A QCoro task starts when it is called, so the new flush is under way while the earlier send
    // is awaited.
    QCoro::Task<void> flushing = Telemetry::flush();
    QCoro::Task<void> earlierDone = waitFor(earlier);
    co_await std::move(earlierDone);
    co_await std::move(flushing);
}

} // namespace

QCoro::Task<void> TelemetrySender::flush()
{
    TelemetryState &s = TelemetryState::get();
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        co_return;
    const QString token = settings->token();
    if (token.isEmpty() || s.queue.empty())
        co_return;
    Json batch = Json::array();
    for (Json &record : s.queue)
        batch.push_back(std::move(record));
    // Emptied before the first wait, so events pushed meanwhile go into the next batch.
    s.queue.clear();
    auto pending = std::make_shared<TelemetrySend>();
    s.inFlight = pending;
    runDetached(transmit(pending, std::move(batch), token, settings->serverUrl()), "telemetry send");
    QCoro::Task<void> sent = waitFor(pending);
    co_await std::move(sent);
    // Another flush may have stored its own send during the wait; that one must stay.
    if (TelemetryState::get().inFlight == pending)
        TelemetryState::get().inFlight.reset();
}

QCoro::Task<void> TelemetrySender::shutdown()
{
    TelemetryState &s = TelemetryState::get();
    if (s.shutDown)
        co_return;
    s.shutDown = true;
    // A queued commit runs now, so the "leave" below belongs to the latest screen.
    if (s.commitQueued)
        TelemetryScreens::commit();
    TelemetryScreens::leave();
    s.committedScreen.clear();
    Telemetry::command(QStringLiteral("app.exit"));
    // Read before settle() starts, because its flush can replace inFlight.
    const std::shared_ptr<TelemetrySend> earlier = s.inFlight;
    try {
        auto settling = withinTimeLimit(settle(earlier), duration_cast<milliseconds>(Telemetry::shutdownWait));
        co_await std::move(settling);
    } catch (...) {
        logSwallowed("telemetry last send");
    }
}
