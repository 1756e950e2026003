#pragma once

#include "services/repo_sync/git_sync_exception.h"
#include "services/repo_sync/git_runner.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct GitAccess;

// Credentials and the remote: which address is the platform's own repository and which an outside
// one, the user and token git is given for each, and a remote action retried once with a fresh token.
class GitRemote {
public:
    static QCoro::Task<QString> _authUrl(QString cloneUrl, bool fresh = false);
    using RemoteAction = std::function<QCoro::Task<GitResult>(QString)>;
    static QCoro::Task<GitResult> _authed(QString url, RemoteAction action);
    static QString externalAuthUrl(const QString &url);
    static GitAccessNeeded _accessNeeded(const QString &url, const QString &output);
    static GitSyncException _authException(const QString &action, const QString &output);

    // Clone addresses the platform named as outside repositories, for this run only.
    static QSet<QString> &_externalUrls();
    // Records what the platform said of a clone address: outside, or its own repository.
    static void noteRepository(const QString &cloneUrl, bool external);
    static bool isExternal(const QString &url);
    // The user and token git is given for a remote address; nothing for a host they do not belong to.
    static std::optional<GitAccess> credentialsFor(const QString &url);
};
