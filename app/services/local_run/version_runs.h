#pragma once

#include "core/hook.h"
#include "models.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

// Local copies of a project's built versions: git worktrees of the project folder's repository in the
// sibling folder "<folder>.versions", each with the project folder's ".env" files and its own free ports,
// so a version and the project folder run side by side. Expected failures come back as Russian messages.
class VersionLaunchSession;
class VersionRun;

class VersionRuns {
public:
    // Calls into subsystems built later; they install them from their own start-up code.
    struct Hooks {
        // Stops the components of a copy's local run and forgets the run.
        Hook<QCoro::Task<void>(Project, QString safeVersion)> stopRun;
    };
    static Hooks &hooks();

    static QString projectDir(const Project &project);
    static QString root(const QString &projectDir);
    // The version's copy; empty for a version named "", "." or "..", which has none.
    static QString dirOf(const QString &projectDir, const QString &version);
    static QString safe(const QString &version);
    static bool prepared(const Project &project, const QString &version);

    // Fetches a published version from the platform repository into the folder and returns its commit
    // (throws with the repository's message): the repository sync's unless a test stands in.
    using Receive = std::function<QCoro::Task<QString>(QString projectId, QString folder, QString branch, bool fetchOnly, QString tag,
                                                       QString sha)>;
    // "" on success; `exact` leaves the copy a bare worktree (no ".env", no new ports).
    static QCoro::Task<QString> prepare(Project project, QString version, QString sha, QString tag, bool exact = false,
                                        QString projectRoot = {}, Receive receive = {});
    // Old port (as text) -> new port; throws PortsUnavailable when too few ports are free.
    static QCoro::Task<QMap<QString, int>> remapPorts(QString copy, QStringList copiedEnvFiles);
    static QCoro::Task<QString> remove(Project project, QString version);
    static QCoro::Task<void> discardAcceptanceCopy(QString root, QString version);
    // The express build's local run of the version's copy (none until the express build provides it).
    static VersionRun *run(const Project &project, const QString &version);
    // The launch session of this project and version.
    static VersionLaunchSession *session(const Project &project, const QString &version);

    // Whether a copy's file with this repository path gets every old port replaced; other files only where a
    // port stands in a port context (after a host and ":", a port variable or a port option).
    static bool isConfigFile(const QString &path);
    static QString rewritePorts(const QString &text, const QMap<QString, int> &ports, bool configFile);
};
