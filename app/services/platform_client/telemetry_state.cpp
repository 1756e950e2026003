/*
 * Holds the one telemetry state of the program, builds the event records and makes queued screen
 * commits run early. A commit runs from the context's own high-priority event or, sooner, from its
 * event filter on the application when an event from outside arrives. Each push appends one
 * record, drops the oldest ones over the limit and starts a flush when the batch size is reached.
 */
#include "services/platform_client/telemetry_state.h"

#include "core/dates.h"
#include "core/detached.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

using namespace std::chrono;

namespace {

// The owner of timers and queued calls also runs a queued commit before any later event: its own
// posted event goes ahead of the events already waiting, and input or a window change from outside
// the program, which Qt queues apart, runs the commit first.
class Context : public QObject {
public:
    static inline const QEvent::Type commitEvent = QEvent::Type(QEvent::registerEventType());

    explicit Context(QObject *app)
        : QObject(app)
    {
        if (app)
            app->installEventFilter(this);
    }

    bool event(QEvent *event) override
    {
        if (event->type() != commitEvent)
            return QObject::event(event);
        // The filter may have committed already; the event then finds the flag cleared and does
        // nothing.
        if (TelemetryState::get().commitQueued)
            Telemetry::commit();
        return true;
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->spontaneous() && TelemetryState::get().commitQueued)
            Telemetry::commit();
        // The filter only watches: false lets the event go on to its receiver.
        return false;
    }
};

// Extended ISO 8601 in UTC; the microsecond digits only when they are not zero.
QString timestamp(Telemetry::TimePoint time)
{
    const qint64 micros = time.time_since_epoch().count();
    // Rounds down before 1970 too: -1 gives (-1 - 999) / 1000 = -1 ms and a rest of 999, where
    // plain division would give 0 and a rest of -1.
    const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const int rest = int(micros - millis * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(dates::isoMillis);
    // Padded to three digits, so a rest of 5 adds "005".
    if (rest != 0)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

// Keeps strings, numbers and booleans of the top level; nulls, arrays and nested objects are left
// out.
Json filtered(const Json &props)
{
    Json out = Json::object();
    if (!props.is_object())
        return out;
    for (auto it = props.begin(); it != props.end(); ++it)
        if (it->is_string() || it->is_number() || it->is_boolean())
            out[it.key()] = *it;
    return out;
}

} // namespace

TelemetryState &TelemetryState::get()
{
    static TelemetryState s;
    return s;
}

QObject *TelemetryState::owner()
{
    TelemetryState &s = TelemetryState::get();
    // The QPointer becomes null when the context is deleted with its application object; a new
    // context then starts without a timer.
    if (!s.context) {
        s.context = new Context(QCoreApplication::instance());
        s.flushTimer = nullptr;
    }
    return s.context;
}

void TelemetryState::postCommit()
{
    QCoreApplication::postEvent(owner(), new QEvent(Context::commitEvent), Qt::HighEventPriority);
}

Telemetry::TimePoint TelemetryState::screenStart()
{
    TelemetryState &s = TelemetryState::get();
    if (!s.since)
        s.since = Telemetry::now();
    return *s.since;
}

Telemetry::TimePoint TelemetryState::inputAt()
{
    TelemetryState &s = TelemetryState::get();
    if (!s.lastInput)
        s.lastInput = Telemetry::now();
    return *s.lastInput;
}

void TelemetryState::push(const QString &type, const QString &name, std::optional<QString> screen,
                          const QString &project, std::optional<microseconds> duration, const Json &props)
{
    TelemetryState &s = TelemetryState::get();
    const Json kept = filtered(props);
    const QString projectId = project.isEmpty() ? s.committedProject : project;
    Json record = Json::object();
    record["type"] = json::str(type);
    record["name"] = json::str(name);
    // A screen passed as an empty string is kept as empty; only a missing one is replaced. An
    // empty project, in contrast, counts as missing.
    record["screen"] = json::str(screen ? *screen : s.committedScreen);
    if (!projectId.isEmpty())
        record["project_id"] = json::str(projectId);
    record["ts"] = json::str(timestamp(Telemetry::now()));
    if (duration)
        record["duration_ms"] = qint64(duration->count() / 1000);
    if (!kept.empty())
        record["props"] = kept;
    s.queue.push_back(std::move(record));
    while (s.queue.size() > size_t(Telemetry::maxQueued))
        s.queue.pop_front();
    // At or above the batch size, each push starts a flush until the queue has been emptied.
    if (s.queue.size() >= size_t(Telemetry::batchSize))
        runDetached(Telemetry::flush(), "telemetry flush");
}
