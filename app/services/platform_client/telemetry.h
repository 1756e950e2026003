#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "services/platform_client/http_headers.h"

#include <QMetaEnum>
#include <QPointF>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <type_traits>

class QObject;

// Usage reporting to the platform: screens and layers, clicks, commands, steps, idle periods,
// batched in memory and sent to "/api/telemetry". Also the client and session that every platform
// call names. Static members only; everything runs on the UI thread.
class Telemetry {
public:
    using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;
    enum class Lifecycle { resumed, inactive, hidden, paused, detached };

    static constexpr int maxQueued = 500;
    static constexpr int batchSize = 50;
    static constexpr std::chrono::seconds flushInterval{10};
    static constexpr std::chrono::seconds sendTimeout{10};
    static constexpr std::chrono::seconds shutdownWait{2};
    static constexpr std::chrono::seconds idleAfter{300};
    static constexpr std::chrono::seconds labelBorrowLimit{2};
    static constexpr double dragLimit = 18; // logical pixels between press and release

    // The time of first use in milliseconds, base 36, followed by a random 32-bit number in base 36.
    static QString session();
    // "helper/" followed by the program's version.
    static QString client();
    // Exactly "X-Trelk-Client" and "X-Trelk-Session".
    static HttpHeaders headers();
    // Empty until `init` has read it.
    static QString version();

    // Start: version, flush timer, input watching, the start events, a first send.
    static QCoro::Task<void> init();
    // After `init`: an update or a failed one since the last start is reported, and the running version
    // and the update's end are stored. The program runs it after its first frame: on a first start
    // and after an update, the settings' writes would hold the window back.
    static QCoro::Task<void> noteVersion();
    // Sends the whole queue as one batch.
    static QCoro::Task<void> flush();
    static void lifecycle(Lifecycle state);
    // Queues "app.exit" and waits at most 2 s for the last send; effective once per run.
    static QCoro::Task<void> shutdown();

    // Screens and layers.
    static void screen(const QString &name, const QString &project = {});
    // `screen` only while `view` is shown (a covered page or a hidden tab does not report).
    static void screenOf(const QObject *view, const QString &name, const QString &project = {});
    static void open(const QString &layer);
    static void close(const QString &layer);
    static void replace(const QString &oldLayer, const QString &newLayer);
    // The route name to show a dialog with.
    static QString dialog(const QString &name);
    static void commit();

    // Events.
    static void tap(const QString &action, const QString &label = {});
    static void command(const QString &name, const QString &project = {}, const Json &props = Json::object());
    static void step(const QString &name, const Json &props = Json::object());
    static void wizardStep(const QObject *state, const QString &wizard, const QString &step);

    // Control wrappers: no callback gives no callback, so the control stays disabled.
    static std::function<void()> on(const QString &action, std::function<void()> callback, const QString &label = {});
    static std::function<void()> act(const QString &action, std::function<void()> callback);
    template<typename T>
    static std::function<void(T)> onArg(const QString &action, std::function<void(T)> callback,
                                        const QString &label = {})
    {
        if (!callback)
            return {};
        return [action, callback = std::move(callback), label](T value) {
            tap(action, label);
            callback(std::forward<T>(value));
        };
    }
    template<typename T>
    static std::function<void(T)> onValue(const QString &action, std::function<void(T)> callback)
    {
        if (!callback)
            return {};
        return [action, callback = std::move(callback)](T value) {
            const QString key = valueKey(value);
            tap(key.isEmpty() ? action : action + QLatin1Char('.') + key);
            callback(std::forward<T>(value));
        };
    }

    static QString safeLabel(const QString &text);
    template<typename T>
    static QString valueKey(const T &value)
    {
        using V = std::decay_t<T>;
        if constexpr (std::is_same_v<V, bool>) {
            return value ? QStringLiteral("on") : QStringLiteral("off");
        } else if constexpr (std::is_enum_v<V>) {
            static_assert(QtPrivate::IsQEnumHelper<V>::Value, "declare the enumeration with Q_ENUM");
            return QString::fromLatin1(QMetaEnum::fromType<V>().valueToKey(int(value)));
        } else if constexpr (std::is_convertible_v<const V &, QString>) {
            return textKey(QString(value));
        } else if constexpr (IsSet<V>::value) {
            return value.size() == 1 ? valueKey(*value.begin()) : QString();
        } else {
            return {};
        }
    }
    // The area of a screen in automatic click names: "project/files/docs" gives "files".
    static QString area(const QString &screen);

    // Input watching; the widget side (InputWatch) reports into these.
    struct Hit {
        QString kind; // "button", "icon", "toggle", "item", "menu-open", "menu", "chip" or "tap"
        bool enabled = false;
        QString label; // already cleaned by safeLabel
    };
    struct Hooks {
        // Installed by the UI layer at start-up: installs its application-wide event watcher.
        Hook<void()> installInputWatcher;
    };
    static Hooks &hooks();
    static void watchInput();
    // Any pointer or key input.
    static void markInput();
    static void pointerPressed(int pointerId, QPointF position, std::optional<Hit> hit);
    static void pointerReleased(int pointerId, QPointF position);

    // Its waits and its clock (the system's unless set); tests shorten and set them.
    struct Limits {
        std::chrono::milliseconds send = sendTimeout;
        std::function<TimePoint()> clock;
    };
    static Limits &limits();
    static TimePoint now();

    // Tests only.
    static Json queued();
    static void idleCheck();
    static void resetForTests();

private:
    template<typename>
    struct IsSet : std::false_type {};
    template<typename E>
    struct IsSet<QSet<E>> : std::true_type {};
    template<typename E, typename C, typename A>
    struct IsSet<std::set<E, C, A>> : std::true_type {};

    static QString textKey(const QString &text);
};
