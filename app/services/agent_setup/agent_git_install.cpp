// Git for Windows: found on the PATH, or installed in a visible console window and waited for.
#include "services/agent_setup/agent_git_install.h"

#include "core/detached.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/console_windows.h"
#include "services/agents/shell_env.h"

#include <QPointer>

namespace {

QString gitSite() { return QString::fromLatin1(setupSites::git); }

const QStringList gitInstaller{QStringLiteral("winget"),
                               QStringLiteral("install"),
                               QStringLiteral("--id"),
                               QStringLiteral("Git.Git"),
                               QStringLiteral("--exact"),
                               QStringLiteral("--source"),
                               QStringLiteral("winget"),
                               QStringLiteral("--accept-source-agreements"),
                               QStringLiteral("--accept-package-agreements")};

} // namespace

AgentGitInstall::AgentGitInstall(AgentSetup &setup) : _setup(setup) { _timer.setInterval(AgentSetupWait::pollPeriod); }

QCoro::Task<void> AgentGitInstall::detect()
{
    QPointer<AgentSetup> self(&_setup);
    auto git = _setup._detection.which(QStringLiteral("git"));
    const QString gitPath = co_await std::move(git);
    if (!self)
        co_return;
    _found = !gitPath.isEmpty();
}

QCoro::Task<void> AgentGitInstall::install()
{
    if (_setup._preview)
        co_return;
    QPointer<AgentSetup> self(&_setup);
    _status.clear();
    auto opening = ConsoleWindows::open(gitInstaller, QStringLiteral("Установка Git для Windows"));
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    if (!opened) {
        _status = QStringLiteral("Окно установки не открылось — скачайте Git с ") + gitSite() + QLatin1Char('.');
        _setup._notify();
        co_return;
    }
    _installing = true;
    _status = QStringLiteral("Идёт установка Git в отдельном окне. Windows спросит разрешение на изменения — нажмите «Да».");
    _setup._notify();
    _timer.stop();
    _timer.disconnect(&_setup);
    const auto deadline = std::chrono::steady_clock::now() + AgentSetupWait::limit;
    QObject::connect(&_timer, &QTimer::timeout, &_setup, [self, deadline] {
        if (!self || self->_git._ticking || self->_disposed)
            return;
        self->_git._ticking = true;
        auto tick = [](QPointer<AgentSetup> self, std::chrono::steady_clock::time_point deadline) -> QCoro::Task<void> {
            QString git;
            try {
                auto refreshing = ShellEnv::refresh();
                co_await std::move(refreshing);
            } catch (...) {
                logSwallowed("merged PATH while Git installs");
            }
            if (self) {
                auto searching = self->_detection.which(QStringLiteral("git"));
                git = co_await std::move(searching);
            }
            if (!self)
                co_return;
            AgentGitInstall &part = self->_git;
            part._ticking = false;
            if (self->_disposed || !part._timer.isActive())
                co_return;
            if (!git.isEmpty()) {
                part._timer.stop();
                part._found = true;
                part._installing = false;
                part._status = QStringLiteral("Git установлен.");
                self->_notify();
            } else if (std::chrono::steady_clock::now() >= deadline) {
                part._timer.stop();
                part._installing = false;
                part._status = QStringLiteral("Git так и не появился. Посмотрите сообщение в окне установки или скачайте Git с ")
                               + gitSite() + QLatin1Char('.');
                self->_notify();
            }
        };
        runDetached(tick(self, deadline), "Git install wait");
    });
    _timer.start();
}
