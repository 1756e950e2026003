#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// A project's repository at the platform: state, connection, branches, history, import, the move to
// Gitea, promotion, published documents and the branch an express build may push to.
struct RepoApi : EndpointForms {
    static QCoro::Task<Json> repo(QString project);
    static QCoro::Task<void> createRepo(QString project);
    static QCoro::Task<Json> repoConnect(QString project);
    static QCoro::Task<Json> repoFlow(QString project);
    static QCoro::Task<Json> repoBranches(QString project);
    static QCoro::Task<Json> repoCommits(QString project, QString ref, int skip = 0);
    static QCoro::Task<Json> repoCommit(QString project, QString sha);
    static QCoro::Task<QList<Json>> repoPushes(QString project);
    static QCoro::Task<Json> repoPush(QString project, QString push);
    static QCoro::Task<Json> repoDiff(QString project, QString base, QString head, QString path, QString oldPath);
    static QCoro::Task<Json> importRepo(QString project, QString url, QString username, QString token);
    static QCoro::Task<Json> moveToGitea(QString project);
    static QCoro::Task<Json> promoteToDev(QString project);
    static QCoro::Task<qint64> publishDocs(QString project);
    // Nothing when the platform gives no build access; a network failure or no answer in time is a 503.
    static QCoro::Task<std::optional<QString>> expressBuildBranch(QString project);

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds buildBranch{35000};
    };
    static Limits &limits();
};
