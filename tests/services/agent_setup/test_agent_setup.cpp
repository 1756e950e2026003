/*
 * Drives whole AgentSetup objects through detection, installation and sign-in, with fake agent
 * programs and a recorder in place of the console window. Most tests run detection first, because
 * the current step and the choice of installer follow from what it found. Awaiting an action that
 * opens a window covers only its launch; what happens later, such as a program appearing or a
 * login succeeding, is waited for with the QTRY macros. Telemetry, the attention object and the
 * PATH are shared between tests, so init() and cleanup() reset them.
 */
#include "core/detached.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"

#include "../agents/stored_settings.h"
#include "console_recorder.h"
#include "fake_agent_program.h"
#include "test_env.h"

#include <QTimer>

namespace {

// The upper limit for one await or QTRY, not a delay: the waits end as soon as their condition
// holds.
constexpr int waitMs = 20000;
const QString claudeSignedOut = "{\"loggedIn\": false}";
const QString claudeSignedIn = "{\"loggedIn\": true, \"email\": \"ann@example.com\"}";

// The step events of telemetry, as "name agent".
QStringList steps()
{
    // Reads the queue in order and keeps only events of type "step". Missing fields become empty
    // text rather than an error, so an event without an agent gives its name followed by a space.
    QStringList names;
    for (const Json &event : Telemetry::queued())
        if (event.value("type", "") == "step")
            names << QString::fromStdString(event.value("name", "")) + " "
                         + QString::fromStdString(event.value("props", Json::object()).value("agent", ""));
    return names;
}

} // namespace

// The tests that compare steps() look at the whole queue, so it is emptied before each test. Qt
// Test calls cleanup() even after a failed assertion, which keeps a changed PATH or a viewed agent
// from reaching the next test.
class TestAgentSetup : public QObject {
    Q_OBJECT
    SavedPath _path;

private Q_SLOTS:
    void init() { Telemetry::resetForTests(); }
    void cleanup()
    {
        _path.restore();
        AgentSetup::attention().setViewing(std::nullopt);
    }

    // A preview finds, installs and signs in nothing and reports nothing.
    void previewDoesNothing()
    {
        ConsoleRecorder console;
        AgentSetup preview(AgentRecipe::byId("claude"), true);
        // Marks the wizard as on screen, the condition under which stepsReported sees wizard
        // events. Without it the empty list below would prove little about the preview.
        AgentSetup::attention().setViewing("claude");
        QVERIFY(testenv::awaitVoid(preview.detection().check(), waitMs));
        QCOMPARE(preview.detection().executable(), QString());
        QCOMPARE(preview.step(), SetupStep::install);
        QVERIFY(testenv::awaitVoid(preview.install().start(), waitMs));
        QCOMPARE(preview.error(), QString("Это предпросмотр мастера (Cmd/Ctrl+Shift+G): Claude Code уже стоит, установка не запускается."));
        QVERIFY(testenv::awaitVoid(preview.signIn().login(), waitMs));
        QCOMPARE(preview.error(), QString("Это предпросмотр мастера (Cmd/Ctrl+Shift+G): вход не запускается."));
        // Opening the manual way reports success in a preview, yet the recorder must not have seen
        // a window.
        QCOMPARE(testenv::await(preview.install().openManual()), true);
        // The refusals above set an error text, but a preview must not claim that it is waiting
        // for the user.
        QCOMPARE(preview.waitingFor(), QString());
        QVERIFY(!console.recorded());
        QCOMPARE(steps(), QStringList());
        preview.dispose();
        // The spy is attached after dispose(), so it counts only late signals. Cancelling a login
        // on a disposed setup must stay silent.
        QSignalSpy changes(&preview, &Notifier::changed);
        preview.signIn().cancelLogin();
        QCOMPARE(changes.count(), 0);
    }

    // The wizard's steps while it is on screen, and every sign-in.
    void stepsReported()
    {
        FakeAgentProgram claude("claude");
        claude.status(claudeSignedIn, 0);
        QVERIFY(storeOnly({{"agent_path", claude.path()}}));
        AgentSetup setup(AgentRecipe::byId("claude"));
        AgentSetup::attention().setViewing("claude");
        // The quick check is enough here: the stored path leads to the fake program, whose answer
        // brings the setup straight to the done step.
        QVERIFY(testenv::awaitVoid(setup.detection().check(true), waitMs));
        QCOMPARE(setup.step(), SetupStep::done);
        QCOMPARE(setup.signIn().account(), QString("ann@example.com"));
        // Returns the wizard to the login step although the account is still signed in, which
        // gives the "login" event in the list below.
        setup.signIn().relogin();
        // From here on nobody is viewing the agent. The next check still reports the sign-in but
        // no second "done" step, so the list ends with "agent_connected".
        AgentSetup::attention().setViewing(std::nullopt);
        QVERIFY(testenv::awaitVoid(setup.signIn().checkLogin(), waitMs));
        QCOMPARE(steps(), (QStringList{"wizard/agent-setup/check claude", "wizard/agent-setup/done claude", "agent_connected claude", "wizard/agent-setup/login claude",
                                       "agent_connected claude"}));
    }

    // An empty kind means that no automatic installer fits, and only those rows carry an error
    // text. Which tools count depends on the agent.
    void installerChoice_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // Codex can use either tool, and npm wins when both are there.
        QTest::newRow("codex with npm and winget") << "codex" << QStringList{"npm", "winget"} << "npm" << "";
        QTest::newRow("codex with winget") << "codex" << QStringList{"winget"} << "winget" << "";
        QTest::newRow("codex with neither")
            << "codex" << QStringList{} << ""
            << "На этом компьютере нет ни npm (Node.js), ни winget. Поставьте Node.js с nodejs.org или установите Codex командой ниже.";
        // Winget is present but of no use to this agent, so the message asks for npm only. The
        // claude row below is the mirror image: npm is there, and winget is what it lacks.
        QTest::newRow("kimi with winget only")
            << "kimi" << QStringList{"winget"} << ""
            << "На этом компьютере нет npm (Node.js). Установите Kimi Code официальной командой ниже — вставьте её в PowerShell сами — или "
               "поставьте Node.js с nodejs.org и нажмите «Установить» ещё раз.";
        QTest::newRow("claude with npm only")
            << "claude" << QStringList{"npm"} << ""
            << "На этом компьютере нет winget — установщика программ Windows. Поставьте «Установщик приложений» из Microsoft Store или "
               "установите Claude Code командой ниже.";
    }
    void installerChoice()
    {
        QFETCH(QString, agent);
        QFETCH(QStringList, tools);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        ConsoleRecorder console(true, "");
        // The tools have to be in place before the check runs, because the installer is chosen
        // from what the check found.
        for (const QString &tool : tools)
            console.addProgram(tool);
        QVERIFY(storeOnly({}));
        AgentSetup setup(AgentRecipe::byId(agent));
        QVERIFY(testenv::awaitVoid(setup.detection().check(), waitMs));
        QCOMPARE(setup.step(), SetupStep::install);
        QCOMPARE(setup.git().found(), false);
        const std::optional<WindowsInstaller> installer = setup.install().windowsInstaller();
        QCOMPARE(installer ? installer->kind : QString(), kind);
        // Starting without an installer must end at once: the manual command is shown with the
        // reason, the setup is not left busy, and no window opens.
        if (!installer) {
            QVERIFY(testenv::awaitVoid(setup.install().start(), waitMs));
            QVERIFY(setup.install().showManual());
            QCOMPARE(setup.error(), error);
            QVERIFY(!setup.busy());
            QVERIFY(!console.recorded());
        }
    }

    // The installer opens in a console window; the program showing up ends the wait with a login check.
    void installAndWait()
    {
        ConsoleRecorder console;
        console.addProgram("winget");
        QTemporaryDir dir;
        // The path is stored while no file exists there, so the first check finds nothing. The
        // later copy to the same place plays the part of the finished installer.
        const QString target = dir.filePath("claude");
        QVERIFY(storeOnly({{"agent_path", target}}));
        AgentSetup setup(AgentRecipe::byId("claude"));
        QVERIFY(testenv::awaitVoid(setup.detection().check(), waitMs));
        QCOMPARE(setup.step(), SetupStep::install);
        QVERIFY(setup.install().hasWinget());
        QVERIFY(testenv::awaitVoid(setup.install().start(), waitMs));
        // The end of start() doesn't guarantee that the recorder has already noted its arguments,
        // so they are compared only once it has.
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), waitMs);
        // The title is one argument and each part of the command is another, so the spaces in the
        // title can't split it.
        QCOMPARE(console.arguments(), (QStringList{"-T", "Установка Claude Code", "-e", "winget", "install", "--id", "Anthropic.ClaudeCode",
                                                   "--exact", "--source", "winget", "--accept-source-agreements",
                                                   "--accept-package-agreements"}));
        QVERIFY(setup.busy() && setup.engaged());
        QCOMPARE(setup.status(), QString("Идёт установка в отдельном окне. Дождитесь в нём сообщения об успешной установке — Helper "
                                         "заметит Claude Code сам."));
        QCOMPARE(setup.step(), SetupStep::install);

        // The installer finishes a moment later.
        FakeAgentProgram installed("claude");
        // The answer is set before the copy, so the program can reply as soon as the waiting setup
        // discovers it.
        installed.status(claudeSignedOut, 0);
        QVERIFY(QFile::copy(installed.path(), target));
        // Two separate waits, because finding the program comes first and the login question
        // follows. The signed-out answer then leads to the login step, not to done.
        QTRY_COMPARE_WITH_TIMEOUT(setup.detection().executable(), target, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::login, waitMs);
        QVERIFY(!setup.busy());
        QCOMPARE(setup.error(), QString());
        QCOMPARE(setup.waitingFor(), QString("войдите в аккаунт"));
        setup.install().cancel(); // not waiting for an installer any more
        // Cancelling during a wait leaves a notice, as the next test shows. Here the wait is
        // already over, so the text has to stay empty.
        QCOMPARE(setup.notice(), QString());
    }

    void installCancelledOrNotOpened()
    {
        {
            // The inner block ends the first setup and its recorder before the second recorder is
            // created, so the two cases don't overlap.
            ConsoleRecorder console;
            console.addProgram("winget");
            QVERIFY(storeOnly({}));
            AgentSetup setup(AgentRecipe::byId("claude"));
            QVERIFY(testenv::awaitVoid(setup.detection().check(), waitMs));
            QVERIFY(testenv::awaitVoid(setup.install().start(), waitMs));
            QVERIFY(setup.busy());
            // Cancelling ends only the waiting. The installer window may still be open, which is
            // why the notice asks the user to close it.
            setup.install().cancel();
            QVERIFY(!setup.busy());
            QCOMPARE(setup.status(), QString());
            QCOMPARE(setup.notice(), QString("Ожидание установки остановлено. Если окно установщика ещё открыто — закройте его."));
        }
        // This recorder stands for a console that fails to open. The setup must not wait for an
        // installer that never started, so it stops being busy and offers the manual command.
        ConsoleRecorder none(false);
        none.addProgram("winget");
        AgentSetup setup(AgentRecipe::byId("claude"));
        QVERIFY(testenv::awaitVoid(setup.detection().check(), waitMs));
        QVERIFY(testenv::awaitVoid(setup.install().start(), waitMs));
        QVERIFY(!setup.busy());
        QVERIFY(setup.install().showManual());
        QCOMPARE(setup.error(), QString("Окно установки не открылось. Установите Claude Code командой ниже."));
        QCOMPARE(setup.waitingFor(), QString("нужна ваша помощь"));
    }

    // Git installs in its own window and is found on the PATH once it is there.
    void gitInstall()
    {
        ConsoleRecorder console(true, "");
        console.addProgram("winget");
        AgentSetup setup(AgentRecipe::byId("kimi"));
        QVERIFY(testenv::awaitVoid(setup.detection().check(), waitMs));
        QVERIFY(!setup.git().found());
        QVERIFY(testenv::awaitVoid(setup.git().install(), waitMs));
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), waitMs);
        // Only the first seven arguments are compared, up to the package id. The options after it
        // may change without failing this test.
        QCOMPARE(console.arguments().mid(0, 7), (QStringList{"-T", "Установка Git для Windows", "-e", "winget", "install", "--id", "Git.Git"}));
        // Git keeps its own progress and status text, read through git() and not from the setup's
        // busy() and status().
        QVERIFY(setup.git().installing());
        QCOMPARE(setup.git().status(),
                 QString("Идёт установка Git в отдельном окне. Windows спросит разрешение на изменения — нажмите «Да»."));
        // The program appears only after the waiting state has been checked. Added earlier, it
        // could be found before installing() is read.
        console.addProgram("git");
        QTRY_COMPARE_WITH_TIMEOUT(setup.git().status(), QString("Git установлен."), waitMs);
        QVERIFY(setup.git().found() && !setup.git().installing());
    }

    // An engaged agent that waits for the user is announced once, and leaves the map when the wait ends.
    void attentionFollowsTheWait()
    {
        ConsoleRecorder console;
        FakeAgentProgram codex("codex");
        QVERIFY(storeOnly({{"codex_path", codex.path()}}));
        // Takes the setup by reference from of(), unlike the other tests, which build their own.
        // Its waits are then looked up in the attention map under the id "codex".
        AgentSetup &setup = AgentSetup::of("codex");
        QStringList waits;
        AgentSetup::attention().setOnWaiting([&](const QString &agent, const QString &title, const QString &text) { waits << agent + "|" + title + "|" + text; });
        QVERIFY(testenv::awaitVoid(setup.detection().check(true), waitMs));
        // A check alone puts no entry in the map. It takes the login attempt below to make the
        // agent's wait worth announcing.
        QVERIFY(AgentSetup::attention().value().isEmpty());
        // The fake program writes to stderr and exits with 1. Both the text and the code must
        // reach the announcement.
        codex.scenario({"err Error: something failed", "exit 1"});
        QVERIFY(testenv::awaitVoid(setup.signIn().login(), waitMs));
        QCOMPARE(AgentSetup::attention().value(), (QMap<QString, QString>{{"codex", "нужна ваша помощь"}}));
        QCOMPARE(waits.size(), 1);
        QVERIFY(waits.first().startsWith("codex|Codex: нужна ваша помощь|Вход не удался (код 1): Error: something failed."));

        // A console login that Codex can be asked about: busy and asking nothing keeps the old entry.
        codex.status("Not logged in", 1);
        // The status was set to a clear "no" beforehand, so the setup keeps waiting for the
        // console login instead of finishing at its first question.
        QVERIFY(testenv::awaitVoid(setup.signIn().loginInTerminal(), waitMs));
        QVERIFY(setup.busy());
        QCOMPARE(setup.waitingFor(), QString());
        QCOMPARE(AgentSetup::attention().value().value("codex"), QString("нужна ваша помощь"));
        // Changing the fake program's answer stands for the user finishing in the console. The
        // setup has to notice it by asking again, with no further call from the test.
        codex.status("Logged in using ChatGPT", 0);
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::done, waitMs);
        QVERIFY(AgentSetup::attention().value().isEmpty());
        // Still one announcement: neither the console login nor its success counts as a new wait.
        QCOMPARE(waits.size(), 1);
        // The callback holds a reference to the local list, so it has to be removed before the
        // method returns and the list is gone.
        AgentSetup::attention().setOnWaiting({});
    }
};

TRELK_TEST_MAIN(TestAgentSetup)
#include "test_agent_setup.moc"
