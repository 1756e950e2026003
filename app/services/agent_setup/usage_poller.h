#pragma once

#include "core/wake.h"
#include "core/app_error.h"
#include "core/notifier.h"
#include "services/agent_setup/agent_recipe.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class AgentOutputLines;
class QNetworkAccessManager;
class QNetworkReply;
class QProcess;
class QTimer;

// One usage window of one agent.
struct UsageLimit {
    // "session", "week", "monthTotal", "monthCode", or another window length in minutes.
    QString window;
    // The model family the window applies to; "" for all models.
    QString label;
    int used = 0; // percent, 0 to 100
    // As the agent reports it: ISO 8601 UTC, a server's text or a free-text clock time; "" when unknown.
    QString resetAt;
    bool operator==(const UsageLimit &) const = default;
};

// "Codex", "Claude Code", "Kimi".
QString localAgentLabel(LocalAgent agent);

// A failure inside one refresh; its text is for the log only, the refresh shows its own.
class UsageError : public AppError {
public:
    using AppError::AppError;
};

// The agent is not installed here: a state the rail shows, not a failure worth a log line.
class UsageAgentMissing : public UsageError {
public:
    using UsageError::UsageError;
};

// One refresh attempt: the agent process and the HTTP client it opened. Cancelling kills the process
// tree and closes the client at once; every wait of the attempt then ends with a UsageError.
class UsageRequest : public QObject {
    Q_OBJECT
public:
    UsageRequest();
    ~UsageRequest() override;

    bool cancelled() const { return _cancelled; }
    void cancel();
    // Throws "Usage refresh cancelled" once cancelled.
    void throwIfCancelled() const;

    // Starts the agent's program with the child environment in the neutral folder, recorded in the process
    // journal while it runs; its error output is discarded.
    QCoro::Task<void> start(LocalAgent agent, QStringList arguments);
    QProcess *process() const { return _process.get(); }
    // Until its exit is reported.
    bool alive() const { return _alive; }
    // Reads and drops the standard output as it arrives.
    void discardOutput();
    // Kills the process tree now.
    void kill();
    // The next line of standard output without its line end; nothing at the end of the output.
    QCoro::Task<std::optional<QByteArray>> line();
    // The whole standard output once the process has ended.
    QCoro::Task<QByteArray> allOutput();
    // Waits at most `limit` for the process to end; true when it has.
    QCoro::Task<bool> exited(std::chrono::milliseconds limit);

    // One request over direct connections (no proxy) that must end within `limit`; throws UsageError when
    // no reply with a status arrives in time.
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Reply> send(QByteArray method, QUrl url, QByteArray authorization, std::chrono::milliseconds limit);
    // Drops the open connections; the next `send` opens a new client.
    void closeHttp();

private:
    void poke();
    QCoro::Task<void> waitForPoke();
    void dropProcess();
    void watchProcess();

    bool _cancelled = false;
    bool _alive = false;
    bool _discardOutput = false;
    bool _outputEnded = false; // every line of standard output is in `_lines` or was taken
    std::deque<QByteArray> _lines;
    AgentOutputLines *_reader = nullptr;
    qint64 _pid = 0;
    std::unique_ptr<QProcess> _process;
    QNetworkAccessManager *_http = nullptr;
    QPointer<QNetworkReply> _reply;
    Wake _wake;
};

// The usage windows of one agent, refreshed every 600 s while polling is on. Listeners hear when a
// refresh starts and ends and when polling is switched off.
class UsagePoller : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds period{600};
    static constexpr std::chrono::seconds refreshLimit{60};
    static inline const QString emptyText = QStringLiteral("Лимиты недоступны. Проверьте вход в аккаунт агента.");
    static inline const QString failedText = QStringLiteral("Не удалось обновить лимиты. Проверьте подключение и вход агента.");

    explicit UsagePoller(LocalAgent agent);
    ~UsagePoller() override;

    LocalAgent agent() const { return _agent; }
    // The windows of the last successful refresh, in the agent's order.
    const QList<UsageLimit> &limits() const { return _limits; }
    // When `limits` was last replaced (local time).
    std::optional<QDateTime> updated() const { return _updated; }
    const QString &error() const { return _error; }
    bool busy() const { return bool(_request); }
    bool enabled() const { return _timer != nullptr; }

    // On: a refresh now and every `period`; off: the timer and the request in flight are cancelled,
    // the data stay.
    void setEnabled(bool on);
    // One refresh; nothing while polling is off or a refresh runs.
    QCoro::Task<void> refresh();

    // The clock of `updated`: `clock`, the system's when empty; tests fix it and put it back with
    // `timeLimits() = {}` (`limits()` is the usage data).
    struct Limits {
        std::function<QDateTime()> clock;
    };
    static Limits &timeLimits();
    static QDateTime now();

protected:
    virtual QCoro::Task<QList<UsageLimit>> fetch(std::shared_ptr<UsageRequest> request) = 0;

private:
    const LocalAgent _agent;
    QList<UsageLimit> _limits;
    std::optional<QDateTime> _updated;
    QString _error;
    QTimer *_timer = nullptr;
    std::shared_ptr<UsageRequest> _request;
};
