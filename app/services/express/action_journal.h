#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AppSettings;

// What a finished attempt records besides its outcome; values that fail their rule are left out.
struct AttemptFinish {
    QString reason;
    std::optional<qint64> exitCode;
    std::optional<int> port;  // kept only from 1 to 65535
    QString expectedSha;      // kept only as 40 or 64 lower-case hexadecimal digits
    QString workspaceSha;
};

// The express action journal of the signed-in account: the rows of what the user has to do before a
// build goes on, and the attempts of long operations started from the express screen. Kept in the
// settings under "express_actions@" and the account scope, and pushed to the platform one request at a
// time, so that the other computers of the project see who has to do what on which machine. One
// journal serves every project; it only stores, deduplicates, settles rows on request and delivers.
class ActionJournal : public Notifier {
    Q_OBJECT
public:
    static ActionJournal &instance();
    explicit ActionJournal(QObject *parent = nullptr);

    // Opens or refreshes the row of the project and the source. Credentials in URLs of the texts are
    // masked first, since the row goes to the platform.
    void report(const Project &project, const QString &source, const QString &command, const QString &detail,
                const QString &title, int version, Json checkpoint = Json::object(), std::optional<Json> environment = std::nullopt);
    void resolve(const QString &projectId, const QString &source);
    bool pending(const QString &projectId, const QString &source);
    // Copies of every open row of every project, in journal order.
    QList<Json> local();
    // Closes the open rows of that version which the platform's version state shows settled.
    void reconcile(const QString &projectId, const Json &version, bool localPlan);
    static bool completed(const QString &source, const Json &version, bool localPlan = false);

    // The attempt id, or nothing when the version is below 1.
    std::optional<qint64> beginAttempt(const QString &projectId, int version, const QString &operation, const QString &stage);
    void finishAttempt(std::optional<qint64> id, const QString &outcome, const QString &stage, AttemptFinish finish = {});
    // A copy of the attempt under that id; null when there is none.
    Json attempt(qint64 id);

    // Completes when the push that runs now (or the one this starts) has ended, with another round for
    // what changed while it ran; never fails.
    QCoro::Task<void> flush();
    bool retryArmed() const { return _retry.isActive(); }

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds retryDelay{20000};
    };
    static Limits &limits();

Q_SIGNALS:
    void pushEnded();

private:
    bool _restore();
    qint64 _nextSequence();
    void _changed();
    void _persist();
    QCoro::Task<void> _drain();
    // false when the push is to end: the account changed, or no settings are left.
    bool _sameScope(const QString &scope) const;
    QCoro::Task<bool> _settled(QString scope);
    enum class Sent { accepted, refused, failed };
    QCoro::Task<Sent> _send(QString project, Json body, bool attempt);
    bool _anyDirty() const;

    QPointer<AppSettings> _settings;
    QString _scope;
    Json _rows = Json::object();
    Json _attempts = Json::object();
    Json _failures = Json::object();
    qint64 _sequence = 0;
    bool _pushing = false;
    bool _pushAgain = false;
    QTimer _retry;
};
