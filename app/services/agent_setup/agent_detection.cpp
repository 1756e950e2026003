// Finding the agent's program, and through the other parts Git, the installers and the sign-in.
#include "services/agent_setup/agent_detection.h"

#include "core/detached.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/terminal_text.h"
#include "services/agents/codex_paths.h"
#include "services/agents/shell_env.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

using namespace std::chrono_literals;

bool isFile(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// The places that exist, of those the listing names; the listing reads folders, so both run on a worker.
QCoro::Task<QStringList> existingOnWorker(std::function<QStringList()> listing)
{
    const std::function<QStringList()> list = std::move(listing);
    auto checking = onWorker([list] {
        QStringList found;
        for (const QString &path : list())
            if (isFile(path))
                found << path;
        return found;
    });
    co_return co_await std::move(checking);
}

} // namespace

AgentDetection::AgentDetection(AgentSetup &setup) : _setup(setup) {}

QCoro::Task<void> AgentDetection::check(bool quick)
{
    QPointer<AgentSetup> self(&_setup);
    _setup._wait.stop();
    _setup._busy = true;
    _setup._error.clear();
    _setup._status = QStringLiteral("Ищу ") + _setup._recipe->title() + QStringLiteral(" на этом компьютере…");
    _setup._notify();
    QString found;
    if (!_setup._preview) {
        auto finding = find(!quick);
        found = co_await std::move(finding);
        if (!self)
            co_return;
    }
    _executable = found;
    if (!quick) {
        auto git = _setup._git.detect();
        co_await std::move(git);
        if (!self)
            co_return;
        auto detecting = _setup._install.detectInstallers();
        co_await std::move(detecting);
        if (!self)
            co_return;
    }
    _setup._busy = false;
    _setup._status.clear();
    if (!_executable.isEmpty()) {
        auto checking = _setup._signIn.checkLogin();
        co_await std::move(checking);
        co_return;
    }
    _setup._step = SetupStep::install;
    _setup._notify();
}

QCoro::Task<QString> AgentDetection::which(QString name)
{
    try {
        auto searching = TerminalAgentSession::findOnPath(name);
        const QString found = co_await std::move(searching);
        co_return found;
    } catch (...) {
        logSwallowed("program search of the agent setup");
    }
    co_return QString();
}

QCoro::Task<QString> AgentDetection::find(bool refresh)
{
    QPointer<AgentSetup> self(&_setup);
    if (refresh) {
        auto rechecking = AgentRunner::instance().recheck();
        co_await std::move(rechecking);
    } else {
        try {
            auto computing = ShellEnv::path();
            co_await std::move(computing);
        } catch (...) {
            logSwallowed("merged PATH for the agent setup");
        }
    }
    if (!self)
        co_return QString();
    if (_setup._recipe->id() == QLatin1String("codex")) {
        QStringList candidates{_setup._recipe->configuredPath()};
        auto listing = existingOnWorker([environment = programEnvironment(), pathText = ShellEnv::cached()] {
            QStringList paths;
            for (const QString &path : windowsCodexPaths(environment, pathText))
                paths << path;
            return paths;
        });
        const QStringList found = co_await std::move(listing);
        candidates << found;
        if (!self)
            co_return QString();
        auto testing = workingCodex(candidates);
        const QString working = co_await std::move(testing);
        AgentRunner::instance().rememberWorkingCodex(working);
        co_return working;
    }
    const QString configured = _setup._recipe->configuredPath();
    if (!configured.isEmpty())
        co_return configured;
    auto looking = _firstInstalled();
    co_return co_await std::move(looking);
}

QCoro::Task<QString> AgentDetection::_firstInstalled() const
{
    const AgentRecipe *recipe = _setup._recipe;
    auto listing = existingOnWorker([recipe, environment = programEnvironment()] {
        return recipe->installedPaths(QStringLiteral("windows"), environment);
    });
    const QStringList installed = co_await std::move(listing);
    co_return installed.value(0);
}

QCoro::Task<QString> AgentDetection::quickFind()
{
    if (_setup._recipe->id() == QLatin1String("codex")) {
        auto finding = find();
        const QString found = co_await std::move(finding);
        co_return found;
    }
    QPointer<AgentSetup> self(&_setup);
    auto looking = _firstInstalled();
    const QString installed = co_await std::move(looking);
    if (!self)
        co_return QString();
    co_return installed.isEmpty() ? _setup._recipe->configuredPath() : installed;
}

QCoro::Task<QString> AgentDetection::workingCodex(QStringList candidates)
{
    static const QRegularExpression saysCodex(QStringLiteral("\\bcodex(?:-cli)?\\s+\\d"), QRegularExpression::CaseInsensitiveOption);
    QPointer<AgentSetup> self(&_setup);
    _codexProblem.clear();
    QString problem;
    QSet<QString> tried;
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty() || tried.contains(candidate))
            continue;
        tried.insert(candidate);
        auto running = run({candidate, QStringLiteral("--version")}, 5s);
        const SetupRun result = co_await std::move(running);
        if (!self)
            co_return QString();
        if (result.exitCode == 0 && saysCodex.match(result.output).hasMatch()) {
            _codexProblem.clear();
            co_return candidate;
        }
        if (problem.isEmpty())
            problem = candidate + QStringLiteral(" --version (код ") + QString::number(result.exitCode) + QStringLiteral(") — ")
                      + lastLine(result.output);
        _codexProblem = problem;
    }
    co_return QString();
}

QCoro::Task<SetupRun> AgentDetection::run(QStringList command, std::chrono::milliseconds limit)
{
    return SetupProcess::run(std::move(command), limit);
}
