#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// One file staged on the platform as a new document of a type: the platform extracts its text, the
// user confirms it when asked to, and the upload is accepted or rejected.
class UploadReview {
public:
    struct Request {
        QString projectId;
        QString title; // empty: the file name without its extension
        QString type;
        QString path;
        // The document that gets a new version; empty for a new document.
        QString documentId;
        bool confirm = true;
        bool quiet = false;
        std::function<void(const QString &)> onFail;
        // Short outcomes for the user ("Документ принят"); never called when quiet.
        std::function<void(const QString &)> onMessage;
        // False once the calling screen is gone: the review then opens no dialog and decides nothing.
        std::function<bool()> stillShown;
        // The review dialog of the wizard that shows the staged upload's extracted text (the staging reply,
        // the file name); true when the user accepted it. Without it an acceptable text is taken as it is.
        std::function<QCoro::Task<bool>(Json staged, QString fileName)> review;
    };
    // Set once the platform accepted the upload: the document's id, empty when its reply names none.
    // None when the upload was rejected or failed.
    static QCoro::Task<std::optional<QString>> upload(Request request);
    // The file name without its last extension ("a.b.docx" → "a.b"); a name without a dot, or ending
    // in one, stays whole.
    static QString titleFor(const QString &path);
};
