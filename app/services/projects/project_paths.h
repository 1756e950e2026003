#pragma once

#include "services/projects/project_layout.h"
#include "core/hook.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Where each kind of a project's local data lives: areas under "<folder>/.trelk" when the project has a
// folder, the older places under the application-support folder otherwise. Also moves the older data
// into the folder, held back while work runs in the project.
class ProjectPaths {
public:
    // The project folder ("sync_dir_<id>"), or "" when unset or not an existing directory.
    static QString folder(const QString &projectId);
    static QCoro::Task<QString> support();

    // After the files screen stored a newly picked folder; `previousFolder` is the one stored before.
    static QCoro::Task<std::optional<MoveReport>> folderChosen(QString projectId, QString previousFolder, QString slug);
    // Moves the project's older data into its folder once per folder and slug; nothing while it is deferred.
    static QCoro::Task<std::optional<MoveReport>> ensure(QString projectId, QString slug = {});
    // A prototype build, a design build or a coding turn runs in the project.
    static bool busy(const QString &projectId);
    static QCoro::Task<void> retryDeferred();

    // An area's folder made below its root, named also by that root and the path below it.
    struct Area {
        QString root;
        QString relative;
        QString path;
    };
    static QCoro::Task<QString> chatsDir(QString projectId, QString slug, QString lane = {});
    static QCoro::Task<Area> chatsArea(QString projectId, QString slug, QString lane = {});
    static QCoro::Task<QString> designsRoot(QString projectId);
    static QCoro::Task<QString> designCopy(QString projectId, QString designId);
    static QCoro::Task<QString> mockupsRoot(QString projectId, QString name);
    static QCoro::Task<QString> demoDir(QString projectId);
    static QCoro::Task<QString> tmpDir(QString projectId, QString name, QString fallback = {});

    static std::optional<MoveReport> lastReport(const QString &projectId);

    struct Hooks {
        // The source of a project's design ids for adopting shared design copies; without it the platform is asked.
        Hook<QCoro::Task<QStringList>(QString projectId)> designIds;
    };
    static Hooks &hooks();

    static constexpr std::chrono::milliseconds retryInterval{20000};
    static constexpr std::chrono::milliseconds designIdsTimeout{20000};
    // Its waits; tests shorten them and put them back with `limits() = {}` (a retry already under way
    // keeps its interval).
    struct Limits {
        std::chrono::milliseconds retry = retryInterval;
        std::chrono::milliseconds designIds = designIdsTimeout;
    };
    static Limits &limits();
    static bool retrying();
};
