/*
 * Looks docker up anew for each command and hands it to ChildProcess. start and run also fetch the
 * merged environment and pass a working folder, while probe passes a time limit instead, and
 * output is built on probe. A docker that can't be started is an exception from run but an
 * ordinary outcome from probe.
 */
#include "services/local_run/docker_cli.h"

#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"

#include <QProcess>

QCoro::Task<QString> DockerCli::program()
{
    auto resolving = TerminalAgentSession::resolveExecutable(QStringLiteral("docker"));
    co_return co_await std::move(resolving);
}

QCoro::Task<std::unique_ptr<QProcess>> DockerCli::start(QStringList arguments, QString workingDir)
{
    auto finding = program();
    const QString docker = co_await std::move(finding);
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    auto starting = ChildProcess::start(docker, arguments, environment, workingDir);
    co_return co_await std::move(starting);
}

QCoro::Task<AgentOutput> DockerCli::run(QStringList arguments, QString workingDir, QString outputFile)
{
    auto finding = program();
    const QString docker = co_await std::move(finding);
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    ChildRun child{docker, arguments, environment, workingDir, std::nullopt, std::nullopt, workingDir};
    child.outputFile = outputFile;
    auto running = ChildProcess::run(std::move(child));
    const ChildOutcome outcome = co_await std::move(running);
    // Only a failed start is thrown. A non-zero exit code, say 1 from a refused command, goes back
    // in AgentOutput, so callers have to check exitCode themselves.
    if (outcome.end == ChildOutcome::End::FailedToStart)
        throw ProcessStartError(outcome.error.toStdString(), docker);
    co_return AgentOutput{outcome.exitCode, QString::fromUtf8(outcome.out), QString::fromUtf8(outcome.err)};
}

QCoro::Task<ChildOutcome> DockerCli::probe(QStringList arguments, std::chrono::milliseconds limit)
{
    auto finding = program();
    const QString docker = co_await std::move(finding);
    auto running = ChildProcess::run(docker, arguments, limit);
    co_return co_await std::move(running);
}

QCoro::Task<QString> DockerCli::output(QStringList arguments, std::chrono::milliseconds limit)
{
    auto running = probe(std::move(arguments), limit);
    const ChildOutcome outcome = co_await std::move(running);
    // After a timeout or a crash the text printed so far is dropped, so a caller never takes half
    // an answer for a whole one.
    if (outcome.end != ChildOutcome::End::Exited)
        co_return QString();
    co_return QString::fromUtf8(outcome.out).trimmed();
}
