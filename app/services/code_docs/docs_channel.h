#pragma once

#include "core/json.h"
#include "services/repo_sync/sync_outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>
#include <vector>

// The mirror of the platform's documents in a project folder's "docs": driven by the platform's
// manifest (one SHA-256 per file), recorded in "docs/.manifest.json", which the agents read. No state of
// its own between calls. The local manifest may have been written by an agent or come from git, so a
// file is deleted only when it is still the recorded content and lies inside "docs" once links are
// resolved.
class DocsChannel {
public:
    // Path -> the stored entry, in the local manifest's order (a later entry of one path replaces the earlier).
    using LocalManifest = std::vector<std::pair<QString, Json>>;
    struct Plan {
        QList<Json> fetch;
        QStringList remove;
    };

    // Mirrors and rewrites the local manifest; the documents whose content changed, in server order.
    static QCoro::Task<QList<DocChange>> sync(QString projectId, QString folder);
    // The user's own files under docs that the platform's manifest does not know.
    static QCoro::Task<QStringList> newOwnFiles(QString projectId, QString folder);
    // The document paths of the user's own files, sorted.
    static QStringList ownFiles(const QString &folder, const QStringList &serverPaths);
    static Plan plan(const LocalManifest &local, const QList<Json> &items, const std::function<bool(const QString &)> &exists,
                     bool tracked);
    static LocalManifest readLocal(const QString &folder);
    static bool isTracked(const QString &path);

    // The local manifest's text as the agents read it.
    static QByteArray manifestText(const Json &manifest);
};
