#include "services/local_run/local_env.h"

#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"

#include <QStringList>

QCoro::Task<DockerProbe> LocalEnv::dockerProbe(std::chrono::milliseconds limit)
{
    try {
        auto resolving = TerminalAgentSession::resolveExecutable(QStringLiteral("docker"));
        const QString docker = co_await std::move(resolving);
        auto running = ChildProcess::run(
            docker, {QStringLiteral("info"), QStringLiteral("--format"), QStringLiteral("{{.ServerVersion}}")}, limit);
        const ChildOutcome outcome = co_await std::move(running);
        const QString out = QString::fromLocal8Bit(outcome.out);
        switch (outcome.end) {
        case ChildOutcome::End::FailedToStart:
            co_return DockerProbe{QString(), QStringLiteral("missing")};
        case ChildOutcome::End::TimedOut:
            co_return DockerProbe{QStringLiteral("docker не ответил за 15 секунд — движок ещё запускается?"),
                                  QStringLiteral("stopped")};
        case ChildOutcome::End::Crashed:
            co_return DockerProbe{outcome.error, QStringLiteral("stopped")};
        case ChildOutcome::End::Exited:
            break;
        }
        if (outcome.exitCode == 0)
            co_return DockerProbe{out.trimmed(), QStringLiteral("running")};
        QString firstLine;
        for (const QString &line : QString::fromLocal8Bit(outcome.err).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) {
                firstLine = line.trimmed();
                break;
            }
        co_return DockerProbe{QString(firstLine + out).trimmed(), QStringLiteral("stopped")};
    } catch (const std::exception &error) {
        co_return DockerProbe{QString::fromUtf8(error.what()), QStringLiteral("stopped")};
    }
}
