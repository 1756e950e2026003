// Signing the agent in: a hidden login whose output gives the page and the code, a login in a console
// window, and the API key handed to the agent on its standard input.
#include "services/agent_setup/agent_sign_in.h"

#include "core/text_cut.h"
#include "core/time_limit.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/console_windows.h"
#include "services/agent_setup/login_prompt.h"
#include "services/agent_setup/terminal_text.h"
#include "services/agents/secret_mask.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace {

using namespace std::chrono_literals;

// Length in QString characters past which the kept login output is cut; a link or code found
// earlier stays in its own field.
constexpr qsizetype outputKept = 40000;

// One flag for every AgentSignIn in the running program. It is not stored, so a restart begins
// with false again.
bool &consoleOnly()
{
    static bool only = false;
    return only;
}

bool isClaude(const AgentRecipe &recipe) { return recipe.id() == QLatin1String("claude"); }

// The colon appears only with a reason: an empty startError ends the text at the recipe's id, and
// the callers add their own ending.
QString notStartedText(const AgentRecipe &recipe, const QString &startError)
{
    return QStringLiteral("Не удалось запустить ") + recipe.id() + (startError.isEmpty() ? QString() : QStringLiteral(": ") + startError);
}

} // namespace

bool AgentSignIn::terminalOnly() { return consoleOnly(); }

void AgentSignIn::_needTerminal() { consoleOnly() = true; }

// value(0) gives a default LoginMethod when the recipe lists none, so an empty list does not break
// construction.
AgentSignIn::AgentSignIn(AgentSetup &setup) : _setup(setup), _method(setup.recipe().loginMethods().value(0))
{
    _promptTimer.setSingleShot(true);
    _promptTimer.setInterval(promptGrace);
    // Silence counts only while a hidden login runs and has shown neither a link nor a code, so a
    // late timeout changes nothing.
    QObject::connect(&_promptTimer, &QTimer::timeout, &_setup, [this] {
        if (_loginProcess && _loginUrl.isEmpty() && _loginCode.isEmpty()) {
            _slowPrompt = true;
            _setup._notify();
        }
    });
}

// Killing the process is only half of it: with _loginProcess empty, a login() still awaiting the
// exit sees that the session is no longer its own and leaves the state alone.
void AgentSignIn::endSession()
{
    _promptTimer.stop();
    // The member is emptied before the kill, so whatever the kill sets off already finds no
    // current process. The local pointer keeps the process alive until kill() returns.
    const std::shared_ptr<SetupProcess> process = std::move(_loginProcess);
    _loginProcess.reset();
    if (process)
        process->kill();
}

QString AgentSignIn::_loginStage() const
{
    const bool device = _method.kind == LoginKind::device;
    if (_loginUrl.isEmpty() && _loginCode.isEmpty())
        return device ? QStringLiteral("Запрашиваю код входа…") : QStringLiteral("Запускаю вход…");
    if (device)
        return QStringLiteral("Откройте страницу входа и введите код — Helper заметит вход сам.");
    // Tested before _wantsCode, which stays true after the code is sent; the other order would
    // keep asking for a code already given.
    if (_codeSent)
        return QStringLiteral("Код отправлен — жду ответа…");
    if (_wantsCode)
        return QStringLiteral("Вставьте код со страницы входа в поле ниже.");
    return QStringLiteral("В браузере войдите и разрешите доступ — Helper заметит вход сам.");
}

void AgentSignIn::_resetLogin()
{
    _loginUrl.clear();
    _loginCode.clear();
    _wantsCode = false;
    _codeSent = false;
    _slowPrompt = false;
    _loginOutput.clear();
}

// The common end of a successful login. It leaves the wait running: a poll that calls it returns
// true next, and that stops the wait.
void AgentSignIn::_loggedInNow(const LoginState &answer)
{
    _loggedIn = true;
    _account = answer.account;
    endSession();
    _setup._busy = false;
    _setup._status.clear();
    _setup._error.clear();
    _setup._step = SetupStep::done;
    _setup._notify();
}

// _loggedIn has three states: true, false and empty, when the agent gave no answer. So !_loggedIn
// in this class means "no answer", while a plain no is _loggedIn == false.
QCoro::Task<void> AgentSignIn::checkLogin()
{
    if (_setup._detection.executable().isEmpty())
        co_return;
    QPointer<AgentSetup> self(&_setup);
    _setup._busy = true;
    _setup._status = QStringLiteral("Проверяю вход в аккаунт…");
    _setup._notify();
    auto asking = _setup._recipe->loginState(_setup);
    const LoginState state = co_await std::move(asking);
    // This object is a member of the setup, so once self is null no field here may be touched, not
    // even _loggedIn.
    if (!self)
        co_return;
    _loggedIn = state.loggedIn;
    _account = state.account;
    _setup._busy = false;
    _setup._status.clear();
    // An empty answer is not equal to true, so it leads to the login step just as false does.
    _setup._step = _loggedIn == true ? SetupStep::done : SetupStep::login;
    _setup._notify();
}

// Runs one hidden login from start to exit. Three things can finish it: a poll that sees the
// account, the process's own exit, or another call that ends the session. The process in
// _loginProcess decides whose result counts.
QCoro::Task<void> AgentSignIn::login()
{
    QPointer<AgentSetup> self(&_setup);
    _setup._engaged = true;
    _setup._wait.stop();
    endSession();
    _resetLogin();
    _setup._error.clear();
    _setup._notice.clear();
    if (_setup._preview) {
        _setup._error = QStringLiteral("Это предпросмотр мастера (Cmd/Ctrl+Shift+G): вход не запускается.");
        _setup._notify();
        co_return;
    }
    if (_setup._detection.executable().isEmpty())
        co_return;
    // A key login has nothing to start yet; loginWithKey() does the work once there is a key.
    if (_method.kind == LoginKind::apiKey) {
        _setup._notify();
        co_return;
    }
    // Without a known answer, or once the console is known to be needed, this agent skips the
    // hidden login. The notice is for the second case: with _loggedIn == false and terminalOnly()
    // true it is shown, with an empty _loggedIn it is not.
    if (isClaude(*_setup._recipe) && (!_loggedIn || terminalOnly())) {
        if (_loggedIn)
            _setup._notice = QStringLiteral("На этом компьютере вход ") + _setup._recipe->title()
                             + QStringLiteral(" работает только в окне терминала — открываю его.");
        auto opening = loginInTerminal();
        co_await std::move(opening);
        co_return;
    }
    _setup._busy = true;
    _setup._status = _loginStage();
    _setup._notify();
    auto starting = _start(_setup._recipe->hiddenLogin(_setup._detection.executable(), _method));
    const std::shared_ptr<SetupProcess> process = co_await std::move(starting);
    // The setup may have gone or been disposed during the start. The process is not in
    // _loginProcess yet, so endSession() could not reach it and it is killed here.
    if (!self || _setup._disposed) {
        if (process)
            process->kill();
        co_return;
    }
    if (!process) {
        _setup._busy = false;
        _setup._status.clear();
        _setup._error = notStartedText(*_setup._recipe, _startError) + QStringLiteral(". Нажмите «Повторить» или «Через окно терминала».");
        _setup._notify();
        co_return;
    }
    _loginProcess = process;
    // An account already signed in would make the first poll say yes before the new login is done.
    // With again set the polls answer no, and the wait only enforces its limit of 900 seconds, the
    // 15 minutes in the text below.
    const bool again = _loggedIn == true;
    _promptTimer.start();
    // Used for comparing only, never dereferenced. The process pointer in this coroutine keeps the
    // object alive, so its address cannot pass to a newer process while this login is still
    // awaiting.
    const SetupProcess *current = process.get();
    QObject::connect(process.get(), &SetupProcess::output, &_setup, [self, current](const QString &piece) {
        if (self)
            self->_signIn._onLoginOutput(current, piece);
    });
    _setup._wait.until(
        [self, current, again]() -> QCoro::Task<bool> {
            // A replaced or ended session answers yes just to end its wait quietly; nothing is
            // marked as signed in.
            if (!self || self->_signIn._loginProcess.get() != current)
                co_return true;
            if (again)
                co_return false;
            auto asking = self->_recipe->loginState(*self);
            const LoginState answer = co_await std::move(asking);
            // Compared again because the session may have been cancelled or replaced while the
            // agent was answering.
            if (self && self->_signIn._loginProcess.get() == current && answer.loggedIn == true) {
                self->_signIn._loggedInNow(answer);
                co_return true;
            }
            co_return false;
        },
        QStringLiteral("Вход так и не прошёл за 15 минут. Нажмите «Повторить»."), [self] {
            if (self)
                self->_signIn.endSession();
        });
    // The sign-in box shows from now on, before the agent's first words.
    _setup._notify();
    auto exiting = process->exitCode();
    const int exitCode = co_await std::move(exiting);
    // A different or empty _loginProcess means that a poll, the timeout, a cancel or a newer login
    // has taken over and set the state; going on would overwrite its status or error.
    if (!self || _loginProcess.get() != current)
        co_return;
    _loginProcess.reset();
    _promptTimer.stop();
    _setup._wait.stop();
    if (exitCode != 0) {
        _setup._busy = false;
        _setup._status.clear();
        // The output tells a missing terminal apart from other failures. The flag is set before
        // the console opens, so later logins of this agent go there directly.
        if (isClaude(*_setup._recipe) && ttyProblem(_loginOutput)) {
            _needTerminal();
            _setup._notice = QStringLiteral("Без окна терминала вход ") + _setup._recipe->title()
                             + QStringLiteral(" на этом компьютере не запускается — открываю окно терминала.");
            auto opening = loginInTerminal();
            co_await std::move(opening);
            co_return;
        }
        _setup._error = explainLoginError(*_setup._recipe, _method, exitCode, _loginOutput);
        _setup._notify();
        co_return;
    }
    // Exit code 0 alone is not taken as proof; the agent is asked for its account first.
    auto checking = checkLogin();
    co_await std::move(checking);
    if (!self || _loggedIn == true)
        co_return;
    // Here the answer is empty or false. With no answer, exit code 0 is accepted as success; for
    // kimi it is accepted even against a false. The other agents get the error below.
    if (!_loggedIn || _setup._recipe->id() == QLatin1String("kimi")) {
        _loggedInNow({_account, true});
        co_return;
    }
    _setup._step = SetupStep::login;
    _setup._error = _setup._recipe->title() + QStringLiteral(" закончил вход, но аккаунт не подключён. Нажмите «Повторить» или «Через окно терминала».");
    _setup._notify();
}

void AgentSignIn::_onLoginOutput(const SetupProcess *process, const QString &piece)
{
    if (!_loginProcess || _loginProcess.get() != process)
        return;
    // The whole kept output is parsed again with each piece, since a link or code may arrive split
    // between two pieces.
    _loginOutput += piece;
    if (_loginOutput.size() > outputKept)
        _loginOutput = textcut::right(_loginOutput, outputKept);
    const LoginPrompt prompt = parseLoginPrompt(_loginOutput);
    // Only a found value replaces the old one, so later output without a link or code does not
    // wipe what the user already sees.
    if (!prompt.url.isEmpty())
        _loginUrl = prompt.url;
    if (!prompt.code.isEmpty())
        _loginCode = prompt.code;
    _wantsCode = _wantsCode || prompt.wantsCode;
    if (!_loginUrl.isEmpty() || !_loginCode.isEmpty())
        _slowPrompt = false;
    _setup._status = _loginStage();
    // Kills without endSession(), so _loginProcess stays set and login() still treats the exit as
    // its own; on a nonzero code it then opens the console.
    if (isClaude(*_setup._recipe) && ttyProblem(_loginOutput))
        _loginProcess->kill();
    _setup._notify();
}

void AgentSignIn::sendCode(const QString &text)
{
    const QString code = text.trimmed();
    if (!_loginProcess || code.isEmpty())
        return;
    // A carriage return is what the Enter key sends in a terminal.
    _loginProcess->write(code + QLatin1Char('\r'));
    _codeSent = true;
    _setup._status = _loginStage();
    _setup._notify();
}

bool AgentSignIn::openLoginPage() const
{
    if (_loginUrl.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl(_loginUrl));
}

// Ignored while a hidden login runs: _loginStage() reads _method, so a change would describe a
// different login from the running one.
void AgentSignIn::selectMethod(const LoginMethod &method)
{
    if (_loginProcess)
        return;
    _method = method;
    _setup._error.clear();
    _setup._notify();
}

// Starts the agent's key login, passes the key on standard input and then asks the agent whether
// it took. The process stays in a local variable, not in _loginProcess, so sendCode() and
// endSession() do not act on it.
QCoro::Task<void> AgentSignIn::loginWithKey(QString key)
{
    QPointer<AgentSetup> self(&_setup);
    _setup._engaged = true;
    _setup._wait.stop();
    endSession();
    _setup._error.clear();
    _setup._notice.clear();
    key = key.trimmed();
    if (_setup._preview || _setup._detection.executable().isEmpty())
        co_return;
    if (key.isEmpty()) {
        _setup._error = QStringLiteral("Вставьте ключ API в поле.");
        _setup._notify();
        co_return;
    }
    // The first API key method of the recipe is used whatever the user selected, and _method
    // itself stays unchanged. Without such a method the selected one is used.
    LoginMethod method = _method;
    for (const LoginMethod &candidate : _setup._recipe->loginMethods())
        if (candidate.kind == LoginKind::apiKey) {
            method = candidate;
            break;
        }
    _setup._busy = true;
    _setup._status = QStringLiteral("Сохраняю ключ…");
    _setup._notify();
    auto starting = _start(_setup._recipe->hiddenLogin(_setup._detection.executable(), method));
    const std::shared_ptr<SetupProcess> process = co_await std::move(starting);
    if (!self)
        co_return;
    if (!process) {
        _setup._busy = false;
        _setup._status.clear();
        _setup._error = notStartedText(*_setup._recipe, _startError) + QLatin1Char('.');
        _setup._notify();
        co_return;
    }
    // Shared with the connected handler, which may still append after this coroutine has returned.
    auto output = std::make_shared<QString>();
    QObject::connect(process.get(), &SetupProcess::output, &_setup, [output](const QString &piece) { *output += piece; });
    process->write(key + QLatin1Char('\n'));
    // The order matters: the newline ends the key's line, and closing the input afterwards lets an
    // agent that reads to the end of its input go on.
    process->closeInput();
    // An agent that echoes the key must not put it on the screen through the error text.
    const QStringList secret = SecretMask::forms(key);
    auto exiting = withinTimeLimit(process->exitCode(), 120s, [process] { process->kill(); });
    const std::optional<int> exited = co_await std::move(exiting);
    // No exit code within 120 seconds becomes timedOut, so the checks below handle a hung agent
    // through the same code as one that exited.
    const int exitCode = exited.value_or(SetupProcess::timedOut);
    if (!self || _setup._disposed)
        co_return;
    if (exitCode != 0) {
        _setup._busy = false;
        _setup._status.clear();
        // Masked before and after the cleaning: a colour code inside the echoed key hides it from the first
        // mask, and the cleaning puts it back together.
        const QString cleaned = SecretMask::apply(plain(SecretMask::apply(*output, secret)), secret);
        _setup._error = explainLoginError(*_setup._recipe, method, exitCode, cleaned);
        _setup._notify();
        co_return;
    }
    auto checking = checkLogin();
    co_await std::move(checking);
    if (!self)
        co_return;
    // Exit code 0 with no answer from the agent counts as signed in, under a fixed account label.
    // A true answer needs nothing more, as checkLogin() has already moved to the done step.
    if (!_loggedIn) {
        _loggedInNow({QStringLiteral("ключ API"), true});
    } else if (_loggedIn == false) {
        _setup._error = QStringLiteral("Ключ сохранён, но ") + _setup._recipe->id() + QStringLiteral(" отвечает, что вход не выполнен. Попробуйте ещё раз.");
        _setup._notify();
    }
}

QCoro::Task<void> AgentSignIn::loginInTerminal()
{
    QPointer<AgentSetup> self(&_setup);
    _setup._wait.stop();
    endSession();
    _resetLogin();
    // _notice is left alone on purpose of the callers: login() sets the reason for opening a
    // console just before calling this, and clearing it would lose that text.
    _setup._error.clear();
    if (_setup._preview || _setup._detection.executable().isEmpty())
        co_return;
    const QStringList command = _setup._recipe->consoleLogin(_setup._detection.executable(), _loggedIn);
    auto opening = ConsoleWindows::open(command, QStringLiteral("Вход в ") + _setup._recipe->title());
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    if (!opened) {
        _setup._error = QStringLiteral("Окно терминала не открылось. Откройте терминал сами и выполните: ") + ConsoleWindows::typed(command);
        _setup._notify();
        co_return;
    }
    _setup._busy = true;
    if (_setup._recipe->id() == QLatin1String("kimi"))
        _setup._status = QStringLiteral("В окне терминала Kimi покажет адрес и код: откройте страницу, войдите и введите код. Helper заметит вход сам.");
    else if (_setup._recipe->id() == QLatin1String("codex"))
        _setup._status = QStringLiteral("В окне терминала Codex откроет вход ChatGPT в браузере — войдите и разрешите доступ. Helper заметит вход сам.");
    else
        _setup._status = QStringLiteral("В браузере войдите аккаунтом Claude и разрешите доступ. Helper заметит вход сам.");
    _setup._notify();
    // Without a known answer no polling starts. The instructions stay in the status, busy is
    // dropped, and confirmLogin() lets the user finish by hand.
    if (!_loggedIn) {
        _setup._busy = false;
        _setup._notify();
        co_return;
    }
    _setup._wait.until(
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return true;
            auto asking = self->_recipe->loginState(*self);
            const LoginState answer = co_await std::move(asking);
            if (self && answer.loggedIn == true) {
                self->_signIn._loggedInNow(answer);
                co_return true;
            }
            co_return false;
        },
        QStringLiteral("Вход так и не прошёл. Нажмите «Войти» ещё раз."));
}

// The user's own word that the login is done. With no known answer it is accepted as it stands;
// otherwise the agent is asked and has to agree.
QCoro::Task<void> AgentSignIn::confirmLogin()
{
    QPointer<AgentSetup> self(&_setup);
    _setup._wait.stop();
    if (!_loggedIn) {
        endSession();
        _setup._step = SetupStep::done;
        _setup._busy = false;
        _setup._status.clear();
        _setup._notify();
        co_return;
    }
    // Remembered before the check, because checkLogin() clears the busy flag and the status even
    // while a hidden login is still running.
    const bool running = bool(_loginProcess);
    auto checking = checkLogin();
    co_await std::move(checking);
    if (!self)
        co_return;
    if (_loggedIn == true) {
        endSession();
        co_return;
    }
    // Both tests are needed: the process ran before the check and has not ended during it. Then
    // the login's own status comes back beside the error.
    if (running && _loginProcess) {
        _setup._busy = true;
        _setup._status = _loginStage();
    }
    _setup._error = QStringLiteral("Вход ещё не выполнен: ") + _setup._recipe->id() + QStringLiteral(" отвечает, что аккаунт не подключён.");
    _setup._notify();
}

// The step and any error text stay as they are; only the attempt itself is dropped.
void AgentSignIn::cancelLogin()
{
    _setup._wait.stop();
    endSession();
    _resetLogin();
    _setup._busy = false;
    _setup._status.clear();
    _setup._notify();
}

// Returns to the login step without starting anything. _loggedIn keeps its value, so after a
// signed-in account the next hidden login runs with again set and waits for the process to exit.
void AgentSignIn::relogin()
{
    _setup._wait.stop();
    endSession();
    _resetLogin();
    _setup._error.clear();
    _setup._notice.clear();
    _setup._step = SetupStep::login;
    _setup._notify();
}

// Hands the process back even if the setup has gone meanwhile, so that the caller can decide what
// to do with it. A null result means that the start failed.
QCoro::Task<std::shared_ptr<SetupProcess>> AgentSignIn::_start(QStringList command)
{
    QPointer<AgentSetup> self(&_setup);
    // Lives in this coroutine rather than in the object, so the address given to start() stays
    // valid even if the setup is destroyed during the await.
    QString reason;
    auto starting = SetupProcess::start(std::move(command), &reason);
    std::shared_ptr<SetupProcess> process = co_await std::move(starting);
    if (self && !process)
        self->_signIn._startError = reason;
    co_return process;
}
