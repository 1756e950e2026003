#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "services/platform_client/tracked_screen.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One team's board: its next meeting and agenda, its meetings, members and projects, and the
// administrator's schedule form.
class TeamStandupState : public Notifier, public TrackedScreen {
    Q_OBJECT
public:
    // The schedule form, kept across reloads until a meeting is scheduled.
    struct ScheduleForm {
        QString title;
        std::optional<QDateTime> at; // local
        int durationMin = 30;
        bool weekly = true;
    };

    explicit TeamStandupState(QString teamId, QObject *parent = nullptr);

    QString teamId() const { return _teamId; }
    const std::optional<Json> &board() const { return _board; }
    QString error() const { return _error; }
    bool admin() const;
    bool sfu() const;
    QString teamName() const;
    // Grows with every load that replaced the board.
    quint64 version() const { return _version; }

    // "scheduled" and "live" in the reply's order; the rest, latest first by "started_at" or else
    // "scheduled_at".
    QList<Json> upcoming() const;
    QList<Json> past() const;
    bool showAllPast() const { return _showAllPast; }
    void showEveryPast();

    ScheduleForm &form() { return _form; }
    bool sending() const { return _sending; }
    // What scheduling sends: the trimmed title, the time in UTC with milliseconds, the length, weekly.
    Json scheduleBody() const;

    QCoro::Task<void> load();
    QCoro::Task<void> schedule();
    QCoro::Task<void> cancel(QString meetingId);

Q_SIGNALS:
    // An action failed: the snack bar's text.
    void failed(const QString &text);
    // The board was loaded again: the hosts reload their calendar.
    void loaded();

private:
    QString _teamId;
    std::optional<Json> _board;
    QString _error;
    bool _showAllPast = false;
    ScheduleForm _form;
    bool _sending = false;
    quint64 _loads = 0;
    quint64 _shownLoad = 0;
    quint64 _version = 0;
};
