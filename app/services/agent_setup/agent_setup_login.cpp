// Signing the agent in: a hidden login whose output gives the page and the code, a login in a console
// window, and the API key handed to the agent on its standard input.
#include "services/agent_setup/agent_setup.h"

#include "core/text_cut.h"
#include "core/time_limit.h"
#include "services/agent_setup/console_windows.h"
#include "services/agent_setup/login_prompt.h"
#include "services/agent_setup/terminal_text.h"
#include "services/agents/secret_mask.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

using namespace std::chrono_literals;

constexpr qsizetype outputKept = 40000;

bool isClaude(const AgentRecipe &recipe) { return recipe.id() == QLatin1String("claude"); }

QString notStartedText(const AgentRecipe &recipe, const QString &startError)
{
    return QStringLiteral("Не удалось запустить ") + recipe.id() + (startError.isEmpty() ? QString() : QStringLiteral(": ") + startError);
}

} // namespace

QString AgentSetup::_loginStage() const
{
    const bool device = _method.kind == LoginKind::device;
    if (_loginUrl.isEmpty() && _loginCode.isEmpty())
        return device ? QStringLiteral("Запрашиваю код входа…") : QStringLiteral("Запускаю вход…");
    if (device)
        return QStringLiteral("Откройте страницу входа и введите код — Helper заметит вход сам.");
    if (_codeSent)
        return QStringLiteral("Код отправлен — жду ответа…");
    if (_wantsCode)
        return QStringLiteral("Вставьте код со страницы входа в поле ниже.");
    return QStringLiteral("В браузере войдите и разрешите доступ — Helper заметит вход сам.");
}

void AgentSetup::_resetLogin()
{
    _loginUrl.clear();
    _loginCode.clear();
    _wantsCode = false;
    _codeSent = false;
    _slowPrompt = false;
    _loginOutput.clear();
}

void AgentSetup::_loggedInNow(const LoginState &answer)
{
    _loggedIn = true;
    _account = answer.account;
    _endSession();
    _busy = false;
    _status.clear();
    _error.clear();
    _step = SetupStep::done;
    _notify();
}

QCoro::Task<void> AgentSetup::checkLogin()
{
    if (_detection.executable().isEmpty())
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

QCoro::Task<void> AgentSetup::login()
{
    QPointer<AgentSetup> self(this);
    _engaged = true;
    _wait.stop();
    _endSession();
    _resetLogin();
    _error.clear();
    _notice.clear();
    if (_preview) {
        _error = QStringLiteral("Это предпросмотр мастера (Cmd/Ctrl+Shift+G): вход не запускается.");
        _notify();
        co_return;
    }
    if (_detection.executable().isEmpty())
        co_return;
    if (_method.kind == LoginKind::apiKey) {
        _notify();
        co_return;
    }
    if (isClaude(*_recipe) && (!_loggedIn || terminalOnly())) {
        if (_loggedIn)
            _notice = QStringLiteral("На этом компьютере вход ") + _recipe->title()
                      + QStringLiteral(" работает только в окне терминала — открываю его.");
        auto opening = loginInTerminal();
        co_await std::move(opening);
        co_return;
    }
    _busy = true;
    _status = _loginStage();
    _notify();
    auto starting = _start(_recipe->hiddenLogin(_detection.executable(), _method));
    const std::shared_ptr<SetupProcess> process = co_await std::move(starting);
    if (!self || _disposed) {
        if (process)
            process->kill();
        co_return;
    }
    if (!process) {
        _busy = false;
        _status.clear();
        _error = notStartedText(*_recipe, _startError) + QStringLiteral(". Нажмите «Повторить» или «Через окно терминала».");
        _notify();
        co_return;
    }
    _loginProcess = process;
    const bool again = _loggedIn == true;
    _promptTimer.start();
    const SetupProcess *current = process.get();
    connect(process.get(), &SetupProcess::output, this, [self, current](const QString &piece) {
        if (self)
            self->_onLoginOutput(current, piece);
    });
    _wait.until(
        [self, current, again]() -> QCoro::Task<bool> {
            if (!self || self->_loginProcess.get() != current)
                co_return true;
            if (again)
                co_return false;
            auto asking = self->_recipe->loginState(*self);
            const LoginState answer = co_await std::move(asking);
            if (self && self->_loginProcess.get() == current && answer.loggedIn == true) {
                self->_loggedInNow(answer);
                co_return true;
            }
            co_return false;
        },
        QStringLiteral("Вход так и не прошёл за 15 минут. Нажмите «Повторить»."), [self] {
            if (self)
                self->_endSession();
        });
    // The sign-in box shows from now on, before the agent's first words.
    _notify();
    auto exiting = process->exitCode();
    const int exitCode = co_await std::move(exiting);
    if (!self || _loginProcess.get() != current)
        co_return;
    _loginProcess.reset();
    _promptTimer.stop();
    _wait.stop();
    if (exitCode != 0) {
        _busy = false;
        _status.clear();
        if (isClaude(*_recipe) && ttyProblem(_loginOutput)) {
            _needTerminal();
            _notice = QStringLiteral("Без окна терминала вход ") + _recipe->title()
                      + QStringLiteral(" на этом компьютере не запускается — открываю окно терминала.");
            auto opening = loginInTerminal();
            co_await std::move(opening);
            co_return;
        }
        _error = explainLoginError(*_recipe, _method, exitCode, _loginOutput);
        _notify();
        co_return;
    }
    auto checking = checkLogin();
    co_await std::move(checking);
    if (!self || _loggedIn == true)
        co_return;
    if (!_loggedIn || _recipe->id() == QLatin1String("kimi")) {
        _loggedInNow({_account, true});
        co_return;
    }
    _step = SetupStep::login;
    _error = _recipe->title() + QStringLiteral(" закончил вход, но аккаунт не подключён. Нажмите «Повторить» или «Через окно терминала».");
    _notify();
}

void AgentSetup::_onLoginOutput(const SetupProcess *process, const QString &piece)
{
    if (!_loginProcess || _loginProcess.get() != process)
        return;
    _loginOutput += piece;
    if (_loginOutput.size() > outputKept)
        _loginOutput = textcut::right(_loginOutput, outputKept);
    const LoginPrompt prompt = parseLoginPrompt(_loginOutput);
    if (!prompt.url.isEmpty())
        _loginUrl = prompt.url;
    if (!prompt.code.isEmpty())
        _loginCode = prompt.code;
    _wantsCode = _wantsCode || prompt.wantsCode;
    if (!_loginUrl.isEmpty() || !_loginCode.isEmpty())
        _slowPrompt = false;
    _status = _loginStage();
    if (isClaude(*_recipe) && ttyProblem(_loginOutput))
        _loginProcess->kill();
    _notify();
}

void AgentSetup::sendCode(const QString &text)
{
    const QString code = text.trimmed();
    if (!_loginProcess || code.isEmpty())
        return;
    _loginProcess->write(code + QLatin1Char('\r'));
    _codeSent = true;
    _status = _loginStage();
    _notify();
}

bool AgentSetup::openLoginPage() const
{
    if (_loginUrl.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl(_loginUrl));
}

void AgentSetup::selectMethod(const LoginMethod &method)
{
    if (_loginProcess)
        return;
    _method = method;
    _error.clear();
    _notify();
}

QCoro::Task<void> AgentSetup::loginWithKey(QString key)
{
    QPointer<AgentSetup> self(this);
    _engaged = true;
    _wait.stop();
    _endSession();
    _error.clear();
    _notice.clear();
    key = key.trimmed();
    if (_preview || _detection.executable().isEmpty())
        co_return;
    if (key.isEmpty()) {
        _error = QStringLiteral("Вставьте ключ API в поле.");
        _notify();
        co_return;
    }
    LoginMethod method = _method;
    for (const LoginMethod &candidate : _recipe->loginMethods())
        if (candidate.kind == LoginKind::apiKey) {
            method = candidate;
            break;
        }
    _busy = true;
    _status = QStringLiteral("Сохраняю ключ…");
    _notify();
    auto starting = _start(_recipe->hiddenLogin(_detection.executable(), method));
    const std::shared_ptr<SetupProcess> process = co_await std::move(starting);
    if (!self)
        co_return;
    if (!process) {
        _busy = false;
        _status.clear();
        _error = notStartedText(*_recipe, _startError) + QLatin1Char('.');
        _notify();
        co_return;
    }
    auto output = std::make_shared<QString>();
    connect(process.get(), &SetupProcess::output, this, [output](const QString &piece) { *output += piece; });
    process->write(key + QLatin1Char('\n'));
    process->closeInput();
    // An agent that echoes the key must not put it on the screen through the error text.
    const QStringList secret = SecretMask::forms(key);
    auto exiting = withinTimeLimit(process->exitCode(), 120s, [process] { process->kill(); });
    const std::optional<int> exited = co_await std::move(exiting);
    const int exitCode = exited.value_or(SetupProcess::timedOut);
    if (!self || _disposed)
        co_return;
    if (exitCode != 0) {
        _busy = false;
        _status.clear();
        // Masked before and after the cleaning: a colour code inside the echoed key hides it from the first
        // mask, and the cleaning puts it back together.
        const QString cleaned = SecretMask::apply(plain(SecretMask::apply(*output, secret)), secret);
        _error = explainLoginError(*_recipe, method, exitCode, cleaned);
        _notify();
        co_return;
    }
    auto checking = checkLogin();
    co_await std::move(checking);
    if (!self)
        co_return;
    if (!_loggedIn) {
        _loggedInNow({QStringLiteral("ключ API"), true});
    } else if (_loggedIn == false) {
        _error = QStringLiteral("Ключ сохранён, но ") + _recipe->id() + QStringLiteral(" отвечает, что вход не выполнен. Попробуйте ещё раз.");
        _notify();
    }
}

QCoro::Task<void> AgentSetup::loginInTerminal()
{
    QPointer<AgentSetup> self(this);
    _wait.stop();
    _endSession();
    _resetLogin();
    _error.clear();
    if (_preview || _detection.executable().isEmpty())
        co_return;
    const QStringList command = _recipe->consoleLogin(_detection.executable(), _loggedIn);
    auto opening = _open(command, QStringLiteral("Вход в ") + _recipe->title());
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    if (!opened) {
        _error = QStringLiteral("Окно терминала не открылось. Откройте терминал сами и выполните: ") + ConsoleWindows::typed(command);
        _notify();
        co_return;
    }
    _busy = true;
    if (_recipe->id() == QLatin1String("kimi"))
        _status = QStringLiteral("В окне терминала Kimi покажет адрес и код: откройте страницу, войдите и введите код. Helper заметит вход сам.");
    else if (_recipe->id() == QLatin1String("codex"))
        _status = QStringLiteral("В окне терминала Codex откроет вход ChatGPT в браузере — войдите и разрешите доступ. Helper заметит вход сам.");
    else
        _status = QStringLiteral("В браузере войдите аккаунтом Claude и разрешите доступ. Helper заметит вход сам.");
    _notify();
    if (!_loggedIn) {
        _busy = false;
        _notify();
        co_return;
    }
    _wait.until(
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return true;
            auto asking = self->_recipe->loginState(*self);
            const LoginState answer = co_await std::move(asking);
            if (self && answer.loggedIn == true) {
                self->_loggedInNow(answer);
                co_return true;
            }
            co_return false;
        },
        QStringLiteral("Вход так и не прошёл. Нажмите «Войти» ещё раз."));
}

QCoro::Task<void> AgentSetup::confirmLogin()
{
    QPointer<AgentSetup> self(this);
    _wait.stop();
    if (!_loggedIn) {
        _endSession();
        _step = SetupStep::done;
        _busy = false;
        _status.clear();
        _notify();
        co_return;
    }
    const bool running = bool(_loginProcess);
    auto checking = checkLogin();
    co_await std::move(checking);
    if (!self)
        co_return;
    if (_loggedIn == true) {
        _endSession();
        co_return;
    }
    if (running && _loginProcess) {
        _busy = true;
        _status = _loginStage();
    }
    _error = QStringLiteral("Вход ещё не выполнен: ") + _recipe->id() + QStringLiteral(" отвечает, что аккаунт не подключён.");
    _notify();
}

void AgentSetup::cancelLogin()
{
    _wait.stop();
    _endSession();
    _resetLogin();
    _busy = false;
    _status.clear();
    _notify();
}

void AgentSetup::relogin()
{
    _wait.stop();
    _endSession();
    _resetLogin();
    _error.clear();
    _notice.clear();
    _step = SetupStep::login;
    _notify();
}
