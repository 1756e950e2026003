// Installing the agent's program in a visible console window, then waiting for it.
#include "services/agent_setup/agent_install.h"

#include "services/agent_sessions/agent_runner.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/console_windows.h"

#include <QPointer>

#include <memory>

namespace {

QString installSite(const char *host) { return QString::fromLatin1(host); }

QString noInstallerText(const AgentRecipe &recipe)
{
    if (recipe.id() == QLatin1String("kimi"))
        return QStringLiteral("На этом компьютере нет npm (Node.js). Установите Kimi Code официальной командой ниже — вставьте её в "
                              "PowerShell сами — или поставьте Node.js с ")
               + installSite(setupSites::nodejs) + QStringLiteral(" и нажмите «Установить» ещё раз.");
    if (recipe.id() == QLatin1String("codex"))
        return QStringLiteral("На этом компьютере нет ни npm (Node.js), ни winget. Поставьте Node.js с ") + installSite(setupSites::nodejs)
               + QStringLiteral(" или установите Codex командой ниже.");
    return QStringLiteral("На этом компьютере нет winget — установщика программ Windows. Поставьте «Установщик приложений» из Microsoft "
                          "Store или установите Claude Code командой ниже.");
}

} // namespace

AgentInstall::AgentInstall(AgentSetup &setup) : _setup(setup) {}

QCoro::Task<void> AgentInstall::detectInstallers()
{
    QPointer<AgentSetup> self(&_setup);
    auto winget = _setup._detection.which(QStringLiteral("winget"));
    const QString wingetPath = co_await std::move(winget);
    auto npm = _setup._detection.which(QStringLiteral("npm"));
    const QString npmPath = co_await std::move(npm);
    if (!self)
        co_return;
    _hasWinget = !wingetPath.isEmpty();
    _hasNpm = !npmPath.isEmpty();
}

std::optional<WindowsInstaller> AgentInstall::windowsInstaller() const
{
    for (const WindowsInstaller &installer : _setup._recipe->installers())
        if ((installer.kind == QLatin1String("winget") && _hasWinget) || (installer.kind == QLatin1String("npm") && _hasNpm))
            return installer;
    return std::nullopt;
}

QCoro::Task<void> AgentInstall::start()
{
    QPointer<AgentSetup> self(&_setup);
    _setup._wait.stop();
    _setup._error.clear();
    if (_setup._preview) {
        _setup._error = QStringLiteral("Это предпросмотр мастера (Cmd/Ctrl+Shift+G): ") + _setup._recipe->title()
                        + QStringLiteral(" уже стоит, установка не запускается.");
        _setup._notify();
        co_return;
    }
    if (!windowsInstaller()) {
        auto detecting = detectInstallers();
        co_await std::move(detecting);
        if (!self)
            co_return;
    }
    const std::optional<WindowsInstaller> installer = windowsInstaller();
    if (!installer) {
        _showManual = true;
        _setup._error = noInstallerText(*_setup._recipe);
        _setup._notify();
        co_return;
    }
    _setup._busy = true;
    _setup._engaged = true;
    _setup._notice.clear();
    _setup._status = QStringLiteral("Открываю окно установки…");
    _setup._notify();
    auto opening = ConsoleWindows::open(installer->command, QStringLiteral("Установка ") + _setup._recipe->title());
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    if (!opened) {
        _setup._busy = false;
        _setup._status.clear();
        _showManual = true;
        _setup._error =
            QStringLiteral("Окно установки не открылось. Установите ") + _setup._recipe->title() + QStringLiteral(" командой ниже.");
        _setup._notify();
        co_return;
    }
    _setup._status = QStringLiteral("Идёт установка в отдельном окне. Дождитесь в нём сообщения об успешной установке — Helper заметит ")
                     + _setup._recipe->title() + QStringLiteral(" сам.");
    _setup._notify();
    auto waiting = _waitForBinary();
    co_await std::move(waiting);
}

QCoro::Task<void> AgentInstall::_waitForBinary()
{
    const QString timeoutText = _setup._recipe->title()
                                + QStringLiteral(" так и не появился. Если установка в окне закончилась ошибкой — нажмите «Повторить» или "
                                                 "«Другой способ»; если прошла — перезапустите Trelk Helper.");
    QPointer<AgentSetup> self(&_setup);
    // Set by the wait right below; a later wait or a stop makes it stale.
    auto wait = std::make_shared<int>(0);
    _setup._wait.until(
        [self, wait]() -> QCoro::Task<bool> {
            if (!self)
                co_return true;
            auto quick = self->_detection.quickFind();
            const QString found = co_await std::move(quick);
            if (!self || self->_disposed || self->_wait.current() != *wait)
                co_return true;
            if (found.isEmpty())
                co_return false;
            QString full;
            if (self->_recipe->id() == QLatin1String("codex")) {
                auto rechecking = AgentRunner::instance().recheck();
                co_await std::move(rechecking);
                full = found;
            } else {
                auto finding = self->_detection.find();
                full = co_await std::move(finding);
            }
            if (self && !self->_disposed && self->_wait.current() == *wait) {
                self->_detection.foundAt(full.isEmpty() ? found : full);
                self->_busy = false;
                self->_status.clear();
                self->_error.clear();
                auto checking = self->_signIn.checkLogin();
                co_await std::move(checking);
            }
            co_return true;
        },
        timeoutText);
    *wait = _setup._wait.current();
    co_return;
}

QCoro::Task<bool> AgentInstall::openManual()
{
    if (_setup._preview)
        co_return true;
    QPointer<AgentSetup> self(&_setup);
    const bool opened = ConsoleWindows::openTerminal();
    _setup._busy = true;
    _setup._engaged = true;
    _setup._error.clear();
    _setup._status = QStringLiteral("Вставьте команду в окно терминала и нажмите Enter. Helper заметит ") + _setup._recipe->title()
                     + QStringLiteral(" сам.");
    _setup._notify();
    auto waiting = _waitForBinary();
    co_await std::move(waiting);
    co_return opened;
}

void AgentInstall::cancel()
{
    if (!_setup._busy || _setup._step != SetupStep::install)
        return;
    _setup._wait.stop();
    _setup._busy = false;
    _setup._status.clear();
    _setup._notice = QStringLiteral("Ожидание установки остановлено. Если окно установщика ещё открыто — закройте его.");
    _setup._notify();
}

void AgentInstall::setShowManual(bool show)
{
    if (_showManual == show)
        return;
    _showManual = show;
    _setup._notify();
}
