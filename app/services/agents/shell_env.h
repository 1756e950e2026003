#pragma once

#include <QChar>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The PATH of every child process: the system's stored PATH, the program's own and the usual tool
// folders, only folders that exist. The rest of a child's environment is inherited.
class ShellEnv {
public:
    // The merged PATH, computed once and then cached; callers during a computation share it.
    static QCoro::Task<QString> path();
    // The cached PATH; the program's own before the first computation.
    static QString cached();
    // Forgets the cached PATH and computes it again.
    static QCoro::Task<QString> refresh();
    // Overrides for a child's environment: the merged PATH under `pathKey`, then the extras.
    static QCoro::Task<QMap<QString, QString>> env(QMap<QString, QString> extra = {});
    // The PATH variable's name as the program's own environment spells it; "Path" when there is none.
    static QString pathKey();
    // This program's own environment, by name.
    static QHash<QString, QString> ownEnvironment();

    // Registry PATH, then the own PATH, then the known folders: each existing folder once, as written.
    static QString merge(const std::function<bool(const QString &)> &isFolder, const QStringList &knownDirs,
                         const QString &ownPath, const QString &registryPath, QChar separator = QDir::listSeparator());
    static QStringList knownWindowsDirs(const QHash<QString, QString> &environment);
    static QString expandWindowsVars(const QString &text, const QHash<QString, QString> &environment);
    // How long one "reg" query may take.
    static constexpr std::chrono::seconds registryLimit{5};
    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds registry = registryLimit;
    };
    static Limits &limits();
    // Queries these registry keys in place of the system's (tests drive the computation with a stand-in
    // "reg"); nothing brings the system's keys back.
    static void useRegistryKeys(std::optional<QStringList> keys);

    // The value of "Path" in the output of "reg query <key> /v Path"; "" when there is none.
    static QString parseRegQuery(const QString &output);
};
