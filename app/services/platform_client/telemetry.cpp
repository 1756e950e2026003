/*
 * The front of usage reporting: it forwards to separate parts for screens, clicks, sending and
 * shared state, and keeps here what ties them together. Commands and steps are pushed into the
 * queue in TelemetryState, and a timer set up by `init` checks for idleness and flushes that queue
 * through TelemetrySender. `init` has to run before `noteVersion`, which does nothing until the
 * version is known. The control wrappers report a tap and then run the wrapped callback.
 */
#include "services/platform_client/telemetry.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/telemetry_clicks.h"
#include "services/platform_client/telemetry_screens.h"
#include "services/platform_client/telemetry_sender.h"
#include "services/platform_client/telemetry_state.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

using namespace std::chrono;

QString Telemetry::session()
{
    // Computed once, on first use, and constant for the rest of the process; `resetForTests` does
    // not renew it. The time part comes from `now()`, so a test clock set before the first use
    // decides it.
    static const QString id = QString::number(duration_cast<milliseconds>(now().time_since_epoch()).count(), 36)
        + QString::number(QRandomGenerator::global()->generate(), 36);
    return id;
}

QString Telemetry::client() { return TelemetryState::get().client; }

HttpHeaders Telemetry::headers()
{
    return {{QStringLiteral("X-Trelk-Client"), client()}, {QStringLiteral("X-Trelk-Session"), session()}};
}

QString Telemetry::version() { return TelemetryState::get().version; }

QCoro::Task<void> Telemetry::init()
{
    TelemetryState &s = TelemetryState::get();
    const QString version = QCoreApplication::applicationVersion();
    // Without an application version the state keeps the values it already has.
    if (!version.isEmpty()) {
        s.version = version;
        s.client = QStringLiteral("helper/") + version;
    }
    // Created once, so a repeated `init` does not add a second timer.
    if (!s.flushTimer) {
        s.flushTimer = new QTimer(TelemetryState::owner());
        s.flushTimer->setInterval(flushInterval);
        QObject::connect(s.flushTimer, &QTimer::timeout, s.flushTimer, [] {
            // The idle check goes first so that whatever it queues can leave with this flush.
            idleCheck();
            runDetached(flush(), "telemetry flush");
        });
        s.flushTimer->start();
    }
    watchInput();
    step(QStringLiteral("helper_first_run"));
    // Queued after the version has been stored above, because the record carries it.
    command(QStringLiteral("app.start"), {}, Json{{"os", "windows"}, {"version", s.version.toStdString()}});
    runDetached(flush(), "telemetry flush");
    co_return;
}

QCoro::Task<void> Telemetry::noteVersion()
{
    const QString version = TelemetryState::get().version;
    AppSettings *settings = AppSettings::instance();
    if (!settings || version.isEmpty())
        co_return;
    // Say 1.0 was stored last. If 1.1 now runs with 1.1 pending, "app.updated" is reported from
    // 1.0 to 1.1. If 1.0 still runs with 1.1 pending, "app.update.failed" is reported instead. On
    // a first start nothing is stored, so no update is reported.
    const QString last = settings->lastVersion();
    if (!last.isEmpty() && last != version)
        Telemetry::command(QStringLiteral("app.updated"), {}, Json{{"from", last.toStdString()}, {"to", version.toStdString()}});
    const QString pending = settings->updatePending();
    if (!pending.isEmpty()) {
        if (pending != version)
            Telemetry::command(QStringLiteral("app.update.failed"), {},
                               Json{{"to", pending.toStdString()}, {"reason", "install"}});
        // The mark is cleared whether the update succeeded or failed; otherwise a failed one would
        // be reported again at each start.
        QCoro::Task<void> clearing = settings->setUpdatePending(QString());
        co_await std::move(clearing);
    }
    // Written only on a change, which spares an ordinary start the settings write.
    if (last != version) {
        QCoro::Task<void> storing = settings->setLastVersion(version);
        co_await std::move(storing);
    }
}

QCoro::Task<void> Telemetry::flush() { return TelemetrySender::flush(); }

void Telemetry::lifecycle(Lifecycle lifecycleState)
{
    // Leaving the foreground sends what is queued, as the program may not come back; only
    // `detached` ends reporting. The tasks run detached because this function cannot wait for
    // them.
    switch (lifecycleState) {
    case Lifecycle::detached:
        runDetached(shutdown(), "telemetry shut-down");
        break;
    case Lifecycle::inactive:
    case Lifecycle::hidden:
    case Lifecycle::paused:
        runDetached(flush(), "telemetry flush");
        break;
    case Lifecycle::resumed:
        break;
    }
}

QCoro::Task<void> Telemetry::shutdown() { return TelemetrySender::shutdown(); }

void Telemetry::screen(const QString &name, const QString &project) { TelemetryScreens::screen(name, project); }

void Telemetry::screenOf(const QObject *view, const QString &name, const QString &project)
{
    TelemetryScreens::screenOf(view, name, project);
}

void Telemetry::open(const QString &layer) { TelemetryScreens::open(layer); }
void Telemetry::close(const QString &layer) { TelemetryScreens::close(layer); }
void Telemetry::replace(const QString &oldLayer, const QString &newLayer) { TelemetryScreens::replace(oldLayer, newLayer); }

QString Telemetry::dialog(const QString &name) { return QStringLiteral("dialog/") + name; }

void Telemetry::commit() { TelemetryScreens::commit(); }

void Telemetry::tap(const QString &action, const QString &label) { TelemetryClicks::tap(action, label); }

void Telemetry::command(const QString &name, const QString &project, const Json &props)
{
    TelemetryState::push(QStringLiteral("command"), name, std::nullopt, project, std::nullopt, props);
}

void Telemetry::step(const QString &name, const Json &props)
{
    TelemetryState::push(QStringLiteral("step"), name, std::nullopt, {}, std::nullopt, props);
}

void Telemetry::wizardStep(const QObject *stateObject, const QString &wizard, const QString &stepName)
{
    auto &steps = TelemetryState::get().wizardSteps;
    const auto it = steps.constFind(stateObject);
    // Only a repeat of the object's latest step is dropped, so a rebuilt page reports once, while
    // going from A to B and back to A reports three steps.
    if (it != steps.constEnd() && it.value() == stepName)
        return;
    // Connected on the object's first step only, which keeps it to one connection per object. The
    // entry must go with the object: a later object at the same address would otherwise inherit
    // its step and could lose its first report.
    if (it == steps.constEnd())
        QObject::connect(stateObject, &QObject::destroyed, TelemetryState::owner(), [stateObject] { TelemetryState::get().wizardSteps.remove(stateObject); });
    steps.insert(stateObject, stepName);
    step(QStringLiteral("wizard/") + wizard + QLatin1Char('/') + stepName);
}

std::function<void()> Telemetry::on(const QString &action, std::function<void()> callback, const QString &label)
{
    if (!callback)
        return {};
    // The tap is reported before the callback runs, so it precedes anything the callback itself
    // reports. The captures are copies, as the control outlives this call.
    return [action, callback = std::move(callback), label] {
        tap(action, label);
        callback();
    };
}

std::function<void()> Telemetry::act(const QString &action, std::function<void()> callback)
{
    return on(action, std::move(callback));
}

QString Telemetry::safeLabel(const QString &text) { return TelemetryClicks::safeLabel(text); }

// Lets a text through only if it is a key of 1 to 31 characters: a lower-case letter, then
// lower-case letters, "_" or "-". "dark_mode" passes; "Docs", "a1" and "two words" give an empty
// string, and `onValue` then reports the action without a suffix.
QString Telemetry::textKey(const QString &text)
{
    // Anchored at the very end: "$" alone also matches before a final line break.
    static const QRegularExpression key(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z_-]{0,30}")));
    return key.match(text).hasMatch() ? text : QString();
}

QString Telemetry::area(const QString &screen)
{
    const QStringList parts = screen.split(QLatin1Char('/'));
    // Only the prefixes "project" and "dialog" are skipped: "dialog/rename" gives "rename", but
    // "settings/audio" gives "settings". A bare "project" has no second part and gives "project".
    if (parts.size() >= 2 && (parts[0] == QLatin1String("project") || parts[0] == QLatin1String("dialog")))
        return parts[1];
    // Splitting an empty name still yields one empty part, so the first index is valid and the
    // result is "app".
    return parts[0].isEmpty() ? QStringLiteral("app") : parts[0];
}

Telemetry::Hooks &Telemetry::hooks()
{
    static Hooks installed;
    return installed;
}

void Telemetry::watchInput()
{
    TelemetryState &s = TelemetryState::get();
    if (s.watching)
        return;
    // Idle time counts from the start of watching, not from an unset time. The flag is set before
    // the hook runs, so a nested call returns at once.
    s.lastInput = now();
    s.watching = true;
    hooks().installInputWatcher();
}

void Telemetry::markInput() { TelemetryScreens::markInput(); }

void Telemetry::pointerPressed(int pointerId, QPointF position, std::optional<Hit> hit)
{
    TelemetryClicks::pointerPressed(pointerId, position, std::move(hit));
}

void Telemetry::pointerReleased(int pointerId, QPointF position) { TelemetryClicks::pointerReleased(pointerId, position); }

void Telemetry::idleCheck() { TelemetryScreens::idleCheck(); }

Telemetry::Limits &Telemetry::limits()
{
    static Limits all;
    return all;
}

Telemetry::TimePoint Telemetry::now()
{
    // A clock set in the limits replaces the system's everywhere that `now()` is used.
    if (limits().clock)
        return limits().clock();
    return time_point_cast<microseconds>(system_clock::now());
}

Json Telemetry::queued()
{
    // A copy of the queue: changing the result leaves the waiting records alone.
    Json out = Json::array();
    for (const Json &record : TelemetryState::get().queue)
        out.push_back(record);
    return out;
}

void Telemetry::resetForTests()
{
    TelemetryState &s = TelemetryState::get();
    delete s.context.data();
    const QString client = s.client;
    const QString version = s.version;
    // The generation survives the reset and goes up by one, so the fresh state can be told from
    // the one before it. Client and version are carried over too, since only `init` reads them
    // here.
    const int generation = s.generation + 1;
    s = TelemetryState();
    s.generation = generation;
    s.client = client;
    s.version = version;
    // Only the send wait returns to its default; a clock set by a test stays.
    limits().send = Limits().send;
}

