/*
 * Tests the ways a user reaches the agent setup wizard (a banner, status rows and a hotkey) and
 * the probe that checks the agents behind the rows. Where a test builds a window, it stores its
 * settings first, so that the runner's search and the widgets start from known agent paths. Clicks
 * and key presses then go through the real widgets, and the outcome is read from the overlay, the
 * setup steps and counts of change signals. The overlay, probe, runner and account are shared by
 * the whole process, so init and cleanup put part of that state back around each test.
 */
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/local_agent_probe.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/start_up.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/agent_setup_screen.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/agent_setup/local_agent_status.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include "../../services/agent_setup/console_recorder.h"
#include "../../services/agent_setup/fake_agent_program.h"
#include "../../services/agents/stored_settings.h"
#include "layout_check.h"
#include "setup_host_app.h"
#include "test_env.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// An upper limit, not a delay: the QTRY macros poll and go on as soon as the condition holds. It
// leaves room for searches and checks that start real processes.
constexpr int localWaitMs = 20000;

// The application with the wizard's host around a page that holds the widget under test.
struct LocalAgentsApp : SetupHostApp {
    LocalAgentsApp() : SetupHostApp(layoutcheck::panelSize, true, false) {}
    // Inserting at count() appends. The layout gives the widget a parent, which then owns it, so
    // the tests create widgets with new and never delete them.
    void add(QWidget *widget) { column->insertWidget(column->count(), widget); }
};

// The text stays "G" whatever the code is, so the Ctrl+Shift+H row differs from the accepted one
// in its key code alone.
QKeyEvent key(QEvent::Type type, Qt::KeyboardModifiers modifiers, bool repeat = false, int code = Qt::Key_G)
{
    return QKeyEvent(type, code, modifiers, QStringLiteral("G"), repeat);
}

} // namespace

class TestLocalAgents : public QObject {
    Q_OBJECT
    QByteArray _path = qgetenv("PATH");
    std::unique_ptr<ConsoleRecorder> _console;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before anything else here, so that no later step works on the real user's folders.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        // Only the test's own programs are on the PATH: no agent and no tool of this machine is found.
        _console = std::make_unique<ConsoleRecorder>(true, "");
    }
    void init()
    {
        // The tests compare the whole list of recorded clicks, so a click left from an earlier
        // test would fail them.
        Telemetry::resetForTests();
        AgentSetup::attention().publish({});
    }
    void cleanup()
    {
        // Qt Test calls this after a failed test too, so an open wizard, the agent being viewed or
        // the account's express flag does not carry over into the next test.
        AgentSetupOverlay::instance().close();
        AgentSetup::attention().setViewing(std::nullopt);
        Account::instance().reset();
    }
    void cleanupTestCase()
    {
        // The recorder goes first and PATH is written last, so the saved value stands whatever the
        // recorder's end does to the variable.
        _console.reset();
        qputenv("PATH", _path);
    }

    // Hidden until the runner has its search path, then shown with no other event; a click opens the wizard.
    void bannerWaitsForTheSearch()
    {
        QVERIFY(storeOnly({}));
        // Shows that the search is still open at this point; otherwise the hidden banner below
        // would prove nothing about waiting.
        QVERIFY(!AgentRunner::instance().searched());
        LocalAgentsApp app;
        auto *banner = new ClaudeMissingBanner({}, true);
        app.add(banner);
        // isVisibleTo() asks whether the banner would show if the window did, so the answer does
        // not depend on the window being on screen.
        QVERIFY(!banner->isVisibleTo(&app.window));
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisibleTo(&app.window), localWaitMs);
        QVERIFY(AgentRunner::instance().searched());
        QCOMPARE(banner->findChild<QLabel *>("text")->text(), QString("Для этого нужен Claude Code — на этом компьютере он не найден."));
        LAYOUT_CHECK(&app.window, layoutcheck::panelSize, "banner");
        QTest::mouseClick(banner->findChild<QPushButton *>("install"), Qt::LeftButton);
        QVERIFY(AgentSetupOverlay::instance().shown());
        QCOMPARE(AgentSetupOverlay::instance().agent(), QString("claude"));
        QVERIFY(!AgentSetupOverlay::instance().preview());
        QCOMPARE(clicks(), QStringList{"claude.install"});
    }

    void bannerNeed_data()
    {
        QTest::addColumn<bool>("express");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("shown");
        // Without Claude Code either flag is enough to show the banner: express alone or force
        // alone. The last row sets both and still expects no banner, because an installed program
        // outweighs them.
        QTest::newRow("work on the platform") << false << false << false << false;
        QTest::newRow("forced") << false << true << false << true;
        QTest::newRow("work on this computer") << true << false << false << true;
        QTest::newRow("installed") << true << true << true << false;
    }
    void bannerNeed()
    {
        QFETCH(bool, express);
        QFETCH(bool, force);
        QFETCH(bool, installed);
        QFETCH(bool, shown);
        FakeAgentProgram claude("claude");
        // The fake program is built for each row, but its path is stored only for the installed
        // one; in the others the runner has nothing that leads to it.
        QVERIFY(storeOnly(installed ? Stored{{"agent_path", claude.path()}} : Stored{}));
        Account::instance().apply(Json{{"express", express}});
        // The banner stays hidden while the search runs, so judging it earlier could fail the rows
        // that expect it.
        QTRY_VERIFY_WITH_TIMEOUT(AgentRunner::instance().searched(), localWaitMs);
        QCOMPARE(ClaudeMissingBanner::missing({"express_build"}, force), shown);
        // This banner has no parent or window, so its own hidden flag is read instead of its
        // visibility within a window.
        ClaudeMissingBanner banner({"express_build"}, force);
        QCOMPARE(!banner.isHidden(), shown);
    }

    // Before any check the row shows what the runner knows; a waiting agent asks for the user.
    void statusRows()
    {
        FakeAgentProgram kimi("kimi");
        QVERIFY(storeOnly({{"kimi_path", kimi.path()}}));
        LocalAgentsApp app;
        // The second argument decides whether the row has a name label: the kimi row is expected
        // to have one, the codex row none.
        auto *kimiRow = new LocalAgentStatus(AgentRecipe::byId("kimi"), true);
        auto *codexRow = new LocalAgentStatus(AgentRecipe::byId("codex"), false);
        app.add(kimiRow);
        app.add(codexRow);
        QTRY_VERIFY_WITH_TIMEOUT(AgentRunner::instance().searched(), localWaitMs);
        QCOMPARE(kimiRow->statusText(), "Найден: " + kimi.path());
        QCOMPARE(kimiRow->button()->text(), QString("Проверить вход"));
        QCOMPARE(kimiRow->button()->property("variant").toString(), QString("text"));
        QCOMPARE(kimiRow->findChild<QLabel *>("name")->text(), QString("Kimi Code"));
        QCOMPARE(codexRow->statusText(), QString("Не найден на этом компьютере"));
        QCOMPARE(codexRow->button()->text(), QString("Подключить"));
        QCOMPARE(codexRow->button()->property("variant").toString(), QString("filled"));
        QVERIFY(!codexRow->findChild<QLabel *>("name"));
        LAYOUT_CHECK(&app.window, layoutcheck::panelSize, "status rows");

        // Publishing is enough to change the row at once, with no probe. The text after "Ждёт вас:
        // " is the published one, word for word.
        AgentSetup::attention().publish({{"codex", "подтвердите вход"}});
        QCOMPARE(codexRow->statusText(), QString("Ждёт вас: подтвердите вход"));
        QCOMPARE(codexRow->button()->text(), QString("Открыть"));
        // The mark on the button is a child label that exists all the time and is only shown or
        // hidden, which is why it can be looked up again after the list is emptied.
        QVERIFY(codexRow->button()->findChild<QLabel *>()->isVisibleTo(&app.window));
        AgentSetup::attention().publish({});
        QVERIFY(!codexRow->button()->findChild<QLabel *>()->isVisibleTo(&app.window));

        // The row's button opens the wizard on its agent, and that agent alone is probed once it closes.
        LocalAgentProbe &probe = LocalAgentProbe::instance();
        QSignalSpy probed(&probe, &Notifier::changed);
        QTest::mouseClick(kimiRow->button(), Qt::LeftButton);
        QVERIFY(AgentSetupOverlay::instance().shown());
        QCOMPARE(AgentSetupOverlay::instance().agent(), QString("kimi"));
        // The open wizard runs its own check and gets as far as the login step. The zero below
        // shows that this check does not go through the probe.
        QTRY_COMPARE_WITH_TIMEOUT(AgentSetup::of("kimi").step(), SetupStep::login, localWaitMs);
        QCOMPARE(probed.count(), 0);
        AgentSetupOverlay::instance().close();
        // One probed agent gives two signals, one at its start and one at its end. Two in all
        // therefore means kimi alone; a pass over the three agents would give six.
        QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 2, localWaitMs);
        QVERIFY(!probe.busy());
        // Still at its first step, so closing the wizard on kimi did not check codex.
        QCOMPARE(AgentSetup::of("codex").step(), SetupStep::check);
        QCOMPARE(kimiRow->statusText(), QString("Найден, вход не выполнен"));
        QCOMPARE(kimiRow->button()->text(), QString("Войти"));
        QCOMPARE(clicks(), QStringList{"agents.open"});

        // Work for the user is shown as such, and the probe leaves it alone.
        AgentSetup &kimiSetup = AgentSetup::of("kimi");
        // The fake program prints a line without any code, which keeps the sign-in at the stage
        // where the code is still being requested.
        kimi.scenario({"out Starting the sign-in"});
        AgentSetup::attention().setViewing("kimi");
        // Started detached because the login stays open while the checks below look at it;
        // awaiting it here would hold the test up.
        runDetached(kimiSetup.signIn().login(), "login");
        QTRY_VERIFY_WITH_TIMEOUT(kimiSetup.signIn().hasLoginProcess(), localWaitMs);
        QCOMPARE(kimiRow->statusText(), QString("Запрашиваю код входа…"));
        QCOMPARE(kimiRow->button()->text(), QString("Открыть"));
        // Drops the two signals counted above, so the next count covers this one call, which must
        // return without starting a probe.
        probed.clear();
        QVERIFY(testenv::awaitVoid(probe.one(AgentRecipe::byId("kimi"))));
        QCOMPARE(probed.count(), 0);
        kimiSetup.signIn().cancelLogin();
    }

    // One pass per 30 s unless forced; an agent being probed is not probed twice.
    void probeThrottle()
    {
        // A Codex whose start test takes a second, so that a pass is still under way when the next comes.
        QTemporaryDir dir;
        const QString codex = dir.filePath("codex");
        {
            QFile script(codex);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // sleep is called by its full path because the test's PATH does not lead to the
            // machine's tools; echo is built into the shell.
            script.write("#!/bin/sh\n/bin/sleep 1\necho 'codex-cli 0.40.0'\n");
        }
        QFile::setPermissions(codex, QFile::permissions(codex) | QFileDevice::ExeOwner);
        QVERIFY(storeOnly({{"codex_path", codex}}));
        LocalAgentProbe &probe = LocalAgentProbe::instance();
        // The probe is shared and statusRows has already used it, so it is reset before passes are
        // timed and counted.
        probe.reset();
        QDateTime now = QDateTime::currentDateTime();
        // The lambda refers to now, so moving that variable forward moves the probe's clock
        // without any real waiting.
        probe.limits().clock = [&now] { return now; };
        QSignalSpy changes(&probe, &Notifier::changed);
        QStringList seen;
        connect(&probe, &Notifier::changed, this, [&] {
            for (const AgentRecipe *recipe : AgentRecipe::all())
                if (probe.probing(recipe->id()) && !seen.contains(recipe->id()))
                    seen << recipe->id();
        });
        QVERIFY(testenv::awaitVoid(probe.all(), localWaitMs));
        QCOMPARE(seen, (QStringList{"claude", "codex", "kimi"}));
        // Three agents with a start and an end signal each: 3 x 2 = 6.
        QCOMPARE(changes.count(), 6);
        QVERIFY(!probe.busy());

        now = now.addSecs(29);
        QVERIFY(testenv::awaitVoid(probe.all(), localWaitMs));
        QCOMPARE(changes.count(), 6);
        // 29 + 2 = 31 seconds after the first pass, so this one runs and adds six. The skipped
        // call did not restart the interval, or only 2 seconds would have passed.
        now = now.addSecs(2);
        QVERIFY(testenv::awaitVoid(probe.all(), localWaitMs));
        QCOMPARE(changes.count(), 12);

        // A forced pass during a running one skips the agent still being probed (the quick ones end first).
        auto running = probe.all(true);
        QTRY_VERIFY_WITH_TIMEOUT(probe.probing("codex") && !probe.probing("claude") && !probe.probing("kimi"), localWaitMs);
        // 12 before, plus three starts and the ends of claude and kimi: 17. The end of codex is
        // still to come.
        QCOMPARE(changes.count(), 17);
        // Adds a start and an end for claude and kimi, 17 + 4 = 21. It returns while codex is
        // still being probed, so a pass does not wait for an agent it skipped.
        QVERIFY(testenv::awaitVoid(probe.all(true), localWaitMs));
        QCOMPARE(changes.count(), 21);
        QVERIFY(probe.probing("codex"));
        QVERIFY(testenv::awaitVoid(std::move(running), localWaitMs));
        // The end signal of codex from the first forced pass. With nothing under way, the next
        // forced pass covers all three again: 22 + 6 = 28.
        QCOMPARE(changes.count(), 22);
        QVERIFY(testenv::awaitVoid(probe.all(true), localWaitMs));
        QCOMPARE(changes.count(), 28);
        probe.limits().clock = {};
    }

    void hotkeyCombinations_data()
    {
        // The enum values are cast to int because Qt Test requires the type of each value to match
        // its column.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("opens");
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("Ctrl+Shift+G") << int(QEvent::KeyPress) << (ctrl | shift) << false << int(Qt::Key_G) << true;
        // On macOS Qt reports Command as the Control modifier and the Control key as Meta, so
        // accepting both lets either key work there.
        QTest::newRow("Meta+Shift+G") << int(QEvent::KeyPress) << (int(Qt::MetaModifier) | shift) << false << int(Qt::Key_G) << true;
        QTest::newRow("Ctrl+Alt+Shift+G") << int(QEvent::KeyPress) << (ctrl | shift | int(Qt::AltModifier)) << false << int(Qt::Key_G) << true;
        QTest::newRow("Ctrl+G") << int(QEvent::KeyPress) << ctrl << false << int(Qt::Key_G) << false;
        QTest::newRow("Shift+G") << int(QEvent::KeyPress) << shift << false << int(Qt::Key_G) << false;
        // Auto-repeat and release are turned down, so holding or letting go of the keys does not
        // open the wizard again.
        QTest::newRow("held down") << int(QEvent::KeyPress) << (ctrl | shift) << true << int(Qt::Key_G) << false;
        QTest::newRow("released") << int(QEvent::KeyRelease) << (ctrl | shift) << false << int(Qt::Key_G) << false;
        QTest::newRow("Ctrl+Shift+H") << int(QEvent::KeyPress) << (ctrl | shift) << false << int(Qt::Key_H) << false;
    }
    void hotkeyCombinations()
    {
        QFETCH(int, type);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(int, code);
        QFETCH(bool, opens);
        QVERIFY(storeOnly({}));
        {
            // Before the application is built nothing opens.
            const QKeyEvent early = key(QEvent::KeyPress, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY(!ClaudeInstallHotkey::onKey(early));
        }
        LocalAgentsApp app;
        const QKeyEvent event = key(QEvent::Type(type), Qt::KeyboardModifiers(modifiers), repeat, code);
        // The return value and the overlay must agree: true exactly when the wizard was opened.
        QCOMPARE(ClaudeInstallHotkey::onKey(event), opens);
        QCOMPARE(AgentSetupOverlay::instance().shown(), opens);
        if (opens)
            QCOMPARE(AgentSetupOverlay::instance().agent(), QString("claude"));
    }

    // Registered once at start-up: a key press opens one wizard, in preview when Claude Code is there.
    void hotkeyOpensTheWizard()
    {
        QVERIFY(StartUp::program().steps().contains(StartUpStep::AgentSetupKey));
        FakeAgentProgram claude("claude");
        QVERIFY(storeOnly({{"agent_path", claude.path()}}));
        LocalAgentsApp app;
        ClaudeInstallHotkey::listen();
        // The second call must change nothing. With two handlers at work, one key press would
        // raise the generation by two and fail the check below.
        ClaudeInstallHotkey::listen();
        AgentSetupOverlay &overlay = AgentSetupOverlay::instance();
        // A wizard for another agent is already open, so the key press has to replace it with the
        // one for claude, not just find the overlay shown.
        runDetached(showAgentSetup(nullptr, "codex"), "codex");
        const int generation = overlay.generation();
        app.field->setFocus();
        QTest::keyClick(app.host->screen(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(overlay.generation(), generation + 1);
        QCOMPARE(overlay.agent(), QString("claude"));
        QVERIFY(overlay.preview());
        QCOMPARE(app.host->screen()->agent(), QString("claude"));
        QVERIFY(app.host->screen()->setup().preview());

        // Without Claude Code the ordinary wizard; the G never reaches a focused field.
        QVERIFY(storeOnly({}));
        overlay.close();
        app.field->setFocus();
        QTest::keyClick(app.field, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        // One more opening since the last check; closing the overlay in between does not count as
        // a generation.
        QCOMPARE(overlay.generation(), generation + 2);
        QVERIFY(!overlay.preview());
        QCOMPARE(app.field->text(), QString());
    }
};

TRELK_TEST_MAIN(TestLocalAgents)
#include "test_local_agents.moc"
