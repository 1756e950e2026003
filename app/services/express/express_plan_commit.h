#pragma once

#include "core/app_error.h"

#include <QString>

#include <qcoro/qcorotask.h>

struct GitResult;

// The approved plan could not be pinned to a commit; the message is a complete sentence for the user.
class ExpressPlanCommitError : public AppError {
public:
    using AppError::AppError;
    QString message() const { return text(); }
};

// Makes sure the approved plan text is committed at the folder's HEAD and names that commit: a pinned
// commit or HEAD that already holds the plan is reused, else one local commit of the plan file alone
// is made. The plan file is only compared, never rewritten.
class ExpressPlanCommit {
public:
    // The commit id whose plan file holds `plan`. Throws ExpressPlanCommitError.
    static QCoro::Task<QString> save(QString folder, QString email, QString branch, QString pinned, QString plan, qint64 version);
    // Fails when the folder is not on `branch`; "" checks nothing. Throws ExpressPlanCommitError.
    static QCoro::Task<void> verifyBranch(QString folder, QString branch);
    // The plan file's path in the repository.
    static QString pathIn(const QString &folder);
    // Exactly 40 or 64 lower-case hexadecimal digits: a name that only looks like one may be a ref.
    static bool isCommitId(const QString &text);
    static ExpressPlanCommitError _failure(const GitResult &run);
};
