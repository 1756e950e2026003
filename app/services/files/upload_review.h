#pragma once

#include "core/hook.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// One file staged on the platform as a new document of a type: the platform extracts its text, the
// user confirms it when asked to, and the upload is accepted or rejected.
class UploadReview {
public:
    struct Hooks {
        // The review dialog "doc-upload" of the project wizard: shows the staged upload's extracted text;
        // true when the user accepted it (project id, the staging reply).
        Hook<QCoro::Task<bool>(QString projectId, Json staged)> reviewDialog;
    };
    static Hooks &hooks();

    struct Request {
        QString projectId;
        QString title; // empty: the file name without its extension
        QString type;
        QString path;
        bool confirm = true;
        bool quiet = false;
        std::function<void(const QString &)> onFail;
        // Short outcomes for the user ("Документ принят"); never called when quiet.
        std::function<void(const QString &)> onMessage;
    };
    // The new document's id, or empty when the upload was rejected or failed.
    static QCoro::Task<QString> upload(Request request);
};
