#pragma once

#include <qcoro/qcorotask.h>

// Telemetry's transport: batches out of the queue to "/api/telemetry", put back when the send fails.
class TelemetrySender {
public:
    // Sends the whole queue as one batch.
    static QCoro::Task<void> flush();
    // Queues "app.exit" and waits at most 2 s for the last send; effective once per run.
    static QCoro::Task<void> shutdown();
};
