#pragma once

#include "services/repo_sync/docs_fold.h"
#include "services/repo_sync/sync_outcome.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Choices for duplicated documents when variant docs folders are folded; nothing when the user cancels.
using ChooseDocs = std::function<QCoro::Task<std::optional<QMap<QString, DocsKeep>>>(QList<DocsDuplicate>)>;

// Folds the folders whose names differ from "docs" only in letter case into "docs", on the branch
// and in the folder, asking the user which copy of a duplicated document stays.
class GitDocsFold {
public:
    static QCoro::Task<std::optional<QDateTime>> _lastChange(QString git, QString dir, QString rev, QString path);
    static QCoro::Task<void> _foldDocs(QString git, QString dir, QString branch, SyncOutcome &outcome, ChooseDocs chooseDocs);
    static QCoro::Task<void> _foldLocal(QString git, QString dir, QString branch, QString baseSha, DocsFold fold);
    static bool isSharedDoc(const QString &dir, const QString &path);
};
