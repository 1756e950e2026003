#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Who holds a port.
enum class HolderKind { sameProject, docker, windowsReserved, unknown };

struct PortHolder {
    int port = 0;
    HolderKind kind = HolderKind::unknown;
    QStringList containers;
    QString composeProject;
    bool operator==(const PortHolder &) const = default;
};

// One line of a container listing.
struct ComposeContainer {
    QString id;
    QString names;
    QString project;
    QString workingDir;
    QString configFiles;
    bool running = false;
    QString commit;
    QString service;
    QString configHash;
    bool operator==(const ComposeContainer &) const = default;
};

// Answers about docker containers and TCP ports on this computer. Stateless; nothing here fails except
// freePort: a docker that is missing, silent for 20 s or answering badly gives the neutral result.
class PortConflicts {
public:
    static constexpr std::chrono::seconds dockerLimit{20};

    static QCoro::Task<PortHolder> whoHolds(int port, QString dir);
    // The ports a start-up log says are taken, first found first.
    static QList<int> busyPorts(const QString &text);
    // Throws PortsUnavailable when there is none.
    static QCoro::Task<int> freePort();
    static QCoro::Task<QList<ComposeContainer>> runningIn(QString dir, QString composeFile);
    static QCoro::Task<bool> matchesRevision(QList<ComposeContainer> containers, QString commit);
    static QCoro::Task<QSet<QString>> leftoverProjects(QString dir, QString composeFile);
    static QCoro::Task<bool> removeProject(QString project);
    static QCoro::Task<bool> stopProject(QString project);
    static QCoro::Task<bool> stopContainers(QStringList ids);
    static QList<ComposeContainer> sameCompose(const QList<ComposeContainer> &containers, const QString &dir,
                                               const QString &composeFile);

    // The "--format" template of every listing and its reader.
    static QString listingFormat();
    static QList<ComposeContainer> _parse(const QString &output);

private:
    struct DockerResult {
        int exitCode = -1;
        QString out;
    };
    static QCoro::Task<std::optional<DockerResult>> _docker(QStringList arguments);
    static QCoro::Task<bool> _removeOrStop(QString project, bool remove);
};
