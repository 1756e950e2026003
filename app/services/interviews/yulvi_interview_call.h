#pragma once

#include "core/notifier.h"
#include "models.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Poller;

enum class YulviCallPhase { idle, starting, live, ending, ended, failed };

// The voice interview's view of the one meeting room; it holds nothing of its own.
struct SfuYulviRoom {
    // A meeting other than `conferenceId` is open in the room.
    bool busyWith(const QString &conferenceId) const;
    QCoro::Task<bool> join(QString projectId, QString conferenceId, QString token, QString url) const;
    QCoro::Task<void> leaveOwn(QString conferenceId) const;
    QCoro::Task<void> toggleMic() const;
    QString error() const;
    bool micOn() const;
    bool yulviHere() const;
};

// The one live voice interview with the platform's assistant Yulvi, in an audio-only room: the start,
// the 3 s poll of what she does, the no-show rule and the end. Every step checks after each wait that
// its call is still the current one, so a finished or newer call is never overwritten.
class YulviInterviewCall : public Notifier {
    Q_OBJECT
public:
    static YulviInterviewCall &instance();

    struct Limits {
        std::chrono::milliseconds poll{3000};
        std::chrono::milliseconds noShow{45000};
        std::chrono::milliseconds endWait{30000};
        // Now, for the no-show rule and the elapsed time; tests set their own.
        std::function<QDateTime()> now;
    };
    static Limits &limits();
    static QDateTime now();

    QCoro::Task<void> start(QString projectId, QString interviewId);
    QCoro::Task<void> refresh();
    QCoro::Task<void> finish();
    QCoro::Task<void> again();
    bool activeFor(const QString &projectId) const;
    bool active() const;

    SfuYulviRoom room;
    QString projectId() const { return _projectId; }
    QString interviewId() const { return _interviewId; }
    QString conferenceId() const { return _conferenceId; }
    YulviCallPhase phase() const { return _phase; }
    QString problem() const { return _problem; }
    QString errorCode() const { return _errorCode; }
    QString assistantState() const { return _assistantState; }
    // A poll of the platform is under way.
    bool polling() const { return _polling; }
    bool speaking() const { return _speaking; }
    bool thinking() const { return _thinking; }
    const std::optional<Question> &current() const { return _current; }
    const QList<Question> &questions() const { return _questions; }
    QSet<QString> answeredIds() const { return _answeredIds; }
    QSet<QString> skippedIds() const { return _skippedIds; }
    QString agentState() const { return _agentState; }
    QString documentId() const { return _documentId; }
    std::optional<QDateTime> startedAt() const { return _startedAt; }
    bool assistantSeen() const { return _assistantSeen; }
    bool yulviPresent() const;

    QList<Question> answered() const;
    QList<Question> remaining() const;

    // Back to the first state, nothing running (tests).
    void resetForTest();

private:
    YulviInterviewCall();
    void _goLive();
    void _stopPolling();
    void _onRoom();
    QString _problemNow() const;
    void _endQuietly();
    void _setPhase(YulviCallPhase phase);

    QString _projectId;
    QString _interviewId;
    QString _conferenceId;
    YulviCallPhase _phase = YulviCallPhase::idle;
    QString _problem;
    QString _errorCode;
    QString _assistantState;
    bool _speaking = false;
    bool _thinking = false;
    std::optional<Question> _current;
    QList<Question> _questions;
    QSet<QString> _answeredIds;
    QSet<QString> _skippedIds;
    QString _agentState = QStringLiteral("idle");
    QString _documentId;
    std::optional<QDateTime> _startedAt;
    bool _assistantSeen = false;
    // Which call this is: every start and every finish takes a new one.
    quint64 _generation = 0;
    bool _polling = false;
    quint64 _pollTicket = 0;
    Poller *_poll = nullptr;
    QMetaObject::Connection _roomWatch;
};
