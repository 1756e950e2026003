/*
 * Runs the sign-in part of AgentSetup against FakeAgentProgram, a shell script whose status reply
 * and login behaviour each test rewrites while it runs. Two data-driven tests first check the pure
 * functions that read a login prompt and explain a failure. The others start a login and watch the
 * step, error and account change as the script prints, exits or reports a new status. Tests share
 * process-wide state: the stored settings, the environment, the attention object and the
 * terminal-only flag of AgentSignIn. That flag stays set once raised, so the test that raises it
 * comes after the other Claude sign-ins.
 */
#include "core/detached.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/login_prompt.h"

#include "../agents/stored_settings.h"
#include "console_recorder.h"
#include "fake_agent_program.h"
#include "test_env.h"

namespace {

// Claude's status replies are JSON. The tests return this one with exit code 0, so being signed
// out has to be read from the field and not from the code.
const QString loginSignedOut = "{\"loggedIn\": false, \"authMethod\": \"none\"}";
const QString loginSignedIn = "{\"loggedIn\": true, \"email\": \"ann@example.com\", \"subscriptionType\": \"pro\"}";
// An upper limit and not a delay: each wait ends as soon as its condition holds.
constexpr int loginWaitMs = 20000;

// A setup object that has found the fake program and asked it about the login.
std::unique_ptr<AgentSetup> foundSetup(const QString &agent, const FakeAgentProgram &program)
{
    // Codex has a setting of its own for the program path; any other agent given here is stored
    // under agent_path.
    const QString key = agent == "codex" ? "codex_path" : "agent_path";
    if (!storeOnly({{key, program.path()}}))
        return nullptr;
    // A fresh object, unlike the shared one from AgentSetup::of, so an error or a chosen method
    // does not carry over from one test to the next.
    auto setup = std::make_unique<AgentSetup>(AgentRecipe::byId(agent));
    // Comparing the path makes sure the tests talk to the script and not to an agent installed on
    // this computer. Callers get null otherwise and stop at their QVERIFY.
    if (!testenv::awaitVoid(setup->detection().check(true), loginWaitMs) || setup->detection().executable() != program.path())
        return nullptr;
    return setup;
}

} // namespace

// The SavedPath member reads PATH when this object is built, before a ConsoleRecorder in some test
// replaces it.
class TestAgentLogin : public QObject {
    Q_OBJECT
    SavedPath _path;

private Q_SLOTS:
    // Qt Test calls this after each test function, failed ones included. A ConsoleRecorder leaves
    // PATH pointing into its temporary folder, which is gone by now, so later tests would search a
    // folder that no longer exists.
    void cleanup()
    {
        _path.restore();
    }

    void loginPrompt_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("url");
        // A code the user types into the web page. The next column is the opposite direction: the
        // program waits for a code from the page.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("wantsCode");
        const QString authorize = "https://claude.ai/oauth/authorize?code=true&client_id=abc";
        // The first address is the target of a terminal hyperlink, closed by the \x07 character.
        // It wins although the plain one continues it with "&state=x"; between two plain links the
        // longer one wins, as a later row shows. The "code=true" in the address must not set
        // wantsCode.
        QTest::newRow("hyperlink before the same address printed plainly")
            << "Open \x1B]8;;" + authorize + "\x07this link\x1B]8;;\x07\nor visit " + authorize + "&state=x." << authorize << "" << false;
        // The first two addresses point at this computer, and the third is not https, so nothing
        // is left to offer.
        QTest::newRow("local and plain http links are never chosen")
            << "Listening on http://localhost:1455/auth/callback and https://127.0.0.1:8080/login, see http://example.com/login" << ""
            << "" << false;
        QTest::newRow("a code after a device page")
            << "Follow these steps:\n1. Open https://auth.openai.com/codex/device\n2. Enter this one-time code:\n\n   WXYZ-12AB\n"
            << "https://auth.openai.com/codex/device" << "WXYZ-12AB" << false;
        // Two candidates compete, ABCD-EFGH in the text and QQQQ-9999 in the user_code parameter.
        // The parameter is what the opened page receives, so it is the one to show.
        QTest::newRow("the code in the link wins over the text")
            << "Введите код ABCD-EFGH на https://www.kimi.com/device?user_code=QQQQ-9999" << "https://www.kimi.com/device?user_code=QQQQ-9999"
            << "QQQQ-9999" << false;
        QTest::newRow("paste code") << "Visit https://claude.ai/oauth/authorize?x=1\nPaste code here if prompted > "
                                    << "https://claude.ai/oauth/authorize?x=1" << "" << true;
        // The second link continues the first, so it replaces it, without the closing bracket that
        // belongs to the sentence.
        QTest::newRow("a longer plain link with the same start") << "see https://a.example/x then https://a.example/x/y)"
                                                                 << "https://a.example/x/y" << "" << false;
        // The second link does not continue the first; it wins because it looks more like a
        // sign-in page than a help page.
        QTest::newRow("a higher score replaces") << "https://a.example/help https://a.example/device/verify"
                                                 << "https://a.example/device/verify" << "" << false;
        // "shown" follows the word "code" but does not have the form of a code. The sentence is
        // not taken as a request to paste one either.
        QTest::newRow("words are no code") << "Enter the code shown in your browser" << "" << "" << false;
    }
    void loginPrompt()
    {
        QFETCH(QString, output);
        QFETCH(QString, url);
        QFETCH(QString, code);
        QFETCH(bool, wantsCode);
        const LoginPrompt prompt = parseLoginPrompt(output);
        QCOMPARE(prompt.url, url);
        QCOMPARE(prompt.code, code);
        QCOMPARE(prompt.wantsCode, wantsCode);
    }

    void loginErrors_data()
    {
        QTest::addColumn<QString>("agent");
        // Index into the recipe's loginMethods(). The Codex rows use 1 for the device code and 2
        // for the API key, so reordering that list changes what these rows test.
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("text");
        // Most rows share exit code 1, so the explanation has to come from the output together
        // with the agent and the method.
        QTest::newRow("device login off") << "codex" << 1 << 1 << "Error: device code login is not enabled for this workspace"
                                          << "Вход кодом устройства для этого аккаунта не включён. Включите его в настройках безопасности "
                                             "ChatGPT (Settings → Security) или выберите «Через браузер» и нажмите «Войти».";
        QTest::newRow("port taken") << "codex" << 0 << 1 << "Error: listen EADDRINUSE: address already in use 127.0.0.1:1455"
                                    << "Вход уже идёт в другом окне: адрес обратного вызова занят. Закройте то окно или подождите минуту и "
                                       "нажмите «Повторить».";
        QTest::newRow("expired") << "codex" << 1 << 1 << "device auth timed out" << "Код входа истёк. Нажмите «Повторить» — будет новый код.";
        QTest::newRow("denied") << "claude" << 0 << 1 << "OAuth error: access_denied" << "Вход отменён на странице входа. Нажмите «Повторить».";
        // Key sign-ins get advice about the key itself, with no mention of a browser or a terminal
        // window.
        QTest::newRow("wrong key") << "codex" << 2 << 1 << "Error: 401 Unauthorized"
                                   << "Ключ API не подошёл — проверьте, что скопировали его целиком, и попробуйте снова.";
        QTest::newRow("no key") << "codex" << 2 << 1 << "No API key provided" << "Вставьте ключ API в поле и нажмите «Войти с ключом».";
        QTest::newRow("country") << "claude" << 0 << 1 << "unsupported_country_region_territory"
                                 << "Сервер Anthropic отказал во входе: из этой страны или сети Claude Code недоступен. Включите VPN и нажмите "
                                    "«Повторить».";
        // The names of the server and the site in the text belong to the agent, so a shared rule
        // still gives a message that fits Codex.
        QTest::newRow("network") << "codex" << 0 << 1 << "error sending request for url (https://auth.openai.com/oauth/token)"
                                 << "Нет связи с сервером входа OpenAI. Проверьте интернет (и VPN, если без него chatgpt.com не открывается) и "
                                    "нажмите «Повторить».";
        QTest::newRow("terminal") << "claude" << 0 << 1 << "Error: Raw mode is not supported on the current process.stdin"
                                  << "Без окна терминала вход не запустился — нажмите «Через окно терминала».";
        // With no known cause, the last line that is not blank is quoted: the colour codes are
        // removed, the trailing empty lines skipped, and "starting" left out. The exit code 3 goes
        // in brackets.
        QTest::newRow("anything else") << "kimi" << 0 << 3 << "starting\n\x1B[31mboom: it broke\x1B[0m\n\n"
                                       << "Вход не удался (код 3): boom: it broke. Нажмите «Повторить» или «Через окно терминала».";
        // With nothing to quote, the colon after the brackets disappears too.
        QTest::newRow("no output") << "kimi" << 0 << 3 << ""
                                   << "Вход не удался (код 3). Нажмите «Повторить» или «Через окно терминала».";
    }
    void loginErrors()
    {
        QFETCH(QString, agent);
        QFETCH(int, method);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, text);
        const AgentRecipe &recipe = AgentRecipe::byId(agent);
        QCOMPARE(explainLoginError(recipe, recipe.loginMethods().at(method), exitCode, output), text);
    }

    // A device-code sign-in of Codex while its wizard is closed: the code is shown, the agent waits
    // for the user once, and the sign-in is seen by asking Codex.
    void codexDeviceLogin()
    {
        FakeAgentProgram codex("codex");
        // Set before the check below, which reads it to decide between the login and done steps.
        codex.status("Not logged in", 1);
        QVERIFY(storeOnly({{"codex_path", codex.path()}}));
        AgentSetup &setup = AgentSetup::of("codex");
        // The same object must come back for the same agent, so the addresses are compared. An
        // unknown id falls back to Claude.
        QCOMPARE(&setup, &AgentSetup::of("codex"));
        QCOMPARE(AgentSetup::of("x").recipe().id(), QString("claude"));
        QStringList waits;
        // Each call adds one entry, so the list also shows a repeated notice. The callback refers
        // to this local list and is therefore removed at the end of the test.
        AgentSetup::attention().setOnWaiting([&](const QString &agent, const QString &title, const QString &) { waits << agent + "|" + title; });
        // No wizard is on screen. An agent whose wizard is being viewed does not count as waiting,
        // as the check after setViewing("codex") shows.
        AgentSetup::attention().setViewing(std::nullopt);
        QVERIFY(testenv::awaitVoid(setup.detection().check(true), loginWaitMs));
        QCOMPARE(setup.step(), SetupStep::login);
        QVERIFY2(AgentSetup::attention().value().isEmpty(), "never engaged, never waiting");

        // There is no exit step, and the checks below expect the login process to be still alive.
        codex.scenario({"out Follow these steps to sign in with ChatGPT using device code authorization:",
                        "out 1. Open this link in your browser and sign in to your account",
                        "out    https://auth.openai.com/codex/device", "out 2. Enter this one-time code (expires in 15 minutes)",
                        "out    ABCD-1234"});
        setup.signIn().selectMethod(AgentRecipe::byId("codex").loginMethods().at(1));
        // Not awaited, because the code, the address and the waiting state have to be looked at
        // while the login is still going on.
        runDetached(setup.signIn().login(), "test login");
        QTRY_COMPARE_WITH_TIMEOUT(setup.signIn().loginCode(), QString("ABCD-1234"), loginWaitMs);
        QCOMPARE(setup.signIn().loginUrl(), QString("https://auth.openai.com/codex/device"));
        QVERIFY(setup.busy() && setup.signIn().hasLoginProcess());
        QCOMPARE(setup.status(), QString("Откройте страницу входа и введите код — Helper заметит вход сам."));
        QCOMPARE(setup.waitingFor(), QString("подтвердите вход"));
        QCOMPARE(AgentSetup::attention().value(), (QMap<QString, QString>{{"codex", "подтвердите вход"}}));
        QCOMPARE(waits, QStringList{"codex|Codex: подтвердите вход"});
        // Spaces are trimmed first, so this counts as empty and must not mark a code as sent.
        setup.signIn().sendCode("   "); // nothing to send
        QVERIFY(!setup.signIn().codeSent());
        AgentSetup::attention().setViewing("codex");
        QVERIFY(AgentSetup::attention().value().isEmpty());
        // Confirms that method 1 turns into the device-code argument on the command line.
        QTRY_VERIFY(codex.received().contains("args: login --device-auth"));

        // The scenario prints no word of success. The change is visible only through the status
        // command, so reaching done proves that the setup keeps asking while the login process
        // runs.
        codex.status("Logged in using ChatGPT", 0);
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::done, loginWaitMs);
        QCOMPARE(setup.signIn().account(), QString("аккаунт ChatGPT"));
        QVERIFY(!setup.busy() && !setup.signIn().hasLoginProcess());
        QCOMPARE(setup.error(), QString());
        // Still one entry after the whole sign-in, so the user was notified once.
        QCOMPARE(waits.size(), 1);
        // The attention object is shared by the whole program, so it is put back for the tests
        // that follow.
        AgentSetup::attention().setViewing(std::nullopt);
        AgentSetup::attention().setOnWaiting({});
        // Goes back to the login step although the status command still reports an account.
        setup.signIn().relogin();
        QCOMPARE(setup.step(), SetupStep::login);
    }

    void failedLogins()
    {
        FakeAgentProgram codex("codex");
        // The fake starts with an empty status text and exit code 1, which leaves Codex at the
        // login step.
        auto setup = foundSetup("codex", codex);
        QVERIFY(setup);
        setup->signIn().selectMethod(AgentRecipe::byId("codex").loginMethods().at(1));
        codex.scenario({"err Error: device code login is not enabled for this workspace", "exit 1"});
        QVERIFY(testenv::awaitVoid(setup->signIn().login(), loginWaitMs));
        QVERIFY(setup->error().startsWith("Вход кодом устройства для этого аккаунта не включён."));
        QVERIFY(!setup->busy() && !setup->signIn().hasLoginProcess());
        QCOMPARE(setup->step(), SetupStep::login);

        setup->signIn().selectMethod(AgentRecipe::byId("codex").loginMethods().at(0));
        // The message must quote the error line and not the earlier progress line, and carry the
        // code 3.
        codex.scenario({"out Starting local login server", "err something odd", "exit 3"});
        QVERIFY(testenv::awaitVoid(setup->signIn().login(), loginWaitMs));
        QCOMPARE(setup->error(), QString("Вход не удался (код 3): something odd. Нажмите «Повторить» или «Через окно терминала»."));

        // Ends without error while Codex still says it is signed out.
        codex.scenario({"out done", "exit 0"});
        // Exit code 0 is not taken as proof: the status command still exits with 1, so the login
        // ends with an error of its own.
        QVERIFY(testenv::awaitVoid(setup->signIn().login(), loginWaitMs));
        QCOMPARE(setup->error(), QString("Codex закончил вход, но аккаунт не подключён. Нажмите «Повторить» или «Через окно терминала»."));
        QCOMPARE(setup->step(), SetupStep::login);

        // Cancelling ends the process.
        codex.scenario({"out waiting for the browser"});
        runDetached(setup->signIn().login(), "test login");
        // Waits until the output has arrived, so that the cancel below hits a process that is
        // really running.
        QTRY_VERIFY_WITH_TIMEOUT(setup->signIn().loginOutput().contains("waiting for the browser"), loginWaitMs);
        setup->signIn().cancelLogin();
        // Checked straight after the call, without waiting: cancelLogin() must have let go of the
        // process and cleared its output by the time it returns.
        QVERIFY(!setup->busy() && !setup->signIn().hasLoginProcess());
        QCOMPARE(setup->signIn().loginOutput(), QString());
    }

    // Claude Code asks for the code from the page back; the code goes to its input with a carriage return.
    void pastedCode()
    {
        FakeAgentProgram claude("claude");
        claude.status(loginSignedOut, 0);
        auto setup = foundSetup("claude", claude);
        QVERIFY(setup);
        // A known "no", unlike the empty value that an unreadable status gives in
        // consoleLoginConfirmed.
        QCOMPARE(setup->signIn().loggedIn(), std::optional<bool>(false));
        // With a prompt set, the script prints it, reads exactly 8 bytes and exits with 0. The
        // code sent below is 7 characters, and the carriage return is the eighth; with a smaller
        // total the script would go on waiting for input.
        claude.prompt("Browser didn't open? Use the url below to sign in:\n\n"
                      "https://claude.ai/oauth/authorize?code=true&client_id=x&state=y\n\nPaste code here if prompted > ",
                      8);
        runDetached(setup->signIn().login(), "test login");
        QTRY_VERIFY_WITH_TIMEOUT(setup->signIn().wantsCode(), loginWaitMs);
        QCOMPARE(setup->signIn().loginUrl(), QString("https://claude.ai/oauth/authorize?code=true&client_id=x&state=y"));
        QCOMPARE(setup->status(), QString("Вставьте код со страницы входа в поле ниже."));
        QCOMPARE(setup->waitingFor(), QString("подтвердите вход"));
        // Changed before the code is sent, so that the status asked for after the script exits
        // already names the account.
        claude.status(loginSignedIn, 0);
        setup->signIn().sendCode("  ABC-123 ");
        QVERIFY(setup->signIn().codeSent());
        QTRY_COMPARE_WITH_TIMEOUT(setup->step(), SetupStep::done, loginWaitMs);
        // The spaces around the code are gone and the carriage return is there, as if the user had
        // pressed Enter in a terminal.
        QCOMPARE(claude.code(), QByteArray("ABC-123\r"));
        QCOMPARE(setup->signIn().account(), QString("ann@example.com · подписка Pro"));
        QVERIFY(setup->signIn().wantsCode());
    }

    // The key reaches Codex on its standard input only.
    void keyLogin()
    {
        FakeAgentProgram codex("codex");
        auto setup = foundSetup("codex", codex);
        QVERIFY(setup);
        // A key of spaces is trimmed to nothing and gets its own message.
        QVERIFY(testenv::awaitVoid(setup->signIn().loginWithKey("   "), loginWaitMs));
        QCOMPARE(setup->error(), QString("Вставьте ключ API в поле."));

        codex.scenario({"expect sk-", "err Error: 401 Unauthorized", "exit 1"});
        // The message is the one for key sign-ins, although the test selected no method:
        // loginWithKey() brings its own.
        QVERIFY(testenv::awaitVoid(setup->signIn().loginWithKey(" sk-wrong "), loginWaitMs));
        QCOMPARE(setup->error(), QString("Ключ API не подошёл — проверьте, что скопировали его целиком, и попробуйте снова."));
        QVERIFY(!setup->busy());

        codex.scenario({"expect sk-", "err Error: bad key sk-echoed-secret-123", "exit 1"});
        QVERIFY(testenv::awaitVoid(setup->signIn().loginWithKey("sk-echoed-secret-123"), loginWaitMs));
        // The cause is unknown, so the program's line is quoted, and that line contains the key.
        // The words before it stay, while the key must not reach the error text.
        QVERIFY2(setup->error().startsWith("Вход не удался (код 1): Error: bad key "), qPrintable(setup->error()));
        QVERIFY(!setup->error().contains("sk-echoed-secret-123"));
        // Echoed with a colour code inside: the cleaning that removes the code must not put the key back together.
        codex.scenario({"expect sk-", "err Error: bad key sk-echoed-\x1b[31msecret-123\x1b[0m", "exit 1"});
        QVERIFY(testenv::awaitVoid(setup->signIn().loginWithKey("sk-echoed-secret-123"), loginWaitMs));
        QVERIFY2(setup->error().startsWith("Вход не удался (код 1): Error: bad key "), qPrintable(setup->error()));
        // Looks for the tail of the key alone, so hiding just the part before the colour code
        // would fail here.
        QVERIFY2(!setup->error().contains("secret-123"), qPrintable(setup->error()));

        codex.scenario({"expect sk-", "out Successfully logged in", "exit 0"});
        codex.status("Logged in using an API key - sk-proj-***TEST", 0);
        // The line break that comes along with a pasted key is trimmed; the log below shows the
        // key followed by a single one.
        QVERIFY(testenv::awaitVoid(setup->signIn().loginWithKey("sk-proj-secret-TEST\n"), loginWaitMs));
        QCOMPARE(setup->step(), SetupStep::done);
        QCOMPARE(setup->signIn().account(), QString("ключ API sk-proj-***TEST"));
        QCOMPARE(setup->error(), QString());
        const QString received = codex.received();
        // The log puts the arguments on one line and the input on the next, so this order shows
        // that the key came through the input.
        QVERIFY2(received.contains("args: login --with-api-key\nsk-proj-secret-TEST\n"), qPrintable(received));
        QVERIFY(!received.contains("args: login --with-api-key sk-"));
        QVERIFY(!setup->signIn().loginOutput().contains("secret"));
    }

    // Claude Code without a readable status signs in in a console window and the user's word ends it.
    void consoleLoginConfirmed()
    {
        // Built before foundSetup, since its constructor changes PATH and reads the shell
        // environment again; the launcher has to be found there later.
        ConsoleRecorder console;
        FakeAgentProgram claude("claude");
        claude.status("Unknown command: auth", 1);
        auto setup = foundSetup("claude", claude);
        QVERIFY(setup);
        // An unreadable status means "not known", which is kept apart from signed out and still
        // leads to the login step.
        QCOMPARE(setup->signIn().loggedIn(), std::nullopt);
        QCOMPARE(setup->step(), SetupStep::login);
        // Ends once the window has been launched, not when the user has signed in.
        QVERIFY(testenv::awaitVoid(setup->signIn().login(), loginWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), loginWaitMs);
        // The program is started without arguments, because this one does not know the auth
        // command. Compare terminalOnlyClaude, where "auth login" is passed.
        QCOMPARE(console.arguments(), (QStringList{"-T", "Вход в Claude Code", "-e", claude.path()}));
        QVERIFY(!setup->busy());
        QCOMPARE(setup->status(), QString("В браузере войдите аккаунтом Claude и разрешите доступ. Helper заметит вход сам."));
        // The status command still fails, so the user's confirmation alone moves the setup to
        // done.
        QVERIFY(testenv::awaitVoid(setup->signIn().confirmLogin(), loginWaitMs));
        QCOMPARE(setup->step(), SetupStep::done);
    }

    void noConsoleWindow()
    {
        // Creates the folder but puts no launcher script in it.
        ConsoleRecorder none(false);
        FakeAgentProgram codex("codex");
        auto setup = foundSetup("codex", codex);
        QVERIFY(setup);
        QVERIFY(testenv::awaitVoid(setup->signIn().loginInTerminal(), loginWaitMs));
        // The message names the full path of the program, so the command works even where its
        // folder is not on the PATH.
        QCOMPARE(setup->error(), "Окно терминала не открылось. Откройте терминал сами и выполните: " + codex.path() + " login");
        QVERIFY(!setup->busy());
    }

    // Claude Code that needs a real terminal moves to a console window, and stays there for the run.
    void terminalOnlyClaude()
    {
        ConsoleRecorder console;
        FakeAgentProgram claude("claude");
        claude.status(loginSignedOut, 0);
        auto setup = foundSetup("claude", claude);
        QVERIFY(setup);
        // The flag belongs to the class and not to one setup, so this also checks that no earlier
        // test has raised it.
        QVERIFY(!AgentSignIn::terminalOnly());
        claude.scenario({"err Error: Raw mode is not supported on the current process.stdin, which Ink uses as input stream by default."});
        // One call covers both attempts: the run inside the app fails, and the console window is
        // opened in its place.
        QVERIFY(testenv::awaitVoid(setup->signIn().login(), loginWaitMs));
        QVERIFY(AgentSignIn::terminalOnly());
        QCOMPARE(setup->notice(), QString("Без окна терминала вход Claude Code на этом компьютере не запускается — открываю окно терминала."));
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), loginWaitMs);
        QCOMPARE(console.arguments(), (QStringList{"-T", "Вход в Claude Code", "-e", claude.path(), "auth", "login"}));
        // Unlike in consoleLoginConfirmed, the status can be read here, so the setup stays busy
        // and watches for the sign-in itself. The failed first attempt leaves no error behind.
        QVERIFY(setup->busy());
        QCOMPARE(setup->error(), QString());

        // Without removing the record, the wait below would be satisfied by the first launch.
        console.forget();
        QVERIFY(testenv::awaitVoid(setup->signIn().login(), loginWaitMs));
        // The different notice shows that this login went by the flag and did not try the run
        // inside the app again.
        QCOMPARE(setup->notice(), QString("На этом компьютере вход Claude Code работает только в окне терминала — открываю его."));
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), loginWaitMs);
        // The recorder reports nothing back, so the new status is the one sign that the login in
        // the window has succeeded.
        claude.status(loginSignedIn, 0);
        QTRY_COMPARE_WITH_TIMEOUT(setup->step(), SetupStep::done, loginWaitMs);
        QVERIFY(!setup->busy());
    }
};

TRELK_TEST_MAIN(TestAgentLogin)
#include "test_agent_login.moc"
