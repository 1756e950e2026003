#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "services/platform_client/tracked_screen.h"

#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One team task: its form, the least change set that saves it, its status moves and its removal.
class TeamTaskState : public Notifier, public TrackedScreen {
    Q_OBJECT
public:
    struct Form {
        QString title;
        QString details;
        QString assignee;
        QString project;
        QString day;  // yyyy-MM-dd, empty for none
        QString time; // HH:mm, empty for none
    };

    explicit TeamTaskState(QString taskId, QObject *parent = nullptr);

    QString taskId() const { return _taskId; }
    const std::optional<Json> &reply() const { return _reply; }
    Json task() const;
    QString loadError() const { return _loadError; }
    bool saving() const { return _saving; }
    // Grows with every load that replaced the task.
    quint64 version() const { return _version; }
    bool editable() const { return _reply && json::boolean(*_reply, "can_edit"); }
    bool admin() const { return _reply && json::boolean(json::object(*_reply, "team"), "admin"); }
    bool canDelete() const { return _reply && json::boolean(*_reply, "can_delete"); }
    // The people offered, the task's own assignee added when the list lacks them.
    QList<Json> people() const;

    Form &form() { return _form; }
    const Form &form() const { return _form; }
    // The form was edited by the view: listeners rebuild what follows it.
    void formEdited() { Q_EMIT changed(); }
    bool dirty() const;
    // What saving the form sends: only the fields that changed.
    Json changeSet() const;
    // Where the date picker opens: the form's day moved into the picker's range, else today.
    QDate pickerStart(const QDate &today) const;

    // The local clock time of "due_at" as HH:mm; empty when there is none.
    static QString timeOf(const Json &task);
    static Form formOf(const Json &task);

    QCoro::Task<void> load();
    QCoro::Task<void> saveForm();
    QCoro::Task<void> save(Json changes);
    QCoro::Task<void> remove();

Q_SIGNALS:
    void failed(const QString &text);
    // The task is gone: the page closes.
    void removed();

private:
    QString _taskId;
    std::optional<Json> _reply;
    QString _loadError;
    bool _saving = false;
    Form _form;
    // The form as the last load gave it: what differs from it is the user's.
    Form _loaded;
    quint64 _loads = 0;
    quint64 _version = 0;
};
