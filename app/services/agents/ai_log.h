#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AppSettings;
class Poller;

enum class AiLogKind { request, response, tool, toolResult, info, error };

// Microseconds since the epoch: platform rows carry them, and entries are ordered by them.
using AiLogTime = std::chrono::sys_time<std::chrono::microseconds>;

struct AiLogEntry {
    qint64 seq = 0;
    AiLogTime at;
    QString source;
    AiLogKind kind = AiLogKind::info;
    QString title;
    QString body;
    QString context;
    QString meta;

    // "[full stamp] source · title · context", then the meta line and the body.
    QString copyText() const;
};

// The optional arguments of AiLog::add.
struct AiLogAddOptions {
    std::optional<AiLogTime> at; // the time of the call when absent
    QString context;
    QString meta;
};

// The optional parts of AiLog::stats.
struct AiLogStatsOptions {
    std::optional<double> cached;
    std::optional<double> read;     // tokens per second
    std::optional<double> generate; // tokens per second
    bool approx = false;
    std::optional<std::chrono::microseconds> elapsed;
};

// What the program sent to models and agents and what came back, in memory only, while a platform
// token is stored. Bounded by the body clip and the caps on entries and body characters; listeners
// hear of a burst of entries once per 120 ms, of clear() and reset() at once. Credentials in the
// texts are hidden before an entry is kept, and removing the stored token resets the log.
class AiLog : public Notifier {
    Q_OBJECT
public:
    static constexpr qsizetype maxBodyChars = 200'000;
    static constexpr qsizetype maxEntries = 3'000;
    static constexpr qint64 maxTotalBodyChars = 20'000'000;
    static constexpr std::chrono::milliseconds notifyDelay{120};
    static constexpr std::chrono::seconds platformInterval{2};
    static constexpr int firstPlatformLimit = 30;
    static constexpr int platformLimit = 200;

    using AddOptions = AiLogAddOptions;
    using StatsOptions = AiLogStatsOptions;

    static AiLog &instance();
    explicit AiLog(QObject *parent = nullptr);

    // Oldest first; the screen reads this list directly.
    const QList<AiLogEntry> &entries() const { return _entries; }
    qint64 lastSeq() const { return _seq; }
    qint64 bodyChars() const { return _bodyChars; }
    bool enabled() const { return _enabled; }
    // The login switches the log on right after reset().
    void setEnabled(bool on);

    void add(const QString &source, AiLogKind kind, const QString &title, const QString &body,
             const AddOptions &options = {});
    // Empties the log; it stays on and the platform rows already taken do not come back.
    void clear();
    // Off and empty; the platform feed starts again from its first row.
    void reset();
    // On when the settings are loaded and a token is stored; otherwise reset().
    bool refreshAccess();

    // The platform's model calls for this device, polled every 2 s while the AI log panel is open.
    void startPlatform();
    void stopPlatform();
    QCoro::Task<void> pollPlatform();
    void addPlatform(const Json &row);
    qint64 afterId() const { return _afterId; }
    bool polling() const { return _polling; }
    bool platformStarted() const { return _pollTimer != nullptr; }

    static QString clip(const QString &text);
    // A usage line from token counts, speeds and the elapsed time; each part only when present.
    static QString stats(std::optional<double> response, std::optional<double> request,
                         const StatsOptions &options = {});
    // From the "timings" (llama.cpp) and "usage" (OpenAI) objects of a model reply.
    static QString statsFrom(std::optional<std::chrono::microseconds> elapsed, const Json &timings,
                             const Json &usage);
    static QString statsOf(const Json &reply, std::chrono::microseconds elapsed);
    // Digits grouped by three with narrow no-break spaces.
    static QString count(double number);
    // Local time: "HH:mm:ss.zzz", and "dd.MM.yyyy HH:mm:ss.zzz".
    static QString stamp(AiLogTime time);
    static QString fullStamp(AiLogTime time);
    static AiLogTime now();
    // An ISO 8601 date-time with up to microseconds; nullopt when it does not parse.
    static std::optional<AiLogTime> parseTime(const QString &text);

private:
    void accessSwitched(bool wasOn);
    void watchSettings();
    void settingsChanged();
    QString masked(const QString &text);
    void notifyNow();

    // Only the shared log tells the AI log panel that its access changed.
    bool _shared = false;
    QList<AiLogEntry> _entries;
    qint64 _seq = 0;
    qint64 _bodyChars = 0;
    bool _enabled = false;
    QTimer _notifyTimer;
    Poller *_pollTimer = nullptr;
    qint64 _afterId = 0;
    bool _polling = false;
    // Bumped by reset(), so a poll under way then does not move the cursor of the new feed.
    quint64 _feedGeneration = 0;
    // The token decides whether the log may stay on; the stored secrets are read again after each change.
    QPointer<AppSettings> _settings;
    QStringList _secrets;
    bool _secretsStale = true;
};

// The text of a value for a log body: null gives "", a text stays, anything else is JSON indented by two.
QString pretty(const Json &value);
