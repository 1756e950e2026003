#include "services/agents/child_process.h"

#include "services/agents/shell_env.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Waits for the process to stop running, at most until the deadline; true when it stopped.
QCoro::Task<bool> stopped(QProcess *process, QDeadlineTimer deadline)
{
    while (process->state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            co_return false;
        auto change = qCoro(process, &QProcess::stateChanged,
                            std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)));
        co_await std::move(change);
    }
    co_return true;
}

} // namespace

QCoro::Task<ChildOutcome> ChildProcess::run(QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    auto computing = ShellEnv::env();
    const QMap<QString, QString> overrides = co_await std::move(computing);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it)
        environment.insert(it.key(), it.value());

    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    process->start(QIODevice::ReadOnly);

    ChildOutcome outcome;
    auto waiting = stopped(process.get(), QDeadlineTimer(limit));
    const bool inTime = co_await std::move(waiting);
    if (!inTime) {
        process->kill();
        auto dying = stopped(process.get(), QDeadlineTimer(std::chrono::seconds(5)));
        co_await std::move(dying);
        outcome.end = ChildOutcome::End::TimedOut;
    } else if (process->error() == QProcess::FailedToStart) {
        outcome.end = ChildOutcome::End::FailedToStart;
        outcome.error = process->errorString();
    } else if (process->exitStatus() == QProcess::CrashExit) {
        outcome.end = ChildOutcome::End::Crashed;
        outcome.error = process->errorString();
    } else {
        outcome.exitCode = process->exitCode();
    }
    outcome.out = process->readAllStandardOutput();
    outcome.err = process->readAllStandardError();
    co_return outcome;
}
