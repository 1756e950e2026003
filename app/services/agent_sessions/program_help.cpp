/*
 * Runs a program with fixed arguments and caches what it prints, so that callers can ask for the
 * text freely. A finished answer is served from _known, a run under way is shared through the
 * future in _reading, and only otherwise is the program started.
 */
#include "services/agent_sessions/program_help.h"

#include "core/app_error.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace {

constexpr std::chrono::seconds helpLimit{15};

QCoro::Task<std::optional<QString>> readHelp(QString executable, QStringList arguments)
{
    try {
        auto preparing = ShellEnv::env();
        const QMap<QString, QString> environment = co_await std::move(preparing);
        auto running = ChildProcess::output(executable, arguments, environment, helpLimit);
        const AgentOutput output = co_await std::move(running);
        // Both streams are kept, since a program may print its help on either one.
        co_return std::optional<QString>(output.out + QLatin1Char('\n') + output.err);
    } catch (const std::exception &error) {
        qWarning("%s %s failed: %s", qPrintable(executable), qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(failureText(error)));
    }
    co_return std::nullopt;
}

} // namespace

ProgramHelp::ProgramHelp(QStringList arguments) : _arguments(std::move(arguments)) {}

QCoro::Task<std::optional<QString>> ProgramHelp::of(QString executable)
{
    // A failed run is cached as well, as an empty optional, so that program is not tried again
    // until forget.
    if (const auto it = _known.constFind(executable); it != _known.constEnd())
        co_return *it;
    if (const auto it = _reading.constFind(executable); it != _reading.constEnd()) {
        const QFuture<std::optional<QString>> running = *it;
        const std::optional<QString> help = co_await running;
        co_return help;
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    // Registered before the first wait, so a second caller arriving meanwhile joins this run.
    _reading.insert(executable, promise->future());
    auto running = readHelp(executable, _arguments);
    const std::optional<QString> help = co_await std::move(running);
    // Nothing suspends between these two lines, and they come before finish, so a resumed waiter
    // already finds the answer in _known.
    _reading.remove(executable);
    _known.insert(executable, help);
    promise->addResult(help);
    promise->finish();
    co_return help;
}

void ProgramHelp::forget() { _known.clear(); }
