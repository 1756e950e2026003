// Finding the agent's program and the installers, and asking the agent whether it is signed in.
#include "services/agent_setup/agent_setup.h"

#include "core/detached.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agent_setup/terminal_text.h"
#include "services/agents/codex_paths.h"
#include "services/agents/shell_env.h"

#include <QFileInfo>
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

QCoro::Task<void> AgentSetup::check(bool quick)
{
    QPointer<AgentSetup> self(this);
    _wait.stop();
    _busy = true;
    _error.clear();
    _status = QStringLiteral("Ищу ") + _recipe->title() + QStringLiteral(" на этом компьютере…");
    _notify();
    QString found;
    if (!_preview) {
        auto finding = _find(!quick);
        found = co_await std::move(finding);
        if (!self)
            co_return;
    }
    _executable = found;
    if (!quick) {
        auto git = _git.detect();
        co_await std::move(git);
        if (!self)
            co_return;
        auto detecting = _install.detectInstallers();
        co_await std::move(detecting);
        if (!self)
            co_return;
    }
    _busy = false;
    _status.clear();
    if (!_executable.isEmpty()) {
        auto checking = checkLogin();
        co_await std::move(checking);
        co_return;
    }
    _step = SetupStep::install;
    _notify();
}

QCoro::Task<void> AgentSetup::checkLogin()
{
    if (_executable.isEmpty())
        co_return;
    QPointer<AgentSetup> self(this);
    _busy = true;
    _status = QStringLiteral("Проверяю вход в аккаунт…");
    _notify();
    auto asking = _recipe->loginState(*this);
    const LoginState state = co_await std::move(asking);
    if (!self)
        co_return;
    _loggedIn = state.loggedIn;
    _account = state.account;
    _busy = false;
    _status.clear();
    _step = _loggedIn == true ? SetupStep::done : SetupStep::login;
    _notify();
}

QCoro::Task<QString> AgentSetup::_which(QString name)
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

QCoro::Task<QString> AgentSetup::_find(bool refresh)
{
    QPointer<AgentSetup> self(this);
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
    if (_recipe->id() == QLatin1String("codex")) {
        QStringList candidates{_recipe->configuredPath()};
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
        auto testing = _workingCodex(candidates);
        const QString working = co_await std::move(testing);
        AgentRunner::instance().rememberWorkingCodex(working);
        co_return working;
    }
    const QString configured = _recipe->configuredPath();
    if (!configured.isEmpty())
        co_return configured;
    auto looking = _firstInstalled();
    co_return co_await std::move(looking);
}

QCoro::Task<QString> AgentSetup::_firstInstalled() const
{
    const AgentRecipe *recipe = _recipe;
    auto listing = existingOnWorker([recipe, environment = programEnvironment()] {
        return recipe->installedPaths(QStringLiteral("windows"), environment);
    });
    const QStringList installed = co_await std::move(listing);
    co_return installed.value(0);
}

QCoro::Task<QString> AgentSetup::_quickFind()
{
    if (_recipe->id() == QLatin1String("codex")) {
        auto finding = _find();
        const QString found = co_await std::move(finding);
        co_return found;
    }
    QPointer<AgentSetup> self(this);
    auto looking = _firstInstalled();
    const QString installed = co_await std::move(looking);
    if (!self)
        co_return QString();
    co_return installed.isEmpty() ? _recipe->configuredPath() : installed;
}

QCoro::Task<QString> AgentSetup::_workingCodex(QStringList candidates)
{
    static const QRegularExpression saysCodex(QStringLiteral("\\bcodex(?:-cli)?\\s+\\d"), QRegularExpression::CaseInsensitiveOption);
    QPointer<AgentSetup> self(this);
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
