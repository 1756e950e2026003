#pragma once

#include "services/platform_client/tracked_screen.h"
#include "core/action_once.h"
#include "core/json.h"
#include "core/notifier.h"

#include <QDate>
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

    // The add-task form; the project stays for the next task.
    struct TaskForm {
        QString title;
        QString projectId; // empty: no project
        QString assigneeId; // empty: the user's own
        std::optional<QDate> due;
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

    // Tasks by status, in the board's order; the done ones latest first, twelve at most.
    QList<Json> drafts() const;
    QList<Json> openTasks() const;
    QList<Json> doneTasks() const;
    // An administrator, or the task's assignee.
    bool mayChange(const Json &task) const;
    // "Сайт · к 05.03 · просрочено": the project, the deadline, and whether it passed before `today`.
    static QString openTaskLine(const Json &task, const QDate &today);
    static QString draftLine(const Json &task);
    // The people a task may go to: "assignable", else "members".
    QList<Json> assignable() const;

    TaskForm &taskForm() { return _taskForm; }
    // An add is out: a second one is refused until its reply.
    bool adding() const { return _actions.running(QStringLiteral("add-task")); }
    Json addTaskBody() const;

    QCoro::Task<void> load();
    QCoro::Task<void> addTask();
    QCoro::Task<void> patchTask(QString taskId, Json patch);
    QCoro::Task<void> removeTask(QString taskId);
    QCoro::Task<void> schedule();
    QCoro::Task<void> cancel(QString meetingId);

Q_SIGNALS:
    // An action failed: the snack bar's text.
    void failed(const QString &text);
    // The board was loaded again: the hosts reload their calendar.
    void loaded();

private:
    // The board's tasks of one status, in the board's order.
    QList<Json> tasksIn(QLatin1String status) const;
    // Awaits `change`, then loads the board again; a failure goes out through `failed`.
    template<typename Reply>
    QCoro::Task<void> _changeBoard(QCoro::Task<Reply> change);
    QString _teamId;
    std::optional<Json> _board;
    QString _error;
    bool _showAllPast = false;
    ScheduleForm _form;
    TaskForm _taskForm;
    bool _sending = false;
    ActionOnce _actions;
    quint64 _loads = 0;
    quint64 _shownLoad = 0;
    quint64 _version = 0;
};
