/*
 * Drives the sign-in state and its screen against a fake platform that answers HTTP routes with
 * prepared replies, then checks the messages, the stored settings and the requests that arrived.
 * One settings object serves the whole run, so the setup before each test clears what the last one
 * stored and points both addresses at a new fake. A test registers its replies first, fills the
 * fields, waits for the submission and then looks at the result. The later tests build the real
 * widget to check its keys, the starting focus, the bench choice and the layout.
 */
#include "core/app_settings.h"
#include "services/agents/ai_log.h"
#include "services/platform_client/account.h"
#include "services/shell/bench_reveal.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/shell/login_screen.h"
#include "ui/shell/login_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "test_env.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

// The dump is compact, so a whole request body can be compared with one literal; an extra or
// missing field fails the comparison too.
QString dumped(const Json &value)
{
    return QString::fromStdString(value.dump());
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private:
    AppSettings *settings = nullptr;
    // Owned by the fixture: created in init() and deleted in cleanup(), so request counts start
    // from zero for each test and each data row.
    FakePlatform *platform = nullptr;

    // Registers the three answers of a successful sign-in in the order they are used: the access
    // token, the program token, the account. Registering a route again replaces its answer, which
    // is how tests break a single step after calling this.
    void answerSignIn(const char *me = R"({"id": 42, "full_name": "Анна Петрова", "express": true})")
    {
        platform->replyJson("POST", "/api/auth/login", 200, parse(R"({"access_token": "acc-1"})"));
        platform->replyJson("POST", "/api/mcp/tokens", 200, parse(R"({"token": "tok-1"})"));
        platform->replyJson("GET", "/api/me", 200, parse(me));
    }

private Q_SLOTS:
    // The folders are isolated before AppSettings::init(), so the settings are opened in the
    // test's own place and not in the user's.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        settings = *testenv::await(AppSettings::init());
    }

    // Qt Test runs this before each test and each data row. With both addresses on the fake, a new
    // LoginState starts on the bench backend and reaches the fake even when the test never calls
    // setBenchUrl(). The logout leaves no token, which the failure tests rely on when they compare
    // it with an empty string.
    void init()
    {
        platform = new FakePlatform;
        platform->replyJson("GET", "/api/auth/options", 200, parse(R"({"registration_open": false})"));
        testenv::awaitVoid(settings->logout());
        testenv::awaitVoid(settings->setServerUrl(platform->baseUrl()));
        testenv::awaitVoid(settings->setBenchUrl(platform->baseUrl()));
        testenv::awaitVoid(settings->setUserEmail(QString()));
        Account::instance().reset();
    }

    void cleanup()
    {
        delete platform;
    }

    void refusedBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("bench");
        QTest::addColumn<QString>("error");
        const QString fill = QStringLiteral("Заполните почту и пароль");
        const QString scheme = QStringLiteral("Адрес стенда должен начинаться с http:// или https://");
        QTest::newRow("e-mail of spaces") << "   " << "secret" << "" << fill;
        QTest::newRow("empty password") << "anna@example.com" << "" << "" << fill;
        QTest::newRow("host and port") << "anna@example.com" << "secret" << "127.0.0.1:8000" << scheme;
        QTest::newRow("scheme in capitals") << "anna@example.com" << "secret" << "HTTP://127.0.0.1:8000" << scheme;
    }
    void refusedBeforeAnyRequest()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, bench);
        QFETCH(QString, error);
        LoginState state;
        QCOMPARE(state.backend().id, QStringLiteral("bench"));
        state.setEmail(email);
        state.setPassword(password);
        // An empty column keeps the address from the settings, so the first two rows can fail only
        // on the e-mail or password.
        if (!bench.isEmpty())
            state.setBenchUrl(bench);
        testenv::awaitVoid(state.submit());
        QCOMPARE(state.errorText(), error);
        QVERIFY(!state.busy());
        QCOMPARE(platform->requestCount("POST", "/api/auth/login"), 0);
    }

    void signInStoresEverything()
    {
        answerSignIn();
        // The sign-in fills the account it is given, not the program's.
        Account account;
        LoginState state(nullptr, {settings, &account});
        bool signedIn = false;
        state.setOnSignedIn([&] { signedIn = true; });
        // The extra slashes must go before a path is appended: both addresses stored below equal
        // the plain base URL.
        state.setBenchUrl(platform->baseUrl() + QStringLiteral("//"));
        // The e-mail is trimmed but the password is not: two spaces count as a password and must
        // reach the server unchanged, as the request body below shows.
        state.setEmail(QStringLiteral("  anna@example.com "));
        state.setPassword(QStringLiteral("  "));
        // What the previous account left in the AI log goes; the new account records from the start.
        AiLog::instance().setEnabled(true);
        AiLog::instance().add(QStringLiteral("Codex"), AiLogKind::request, QStringLiteral("Задача"), QStringLiteral("старое"));
        testenv::awaitVoid(state.submit());
        QVERIFY2(state.errorText().isEmpty(), qPrintable(state.errorText()));
        QVERIFY(signedIn);
        QVERIFY(AiLog::instance().enabled());
        QVERIFY(AiLog::instance().entries().isEmpty());

        const FakeRequest login = platform->lastRequest("POST", "/api/auth/login");
        QCOMPARE(dumped(login.json()), QStringLiteral(R"({"email":"anna@example.com","password":"  "})"));
        const FakeRequest issue = platform->lastRequest("POST", "/api/mcp/tokens");
        // The first token only authorises the request for the second: acc-1 goes into this header,
        // and tok-1 from the answer is what the settings keep.
        QCOMPARE(issue.header("Authorization"), QByteArray("Bearer acc-1"));
        QCOMPARE(QString::fromStdString(issue.json()["name"].get<std::string>()),
                 QStringLiteral("Trelk Helper — ") + QSysInfo::machineHostName());
        QCOMPARE(settings->serverUrl(), platform->baseUrl());
        QCOMPARE(settings->benchUrl(), platform->baseUrl());
        QCOMPARE(settings->token(), QStringLiteral("tok-1"));
        QCOMPARE(settings->userEmail(), QStringLiteral("anna@example.com"));
        QCOMPARE(settings->userName(), QStringLiteral("Анна Петрова"));
        // The account answer carries the id as the number 42; the settings hold it as text.
        QCOMPARE(settings->userId(), QStringLiteral("42"));
        QVERIFY(account.express());
        // init() reset the shared account, so it would turn express only if the sign-in wrote to
        // the wrong object.
        QVERIFY(!Account::instance().express());
        QCOMPARE(state.site() + QStringLiteral("/app/forgot"), state.forgotUrl());
        QCOMPARE(state.registerUrl(), platform->baseUrl() + QStringLiteral("/app/register"));
    }

    void unverifiedEmailOffersResend()
    {
        platform->replyJson("POST", "/api/auth/login", 403,
                            parse(R"({"detail": "Почта не подтверждена", "code": "EMAIL_NOT_VERIFIED"})"));
        // One-time replies are used up in the order registered: the first resend gets 204, the
        // second 429.
        platform->replyOnce("POST", "/api/auth/verify/resend", FakeReply(204));
        platform->replyOnce("POST", "/api/auth/verify/resend", FakeReply::json(429, parse(R"({"detail": "Слишком часто"})")));
        LoginState state;
        state.setEmail(QStringLiteral(" anna@example.com"));
        state.setPassword(QStringLiteral("secret"));
        testenv::awaitVoid(state.submit());
        QVERIFY(state.emailNotVerified());
        // For this error code a text of the program's own, with the trimmed address, replaces the
        // server's detail; the 401 further down carries no code and its detail is shown as it
        // came.
        QCOMPARE(state.errorText(), QStringLiteral("Подтвердите почту — письмо пришло на anna@example.com. Откройте ссылку "
                                                  "из письма и войдите снова."));
        testenv::awaitVoid(state.resend());
        QCOMPARE(state.resendNote(), QStringLiteral("Письмо отправлено ещё раз на anna@example.com"));
        QCOMPARE(dumped(platform->lastRequest("POST", "/api/auth/verify/resend").json()), QStringLiteral(R"({"email":"anna@example.com"})"));
        testenv::awaitVoid(state.resend());
        QCOMPARE(state.resendNote(), QStringLiteral("Письмо не ушло: Слишком часто"));

        // Another failure of another kind hides the resend offer.
        platform->replyJson("POST", "/api/auth/login", 401, parse(R"({"detail": "Неверный пароль"})"));
        testenv::awaitVoid(state.submit());
        QVERIFY(!state.emailNotVerified());
        QCOMPARE(state.resendNote(), QString());
        QCOMPARE(state.errorText(), QStringLiteral("Неверный пароль"));
        QCOMPARE(settings->token(), QString());
    }

    void missingProgramTokenStoresNothing()
    {
        answerSignIn();
        // This replaces the token answer from answerSignIn(). A 200 with a null token counts as a
        // failure, and the sign-in stops there, so the account is never requested.
        platform->replyJson("POST", "/api/mcp/tokens", 200, parse(R"({"token": null})"));
        LoginState state;
        state.setEmail(QStringLiteral("anna@example.com"));
        state.setPassword(QStringLiteral("secret"));
        testenv::awaitVoid(state.submit());
        QCOMPARE(state.errorText(), QStringLiteral("Платформа не выдала токен"));
        QCOMPARE(settings->token(), QString());
        QCOMPARE(platform->requestCount("GET", "/api/me"), 0);
    }

    // The account is read with the new server and token before anything is stored: a failed read
    // leaves the previous account whole, so the next start does not open under a mixed identity.
    void failedAccountReadKeepsThePreviousAccount()
    {
        // Every old value differs from what this sign-in would store, so a single early write
        // shows up in the comparisons below.
        const QString oldServer = QStringLiteral("http://127.0.0.1:1");
        testenv::awaitVoid(settings->setServerUrl(oldServer));
        testenv::awaitVoid(settings->setBenchUrl(oldServer));
        testenv::awaitVoid(settings->setToken(QStringLiteral("old-token")));
        testenv::awaitVoid(settings->setUserEmail(QStringLiteral("boris@example.com")));
        testenv::awaitVoid(settings->setUserName(QStringLiteral("Борис")));
        testenv::awaitVoid(settings->setUserId(QStringLiteral("7")));
        answerSignIn();
        platform->replyJson("GET", "/api/me", 500, parse(R"({"detail": "Учётная запись недоступна"})"));
        LoginState state;
        bool signedIn = false;
        state.setOnSignedIn([&] { signedIn = true; });
        state.setBenchUrl(platform->baseUrl());
        state.setEmail(QStringLiteral("anna@example.com"));
        state.setPassword(QStringLiteral("secret"));
        testenv::awaitVoid(state.submit());

        QCOMPARE(state.errorText(), QStringLiteral("Учётная запись недоступна"));
        QVERIFY(!state.busy());
        QVERIFY(!signedIn);
        // The read already uses the new token although the settings still hold old-token, so the
        // credentials are passed along rather than taken from the settings.
        QCOMPARE(platform->lastRequest("GET", "/api/me").header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(settings->serverUrl(), oldServer);
        QCOMPARE(settings->benchUrl(), oldServer);
        QCOMPARE(settings->token(), QStringLiteral("old-token"));
        QCOMPARE(settings->userEmail(), QStringLiteral("boris@example.com"));
        QCOMPARE(settings->userName(), QStringLiteral("Борис"));
        QCOMPARE(settings->userId(), QStringLiteral("7"));
    }

    void unreachableServerIsANetworkError()
    {
        LoginState state;
        // Nothing is expected to listen on this loopback port, so the failure comes from the
        // connection and not from an HTTP status; the longer wait leaves room for a slow attempt.
        state.setBenchUrl(QStringLiteral("http://127.0.0.1:9"));
        state.setEmail(QStringLiteral("anna@example.com"));
        state.setPassword(QStringLiteral("secret"));
        testenv::awaitVoid(state.submit(), 30000);
        QVERIFY(describeError(state.error()).network);
        QCOMPARE(describeError(state.error()).title, QStringLiteral("Соединение с платформой не установлено"));
    }

    void emptyBenchFieldUsesTheDefaultBench()
    {
        LoginState state;
        state.setBenchUrl(QStringLiteral("   "));
        QCOMPARE(state.targetUrl(), QStringLiteral("http://bench.trelk.local:8000"));
        state.chooseBackend(QStringLiteral("prod"));
        QCOMPARE(state.targetUrl(), QStringLiteral("https://trelk.app"));
    }

    // An options answer for an address the screen has left is dropped.
    void staleOptionsAreDropped()
    {
        // The delay keeps the first answer, which says true, on its way until the second, which
        // says false, has been handled.
        platform->reply("GET", "/api/auth/options", FakeReply::json(200, parse(R"({"registration_open": true})"))).withDelay(300);
        platform->replyJson("GET", "/other/api/auth/options", 200, parse(R"({"registration_open": false})"));
        LoginState state;
        auto first = state.loadOptions();
        state.setBenchUrl(platform->baseUrl() + QStringLiteral("/other"));
        testenv::awaitVoid(state.loadOptions());
        // The late answer has to arrive before the check; without this wait the flag would be
        // false even if stale answers were accepted.
        testenv::awaitVoid(std::move(first));
        QVERIFY(!state.registrationOpen());
        state.setBenchUrl(platform->baseUrl());
        // Returning to the first address gives true, which shows that the false above came from
        // dropping the answer, not from a route that failed.
        testenv::awaitVoid(state.loadOptions());
        QVERIFY(state.registrationOpen());
    }

    void enterSubmitsAndBusyBlocksASecondAttempt()
    {
        answerSignIn();
        platform->reply("POST", "/api/auth/login", FakeReply::json(200, parse(R"({"access_token": "acc-1"})"))).withDelay(400);
        LoginScreen screen;
        screen.resize(480, 720);
        screen.show();
        auto *email = screen.findChild<QLineEdit *>(QStringLiteral("email"));
        auto *password = screen.findChild<QLineEdit *>(QStringLiteral("password"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QTest::keyClicks(email, QStringLiteral("anna@example.com"));
        QTest::keyClick(email, Qt::Key_Return);
        QCOMPARE(screen.state().busy(), false);
        QTest::keyClicks(password, QStringLiteral("secret"));
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(screen.state().busy());
        auto *submit = screen.findChild<BusyButton *>();
        QVERIFY(!submit->isEnabled());
        // Return does not go through the button, so disabling the button is not enough: the busy
        // state has to refuse the second attempt, and the count of one below proves it.
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy(), 10000);
        QCOMPARE(platform->requestCount("POST", "/api/auth/login"), 1);
        QVERIFY(submit->isEnabled());
    }

    void benchChoiceFollowsTheReveal()
    {
        // The server must be production first: on a bench the choice would be visible whatever the
        // flag holds, and the shortcut could not be seen to work.
        testenv::awaitVoid(settings->setServerUrl(QStringLiteral("https://trelk.app")));
        testenv::awaitVoid(settings->setBenchVisible(false));
        LoginScreen screen;
        screen.show();
        QCOMPARE(screen.state().backend().id, QStringLiteral("prod"));
        QVERIFY(!BenchReveal::instance().visible());
        BenchReveal::instance().listen();
        QTest::keyClick(&screen, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(BenchReveal::instance().visible());
        // Meta does not stand in for Control.
        QTest::keyClick(&screen, Qt::Key_B, Qt::MetaModifier | Qt::ShiftModifier);
        QVERIFY(BenchReveal::instance().visible());
        // The same shortcut toggles: the second press hides the choice again and leaves the flag
        // off for the last check.
        QTest::keyClick(&screen, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!BenchReveal::instance().visible());
        // On a bench the choice stays shown whatever the remembered flag says.
        testenv::awaitVoid(settings->setServerUrl(platform->baseUrl()));
        QVERIFY(BenchReveal::instance().visible());
    }

    // Typing works at once: the keyboard starts in the e-mail field, or in the password field when
    // the e-mail is remembered.
    void focusStartsInTheFirstEmptyField_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("focused");
        QTest::newRow("no e-mail") << QString() << QStringLiteral("email");
        QTest::newRow("remembered e-mail") << QStringLiteral("anna@example.com") << QStringLiteral("password");
    }
    void focusStartsInTheFirstEmptyField()
    {
        QFETCH(QString, stored);
        QFETCH(QString, focused);
        // Stored before the screen is built, because the starting focus depends on the remembered
        // e-mail.
        QVERIFY(testenv::awaitVoid(settings->setUserEmail(stored)));
        LoginScreen screen;
        screen.show();
        // The focus settles as the window becomes active, so the test waits for that before asking
        // which field has it.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QTRY_VERIFY(screen.focusWidget());
        QCOMPARE(screen.focusWidget()->objectName(), focused);
    }

    // The card whole in the window in both themes, with what takes most room: the bench choice, the
    // registration button and either a failed connection with its details open or an unverified
    // e-mail with the resend note.
    void wholeInTheWindow_data()
    {
        QTest::addColumn<bool>("unverified");
        QTest::newRow("unreachable bench, details open") << false;
        QTest::newRow("unverified e-mail, resend note") << true;
    }
    // Both cases load the options from the fake first, so registration is open. Then the
    // unverified case submits to the fake and gets 403, while the other moves to an address where
    // no connection is made.
    void wholeInTheWindow()
    {
        QFETCH(bool, unverified);
        platform->replyJson("GET", "/api/auth/options", 200, parse(R"({"registration_open": true})"));
        platform->replyJson("POST", "/api/auth/login", 403,
                            parse(R"({"detail": "Почта не подтверждена", "code": "EMAIL_NOT_VERIFIED"})"));
        platform->replyJson("POST", "/api/auth/verify/resend", 429, parse(R"({"detail": "Слишком часто — подождите минуту и попробуйте снова"})"));
        LoginScreen screen;
        QVERIFY(testenv::awaitVoid(screen.state().loadOptions()));
        QVERIFY(screen.state().registrationOpen());
        if (!unverified)
            screen.state().setBenchUrl(QStringLiteral("http://127.0.0.1:9"));
        screen.state().setEmail(QStringLiteral("anna.petrova-ivanova@example.com"));
        screen.state().setPassword(QStringLiteral("secret"));
        QVERIFY(testenv::awaitVoid(screen.state().submit(), 30000));
        if (unverified) {
            QVERIFY(screen.state().emailNotVerified());
            QVERIFY(testenv::awaitVoid(screen.state().resend()));
        } else {
            QVERIFY(describeError(screen.state().error()).network);
            screen.show();
            QPushButton *details = nullptr;
            for (auto *button : screen.findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Подробнее"))
                    details = button;
            QVERIFY(details);
            details->click();
        }
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("login"));
    }
};

// Q_OBJECT stands in a .cpp file, so the code that moc generates for the class has to be included
// after it.
TRELK_TEST_MAIN(TestLogin)
#include "test_login.moc"
