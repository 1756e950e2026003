#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// A failure of a local document run, sent to the platform as "Exception: " and its message.
class DocAiError : public AppError {
public:
    using AppError::AppError;
};

// The client side of the platform's document work when the AI routing runs the task "documents" on
// this computer: the platform hands over a task, the local agent (or the routed remote model) answers it
// in a work folder of its own, and the answer goes back. No state between calls.
class DocAi {
public:
    // The routing runs "documents" here.
    static bool local();
    // "codex", "kimi" or "remote", else "" (the runner's default agent).
    static QString engine();
    // Completes once the platform took the request; a local run goes on in the background.
    static QCoro::Task<void> generate(QString projectId, QString type);
    // The answer to one task, the answer file named `file`; fails with the reason. A local run started
    // under a `runKey` can be stopped by it while it works.
    static QCoro::Task<QString> complete(QString system, QString user, QString file, QString projectId, QString runKey = {});
    // Stops the local run started under `runKey`, its process tree included; nothing when none works.
    static QCoro::Task<void> stopRun(QString runKey);
    // The document's contradictions as the platform gives them back.
    static QCoro::Task<QList<Json>> fix(QString projectId, QString documentId, QString contradictionId, QString note);
    static QCoro::Task<QList<Json>> fixAll(QString projectId, QString documentId);

    // The task the agent is given: the system text, then where the materials are and where the answer goes.
    static QString taskText(const QString &system, const QString &file);

    // A result post that fails is tried again after each pause in turn.
    struct Limits {
        std::chrono::milliseconds firstRetry{2000};
        std::chrono::milliseconds secondRetry{10000};
    };
    static Limits &limits();

private:
    static QCoro::Task<void> _generate(QString projectId, QString documentId, Json task);
    static QCoro::Task<void> _audit(QString projectId, Json audit);
    // The audit a posted result's reply asks for, when it asks for one (no reply: the post failed).
    static QCoro::Task<void> _auditAsked(QString projectId, std::optional<Json> reply);
    static QList<Json> _started(QString projectId, QString documentId, QString contradictionId, const Json &reply);
    static QCoro::Task<void> _fix(QString projectId, QString documentId, QString contradictionId, Json task);
};
