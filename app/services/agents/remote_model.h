#pragma once

#include "core/app_error.h"
#include "core/json.h"
#include "services/agents/remote_conn.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

// A model call that failed with a reply: an error status, no answer, a body that is not JSON.
class RemoteModelError : public AppError {
public:
    using AppError::AppError;
};

// An answer that holds no usable JSON object.
class RemoteFormatError : public AppError {
public:
    using AppError::AppError;
};

// One system and one user prompt to an OpenAI-compatible chat model, both sides logged in the AI log.
class RemoteModel {
public:
    // Slow local models may take long for a whole answer; there is no retry.
    static constexpr std::chrono::seconds replyLimit{900};

    static QString chatUri(const QString &base);
    static QCoro::Task<QString> complete(QString user, QString system = {}, RemoteConn conn = RemoteConn::settings());
    // The JSON object of an answer: the first fenced block when there is one, from its first "{" to its last "}".
    static Json extractJson(const QString &text);

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds reply = replyLimit;
    };
    static Limits &limits();
};
