#pragma once

#include "core/json.h"
#include "services/repo_sync/git_runner.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The express build's git steps in a project folder: its preparation, receiving a built version,
// the verified tag and saving the build's result on the branch.
class ExpressGit {
public:
    // What receiveExpress takes besides the folder and branch: the components' paths (product files are
    // then required), the expected commit and the version tag.
    struct ReceiveOptions {
        std::optional<QStringList> componentPaths;
        QString sha;
        QString tag;
    };
    // Fetches a refspec from the repository into the folder (git, folder, refspec).
    using ExpressFetch = std::function<QCoro::Task<GitResult>(QString, QString, QString)>;
    static QCoro::Task<void> prepareExpressGit(QString folder);
    static QCoro::Task<QString> receiveExpress(QString projectId, QString folder, QString branch, bool fetchOnly, ReceiveOptions options = {});
    static QCoro::Task<QString> checkoutExpress(QString folder, QString cloneUrl, QString webUrl, QString branch,
                                                std::optional<QStringList> componentPaths, ExpressFetch fetch, bool fetchOnly, QString sha,
                                                QString tag);
    static bool hasProductFiles(const QStringList &paths, const QStringList &componentPaths);
    static QCoro::Task<void> publishVerifiedTag(QString folder, QString tag, QString sha);
    static QCoro::Task<QStringList> expressResultFiles(QString folder);
    static QCoro::Task<QString> saveExpressResult(QString folder, Json repo, QString expectedHead, QStringList files, QString version);
    static const QStringList expressResultCandidates;
    static void _ensureVenvIgnore(const QString &folder);
};
