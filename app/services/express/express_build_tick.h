#pragma once

#include "core/files.h"
#include "core/json.h"
#include "services/coding_chats/coding_chat_store.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CodingService;
class ExpressBuild;
struct CodingSendOptions;

// The tick of one build: the timer, status.json read when its stamp changes, the progress it shows
// (reports, questions, notices), the wake of an agent that went quiet and the stop after too many,
// the next tick's message and a fresh session when the context fills up.
class ExpressBuildTick {
public:
    explicit ExpressBuildTick(ExpressBuild &build);

    // One tick; a tick that finds one under way returns, and the running one goes again when a turn
    // ended meanwhile.
    QCoro::Task<void> check();
    QCoro::Task<void> wake(QString reason = QStringLiteral("вручную"));
    QCoro::Task<void> rotate();
    // An agent's turn ended in `chatId` (`lane` empty for the build's own chat).
    void turnDone(const QString &chatId, const QString &lane);
    // The next tick's message from the task's revision and the plan, read on a worker first.
    QCoro::Task<QString> composeNext(bool reuse);
    // Sends the next tick's message; false when the build or its service went. A status the service
    // shows after it becomes the build's error.
    QCoro::Task<bool> sendNext(bool reuse, CodingSendOptions options);
    // The session ends and the version gets a new chat, numbered after its others; none when the build went.
    QCoro::Task<ChatPtr> freshChat();

    void arm();
    void stop();
    bool armed() const { return _timer && _timer->isActive(); }
    bool checking() const { return _checking; }
    // A turn ended or a lane asked for a tick while none could run.
    bool followUpDue() const { return _turnDoneChat || _recheck; }
    // A new attempt: what the earlier one's agent wrote is no progress of this one.
    void forgetAttempt();
    // The agent was just given work: the stall clock starts again, with no wakes used.
    void restartClock();
    void touch();

    // An answer went to the blocked agent since its last turn: the tick waits for that turn.
    bool answerRecorded() const { return _answerRecorded; }
    void setAnswerRecorded(bool recorded) { _answerRecorded = recorded; }
    // Whether the helper sends the ticks: the agent's tune asks for it, or the limits continue on their own.
    bool usesHelperTicks() const;
    // The context, in tokens, past which the session starts afresh.
    qint64 contextLimit() const;

    // Wakes of a quiet agent before the build stops it.
    static constexpr int wakesAllowed = 2;
    int wakes() const { return _wakes; }
    const QDateTime &lastProgress() const { return _lastProgress; }
    const QString &lastStatusText() const { return _lastStatusText; }
    const QString &lastHead() const { return _lastHead; }
    const QString &lastSentRevision() const { return _lastSentRevision; }

private:
    struct Notice {
        qint64 version = 0;
        QString revision;
        QString state;
        std::optional<QString> question;
        bool operator==(const Notice &) const = default;
    };
    QCoro::Task<void> _check(std::optional<QString> wakeReason);
    // status.json read on a worker when its stamp changed.
    QCoro::Task<void> _readStatus(QString folder);
    // The new status taken as progress; false when the tick ends there.
    QCoro::Task<bool> _takeProgress(QString folder, QString raw, Json parsed, QString head, bool woken, QPointer<CodingService> service);
    void _tellBlocked(const QList<Json> &open);
    // The wake or the stop of an agent that went quiet.
    QCoro::Task<void> _nudge(std::optional<QString> wakeReason, QPointer<CodingService> service);
    QString _nextMessage(bool reuse, const QString &revision, const QString &plan);

    ExpressBuild &_build;
    std::unique_ptr<QTimer> _timer;
    bool _checking = false;
    std::optional<QString> _turnDoneChat;
    bool _recheck = false;
    int _wakes = 0;
    QDateTime _lastProgress;
    QString _lastStatusText;
    QString _lastHead;
    QString _foreignStatusText; // another version's status text, already told
    // The agent's status.json as last read, and its stamp: read again only once it changes.
    files::Stamp _statusStamp;
    QString _statusRead;
    QString _lastSentRevision;
    QString _lastSentHead;
    std::optional<Notice> _lastNotice;
    bool _answerRecorded = false;
};
