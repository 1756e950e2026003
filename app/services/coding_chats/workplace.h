#pragma once

#include "core/json.h"
#include "models.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <utility>

// One row of the workplace check; made only by `Workplace`.
struct WorkplaceCheck {
    QString key;
    QString label;
    bool ok = false;
    QString version;
    QString problem;
    QString note;
    QString fix;
    bool required = true;

    // A failure of a required check blocks the work.
    bool missing() const { return required && !ok; }
    bool operator==(const WorkplaceCheck &) const = default;
};

// Whether this computer is ready for an agent to work on a project: the project's tools in a recent
// enough version, the agent program, the platform's answer to the program's token, and a writable
// clone as the project folder. Static members only; nothing is kept between calls.
class Workplace {
public:
    static constexpr std::chrono::seconds versionTimeout{60};
    static constexpr std::chrono::seconds loginTimeout{90};
    // The exit code of a probe that did not answer in time.
    static constexpr int timedOut = -1000;

    // One row per toolchain entry in the platform's order (the fallback list when it cannot be had),
    // then "platform", then "folder".
    static QCoro::Task<QList<WorkplaceCheck>> check(Project project, QString folder);
    // With `write`, a probe file is written and removed: off the UI thread then.
    static WorkplaceCheck folder(const QString &folder, bool write = true);
    static QCoro::Task<WorkplaceCheck> tool(Json entry);
    // Whether the agent of the chosen engine answers a one-word prompt.
    static QCoro::Task<WorkplaceCheck> agentLogin();
    // The list with its "folder" row brought up to date for the current folder (no write test);
    // `fine` lets the folder count as passed.
    static QList<WorkplaceCheck> withLiveFolder(const QList<WorkplaceCheck> &checks, const QString &folder,
                                                const std::optional<QString> &checkedFolder, bool fine);
    // A console window in the folder (the program's own when empty); failures are ignored.
    static QCoro::Task<void> openTerminal(QString folder);

    static QString versionOf(const QString &output);
    static bool atLeast(const QString &version, const QString &minimum);
    // The two entries used whenever the platform's list cannot be had.
    static QList<Json> fallbackToolchain();
    // The program and the one version argument a platform entry may run, or nothing when its program
    // is not a bare program name: no path, no shell, no arguments of the platform's own choosing.
    static std::optional<QStringList> probeCommand(const Json &command);
    // A local agent's program: the user's own path from the settings while it names a file, else the bare name.
    static QString agentProgram(const QString &setting, const QString &bareName);

    // Runs the program (resolved like an agent program, with the merged PATH) with its arguments;
    // (exit code, standard output + "\n" + standard error), (timedOut, "") past the limit, nothing
    // when it cannot be started.
    static QCoro::Task<std::optional<std::pair<int, QString>>> _probe(QStringList command,
                                                                       std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                                                       QMap<QString, QString> extraEnv = {});

    // The limits of the version and the login probes; tests shorten them and put them back with
    // `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds version = versionTimeout;
        std::chrono::milliseconds login = loginTimeout;
    };
    static Limits &limits();
};
