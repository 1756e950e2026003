#pragma once

#include "services/agents/child_process.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QProcess;

// The one place docker is found and started: the program named "docker" on the merged PATH, started by
// the launch rules in the merged environment.
class DockerCli {
public:
    static QCoro::Task<QString> program();
    // Started with pipes for its streams, for the caller to follow; throws ProcessStartError.
    static QCoro::Task<std::unique_ptr<QProcess>> start(QStringList arguments, QString workingDir = {});
    // Run to its end, output as UTF-8; with `outputFile` standard output goes straight into that file,
    // byte for byte, and `out` stays empty. Throws ProcessStartError.
    static QCoro::Task<AgentOutput> run(QStringList arguments, QString workingDir = {}, QString outputFile = {});
    // A short run within `limit`, in the merged environment, with its whole outcome.
    static QCoro::Task<ChildOutcome> probe(QStringList arguments, std::chrono::milliseconds limit);
    // The trimmed output of a run that ended within `limit`; "" on any failure.
    static QCoro::Task<QString> output(QStringList arguments, std::chrono::milliseconds limit);
};
