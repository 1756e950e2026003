#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Notifier;

// Why continuous development of a project stopped on an epic, as the coding service reports it.
struct StopReport {
    QString epicId;
    QString epicTitle; // may be empty
    QString reason;
    QString lastMessage;  // the agent's last non-empty answer in the epic's chat, clipped by the service
    QList<Json> decided;  // questions the agent decided by itself
};

// What the auto-stop card uses of a project's (or lane's) coding service; the coding chats implement it.
class AutoStopControls {
public:
    virtual ~AutoStopControls() = default;

    // Notifies on every change of the service.
    virtual Notifier *changes() = 0;
    virtual std::optional<StopReport> stopReport() const = 0;
    virtual bool turnRunning() const = 0;
    virtual QList<Json> openQuestions() const = 0;
    virtual bool hasChatFor(const QString &epicId) const = 0;

    virtual void dismissAutoNote() = 0;
    virtual void retryStopped() = 0;
    virtual void skipStopped() = 0;
    virtual void openChatFor(const QString &epicId) = 0;
    virtual void answered(QString questionId) = 0;
    virtual QCoro::Task<void> loadDecided() = 0;
    virtual QCoro::Task<void> loadFlow() = 0;
};
