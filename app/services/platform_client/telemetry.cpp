#include "services/platform_client/telemetry.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/notifier.h"
#include "services/platform_client/http_client.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <deque>
#include <memory>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// One send, awaited by its flush and by the shut-down.
struct PendingSend {
    Notifier finished;
    bool done = false;
};

struct Pressed {
    int pointerId = 0;
    QPointF position;
    Telemetry::TimePoint time;
    std::optional<Telemetry::Hit> hit;
    QString screen;
    QString project;
    bool reported = false;
};

struct State {
    QString client = QStringLiteral("helper/" TRELK_VERSION);
    QString version;
    std::deque<Json> queue;
    std::shared_ptr<PendingSend> inFlight;
    QPointer<QObject> context;
    QTimer *flushTimer = nullptr;
    QStringList layers;
    QString baseScreen;
    QString baseProject;
    QString committedScreen;
    QString committedProject;
    bool commitQueued = false;
    std::optional<Telemetry::TimePoint> since;
    microseconds idleSpent{0};
    std::optional<Telemetry::TimePoint> lastInput;
    std::optional<Telemetry::TimePoint> idleStart;
    bool watching = false;
    bool shutDown = false;
    std::shared_ptr<Pressed> lastPress;
    std::optional<Telemetry::TimePoint> lastWrapperClick;
    QHash<const QObject *, QString> wizardSteps;
    std::function<void()> inputWatcher;
    milliseconds sendTimeout = Telemetry::sendTimeout;
    std::function<Telemetry::TimePoint()> clock;
    int generation = 0; // a send from before resetForTests() puts nothing back
};

State &state()
{
    static State s;
    return s;
}

// Owner of the timers and queued calls; it goes with the application object.
QObject *context()
{
    State &s = state();
    if (!s.context) {
        s.context = new QObject(QCoreApplication::instance());
        s.flushTimer = nullptr;
    }
    return s.context;
}

Telemetry::TimePoint since()
{
    State &s = state();
    if (!s.since)
        s.since = Telemetry::now();
    return *s.since;
}

Telemetry::TimePoint lastInput()
{
    State &s = state();
    if (!s.lastInput)
        s.lastInput = Telemetry::now();
    return *s.lastInput;
}

// Extended ISO 8601 in UTC; the microsecond digits only when they are not zero.
QString timestamp(Telemetry::TimePoint time)
{
    const qint64 micros = time.time_since_epoch().count();
    const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const int rest = int(micros - millis * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (rest != 0)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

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

void push(const QString &type, const QString &name, std::optional<QString> screen = std::nullopt,
          const QString &project = {}, std::optional<microseconds> duration = std::nullopt,
          const Json &props = Json::object())
{
    State &s = state();
    const Json kept = filtered(props);
    const QString projectId = project.isEmpty() ? s.committedProject : project;
    Json record = Json::object();
    record["type"] = json::str(type);
    record["name"] = json::str(name);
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
    if (s.queue.size() >= size_t(Telemetry::batchSize))
        runDetached(Telemetry::flush(), "telemetry flush");
}

void queueCommit()
{
    State &s = state();
    if (s.commitQueued)
        return;
    s.commitQueued = true;
    QMetaObject::invokeMethod(context(), [] {
        if (state().commitQueued)
            Telemetry::commit();
    }, Qt::QueuedConnection);
}

QString currentScreen()
{
    const State &s = state();
    return s.layers.isEmpty() ? s.baseScreen : s.layers.last();
}

void leave()
{
    State &s = state();
    if (s.committedScreen.isEmpty())
        return;
    const Telemetry::TimePoint now = Telemetry::now();
    const Telemetry::TimePoint start = since();
    microseconds idle = s.idleSpent;
    if (s.idleStart)
        idle += now - std::max(*s.idleStart, start);
    microseconds active = now - start - idle;
    if (active < 0us)
        active = 0us;
    push(QStringLiteral("leave"), s.committedScreen, std::nullopt, {}, active);
}

void requeue(const Json &batch, const QString &token, int generation)
{
    State &s = state();
    const AppSettings *settings = AppSettings::instance();
    // After a logout or an account change the batch belongs to nobody here.
    if (!settings || settings->token() != token || generation != s.generation)
        return;
    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        s.queue.push_front(*it);
    while (s.queue.size() > size_t(Telemetry::maxQueued))
        s.queue.pop_front();
}

struct Outcome {
    Notifier finished;
    bool done = false;
    bool failed = false;
    int status = 0;
};

QCoro::Task<void> request(std::shared_ptr<Outcome> outcome, QUrl url, HttpHeaders headers, QByteArray body)
{
    try {
        QCoro::Task<HttpResponse> sending = HttpClient::send("POST", url, headers, body);
        const HttpResponse response = co_await std::move(sending);
        outcome->status = response.status;
    } catch (...) {
        outcome->failed = true;
    }
    outcome->done = true;
    Q_EMIT outcome->finished.changed();
}

QCoro::Task<void> transmit(std::shared_ptr<PendingSend> pending, Json batch, QString token, QString server)
{
    HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
                        {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    headers += Telemetry::headers();
    Json body = Json::object();
    body["session"] = json::str(Telemetry::session());
    body["client"] = json::str(Telemetry::client());
    body["events"] = batch;
    const int generation = state().generation;
    auto outcome = std::make_shared<Outcome>();
    // A time-out does not cancel the request: the reply is only no longer waited for.
    runDetached(request(outcome, QUrl(server + QStringLiteral("/api/telemetry")), headers, json::dump(body)),
                "telemetry send");
    if (!outcome->done) {
        auto replied = qCoro(&outcome->finished, &Notifier::changed, state().sendTimeout);
        co_await std::move(replied);
    }
    if (!outcome->done || outcome->failed || outcome->status >= 500)
        requeue(batch, token, generation);
    pending->done = true;
    Q_EMIT pending->finished.changed();
}

QCoro::Task<void> waitFor(std::shared_ptr<PendingSend> pending)
{
    if (pending && !pending->done) {
        auto finished = qCoro(&pending->finished, &Notifier::changed);
        co_await std::move(finished);
    }
}

QCoro::Task<void> versionChange()
{
    const QString version = state().version;
    AppSettings *settings = AppSettings::instance();
    if (!settings || version.isEmpty())
        co_return;
    const QString last = settings->lastVersion();
    if (!last.isEmpty() && last != version)
        Telemetry::command(QStringLiteral("app.updated"), {}, Json{{"from", last.toStdString()}, {"to", version.toStdString()}});
    const QString pending = settings->updatePending();
    if (!pending.isEmpty()) {
        if (pending != version)
            Telemetry::command(QStringLiteral("app.update.failed"), {},
                               Json{{"to", pending.toStdString()}, {"reason", "install"}});
        QCoro::Task<void> clearing = settings->setUpdatePending(QString());
        co_await std::move(clearing);
    }
    if (last != version) {
        QCoro::Task<void> storing = settings->setLastVersion(version);
        co_await std::move(storing);
    }
}

// Waits for the send that was in flight and a new flush together.
QCoro::Task<void> settle(std::shared_ptr<PendingSend> earlier, std::shared_ptr<PendingSend> both)
{
    QCoro::Task<void> flushing = Telemetry::flush();
    QCoro::Task<void> earlierDone = waitFor(earlier);
    co_await std::move(earlierDone);
    co_await std::move(flushing);
    both->done = true;
    Q_EMIT both->finished.changed();
}

void afterTap(const std::shared_ptr<Pressed> &press)
{
    State &s = state();
    // A wrapped callback reported this press.
    if (s.lastWrapperClick && *s.lastWrapperClick >= press->time)
        return;
    if (!press->hit || !press->hit->enabled || press->reported)
        return;
    press->reported = true;
    Json props = Json::object();
    if (!press->hit->label.isEmpty())
        props["label"] = json::str(press->hit->label);
    props["auto"] = true;
    push(QStringLiteral("click"), Telemetry::area(press->screen) + QLatin1Char('.') + press->hit->kind, press->screen,
         press->project, std::nullopt, props);
}

} // namespace

QString Telemetry::session()
{
    static const QString id = QString::number(duration_cast<milliseconds>(now().time_since_epoch()).count(), 36)
        + QString::number(QRandomGenerator::global()->generate(), 36);
    return id;
}

QString Telemetry::client() { return state().client; }

HttpHeaders Telemetry::headers()
{
    return {{QStringLiteral("X-Trelk-Client"), client()}, {QStringLiteral("X-Trelk-Session"), session()}};
}

QString Telemetry::version() { return state().version; }

QCoro::Task<void> Telemetry::init()
{
    State &s = state();
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty()) {
        s.version = version;
        s.client = QStringLiteral("helper/") + version;
    }
    if (!s.flushTimer) {
        s.flushTimer = new QTimer(context());
        s.flushTimer->setInterval(flushInterval);
        QObject::connect(s.flushTimer, &QTimer::timeout, s.flushTimer, [] {
            idleCheck();
            runDetached(flush(), "telemetry flush");
        });
        s.flushTimer->start();
    }
    watchInput();
    step(QStringLiteral("helper_first_run"));
    command(QStringLiteral("app.start"), {}, Json{{"os", "windows"}, {"version", s.version.toStdString()}});
    QCoro::Task<void> versions = versionChange();
    co_await std::move(versions);
    runDetached(flush(), "telemetry flush");
}

QCoro::Task<void> Telemetry::flush()
{
    State &s = state();
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        co_return;
    const QString token = settings->token();
    if (token.isEmpty() || s.queue.empty())
        co_return;
    Json batch = Json::array();
    for (Json &record : s.queue)
        batch.push_back(std::move(record));
    s.queue.clear();
    auto pending = std::make_shared<PendingSend>();
    s.inFlight = pending;
    runDetached(transmit(pending, std::move(batch), token, settings->serverUrl()), "telemetry send");
    QCoro::Task<void> sent = waitFor(pending);
    co_await std::move(sent);
    if (state().inFlight == pending)
        state().inFlight.reset();
}

void Telemetry::lifecycle(Lifecycle lifecycleState)
{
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

QCoro::Task<void> Telemetry::shutdown()
{
    State &s = state();
    if (s.shutDown)
        co_return;
    s.shutDown = true;
    if (s.commitQueued)
        commit();
    leave();
    s.committedScreen.clear();
    command(QStringLiteral("app.exit"));
    const std::shared_ptr<PendingSend> earlier = s.inFlight;
    auto both = std::make_shared<PendingSend>();
    runDetached(settle(earlier, both), "telemetry last send");
    if (!both->done) {
        auto settled = qCoro(&both->finished, &Notifier::changed, duration_cast<milliseconds>(shutdownWait));
        co_await std::move(settled);
    }
}

void Telemetry::screen(const QString &name, const QString &project)
{
    State &s = state();
    if (project == s.baseProject
        && (name == s.baseScreen || s.baseScreen.startsWith(name + QLatin1Char('/'))))
        return;
    s.baseScreen = name;
    s.baseProject = project;
    queueCommit();
}

void Telemetry::screenOf(const QObject *view, const QString &name, const QString &project)
{
    // A widget's "visible" is false on a covered stack page and in a hidden tab.
    if (view && view->property("visible").toBool())
        screen(name, project);
}

void Telemetry::open(const QString &layer)
{
    state().layers.append(layer);
    queueCommit();
}

void Telemetry::close(const QString &layer)
{
    QStringList &layers = state().layers;
    const qsizetype at = layers.lastIndexOf(layer);
    if (at < 0)
        return;
    layers.removeAt(at);
    queueCommit();
}

void Telemetry::replace(const QString &oldLayer, const QString &newLayer)
{
    QStringList &layers = state().layers;
    const qsizetype at = layers.lastIndexOf(oldLayer);
    if (at < 0) {
        open(newLayer);
        return;
    }
    layers[at] = newLayer;
    queueCommit();
}

QString Telemetry::dialog(const QString &name) { return QStringLiteral("dialog/") + name; }

void Telemetry::commit()
{
    State &s = state();
    s.commitQueued = false;
    const QString current = currentScreen();
    if (current == s.committedScreen && s.baseProject == s.committedProject)
        return;
    leave();
    s.committedScreen = current;
    s.committedProject = s.baseProject;
    s.since = now();
    s.idleSpent = 0us;
    if (!s.committedScreen.isEmpty())
        push(QStringLiteral("screen"), s.committedScreen);
}

void Telemetry::tap(const QString &action, const QString &label)
{
    State &s = state();
    QString text = label;
    const TimePoint now = Telemetry::now();
    if (const auto &press = s.lastPress) {
        if (text.isEmpty() && !press->reported && press->hit && press->hit->enabled && now - press->time < labelBorrowLimit)
            text = press->hit->label;
        press->reported = true;
    }
    s.lastWrapperClick = now;
    const QString clean = safeLabel(text);
    Json props = Json::object();
    if (!clean.isEmpty())
        props["label"] = json::str(clean);
    push(QStringLiteral("click"), action, std::nullopt, {}, std::nullopt, props);
}

void Telemetry::command(const QString &name, const QString &project, const Json &props)
{
    push(QStringLiteral("command"), name, std::nullopt, project, std::nullopt, props);
}

void Telemetry::step(const QString &name, const Json &props)
{
    push(QStringLiteral("step"), name, std::nullopt, {}, std::nullopt, props);
}

void Telemetry::wizardStep(const QObject *stateObject, const QString &wizard, const QString &stepName)
{
    auto &steps = state().wizardSteps;
    const auto it = steps.constFind(stateObject);
    if (it != steps.constEnd() && it.value() == stepName)
        return;
    if (it == steps.constEnd())
        QObject::connect(stateObject, &QObject::destroyed, context(), [stateObject] { state().wizardSteps.remove(stateObject); });
    steps.insert(stateObject, stepName);
    step(QStringLiteral("wizard/") + wizard + QLatin1Char('/') + stepName);
}

std::function<void()> Telemetry::on(const QString &action, std::function<void()> callback, const QString &label)
{
    if (!callback)
        return {};
    return [action, callback = std::move(callback), label] {
        tap(action, label);
        callback();
    };
}

std::function<void()> Telemetry::act(const QString &action, std::function<void()> callback)
{
    return on(action, std::move(callback));
}

QString Telemetry::safeLabel(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    static const QRegularExpression fileName(QStringLiteral("\\.[A-Za-z0-9]{1,5}(\\s|$)"));
    const QString label = QString(text).replace(whitespace, QStringLiteral(" ")).trimmed();
    if (label.isEmpty())
        return {};
    for (const QChar forbidden : {QChar(u'/'), QChar(u'\\'), QChar(u'@'), QChar(u'«'), QChar(u'»'), QChar(u'"')})
        if (label.contains(forbidden))
            return {};
    if (fileName.match(label).hasMatch())
        return {};
    if (label.size() <= 60)
        return label;
    QString cut = label.left(60);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut;
}

QString Telemetry::textKey(const QString &text)
{
    static const QRegularExpression key(QStringLiteral("^[a-z][a-z_-]{0,30}$"));
    return key.match(text).hasMatch() ? text : QString();
}

QString Telemetry::area(const QString &screen)
{
    const QStringList parts = screen.split(QLatin1Char('/'));
    if (parts.size() >= 2 && (parts[0] == QLatin1String("project") || parts[0] == QLatin1String("dialog")))
        return parts[1];
    return parts[0].isEmpty() ? QStringLiteral("app") : parts[0];
}

void Telemetry::setInputWatcher(std::function<void()> install) { state().inputWatcher = std::move(install); }

void Telemetry::watchInput()
{
    State &s = state();
    if (s.watching)
        return;
    s.lastInput = now();
    s.watching = true;
    if (s.inputWatcher)
        s.inputWatcher();
}

void Telemetry::markInput()
{
    State &s = state();
    const TimePoint now = Telemetry::now();
    s.lastInput = now;
    if (!s.idleStart)
        return;
    const microseconds length = now - std::max(*s.idleStart, since());
    s.idleStart.reset();
    s.idleSpent += length;
    push(QStringLiteral("screen"), s.committedScreen, std::nullopt, {}, std::nullopt,
         Json{{"back", true}, {"idle_ms", qint64(length.count() / 1000)}});
}

void Telemetry::pointerPressed(int pointerId, QPointF position, std::optional<Hit> hit)
{
    State &s = state();
    auto press = std::make_shared<Pressed>();
    press->pointerId = pointerId;
    press->position = position;
    press->time = now();
    press->hit = std::move(hit);
    press->screen = s.committedScreen;
    press->project = s.committedProject;
    s.lastPress = std::move(press);
}

void Telemetry::pointerReleased(int pointerId, QPointF position)
{
    const std::shared_ptr<Pressed> press = state().lastPress;
    if (!press || press->pointerId != pointerId)
        return;
    const QPointF moved = position - press->position;
    if (std::hypot(moved.x(), moved.y()) > dragLimit)
        return;
    // Queued behind the release, so the callbacks it triggers (and their wrapper clicks) come first.
    QMetaObject::invokeMethod(context(), [press] { afterTap(press); }, Qt::QueuedConnection);
}

void Telemetry::idleCheck()
{
    State &s = state();
    if (s.idleStart || !s.watching)
        return;
    const TimePoint last = lastInput();
    if (now() - last >= idleAfter) {
        s.idleStart = last;
        push(QStringLiteral("idle"), s.committedScreen);
    }
}

void Telemetry::setClock(std::function<TimePoint()> clock) { state().clock = std::move(clock); }

Telemetry::TimePoint Telemetry::now()
{
    const State &s = state();
    if (s.clock)
        return s.clock();
    return time_point_cast<microseconds>(system_clock::now());
}

Json Telemetry::queued()
{
    Json out = Json::array();
    for (const Json &record : state().queue)
        out.push_back(record);
    return out;
}

void Telemetry::setSendTimeout(milliseconds timeout) { state().sendTimeout = timeout; }

void Telemetry::resetForTests()
{
    State &s = state();
    delete s.context.data();
    const QString client = s.client;
    const QString version = s.version;
    auto clock = std::move(s.clock);
    auto watcher = std::move(s.inputWatcher);
    const int generation = s.generation + 1;
    s = State();
    s.generation = generation;
    s.client = client;
    s.version = version;
    s.clock = std::move(clock);
    s.inputWatcher = std::move(watcher);
}
