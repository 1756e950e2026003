#pragma once

#include "core/poller.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;

// When a usage limit named in an agent's text resets: an epoch stamp ("|1767225600", "resets_at=..."),
// an ISO-8601 stamp beside the word "reset", a retry delay, or a "resets" clock time, in that order.
std::optional<QDateTime> agentLimitReset(const QString &text, const QDateTime &now);

// The answer of a continuation's delivery: the message went out; not now; nothing to deliver any more.
enum class ResumeDelivery { sent, wait, gone };

// One pending "continue" message for a coding chat whose agent stopped at a usage limit.
struct AgentContinuation {
    QString project;
    QString chat;
    QString lane; // empty for the project's main chat
    QString agent; // "claude", "codex" or "kimi"
    QDateTime at;
    QDateTime created;
    Json checkpoint = Json::object();
    QList<QMap<QString, QString>> subagents; // "description" and "agentId"
    // Kept in memory only: the line shown instead of the countdown, and when to look again.
    QString status;
    std::optional<QDateTime> retryTime;

    QString key() const { return project + QLatin1Char('/') + lane + QLatin1Char('/') + chat; }
    Json toJson() const;
    // Nothing for a value that is not a continuation (see the stored form in agent_resume.cpp).
    static std::optional<AgentContinuation> fromJson(const Json &value);

    QString message() const;
    // A continuation of an express build: its checkpoint names an integer version.
    bool express() const;
    QString countdown(const QDateTime &now) const;
};

using ContinuationPtr = std::shared_ptr<AgentContinuation>;

// Keeps the pending continuations of the signed-in account in the settings so that they survive a
// restart, looks at them every second while there are any, and hands each due one to the coding
// chats' delivery. One continuation per chat; a delivered one leaves the store before the next look.
class AgentResume : public Notifier {
    Q_OBJECT
public:
    struct Hooks {
        // The coding chats' delivery; nothing is delivered while it is not installed.
        Hook<QCoro::Task<ResumeDelivery>(ContinuationPtr)> deliver;
    };
    static Hooks &hooks();
    static AgentResume &instance();

    void useSettings(AppSettings *settings);
    bool schedule(AgentContinuation continuation);
    void cancel(const ContinuationPtr &continuation);
    bool current(const ContinuationPtr &continuation) const;
    bool sending(const ContinuationPtr &continuation) const;
    ContinuationPtr forChat(const QString &project, const QString &lane, const QString &chat) const;
    // Earliest first.
    QList<ContinuationPtr> forProject(const QString &project) const;
    void updateSubagents(const ContinuationPtr &continuation, QList<QMap<QString, QString>> subagents);
    QCoro::Task<void> tick();
    void suspend();
    void dispose();

    bool enabled() const { return _enabled; }
    QDateTime now() const { return _limits.clock ? _limits.clock() : QDateTime::currentDateTimeUtc(); }
    // The clock (the system's when empty); tests fix the time.
    struct Limits {
        std::function<QDateTime()> clock;
    };
    Limits &limits() { return _limits; }
    // Tests start from nothing: unbound, empty, not suspended, the real clock.
    void reset();

    static constexpr int checkEverySeconds = 1;
    static constexpr qint64 dropAfterSeconds = 86400;
    static constexpr qint64 pausedRetrySeconds = 5;
    static constexpr qint64 waitRetrySeconds = 30;
    static constexpr qint64 replaceWhileSendingSeconds = 2;

private:
    AgentResume();

    void _readSettings();
    qsizetype _indexOf(const QString &key) const;
    bool _isEntry(const ContinuationPtr &continuation) const;
    // Writes the whole list to the setting, brings the timer in line and notifies; the task completes
    // when the write has reached the store.
    QCoro::Task<void> _changed();
    QCoro::Task<void> _remove(ContinuationPtr continuation);
    void _syncTimer();
    QCoro::Task<void> _fire(ContinuationPtr continuation, std::optional<QString> scope);
    QCoro::Task<void> _forgetSent(ContinuationPtr sent, std::optional<QString> scope);
    // Whether the store, read again now, still holds this very continuation under the scope.
    bool _stillStored(const ContinuationPtr &continuation, const std::optional<QString> &scope) const;

    QList<ContinuationPtr> _continuations; // insertion order, one per key
    QSet<QString> _sending;
    Poller _timer;
    std::optional<QString> _scope;
    QPointer<AppSettings> _settings;
    QMetaObject::Connection _listening;
    bool _enabled = false;
    bool _suspended = false;
    Limits _limits;
};
