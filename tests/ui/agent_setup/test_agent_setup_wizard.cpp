/*
 * Walks the agent setup wizard through its steps, either as a guide alone in a window or as the
 * whole wizard opened by showAgentSetup() over an application page. Fake agent programs and a
 * console recorder answer in place of real ones; a test stores their paths, lets a detection run
 * and so picks the step it wants. Clicks go to widgets found by object name, and the results are
 * read from the widgets, the AgentSetup state, the clipboard and the telemetry queue. Overlay,
 * attention, telemetry and settings are shared by the process, so init() and cleanup() reset them
 * around each test.
 */
#include "core/detached.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/telemetry_state.h"
#include "services/shell/notices.h"
#include "ui/agent_setup/agent_setup_guide.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/agent_setup_screen.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include "../../services/agent_setup/console_recorder.h"
#include "../../services/agent_setup/fake_agent_program.h"
#include "../../services/agents/stored_settings.h"
#include "layout_check.h"
#include "setup_host_app.h"
#include "queued_run.h"
#include "test_env.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Upper limit for waits that depend on child processes or work off the UI thread. The QTRY macros
// return as soon as their condition holds, so a large value costs time only when a test fails.
constexpr int waitMs = 20000;
const QString claudeSignedOut = "{\"loggedIn\": false}";
const QString claudeSignedIn = "{\"loggedIn\": true, \"email\": \"ann@example.com\"}";

// Shown means on screen in its window, not just not hidden.
bool shown(const QWidget *root, const QString &name)
{
    // isVisibleTo() also looks at the parents below the window, so a button inside a hidden block
    // is not shown. A missing widget counts as not shown too, which means that `!shown(...)` holds
    // both for a hidden widget and for one that was never built.
    const QWidget *widget = root->findChild<QWidget *>(name);
    return widget && widget->isVisibleTo(root->window());
}

QString textOf(const QWidget *root, const QString &name)
{
    // Labels are tried before buttons, so a label wins if both carry the name.
    if (const auto *label = root->findChild<QLabel *>(name))
        return label->text();
    if (const auto *button = root->findChild<QAbstractButton *>(name))
        return button->text();
    // Not an empty string: a comparison that fails then prints the name that was not found, and a
    // check for an empty text cannot pass by mistake.
    return "(none: " + name + ")";
}

QAbstractButton *buttonOf(const QWidget *root, const QString &name)
{
    auto *button = root->findChild<QAbstractButton *>(name);
    // The callers use the pointer straight away, so the name is logged here before a null is
    // returned.
    if (!button)
        qWarning("no button %s", qPrintable(name));
    return button;
}

// The application in a window of its own size, the text field at the top of its page.
struct App : SetupHostApp {
    explicit App(bool withHost = true) : SetupHostApp(layoutcheck::windowSize, withHost, true)
    {
        // The tests check focus and geometry right after construction, which needs a window that
        // is on screen with its queued events handled. A failure is only logged, and the test goes
        // on.
        if (!QTest::qWaitForWindowExposed(&window) || !testenv::queuedRun())
            qWarning("the window did not come up");
    }
};

// The guide of `setup` alone in `window`, shown at `size` (or the guide's own size).
AgentSetupGuide *showGuide(AgentSetup &setup, QWidget &window, QSize size = {})
{
    // The guide works on `setup` and belongs to `window`. The tests therefore declare the setup
    // first: locals are destroyed in reverse order, so the window and its guide go while the setup
    // still exists.
    auto *guide = new AgentSetupGuide(setup, &window);
    (new QVBoxLayout(&window))->addWidget(guide);
    // A default QSize is -1 by -1 and not valid, so leaving the argument out keeps the size the
    // layout asks for.
    if (size.isValid())
        window.resize(size);
    window.show();
    return guide;
}

// With TRELK_SCREENSHOT_DIR set, the window in both themes goes there as PNG files to be looked at.
void shoot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("TRELK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Each theme gives one picture of the window and, if there is a scroll area, one of its whole
    // content. For "4-done" these are 4-done-light.png, 4-done-light-all.png, 4-done-dark.png and
    // 4-done-dark-all.png.
    for (bool dark : {false, true}) {
        applyTrelkTheme(dark);
        // The new theme has to reach the widgets before they are painted into the picture.
        testenv::queuedRun();
        window->grab().save(dir + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        // The whole card's content, also what lies below the fold.
        if (auto *card = window->findChild<QScrollArea *>())
            card->widget()->grab().save(dir + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark-all.png") : QStringLiteral("-light-all.png")));
    }
    // The loop ends on the dark theme; what runs next expects the light one set in initTestCase().
    applyTrelkTheme(false);
}

} // namespace

// Qt Test calls init() and cleanup() around each data row as well as each plain test, so a row of
// installStep() or waitingAgentOpens() never starts with the clicks, settings or open wizard of
// the row before it.
class TestAgentSetupWizard : public QObject {
    Q_OBJECT
    SavedPath _path;

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything that touches settings, since the tests overwrite the stored
        // agent paths through storeOnly().
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }
    void init()
    {
        // clicks() lists the whole queue, so events left from an earlier test would break the
        // exact lists compared at the end of many tests.
        Telemetry::resetForTests();
        // Drops the agent paths an earlier test stored; they point to programs that are gone with
        // it.
        QVERIFY(storeOnly({}));
    }
    void cleanup()
    {
        // Closing comes first: after a failed check the wizard may still be open, with an opener
        // waiting for it.
        AgentSetupOverlay::instance().close();
        _path.restore();
        // The agent being viewed is cleared before the empty map is published, because viewing an
        // agent affects which ones count as waiting.
        AgentSetup::attention().setViewing(std::nullopt);
        AgentSetup::attention().publish({});
        QGuiApplication::clipboard()->clear();
    }

    // A second opening replaces the shown wizard with a fresh screen and ends the first opener's wait.
    void openingReplacesAndCloses()
    {
        App app;
        AgentSetupOverlay &overlay = AgentSetupOverlay::instance();
        QCOMPARE(overlay.hostCount(), 1);
        bool firstDone = false;
        bool secondDone = false;
        // The lambda captures nothing on purpose. A coroutine's parameters are copied into its own
        // frame and last across co_await, while captures stay in the lambda object and would
        // dangle if that object went first. `done` points to a local of the test, so that local
        // must outlive the wait.
        auto wait = [](QCoro::Task<void> task, bool *done) -> QCoro::Task<void> {
            co_await std::move(task);
            *done = true;
        };
        // A QCoro::Task runs at once up to its first suspension, so the wizard is already up when
        // runDetached() returns and the next checks need no waiting.
        runDetached(wait(showAgentSetup(nullptr, "claude", true), &firstDone), "first");
        QVERIFY(overlay.shown());
        // A QPointer turns null when the replaced screen is deleted, so it can be compared later
        // without touching a dead object.
        QPointer<AgentSetupScreen> first = app.screen();
        QVERIFY(first);
        QCOMPARE(first->agent(), QString("claude"));
        QVERIFY(first->setup().preview());

        runDetached(wait(showAgentSetup(nullptr, "codex"), &secondDone), "second");
        QTRY_VERIFY(firstDone);
        // Only the replaced opener is released; the second one goes on waiting because its own
        // wizard is still open.
        QVERIFY(!secondDone);
        QVERIFY(app.screen() && app.screen() != first);
        QCOMPARE(app.screen()->agent(), QString("codex"));
        QVERIFY(buttonOf(app.screen(), "agent.codex")->isChecked());
        QVERIFY(!buttonOf(app.screen(), "agent.claude")->isChecked());
        // Compared by address: without preview the screen works on the shared setup of the agent,
        // not on a copy, so state reached here is seen by others who use AgentSetup::of().
        QCOMPARE(&app.screen()->setup(), &AgentSetup::of("codex"));

        // The application beneath takes no keyboard focus meanwhile.
        app.field->setFocus();
        QVERIFY(!app.field->hasFocus());
        // Walks the focus on with Tab. The target is looked up again for each press because the
        // previous one may have moved the focus; with no focus at all the screen itself gets the
        // key.
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : app.screen(), Qt::Key_Tab);
        QVERIFY(!app.field->hasFocus());

        QTest::mouseClick(buttonOf(app.screen(), "close"), Qt::LeftButton);
        QTRY_VERIFY(secondDone);
        QVERIFY(!overlay.shown());
        QTRY_VERIFY(!app.screen());
        // The page must be usable again: a disabled widget would go on refusing the keyboard focus
        // after the wizard is gone.
        QVERIFY(app.pages->isEnabled());
        overlay.close(); // nothing pending: nothing happens
        // Of the two openings, the replacement and the closing, only the press of the button is a
        // click event; the close() call above adds none.
        QCOMPARE(clicks(), QStringList{"agent-setup.close"});
    }

    // The rows fix the order of choice: a known name wins even when another agent waits, an empty
    // name takes the agent that has waited longest, and with nobody waiting an empty or unknown
    // name falls back to claude.
    void waitingAgentOpens_data()
    {
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nobody waits") << QStringList{} << "" << "claude";
        QTest::newRow("first to wait") << QStringList{"kimi", "codex"} << "" << "kimi";
        QTest::newRow("named agent") << QStringList{"kimi"} << "codex" << "codex";
        QTest::newRow("unknown name") << QStringList{} << "cli" << "claude";
    }
    void waitingAgentOpens()
    {
        QFETCH(QStringList, waiting);
        QFETCH(QString, agent);
        QFETCH(QString, expected);
        App app;
        QMap<QString, QString> map;
        // Published one agent at a time, since a QMap sorts its keys and cannot carry the order of
        // waiting. For {kimi, codex} the first map holds only kimi and the second holds codex
        // before kimi, yet kimi is expected because it was there first.
        for (const QString &id : waiting) {
            map.insert(id, "войдите в аккаунт");
            AgentSetup::attention().publish(map);
        }
        // The notices lead an agent link into the wizard.
        Notices::instance().hooks().onOpenAgent(agent);
        QVERIFY(AgentSetupOverlay::instance().shown());
        QCOMPARE(AgentSetupOverlay::instance().agent(), expected);
        QVERIFY(!AgentSetupOverlay::instance().preview());
        // Opening an agent in the wizard takes it off the waiting list, even though the published
        // map still named it.
        QVERIFY2(!AgentSetup::attention().value().contains(expected), "the agent on screen no longer waits");
    }

    // Without a host the wizard is a dialog on the application navigator; Escape and "Закрыть" close it.
    void dialogWithoutHost()
    {
        {
            setAppNavigator(nullptr);
            // With neither a host nor a navigator there is nowhere to show the wizard. The call
            // must then finish by itself, or its caller would wait for a closing that never comes.
            QVERIFY(testenv::awaitVoid(showAgentSetup(nullptr, "kimi"), 1000));
        }
        // Without a host, but its constructor sets the application navigator, which is what the
        // dialog needs.
        App app(false);
        for (const bool escape : {true, false}) {
            bool done = false;
            // Opening and waiting both happen inside this coroutine, and `finished` is set only
            // after the dialog has closed. The pointer is a parameter, so it stays valid in the
            // coroutine frame across the wait.
            auto wait = [](bool *finished) -> QCoro::Task<void> {
                auto opening = showAgentSetup(nullptr, QStringLiteral("kimi"), true);
                co_await std::move(opening);
                *finished = true;
            };
            runDetached(wait(&done), "dialog");
            QTRY_VERIFY(app.navigator.hasOpenDialog());
            const NavRoute route = app.navigator.routes().last();
            // The dialog is found through the navigator's last route, where it stands under the
            // name "-" rather than that of a screen.
            QCOMPARE(route.name, QString("-"));
            auto *dialog = qobject_cast<QDialog *>(route.widget.data());
            QVERIFY(dialog);
            auto *screen = dialog->findChild<AgentSetupScreen *>();
            QVERIFY(screen);
            QCOMPARE(screen->agent(), QString("kimi"));
            QVERIFY(!done);
            if (escape)
                QTest::keyClick(screen, Qt::Key_Escape);
            else
                QTest::mouseClick(buttonOf(screen, "close"), Qt::LeftButton);
            QTRY_VERIFY(done);
            QVERIFY(!app.navigator.hasOpenDialog());
        }
        // Two rounds but one event: Escape closes the dialog without counting as a click on the
        // button.
        QCOMPARE(clicks(), QStringList{"agent-setup.close"});
    }

    // Preview covers the opened agent only; the telemetry layer follows the agent and its step.
    void previewAndLayer()
    {
        ConsoleRecorder console(true, "");
        App app;
        runDetached(showAgentSetup(nullptr, "claude", true), "preview");
        AgentSetupScreen *screen = app.screen();
        QVERIFY(screen);
        // Kept to check later that coming back from Codex shows this very object and not a new
        // preview.
        AgentSetup *preview = &screen->setup();
        QVERIFY(preview->preview());
        QCOMPARE(AgentSetup::attention().viewing(), std::optional<QString>("claude"));
        // The preview searches nothing: step 1 says the agent was not found, step 2 is current.
        QTRY_COMPARE(preview->step(), SetupStep::install);
        QCOMPARE(textOf(screen, "found"), QString("Claude Code на этом компьютере не найден."));
        // A layer reads agent-setup/<agent>/<step>, so it changes both when another agent is
        // chosen and when the step moves on.
        QCOMPARE(TelemetryState::get().layers.last(), QString("agent-setup/claude/install"));
        QTest::mouseClick(buttonOf(screen, "install"), Qt::LeftButton);
        QTRY_COMPARE(textOf(screen, "installErrorText"),
                     QString("Это предпросмотр мастера (Cmd/Ctrl+Shift+G): Claude Code уже стоит, установка не запускается."));
        QVERIFY(shown(screen, "installError"));
        // The press was answered with an error text alone; no console was asked for.
        QVERIFY(!console.recorded());

        Telemetry::resetForTests();
        // Set by hand to one known entry, so that the next check shows that pressing the agent
        // already on screen neither adds a layer nor replaces it.
        TelemetryState::get().layers = {"agent-setup/claude/install"};
        QTest::mouseClick(buttonOf(screen, "agent.claude"), Qt::LeftButton); // the agent already shown
        QCOMPARE(TelemetryState::get().layers, QStringList{"agent-setup/claude/install"});
        QTest::mouseClick(buttonOf(screen, "agent.codex"), Qt::LeftButton);
        // Preview was asked for claude, so Codex comes with its shared, real setup.
        QCOMPARE(&screen->setup(), &AgentSetup::of("codex"));
        QCOMPARE(AgentSetup::attention().viewing(), std::optional<QString>("codex"));
        // The step is read from the setup and not written out, because the detection of Codex may
        // still be running here; the wait for the install step comes only after this.
        QCOMPARE(TelemetryState::get().layers.first(), QString("agent-setup/codex/") + setupStepName(AgentSetup::of("codex").step()));
        QTRY_COMPARE_WITH_TIMEOUT(AgentSetup::of("codex").step(), SetupStep::install, waitMs);
        // Enabled once the install places are read, which happens off the UI thread.
        QTRY_VERIFY_WITH_TIMEOUT(buttonOf(screen, "install")->isEnabled(), waitMs);
        QTest::mouseClick(buttonOf(screen, "agent.claude"), Qt::LeftButton);
        QCOMPARE(&screen->setup(), preview);
        // Counted from the reset above, so the earlier press of "install" is missing. The press on
        // the agent already shown is recorded even though it changed nothing.
        QCOMPARE(clicks(), (QStringList{"agent-setup.agent.claude", "agent-setup.agent.codex", "agent-setup.agent.claude"}));

        // In the sign-in step the preview starts nothing but lets the user confirm.
        preview->signIn().relogin();
        QVERIFY(shown(screen, "signIn"));
        // Both ways to start a sign-in are off in preview, leaving the confirmation as the only
        // way on to the last step.
        QVERIFY(!buttonOf(screen, "login")->isEnabled());
        QVERIFY(!buttonOf(screen, "terminal")->isEnabled());
        QVERIFY(buttonOf(screen, "confirm")->isEnabled());
        QCOMPARE(textOf(screen, "confirm"), QString("Я вошёл"));
        QTest::mouseClick(buttonOf(screen, "confirm"), Qt::LeftButton);
        QTRY_COMPARE(preview->step(), SetupStep::done);
        QVERIFY(shown(screen, "ready"));
        // A preview has no account to sign in to again, and on the last step the "done" button
        // takes the place of "close".
        QVERIFY(!shown(screen, "relogin"));
        QVERIFY(shown(screen, "done") && !shown(screen, "close"));

        QPointer<AgentSetupScreen> gone = screen;
        QTest::mouseClick(buttonOf(screen, "done"), Qt::LeftButton);
        QVERIFY(!AgentSetupOverlay::instance().shown());
        // The overlay is closed at once but the screen is deleted later through the event loop,
        // hence the wait. The layer must have gone by then, or later events would still be filed
        // under the wizard.
        QTRY_VERIFY(!gone);
        QVERIFY2(TelemetryState::get().layers.isEmpty(), qPrintable(TelemetryState::get().layers.join(", ")));
        QVERIFY(!AgentSetup::attention().viewing());
    }

    // The install step as the tools on this computer allow it.
    void installStep_data()
    {
        // `tools` are the only programs added to the recorder, and they decide the rest of the
        // row. `store` and `nodejs` tell which link buttons are expected: codex without tools
        // needs both, claude without winget only the store, and claude with winget neither.
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("nodejs");
        QTest::addColumn<bool>("quickFirst"); // the AI settings window's quick check ran before the wizard opened
        QTest::newRow("claude with winget")
            << "claude" << QStringList{"winget"}
            << "Откроется отдельное окно установки — это winget, установщик программ Windows от Microsoft; сам Claude Code подписан "
               "Anthropic. Не закрывайте окно, пока в нём не появится «Successfully installed» — Helper заметит установку сам."
            << false << false << false;
        QTest::newRow("claude without winget")
            << "claude" << QStringList{}
            << "На этом компьютере нет winget — установщика программ Windows. Поставьте «Установщик приложений» из Microsoft Store или "
               "установите Claude Code командой ниже."
            << true << false << false;
        QTest::newRow("codex with neither")
            << "codex" << QStringList{}
            << "На этом компьютере нет ни npm (Node.js), ни winget. Поставьте Node.js с nodejs.org или установите Codex командой ниже."
            << true << true << false;
        // Having winget does not help here: the text asks for npm, and the link offered is the one
        // for Node.js, not for the store.
        QTest::newRow("kimi with winget only")
            << "kimi" << QStringList{"winget"}
            << "На этом компьютере нет npm (Node.js). Установите Kimi Code официальной командой ниже — вставьте её в PowerShell сами — или "
               "поставьте Node.js с nodejs.org и нажмите «Установить» ещё раз."
            << false << true << false;
        // This row and the next repeat earlier ones with the same expected texts. They differ only
        // in the quick check made beforehand, which must not change what the wizard says.
        QTest::newRow("claude without winget, after a quick check")
            << "claude" << QStringList{}
            << "На этом компьютере нет winget — установщика программ Windows. Поставьте «Установщик приложений» из Microsoft Store или "
               "установите Claude Code командой ниже."
            << true << false << true;
        QTest::newRow("codex with neither, after a quick check")
            << "codex" << QStringList{}
            << "На этом компьютере нет ни npm (Node.js), ни winget. Поставьте Node.js с nodejs.org или установите Codex командой ниже."
            << true << true << true;
    }
    void installStep()
    {
        QFETCH(QString, agent);
        QFETCH(QStringList, tools);
        QFETCH(QString, explanation);
        QFETCH(bool, store);
        QFETCH(bool, nodejs);
        QFETCH(bool, quickFirst);
        ConsoleRecorder console(true, "");
        for (const QString &tool : tools)
            console.addProgram(tool);
        AgentSetup setup(AgentRecipe::byId(agent));
        if (quickFirst) {
            // The setup already stands on the install step before the guide exists, so the guide
            // cannot count on seeing a change of step to fill in its explanation.
            QVERIFY(testenv::awaitVoid(setup.detection().check(true), waitMs));
            QCOMPARE(setup.step(), SetupStep::install);
        }
        QWidget window;
        auto *guide = showGuide(setup, window, {700, 900});
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::install, waitMs);
        // The step can be install while work is still under way; the texts about the tools are
        // compared only after the setup has come to rest.
        QTRY_VERIFY_WITH_TIMEOUT(!setup.busy(), waitMs);
        // The same rule as in the rows: winget installs Claude Code and Codex but not Kimi Code.
        // It selects which of two labels carries the explanation, the hint above a working
        // installer or the line about missing tools.
        const bool winget = tools.contains("winget") && agent != "kimi";
        QCOMPARE(textOf(guide, winget ? "installHint" : "noTool"), explanation);
        QCOMPARE(shown(guide, "installHint"), winget);
        QCOMPARE(shown(guide, "agreement"), winget);
        QCOMPARE(shown(guide, "store"), store);
        QCOMPARE(shown(guide, "nodejs"), nodejs);
        QCOMPARE(shown(guide, "checkCodex"), agent == "codex");
        // Git is missing here: required by Kimi Code, recommended for Claude Code, not needed by Codex.
        QCOMPARE(shown(guide, "gitCard"), agent != "codex");
        // The required card reads amber in both themes, the recommended one blue: its fill's hue and a
        // saturation the eye takes for a colour, not grey.
        if (agent != "codex") {
            QWidget *card = guide->findChild<QWidget *>("gitCard");
            const bool amber = agent == "kimi";
            for (const bool dark : {false, true}) {
                applyTrelkTheme(dark);
                // Lets the widgets take over the new theme before the card is grabbed.
                QCoreApplication::processEvents();
                // The card alone, over its window's colour (the theme's fade lies over the window).
                const QColor fill = card->grab().toImage().pixelColor(card->width() - 6, card->height() - 6).toHsv();
                // The pixel lies 6 px in from the lower right corner, away from text and border.
                // Hues are degrees: 25 to 50 is amber, 200 to 235 blue. A pure grey has hue -1 and
                // fails both ranges.
                QVERIFY2(amber ? fill.hue() >= 25 && fill.hue() <= 50 : fill.hue() >= 200 && fill.hue() <= 235,
                         qPrintable(QStringLiteral("%1 theme: the card is %2").arg(dark ? "dark" : "light", fill.name())));
                // Light fills are nearly white, so their limit is much lower. A fill of #f0f6ff,
                // for example, would have hue 216 and saturation 15 / 255 = 0.06: enough for the
                // light theme, but too grey for the dark one.
                QVERIFY2(fill.saturationF() >= (dark ? 0.25 : 0.03),
                         qPrintable(QStringLiteral("%1 theme: the card is %2, grey").arg(dark ? "dark" : "light", fill.name())));
            }
            applyTrelkTheme(false);
        }
        QCOMPARE(textOf(guide, "install"), "Установить " + setup.recipe().title());
        QVERIFY(shown(guide, "otherWay") && !shown(guide, "manual") && !shown(guide, "stop"));
        // With winget a press would go on to open an installer console; installWaitAndManual()
        // covers that path.
        if (winget)
            return;
        // With no installer the press opens the manual block and shows the same text as the error.
        QTest::mouseClick(buttonOf(guide, "install"), Qt::LeftButton);
        QTRY_VERIFY(shown(guide, "manual"));
        QCOMPARE(textOf(guide, "installErrorText"), explanation);
        QVERIFY(shown(guide, "installError"));
        // After a failed attempt the same button offers a retry, and the link to the other way is
        // gone because the manual block is already open.
        QCOMPARE(textOf(guide, "install"), QString("Повторить"));
        QVERIFY(!shown(guide, "otherWay"));
        QCOMPARE(textOf(guide, "command"), setup.recipe().manualCommand());
        QTest::mouseClick(buttonOf(guide, "copyCommand"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), setup.recipe().manualCommand());
        QCOMPARE(guide->note(), QString("Скопировано. Вставьте в терминал (Ctrl+V или правая кнопка мыши) и нажмите Enter."));
        QVERIFY(shown(guide, "note"));
        QCOMPARE(clicks(), (QStringList{"agent-setup.install", "agent-setup.copy-command"}));
    }

    // An installer window is awaited: stop and check now; a stop leaves a notice; "Другой способ" stays gone.
    void installWaitAndManual()
    {
        ConsoleRecorder console;
        console.addProgram("winget");
        AgentSetup setup(AgentRecipe::byId("claude"));
        QWidget window;
        auto *guide = showGuide(setup, window, {700, 1000});
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::install, waitMs);
        QTest::mouseClick(buttonOf(guide, "install"), Qt::LeftButton);
        // The press starts the work asynchronously; the recorder having something shows that the
        // installer console was asked for.
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), waitMs);
        QTRY_VERIFY(setup.busy());
        QVERIFY(shown(guide, "stop") && shown(guide, "checkNow"));
        QVERIFY(!buttonOf(guide, "install")->isEnabled());
        QVERIFY(!shown(guide, "installHint"));
        // The search starts at step2, so a progress line of the same name in another step cannot
        // be read by mistake.
        QCOMPARE(textOf(guide->findChild<QWidget *>("step2"), "progress"), setup.status());
        QTest::mouseClick(buttonOf(guide, "stop"), Qt::LeftButton);
        // Stopping takes effect within the click, so this and the following checks do not wait.
        QVERIFY(!setup.busy());
        QVERIFY(shown(guide, "installNotice"));
        QVERIFY(buttonOf(guide, "install")->isEnabled());

        QTest::mouseClick(buttonOf(guide, "otherWay"), Qt::LeftButton);
        // The open manual block is a state of the setup, not of the widgets, and so survives a
        // refresh of the guide.
        QVERIFY(setup.install().showManual());
        QVERIFY(shown(guide, "manual") && !shown(guide, "otherWay"));
        QTest::mouseClick(buttonOf(guide, "openTerminal"), Qt::LeftButton);
        // No "cmd" has been added yet, so no terminal can be started and the note tells the user
        // to open one.
        QTRY_COMPARE(guide->note(),
                     QString("Терминал открыть не удалось — откройте его сами (на Windows: Пуск → наберите PowerShell → Enter)."));
        // The wait for the agent runs all the same, since the user may open a terminal alone. It
        // keeps the button disabled until cancel() ends it, which is why cancel() comes before the
        // second attempt.
        QVERIFY(setup.busy());
        QVERIFY(!buttonOf(guide, "openTerminal")->isEnabled());
        setup.install().cancel();
        console.addProgram("cmd"); // the system's console starter
        QTest::mouseClick(buttonOf(guide, "openTerminal"), Qt::LeftButton);
        QTRY_COMPARE(guide->note(), QString("Терминал открыт. Скопируйте команду и вставьте её в окно терминала."));
        setup.install().cancel();
        // Only presses in the window are listed. The cancel event comes from the "stop" button;
        // the two direct calls of cancel() leave none.
        QCOMPARE(clicks(), (QStringList{"agent-setup.install", "agent-setup.install.cancel", "agent-setup.install.manual",
                                        "agent-setup.manual.terminal", "agent-setup.manual.terminal"}));
    }

    // A Codex whose start test fails says why on step 1.
    void codexProblem()
    {
        ConsoleRecorder console(true, "");
        QTemporaryDir dir;
        const QString codex = dir.filePath("codex");
        {
            // The inner block closes the file before it is run: its text must be on disk, and
            // Linux refuses to execute a file that is still open for writing.
            QFile script(codex);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho 'broken install'\nexit 1\n");
        }
        // A new file has no execute permission, and without it the start test would fail for
        // another reason than the one tested.
        QFile::setPermissions(codex, QFile::permissions(codex) | QFileDevice::ExeOwner);
        QVERIFY(storeOnly({{"codex_path", codex}}));
        AgentSetup setup(AgentRecipe::byId("codex"));
        QWidget window;
        auto *guide = showGuide(setup, window);
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::install, waitMs);
        // The message joins the path with the arguments, the exit code and the output of the
        // script: code 1 comes from `exit 1` and "broken install" from its echo.
        QCOMPARE(textOf(guide, "found"), "Codex найден, но проверка запуска не прошла. " + codex + " --version (код 1) — broken install");
        QVERIFY(shown(guide, "installPart"));
    }

    // A Claude Code sign-in: the waiting line, then the page and the code field, the code sent on Enter.
    void claudeSignIn()
    {
        FakeAgentProgram claude("claude");
        // The status answer consists of a text and an exit code. It must be set before the guide
        // is shown, because the first detection already reads it.
        claude.status(claudeSignedOut, 0);
        QVERIFY(storeOnly({{"agent_path", claude.path()}}));
        AgentSetup setup(AgentRecipe::byId("claude"));
        QWidget window;
        auto *guide = showGuide(setup, window, {700, 1100});
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::login, waitMs);
        QCOMPARE(textOf(guide, "found"), "Claude Code найден: " + claude.path());
        QCOMPARE(textOf(guide, "installed"), QString("Установлен."));
        QVERIFY(shown(guide, "methods"));
        QCOMPARE(textOf(guide, "methodHint"), QString("Pro, Max, Team или Enterprise — вход аккаунтом claude.ai."));
        QCOMPARE(textOf(guide, "confirm"), QString("Проверить вход"));
        QVERIFY(shown(guide, "login") && !shown(guide, "cancelLogin") && !shown(guide, "keyRow"));

        // The program prints a line without any address, so the guide has no page to offer and
        // stays on the waiting line.
        claude.scenario({"out Opening the browser…"});
        QTest::mouseClick(buttonOf(guide, "login"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(setup.signIn().hasLoginProcess(), waitMs);
        QVERIFY(shown(guide, "signInBox"));
        QCOMPARE(textOf(guide, "waiting"), QString("Жду ссылку входа от claude…"));
        QVERIFY(shown(guide, "cancelLogin") && !shown(guide, "login"));
        // The method cannot be changed while a sign-in is running; cancelling gives the choice
        // back.
        QVERIFY(!buttonOf(guide, "method.console")->isEnabled());
        QTest::mouseClick(buttonOf(guide, "cancelLogin"), Qt::LeftButton);
        QVERIFY(!setup.signIn().hasLoginProcess());
        QVERIFY(!shown(guide, "signInBox"));
        QVERIFY(buttonOf(guide, "method.console")->isEnabled());

        // The text holds both the address and the request for a code, and the request ends in an
        // unfinished line. wantsCode() has to become true without waiting for a line break.
        claude.prompt("Browser didn't open? Use the url below to sign in:\n\n"
                      "https://claude.ai/oauth/authorize?code=true&client_id=x&state=y\n\nPaste code here if prompted > ",
                      8);
        QTest::mouseClick(buttonOf(guide, "login"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(setup.signIn().wantsCode(), waitMs);
        QVERIFY(!shown(guide, "waiting"));
        QCOMPARE(textOf(guide, "urlLine"), QString("Браузер должен был открыться сам. Не открылся — откройте страницу входа кнопкой или "
                                                   "скопируйте ссылку в браузер."));
        QCOMPARE(textOf(guide, "codeFieldLine"), QString("Страница входа показала код — вставьте его сюда:"));
        // While a code is wanted, sending it is the main action, so its button is filled and the
        // one for the page is plain.
        QCOMPARE(buttonOf(guide, "sendCode")->property("variant").toString(), QString("filled"));
        QCOMPARE(buttonOf(guide, "page")->property("variant").toString(), QString());
        QTest::mouseClick(buttonOf(guide, "copyUrl"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), setup.signIn().loginUrl());
        QCOMPARE(guide->note(), QString("Ссылка скопирована — вставьте её в браузер."));

        auto *field = guide->findChild<QLineEdit *>("codeField");
        QTest::keyClicks(field, "   ");
        QTest::keyClick(field, Qt::Key_Return); // blank: nothing is sent, the field keeps it
        QVERIFY(!setup.signIn().codeSent());
        QCOMPARE(field->text(), QString("   "));
        field->clear();
        // Switched before the code is sent: the check after the sign-in would otherwise read the
        // signed-out answer, and the step would not reach done.
        claude.status(claudeSignedIn, 0);
        QTest::keyClicks(field, "ABC-1234");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(setup.signIn().codeSent());
        QCOMPARE(field->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::done, waitMs);
        // What the program received is the code alone; nothing of the blank attempt reached it.
        QCOMPARE(claude.code(), QByteArray("ABC-1234"));
        QCOMPARE(textOf(guide, "signedIn"), QString("Вход выполнен: ann@example.com."));
        QVERIFY(shown(guide, "ready") && shown(guide, "relogin"));
        QCOMPARE(textOf(guide, "readyText"), QString("Claude Code готов к работе — это окно можно закрыть."));
        QTest::mouseClick(buttonOf(guide, "relogin"), Qt::LeftButton);
        QCOMPARE(setup.step(), SetupStep::login);
        // send-code appears twice though one code was sent: Enter in a blank field is recorded as
        // well.
        QCOMPARE(clicks(), (QStringList{"agent-setup.login.start", "agent-setup.login.cancel", "agent-setup.login.start",
                                        "agent-setup.login.copy-url", "agent-setup.login.send-code", "agent-setup.login.send-code",
                                        "agent-setup.relogin"}));
    }

    // Kimi Code signs in by a device code only: no switch, the code shown large with its copy button.
    void kimiDeviceCode()
    {
        FakeAgentProgram kimi("kimi");
        QVERIFY(storeOnly({{"kimi_path", kimi.path()}}));
        AgentSetup setup(AgentRecipe::byId("kimi"));
        QWidget window;
        auto *guide = showGuide(setup, window, {700, 1100});
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::login, waitMs);
        // With a single sign-in method there is nothing to choose, so both the switch and its hint
        // stay hidden.
        QVERIFY(!shown(guide, "methods"));
        QVERIFY(!shown(guide, "methodHint"));
        // The address and the code come on separate lines, and the code is taken out of its
        // sentence: "Enter the code: QWER-7788" gives QWER-7788.
        kimi.scenario({"out Please visit https://www.kimi.com/code/device to sign in", "out Enter the code: QWER-7788"});
        QTest::mouseClick(buttonOf(guide, "login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(setup.signIn().loginCode(), QString("QWER-7788"), waitMs);
        QCOMPARE(textOf(guide, "code"), QString("QWER-7788"));
        QVERIFY(shown(guide, "copyCode"));
        QCOMPARE(textOf(guide, "urlLine"), QString("Откройте страницу входа (можно и на другом устройстве), войдите и введите код."));
        // The code is typed on the web page here, not in the wizard, so there is no field for it
        // as there is with Claude Code.
        QVERIFY(!shown(guide, "codeFieldRow") && !shown(guide, "codeField"));
        QTest::mouseClick(buttonOf(guide, "copyCode"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("QWER-7788"));
        QCOMPARE(guide->note(), QString("Код скопирован — вставьте его на странице входа."));
        // Nobody confirms the device, so the sign-in is still pending and has to be ended before
        // the setup goes out of scope.
        setup.signIn().cancelLogin();
    }

    // Codex with its key: the key row replaces "Войти"; a good key leaves the field, Enter sends while busy.
    void codexKey()
    {
        FakeAgentProgram codex("codex");
        // Signed out is told by exit code 1 together with the text; the program itself is found
        // and starts.
        codex.status("Not logged in", 1);
        QVERIFY(storeOnly({{"codex_path", codex.path()}}));
        AgentSetup setup(AgentRecipe::byId("codex"));
        QWidget window;
        auto *guide = showGuide(setup, window, {700, 1100});
        // Under a loaded machine this has ended on the install step once in a while: say what the
        // detection saw.
        QTRY_VERIFY2_WITH_TIMEOUT(setup.step() == SetupStep::login,
                                  qPrintable(setupStepName(setup.step()) + QStringLiteral(": ") + setup.detection().codexProblem()), waitMs);
        QTest::mouseClick(buttonOf(guide, "method.key"), Qt::LeftButton);
        QCOMPARE(setup.signIn().method().kind, LoginKind::apiKey);
        QVERIFY(shown(guide, "keyRow") && !shown(guide, "login"));
        QVERIFY(buttonOf(guide, "method.key")->isChecked() && !buttonOf(guide, "method.browser")->isChecked());
        auto *field = guide->findChild<QLineEdit *>("keyField");
        // The key is hidden while it is typed.
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->placeholderText(), QString("sk-…"));

        // The program waits for input beginning with sk-, then complains on the error stream and
        // exits with 1, as a refused key would.
        codex.scenario({"expect sk-", "err Error: 401 Unauthorized", "exit 1"});
        QTest::keyClicks(field, "sk-wrong");
        QTest::mouseClick(buttonOf(guide, "keyButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!setup.error().isEmpty(), waitMs);
        QVERIFY(shown(guide, "signInError"));
        // A refused key stays in the field so that it can be corrected.
        QCOMPARE(field->text(), QString("sk-wrong"));

        codex.scenario({"expect sk-", "out Successfully logged in", "exit 0"});
        // A good key needs both answers changed: the scenario for the sign-in itself and the
        // status for the check that follows it.
        codex.status("Logged in using an API key - sk-good", 0);
        field->clear();
        QTest::keyClicks(field, "sk-good");
        QTest::keyClick(field, Qt::Key_Return);
        // The setup is busy as soon as Enter returns, which is what the second Enter below relies
        // on to arrive in the middle of the work.
        QVERIFY(setup.busy());
        QVERIFY(!buttonOf(guide, "keyButton")->isEnabled());
        QTest::keyClick(field, Qt::Key_Return); // Enter is not disabled while busy
        QTRY_COMPARE_WITH_TIMEOUT(setup.step(), SetupStep::done, waitMs);
        // The field may be cleared a little after the step changes, so this is awaited too.
        QTRY_COMPARE(field->text(), QString());
        // Three key events: the button with the wrong key, Enter with the good one, and Enter
        // pressed while busy.
        QCOMPARE(clicks(), (QStringList{"agent-setup.login.method.key", "agent-setup.login.key", "agent-setup.login.key",
                                        "agent-setup.login.key"}));
    }

    // Every step of the wizard over the whole window, light and dark, with nothing cut or out of reach.
    void layoutOfEverySteps()
    {
        ConsoleRecorder console(true, "");
        App app;
        // Opens the wizard, waits until no opacity effect is left in the window, so that a fade is
        // not measured half way, checks the layout in both themes and closes again for the next
        // call. The defects are returned and not verified here. Only the widgets are closed: the
        // step lives in the shared setup, so the callers prepare it beforehand.
        const auto check = [&](const QString &agent, bool preview, const QString &what) {
            // Detached because the task ends only when the wizard is closed, which happens further
            // down in this same function.
            runDetached(showAgentSetup(nullptr, agent, preview), "layout");
            (void)QTest::qWaitFor([&] { return !app.window.findChild<QGraphicsOpacityEffect *>(); }, waitMs);
            const QStringList found = layoutcheck::checkBothThemes(&app.window, layoutcheck::windowSize, what);
            shoot(&app.window, what);
            AgentSetupOverlay::instance().close();
            return found;
        };
        // Collected over all steps and verified once at the end, so one run reports the defects of
        // each step and not just the first.
        QStringList defects;
        {
            // Step 1 while a Codex takes its time to answer its start test.
            QTemporaryDir dir;
            const QString slow = dir.filePath("codex");
            QFile script(slow);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // It answers once the test lets it (or at the check's own limit), so the check stays under way
            // while the step is laid out.
            const QString go = dir.filePath("go");
            // The script sleeps in short turns until the file `go` exists and then prints a
            // version. The test thus decides when the check ends and need not guess a delay.
            script.write("#!/bin/sh\nwhile [ ! -e '" + go.toUtf8() + "' ]; do /bin/sleep 0.02; done\necho 'codex-cli 0.40.0'\n");
            script.close();
            QFile::setPermissions(slow, QFile::permissions(slow) | QFileDevice::ExeOwner);
            QVERIFY(storeOnly({{"codex_path", slow}}));
            runDetached(showAgentSetup(nullptr, "codex"), "checking");
            // Left running in the background: awaiting it here would block, as `go` is created
            // only after the layout is checked.
            runDetached(AgentSetup::of("codex").detection().check(), "check");
            QTRY_VERIFY(AgentSetup::of("codex").busy());
            (void)QTest::qWaitFor([&] { return !app.window.findChild<QGraphicsOpacityEffect *>(); }, waitMs);
            defects << layoutcheck::checkBothThemes(&app.window, layoutcheck::windowSize, "1-check");
            shoot(&app.window, "1-check");
            AgentSetupOverlay::instance().close();
            QFile released(go);
            QVERIFY(released.open(QIODevice::WriteOnly));
            released.close();
            // The check must end before `dir` is removed at the end of this block, as the script
            // and its `go` file live there.
            QTRY_VERIFY_WITH_TIMEOUT(!AgentSetup::of("codex").busy(), waitMs);
            QVERIFY(storeOnly({}));
            // Detects once more with no stored path, so that the shared Codex setup is back on the
            // install step for "2-install-codex" below.
            QVERIFY(testenv::awaitVoid(AgentSetup::of("codex").detection().check(), waitMs));
        }
        // The object the wizard itself shows for claude, so whatever is done to it here decides
        // the step that check() will find.
        AgentSetup &claude = AgentSetup::of("claude");
        QVERIFY(testenv::awaitVoid(claude.detection().check(), waitMs));
        QCOMPARE(claude.step(), SetupStep::install);
        defects << check("claude", false, "2-install-claude");
        // The recorder has no installer, so starting the installation ends with the manual block
        // open, which is the state to lay out next.
        QVERIFY(testenv::awaitVoid(claude.install().start(), waitMs));
        defects << check("claude", false, "2-install-manual");
        defects << check("codex", false, "2-install-codex");

        // Lives to the end of the test, because the last step uses this program again.
        FakeAgentProgram program("claude");
        program.status(claudeSignedOut, 0);
        QVERIFY(storeOnly({{"agent_path", program.path()}}));
        QVERIFY(testenv::awaitVoid(claude.detection().check(), waitMs));
        QCOMPARE(claude.step(), SetupStep::login);
        defects << check("claude", false, "3-login");
        program.prompt("Browser didn't open? Use the url below to sign in:\n\n"
                       "https://claude.ai/oauth/authorize?code=true&client_id=a-long-client-identifier&redirect_uri=https%3A%2F%2Fconsole."
                       "anthropic.com%2Foauth%2Fcode%2Fcallback&scope=org%3Acreate_api_key+user%3Aprofile+user%3Ainference&state=y\n\n"
                       "Paste code here if prompted > ",
                       8);
        // The sign-in runs on its own while check() opens and closes the wizard over it, and is
        // cancelled afterwards.
        runDetached(claude.signIn().login(), "login");
        QTRY_VERIFY_WITH_TIMEOUT(claude.signIn().wantsCode(), waitMs);
        defects << check("claude", false, "3-login-page");
        claude.signIn().cancelLogin();

        FakeAgentProgram kimiProgram("kimi");
        // storeOnly() replaces the whole settings, so the path of claude is dropped here and has
        // to be stored again before the last step.
        QVERIFY(storeOnly({{"kimi_path", kimiProgram.path()}}));
        AgentSetup &kimi = AgentSetup::of("kimi");
        QVERIFY(testenv::awaitVoid(kimi.detection().check(), waitMs));
        kimiProgram.scenario({"out Please visit https://www.kimi.com/code/device to sign in", "out Enter the code: QWER-7788"});
        runDetached(kimi.signIn().login(), "login");
        QTRY_COMPARE_WITH_TIMEOUT(kimi.signIn().loginCode(), QString("QWER-7788"), waitMs);
        defects << check("kimi", false, "3-login-kimi-code");
        kimi.signIn().cancelLogin();

        program.status(claudeSignedIn, 0);
        QVERIFY(storeOnly({{"agent_path", program.path()}}));
        // Asking for the sign-in alone is enough to move from login to done; no new detection is
        // needed.
        QVERIFY(testenv::awaitVoid(claude.signIn().checkLogin(), waitMs));
        QCOMPARE(claude.step(), SetupStep::done);
        defects << check("claude", false, "4-done");
        // The leading line break puts each defect on a line of its own in the failure message.
        QVERIFY2(defects.isEmpty(), qPrintable("\n" + defects.join("\n")));
    }
};

// The class is declared in this .cpp with Q_OBJECT, so the code moc generates for it is included
// below, after the full definition.
TRELK_TEST_MAIN(TestAgentSetupWizard)
#include "test_agent_setup_wizard.moc"
