/*
 * Tells whether a docker program talks to Docker Desktop's engine, and restarts Docker Desktop
 * when asked. detect works out the endpoint and yields a recovery only for a known one; restart
 * detects again, runs the restart command and then probes the engine until it reports a version or
 * the wait runs out. One program-wide flag keeps a second restart from starting meanwhile.
 */
#include "services/local_run/docker_desktop_recovery.h"

#include "core/detached.h"
#include "core/precise_pause.h"
#include "core/time_limit.h"
#include "platform/docker_desktop.h"
#include "services/agents/agent_launch.h"
#include "services/agents/child_process.h"

namespace {

// A plain bool without a lock. _restart checks and sets it with no co_await in between, so two
// restarts begun on the same thread can't both get past the check.
bool restartRuns = false;

struct CommandResult {
    int code = -1;
    QString output;
};

// Docker within the limit: its exit code and standard output. Throws ProcessTimeout (the process is killed)
// and ProcessStartError.
QCoro::Task<CommandResult> _command(QString path, QStringList arguments, std::chrono::milliseconds limit)
{
    auto running = ChildProcess::run(path, arguments, limit);
    const ChildOutcome outcome = co_await std::move(running);
    switch (outcome.end) {
    case ChildOutcome::End::TimedOut:
        throw ProcessTimeout("docker did not answer in time");
    case ChildOutcome::End::FailedToStart:
        throw ProcessStartError(outcome.error.toStdString());
    // A crash is not thrown: code -1 reads as a failed command, so the engine probe simply tries
    // again after one.
    case ChildOutcome::End::Crashed:
        co_return CommandResult{-1, QString::fromUtf8(outcome.out)};
    case ChildOutcome::End::Exited:
        break;
    }
    co_return CommandResult{outcome.exitCode, QString::fromUtf8(outcome.out)};
}

// Follows docker's own precedence, in which DOCKER_CONTEXT outranks DOCKER_HOST. With only
// DOCKER_HOST set, its value is the answer and no process runs; with DOCKER_CONTEXT=work the
// context "work" is inspected; with neither, docker inspects its current context.
QCoro::Task<QString> _contextHost(QString path)
{
    const QString context = qEnvironmentVariable("DOCKER_CONTEXT").trimmed();
    const QString host = qEnvironmentVariable("DOCKER_HOST").trimmed();
    if (context.isEmpty() && !host.isEmpty())
        co_return host;
    QStringList arguments{QStringLiteral("context"), QStringLiteral("inspect"), QStringLiteral("--format"),
                          QStringLiteral("{{.Endpoints.docker.Host}}")};
    if (!context.isEmpty())
        arguments << context;
    auto asking = _command(path, arguments, DockerDesktopRecovery::contextLimit);
    const CommandResult result = co_await std::move(asking);
    co_return result.code == 0 ? result.output.trimmed() : QString();
}

// Clears the program-wide flag however the restart ends.
struct RestartFlag {
    RestartFlag() { restartRuns = true; }
    ~RestartFlag() { restartRuns = false; }
};

} // namespace

bool DockerDesktopRecovery::ownsEndpoint(const QString &endpoint)
{
    // Only the argument is lowered, so an entry of the list can match only if it is in lower case
    // itself.
    return dockerDesktopEndpoints().contains(endpoint.toLower());
}

bool DockerDesktopRecovery::restarting() { return restartRuns; }

QCoro::Task<std::optional<DockerDesktopRecovery>> DockerDesktopRecovery::detect(QString dockerPath)
{
    try {
        auto finding = _contextHost(dockerPath);
        const QString endpoint = co_await std::move(finding);
        if (ownsEndpoint(endpoint))
            co_return DockerDesktopRecovery(dockerPath, endpoint);
    } catch (...) {
        logSwallowed("Docker Desktop endpoint");
    }
    co_return std::nullopt;
}

QCoro::Task<void> DockerDesktopRecovery::restart(std::function<void(QString)> progress) const
{
    // Passes a copy into a static coroutine. A member coroutine would keep just `this`, and the
    // object may be gone by the time the first wait ends.
    return _restart(*this, std::move(progress));
}

QCoro::Task<void> DockerDesktopRecovery::_restart(DockerDesktopRecovery recovery, std::function<void(QString)> progress)
{
    // Must come before the RestartFlag below: its destructor would otherwise clear the flag of the
    // restart that is already running.
    if (restartRuns)
        throw DockerDesktopRecoveryException(
            QStringLiteral("Docker Desktop уже перезапускается. Дождитесь окончания и повторите запуск проекта."));
    const RestartFlag flag;
    try {
        // The docker context may have been switched since the recovery was made. If it now points
        // at a remote engine, detect gives none and nothing is restarted.
        auto detecting = detect(recovery._dockerPath);
        const std::optional<DockerDesktopRecovery> now = co_await std::move(detecting);
        if (!now || now->_endpoint != recovery._endpoint)
            throw DockerDesktopRecoveryException(
                QStringLiteral("Подключение к Docker изменилось. Повторите запуск проекта, чтобы проверить новый контекст."));
        const QString failed = QStringLiteral("Не удалось перезапустить Docker Desktop из Helper. Закройте и снова откройте "
                                              "Docker Desktop, затем повторите запуск проекта.");
        try {
            // Docker's own limit of 20 seconds is below restartLimit (24), which leaves it time to
            // report a failure before its process is killed.
            auto restarting = _command(recovery._dockerPath,
                                       {QStringLiteral("desktop"), QStringLiteral("restart"), QStringLiteral("--timeout"),
                                        QStringLiteral("20")},
                                       restartLimit);
            const CommandResult result = co_await std::move(restarting);
            if (result.code != 0)
                throw DockerDesktopRecoveryException(failed);
        } catch (const DockerDesktopRecoveryException &) {
            throw;
        } catch (...) {
            // A timeout is turned into the restart message here, so it doesn't reach the outer
            // handler, whose text speaks of a check.
            throw DockerDesktopRecoveryException(failed);
        }
        if (progress)
            progress(QStringLiteral("Жду ответа движка Docker…"));
        // Used only as a clock, hence the empty callback. It is read between rounds, so a round
        // begun just before 75 seconds can still add a 4 second probe and a 2 second pause.
        const LimitTimer waited(engineWait, [] {});
        while (!waited.passed()) {
            try {
                auto probing = _command(recovery._dockerPath,
                                        {QStringLiteral("version"), QStringLiteral("--format"), QStringLiteral("{{.Server.Version}}")},
                                        probeLimit);
                const CommandResult result = co_await std::move(probing);
                const QString version = result.output.trimmed();
                // Exit code 0 is not enough: docker's template prints "<no value>" for a field
                // that is absent, so a real version is what proves that the engine answered.
                if (result.code == 0 && !version.isEmpty() && version != QLatin1String("<no value>"))
                    co_return;
            } catch (const ProcessTimeout &) {
                logSwallowed("docker engine probe"); // probed again after the pause
            } catch (const ProcessStartError &) {
                // More waiting won't help a program that can't be started, so the loop ends with
                // the "engine does not answer" error.
                break;
            }
            auto waiting = precisePause(probePause);
            co_await std::move(waiting);
        }
        throw DockerDesktopRecoveryException(QStringLiteral("Docker Desktop перезапустился, но движок пока не отвечает. "
                                                            "Дождитесь готовности Docker Desktop и нажмите «Повторить запуск»."));
    } catch (const ProcessTimeout &) {
        throw DockerDesktopRecoveryException(
            QStringLiteral("Docker Desktop не ответил на проверку. Откройте его и повторите запуск проекта."));
    }
}
