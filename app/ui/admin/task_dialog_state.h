#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One task of an epic as its card shows it: read once when the card opens.
class TaskDialogState : public Notifier {
    Q_OBJECT
public:
    TaskDialogState(QString projectId, QString taskId, QObject *parent = nullptr);

    const QString &projectId() const { return _projectId; }
    const QString &taskId() const { return _taskId; }
    const std::optional<Json> &data() const { return _data; }
    const QString &error() const { return _error; }

    QCoro::Task<void> load();
    void dispose() { _disposed = true; }

    // One line per entry, as the card writes them.
    static QString acceptanceLine(const Json &criterion);
    static QString prerequisiteLine(const Json &task);

private:
    QString _projectId;
    QString _taskId;
    std::optional<Json> _data;
    QString _error;
    bool _disposed = false;
};
