#pragma once

#include "core/app_error.h"

#include <QList>
#include <QString>
#include <QStringList>

// One way of settling a conflict, offered to the user as a button.
struct GitFix {
    QString id; // "ours" or "theirs"
    QString label;
    QString explanation;
    QString command; // the equivalent git command, shown to the user
    bool operator==(const GitFix &) const = default;
};

// A failed git operation of the repository sync; the message is shown as it stands.
class GitSyncException : public AppError {
public:
    explicit GitSyncException(const QString &message, QList<GitFix> fixes = {}, QStringList files = {});
    QString message() const { return text(); }
    const QList<GitFix> &fixes() const { return _fixes; }
    // The conflicted paths, relative to the folder, with "/" separators.
    const QStringList &files() const { return _files; }

private:
    QList<GitFix> _fixes;
    QStringList _files;
};

// The folder's git is tied to another repository (or to none); switching needs the user's consent.
class GitForeignOrigin : public GitSyncException {
public:
    GitForeignOrigin(QString currentUrl, QString projectUrl);
    QString currentUrl;
    QString projectUrl;
};

// An outside repository's host refused the access that was used (or none was saved).
class GitAccessNeeded : public GitSyncException {
public:
    GitAccessNeeded(QString url, const QString &output, bool hadSavedAccess);
    QString url;
    bool hadSavedAccess = false;
};
