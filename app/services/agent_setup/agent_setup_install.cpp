// Installing the agent's program in a visible console window, then waiting for it.
#include "services/agent_setup/agent_setup.h"

#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_setup/console_windows.h"
#include "services/agents/shell_env.h"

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

std::optional<WindowsInstaller> AgentSetup::windowsInstaller() const
{
    for (const WindowsInstaller &installer : _recipe->installers())
        if ((installer.kind == QLatin1String("winget") && _hasWinget) || (installer.kind == QLatin1String("npm") && _hasNpm))
            return installer;
    return std::nullopt;
}

QCoro::Task<void> AgentSetup::install()
{
    QPointer<AgentSetup> self(this);
    _wait.stop();
    _error.clear();
    if (_preview) {
        _error = QStringLiteral("Это предпросмотр мастера (Cmd/Ctrl+Shift+G): ") + _recipe->title()
                 + QStringLiteral(" уже стоит, установка не запускается.");
        _notify();
        co_return;
    }
    if (!windowsInstaller()) {
        auto detecting = _detectInstallers();
        co_await std::move(detecting);
        if (!self)
            co_return;
    }
    const std::optional<WindowsInstaller> installer = windowsInstaller();
    if (!installer) {
        _showManual = true;
        _error = noInstallerText(*_recipe);
        _notify();
        co_return;
    }
    _busy = true;
    _engaged = true;
    _notice.clear();
    _status = QStringLiteral("Открываю окно установки…");
    _notify();
    auto opening = _open(installer->command, QStringLiteral("Установка ") + _recipe->title());
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    if (!opened) {
        _busy = false;
        _status.clear();
        _showManual = true;
        _error = QStringLiteral("Окно установки не открылось. Установите ") + _recipe->title() + QStringLiteral(" командой ниже.");
        _notify();
        co_return;
    }
    _status = QStringLiteral("Идёт установка в отдельном окне. Дождитесь в нём сообщения об успешной установке — Helper заметит ")
              + _recipe->title() + QStringLiteral(" сам.");
    _notify();
    auto waiting = _waitForBinary();
    co_await std::move(waiting);
}

QCoro::Task<void> AgentSetup::_waitForBinary()
{
    const QString timeoutText = _recipe->title()
                                + QStringLiteral(" так и не появился. Если установка в окне закончилась ошибкой — нажмите «Повторить» или "
                                                 "«Другой способ»; если прошла — перезапустите Trelk Helper.");
    QPointer<AgentSetup> self(this);
    // Set by the wait right below; a later wait or a stop makes it stale.
    auto wait = std::make_shared<int>(0);
    _wait.until(
        [self, wait]() -> QCoro::Task<bool> {
            if (!self)
                co_return true;
            auto quick = self->_quickFind();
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
                auto finding = self->_find();
                full = co_await std::move(finding);
            }
            if (self && !self->_disposed && self->_wait.current() == *wait) {
                self->_executable = full.isEmpty() ? found : full;
                self->_busy = false;
                self->_status.clear();
                self->_error.clear();
                auto checking = self->checkLogin();
                co_await std::move(checking);
            }
            co_return true;
        },
        timeoutText);
    *wait = _wait.current();
    co_return;
}

QCoro::Task<bool> AgentSetup::openManual()
{
    if (_preview)
        co_return true;
    QPointer<AgentSetup> self(this);
    const bool opened = ConsoleWindows::openTerminal();
    _busy = true;
    _engaged = true;
    _error.clear();
    _status = QStringLiteral("Вставьте команду в окно терминала и нажмите Enter. Helper заметит ") + _recipe->title()
              + QStringLiteral(" сам.");
    _notify();
    auto waiting = _waitForBinary();
    co_await std::move(waiting);
    co_return opened;
}

void AgentSetup::cancelInstall()
{
    if (!_busy || _step != SetupStep::install)
        return;
    _wait.stop();
    _busy = false;
    _status.clear();
    _notice = QStringLiteral("Ожидание установки остановлено. Если окно установщика ещё открыто — закройте его.");
    _notify();
}

void AgentSetup::setShowManual(bool show)
{
    if (_showManual == show)
        return;
    _showManual = show;
    _notify();
}
