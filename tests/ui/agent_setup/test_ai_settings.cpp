/*
 * Drives the AI settings window as a user would: settings rows are stored, the window is opened at
 * a section, widgets are clicked or typed into, and the result is read back from AppSettings, the
 * window's state and the shown texts. A fake platform answers the network requests and is made
 * anew for each test. AppSettings, Account, the overlay and the theme are shared by the whole
 * process, so a test must put back what the set-up and clean-up steps don't reset. Replies and
 * stored rows have to be in place before the window opens. A few tests skip the window and work on
 * a panel, a state object or a pure function alone.
 */
#include "core/app_settings.h"
#include "core/backend.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agents/agent_tune.h"
#include "services/platform_client/account.h"
#include "ui/agent_setup/local_agent_status.h"
#include "ui/agent_setup/ai_connections_tab.h"
#include "ui/agent_setup/ai_roles_tab.h"
#include "ui/agent_setup/ai_settings_overlay.h"
#include "ui/agent_setup/ai_settings_parts.h"
#include "ui/agent_setup/ai_settings_summary.h"
#include "ui/agent_setup/ai_settings_window.h"
#include "ui/agent_setup/ai_tuning_tab.h"
#include "ui/agent_setup/tuning_panel.h"
#include "ui/agents/agent_card_parts.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/tab_strip.h"

#include "../../services/agents/stored_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "test_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using Tab = AiSettingsState::Tab;

namespace {

// An upper limit for waits, not an expected duration. The QTRY checks return as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr int settingsWaitMs = 20000;

// Awaits the overlay's opening in the background and says when it completed.
struct Opening {
    // Shared between this struct and the running coroutine, so the flag stays valid for whichever
    // of them lives longer, even after the Opening has been returned and moved.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    QCoro::Task<void> task;
};

// With nullopt the caller names no section. A QCoro task starts running at once, so the call has
// gone as far as its first suspension when this returns; motion() and withoutHostOrNavigator()
// rely on that and check without processing events first.
Opening openAt(std::optional<QString> section)
{
    Opening opening;
    // The flag and the section are parameters and not captures. Parameters are kept in the
    // coroutine's frame, while captures would belong to the temporary lambda object, which is gone
    // at the end of this statement although the coroutine may still be suspended.
    opening.task = [](std::shared_ptr<bool> flag, std::optional<QString> at) -> QCoro::Task<void> {
        auto opened = showAiSettings(std::move(at));
        // The flag is set only after this wait ends. While the window is open a test reads false;
        // once it is closed or replaced, and events have run, it reads true.
        co_await std::move(opened);
        *flag = true;
    }(opening.done, std::move(section));
    return opening;
}

// Lets queued refreshes run.
void settle()
{
    // Work handled in one pass may queue more for the next, hence several passes. They do not wait
    // for time to go by, so anything that hangs on a timer, an animation or a network reply needs
    // a QTRY check as well.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The usual order in a test is fake reply, storeOnly, open, act, then check. The host is declared
// after the fake platform, so it is also destroyed before it if the object goes away with both
// still set.
class TestAiSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fake;
    // Empty until mount() makes it, and empty again after cleanup().
    std::unique_ptr<AiSettingsHost> host;

    // Null when there is no host or the host shows no window. The three accessors below use the
    // result unchecked, so a test must have opened the window before it calls them.
    AiSettingsWindow *window() const { return host ? host->window() : nullptr; }
    AiRolesTab *roles() const { return window()->roles(); }
    AiConnectionsTab *connections() const { return window()->connections(); }
    AiTuningTab *tuning() const { return window()->tuning(); }
    // A point of the panel's own surface, left of the title.
    QColor surfaceShown() const { return window()->panel()->grab().toImage().pixelColor(6, 40); }

    // Shows the host without opening the settings. Tests call it directly when the moment of
    // opening matters, as in motion(), or when something else does the opening, as in summary().
    void mount(QSize size = layoutcheck::windowSize)
    {
        host = std::make_unique<AiSettingsHost>(new QWidget);
        host->resize(size);
        host->show();
        // QVERIFY leaves only the function it stands in, and that function must return void. On a
        // failure here the test is marked as failed but its own body still goes on.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    Opening open(std::optional<QString> section, QSize size = layoutcheck::windowSize)
    {
        // A host that already exists is kept and the size is then ignored. This lets
        // tabsOfSections() open a second window in the same host; a test that wants a fresh host
        // calls cleanup() first.
        if (!host)
            mount(size);
        Opening opening = openAt(std::move(section));
        settle();
        return opening;
    }

private Q_SLOTS:
    // Folders are isolated before the first test stores a setting, so the user's own files are not
    // the ones written. The light theme set here is the starting point each theme-changing test
    // returns to.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }
    void init()
    {
        fake = std::make_unique<FakePlatform>();
        // Points the app at the fake platform. Tests that store their own rows and still need the
        // fake name server_url again in their list.
        QVERIFY(storeOnly({{"server_url", fake->baseUrl()}}));
        // The account is shared by the process, so without this the admin or express answer of one
        // test, as in aiTable(), would still hold in the next.
        Account::instance().reset();
    }
    void cleanup()
    {
        // The overlay closes first, so pending openings can end while their host still exists.
        // Then the host goes, and settle() runs what was queued while the fake platform is still
        // there, since that is replaced only in the next init().
        AiSettingsOverlay::instance().close();
        host.reset();
        settle();
    }

    // Two steps are checked per row: the engine gives a section name, and the section gives a tab.
    // The names need not match: "claude-server" leads to the section "server", while "cli" and an
    // empty engine both lead to "roles".
    void sectionFor_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("tab");
        QTest::newRow("claude") << "claude" << "claude" << int(Tab::connections);
        QTest::newRow("own server") << "claude-server" << "server" << int(Tab::connections);
        QTest::newRow("codex") << "codex" << "codex" << int(Tab::connections);
        QTest::newRow("remote") << "remote" << "remote" << int(Tab::connections);
        QTest::newRow("trelk") << "trelk" << "trelk" << int(Tab::connections);
        QTest::newRow("command line") << "cli" << "roles" << int(Tab::roles);
        QTest::newRow("empty") << "" << "roles" << int(Tab::roles);
    }
    // An engine's section opens its card highlighted and in view; others open the first tab.
    void sectionFor()
    {
        QFETCH(QString, engine);
        QFETCH(QString, section);
        QFETCH(int, tab);
        QCOMPARE(AiSettingsOverlay::sectionFor(engine), section);
        Opening opening = open(AiSettingsOverlay::sectionFor(engine));
        QVERIFY(window());
        QCOMPARE(window()->currentTab(), tab);
        const std::optional<AiLink> focus = aiLinkByName(section);
        QCOMPARE(bool(window()->state().focus()), bool(focus));
        // An empty optional never equals a link. For the section "roles" there is no link of that
        // name, so each card is expected to be plain; for "codex" just the codex card is expected
        // to be highlighted.
        for (AiLink link : allAiLinks())
            QCOMPARE(connections()->parts(link).box->highlighted(), focus == link);
        if (focus && *focus == AiLink::trelk) {
            // The last card is scrolled to, within the time of the scroll's animation.
            QScrollBar *bar = window()->scrollOf(Tab::connections)->verticalScrollBar();
            // The scroll is animated, so the bar may still stand at 0 right after opening; the
            // check waits for it to leave the top.
            QTRY_VERIFY(bar->value() > 0);
        }
    }

    // Covers sections that name a tab and no card, and what happens when the settings are opened
    // while they are already open.
    void tabsOfSections()
    {
        Opening first = open(QStringLiteral("tuning"));
        QCOMPARE(window()->currentTab(), int(Tab::tuning));
        QVERIFY(!window()->state().focus());
        // Remembered before the second opening. The counter must then be exactly one higher, which
        // shows that one new window was made and the old one was not merely switched to another
        // tab.
        const int generation = AiSettingsOverlay::instance().generation();
        Opening second = open(QStringLiteral("running"));
        // The earlier caller hears the end of its window; the new one is fresh.
        QVERIFY(*first.done);
        QVERIFY(!*second.done);
        QCOMPARE(AiSettingsOverlay::instance().generation(), generation + 1);
        QCOMPARE(window()->currentTab(), int(Tab::running));
        AiSettingsOverlay::instance().close();
        settle();
        QVERIFY(*second.done);
        QVERIFY(!window());
        // The spy is attached after the real close, so it hears only the second one. Closing what
        // is already closed must not notify anybody.
        QSignalSpy changes(&AiSettingsOverlay::instance(), &Notifier::changed);
        AiSettingsOverlay::instance().close();
        QCOMPARE(changes.count(), 0);
    }

    // The window fades in over 150 ms, its panel's colours follow a change of theme over 200 ms, and
    // a change of tab slides the pages over 300 ms while the new tab is already the current one.
    void motion()
    {
        // The host is shown beforehand so that its exposure is not counted in the fade. openAt()
        // is used and not open(), because settle() would process events before the first opacity
        // is read.
        mount();
        QElapsedTimer clock;
        clock.start();
        Opening opening = openAt(std::nullopt);
        QVERIFY(window());
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(window()->graphicsEffect());
        QVERIFY(fade);
        QVERIFY(fade->opacity() < 1.0);
        // The effect is removed from the window when the fade is over, so its absence marks the
        // end.
        QTRY_VERIFY_WITH_TIMEOUT(!window()->graphicsEffect(), settingsWaitMs);
        // The lower limits in this test are nine tenths of the nominal times: 135 of 150, 180 of
        // 200 and 270 of 300 ms. That leaves room for coarse timers. There is no tight upper
        // limit, so a slow machine does not fail the test.
        QVERIFY(clock.elapsed() >= 135);

        const QColor light = surfaceShown();
        QCOMPARE(light, QColor(0xFFFFFF));
        clock.restart();
        applyTrelkTheme(true);
        // Read straight after the change of theme, with no wait between: the old colour must still
        // show, which proves that the colour moves gradually and does not jump.
        QCOMPARE(surfaceShown(), light);
        QTRY_COMPARE_WITH_TIMEOUT(surfaceShown(), QColor(0x151E2A), settingsWaitMs);
        QVERIFY(clock.elapsed() >= 180);
        // The way back is waited for too, so the slide below starts with no colour change running
        // and later tests find the light theme.
        applyTrelkTheme(false);
        QTRY_COMPARE_WITH_TIMEOUT(surfaceShown(), light, settingsWaitMs);

        clock.restart();
        window()->tabBar()->tab(int(Tab::tuning))->click();
        QCOMPARE(window()->currentTab(), int(Tab::tuning));
        // The sliding widget exists only during the animation and is found by its object name. Its
        // disappearance is taken as the end of the slide.
        QWidget *slide = window()->findChild<QWidget *>(QStringLiteral("ai-settings-tab-slide"));
        QVERIFY(slide);
        // The position is taken now because the widget is gone once the wait below succeeds; the
        // comparison can then be made on the copy.
        const QPoint start = slide->pos();
        QTRY_VERIFY_WITH_TIMEOUT(!window()->findChild<QWidget *>(QStringLiteral("ai-settings-tab-slide")), settingsWaitMs);
        QVERIFY(clock.elapsed() >= 270);
        QCOMPARE(start, QPoint(0, 0));
    }

    // Escape, the close button and a tap beside the panel close the window.
    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("close button") << "button";
        QTest::newRow("barrier") << "barrier";
    }
    void closing()
    {
        QFETCH(QString, how);
        Opening opening = open(std::nullopt);
        QVERIFY(window());
        if (how == QLatin1String("escape")) {
            // Key events are handled along the focus, so the host is activated and the window
            // takes the focus before Escape is sent.
            host->activateWindow();
            window()->takeFocus();
            QTest::keyClick(window(), Qt::Key_Escape);
        } else if (how == QLatin1String("button")) {
            window()->findChild<QToolButton *>(QStringLiteral("ai-settings-close"))->click();
        } else {
            // The window also covers the area around its panel. A point 5 pixels from its corner
            // falls beside the panel and so counts as a tap on the barrier.
            QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(5, 5));
        }
        settle();
        QVERIFY(*opening.done);
        QVERIFY(!AiSettingsOverlay::instance().isOpen());
    }

    void withoutHostOrNavigator()
    {
        // Holds only if the earlier tests have destroyed their hosts, which cleanup() does. It
        // would catch a host that fails to sign off from the overlay.
        QCOMPARE(AiSettingsOverlay::instance().hosts(), 0);
        Opening opening = openAt(QStringLiteral("codex"));
        // There is no settle() before this check: with nowhere to show the window, the call must
        // finish within openAt() and not leave its caller waiting.
        QVERIFY(*opening.done);
        QVERIFY(!AiSettingsOverlay::instance().isOpen());
    }

    // The widths fit the screen less 48, held between 320 and 760: 400 gives 352, 200 gives 320,
    // 1280 gives 760. The heights fit 85 percent of the screen for 720 (612) and 900 (765). On the
    // low screen 380 gives 348, which is 32 less than the screen and more than 85 percent, and 150
    // gives the floor of 200.
    void panelSize_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("panel");
        QTest::newRow("wide") << QSize(1280, 720) << QSize(760, 612);
        QTest::newRow("narrow") << QSize(400, 900) << QSize(352, 765);
        QTest::newRow("tiny") << QSize(200, 150) << QSize(320, 200);
        QTest::newRow("low") << QSize(1000, 380) << QSize(760, 348);
    }
    void panelSize()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, panel);
        QCOMPARE(AiSettingsWindow::panelSize(screen), panel);
    }

    // Every tab, light and dark, wide and narrow, with the admin's table and the bench probe shown.
    void layout_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QSize>("size");
        // The width of 420 lies below the 608 (560 + 48) under which layout() expects the tabs to
        // take more than one row.
        for (const auto &[name, size] : {std::pair{"wide", layoutcheck::windowSize}, std::pair{"narrow", QSize(420, 720)}})
            for (Tab tab : {Tab::roles, Tab::connections, Tab::tuning, Tab::running})
                QTest::addRow("%s %s", qPrintable(AiSettingsState::tabId(tab)), name) << int(tab) << size;
    }
    void layout()
    {
        QFETCH(int, tab);
        QFETCH(QSize, size);
        fake->replyJson("GET", "/api/me", 200, Json{{"admin", true}});
        // The rows are picked to bring out as much of the tabs as possible at once: a command line
        // with its own box, different engines for prototypes and images, and a path to a file that
        // does not exist.
        QVERIFY(storeOnly({{"server_url", fake->baseUrl()}, {"token", "tok"}, {"coding_engine", "cli"},
                           {"agent_cli", "aider --model {model} {prompt}"}, {"mockup_engine", "codex"}, {"image_engine", "remote"},
                           {"agent_path", "/nowhere/claude"}, {"mockup_api_base", "http://gpu.lan:1234/v1"}}));
        Opening opening = open(AiSettingsState::tabId(Tab(tab)), size);
        QVERIFY(window());
        QCOMPARE(window()->currentTab(), tab);
        // Being an admin is learnt from the reply to /api/me, which comes after the window has
        // opened. The table is checked only once that has arrived.
        QTRY_VERIFY(window()->state().admin());
        settle();
        QVERIFY(roles()->aiTable());
        // A narrow panel puts its tabs in more rows.
        QCOMPARE(window()->tabBar()->rows() > 1, size.width() < 560 + 48);
        // For a look at the tab: TRELK_SHOTS names a folder for pictures of it, page by page, in both themes.
        if (const QString shots = qEnvironmentVariable("TRELK_SHOTS"); !shots.isEmpty()) {
            // May be null for a tab without a scroll area; then one picture per theme is enough
            // and the loop below ends after its first page.
            QScrollArea *scroll = window()->scrollOf(Tab(tab));
            for (bool dark : {false, true}) {
                applyTrelkTheme(dark);
                // The panel takes its new colours over 200 ms.
                QTRY_COMPARE_WITH_TIMEOUT(surfaceShown(), TrelkTokens::current().surface(), settingsWaitMs);
                for (int page = 0; page < 6; ++page) {
                    // Each step is nine tenths of the visible height, so neighbouring pictures
                    // overlap by a tenth. With 500 pixels in view the pages start at 0, 450 and
                    // 900.
                    if (scroll)
                        scroll->verticalScrollBar()->setValue(page * scroll->viewport()->height() * 9 / 10);
                    settle();
                    // The first call to arg fills %1 to %4 together and the second puts the page
                    // number in %5, so a name ends like 420-dark-0.png.
                    QVERIFY(host->grab().save(QStringLiteral("%1/%2-%3-%4-%5.png").arg(shots, AiSettingsState::tabId(Tab(tab)),
                                                                                     QString::number(size.width()),
                                                                                     dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                  .arg(page)));
                    // A scroll bar limits the value it is given to its maximum, so reaching the
                    // maximum means that the last page has just been saved.
                    if (!scroll || scroll->verticalScrollBar()->value() >= scroll->verticalScrollBar()->maximum())
                        break;
                }
            }
            // Back to the light theme, so the layout check and the following rows don't depend on
            // whether pictures were taken.
            applyTrelkTheme(false);
        }
        LAYOUT_CHECK(host.get(), size, QStringLiteral("AI settings, tab ") + AiSettingsState::tabId(Tab(tab)));
    }

    // Each row stores some settings and lists the connections that each of the three roles should
    // point to. Settings a row leaves out take their defaults, which here means Claude for the
    // coding engine.
    void rolesTab_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QString>("coding");
        QTest::addColumn<QString>("codingText");
        QTest::addColumn<QStringList>("codingLinks");
        QTest::addColumn<QStringList>("mockupLinks");
        QTest::addColumn<QStringList>("imageLinks");
        QTest::addColumn<bool>("cli");
        // The value "trelk" is not accepted as a coding engine, so the tab falls back to "claude"
        // and not to an empty choice.
        QTest::newRow("unknown engine") << Stored{{"coding_engine", "trelk"}} << "claude"
                                        << "Агент работает в папке проекта вашей подпиской Claude." << QStringList{"claude"} << QStringList{}
                                        << QStringList{} << false;
        // The command mentions no placeholder that needs a server, so no connection is linked.
        // With {base} in the command, as in the next row, the server card is linked.
        QTest::newRow("command line without placeholder") << Stored{{"coding_engine", "cli"}, {"agent_cli", "qwen -p {prompt}"}} << "cli"
                                                          << "Агент — другая программа: каждое сообщение чата запускает её команду в папке проекта, ответ идёт в чат текстом. Разрешений и продолжения сессии, как у Claude Code, нет — что умеет программа, то и делает."
                                                          << QStringList{} << QStringList{} << QStringList{} << true;
        QTest::newRow("command line with base") << Stored{{"coding_engine", "cli"}, {"agent_cli", "x --api {base} {prompt}"}} << "cli"
                                                << "Агент — другая программа: каждое сообщение чата запускает её команду в папке проекта, ответ идёт в чат текстом. Разрешений и продолжения сессии, как у Claude Code, нет — что умеет программа, то и делает."
                                                << QStringList{"server"} << QStringList{} << QStringList{} << true;
        // Images use the same engine as prototypes here, so the codex link stands under prototypes
        // alone and the image list stays empty. In the next row the engines differ and the link
        // moves to images.
        QTest::newRow("images by the prototype agent") << Stored{{"mockup_engine", "codex"}, {"image_engine", "codex"}} << "claude"
                                                       << "Агент работает в папке проекта вашей подпиской Claude." << QStringList{"claude"}
                                                       << QStringList{"codex"} << QStringList{} << false;
        QTest::newRow("images by another agent") << Stored{{"image_engine", "codex"}, {"coding_engine", "claude-server"}} << "claude-server"
                                                 << "Claude Code работает как обычно — чат, разрешения, ревью, — но модель отвечает с вашего сервера по Anthropic-совместимому API. LM Studio: адрес http://localhost:1234, токен vorpaxel; Ollama: http://localhost:11434, токен dremsk. Нужна модель с поддержкой инструментов и длинным контекстом."
                                                 << QStringList{"claude", "server"} << QStringList{} << QStringList{"codex"} << false;
        // The same stored word leads to different cards: "remote" links to the card "remote" for
        // prototypes but to "image" for images.
        QTest::newRow("remote images") << Stored{{"image_engine", "remote"}, {"mockup_engine", "remote"}} << "claude"
                                       << "Агент работает в папке проекта вашей подпиской Claude." << QStringList{"claude"}
                                       << QStringList{"remote"} << QStringList{"image"} << false;
    }
    void rolesTab()
    {
        QFETCH(Stored, stored);
        QFETCH(QString, coding);
        QFETCH(QString, codingText);
        QFETCH(QStringList, codingLinks);
        QFETCH(QStringList, mockupLinks);
        QFETCH(QStringList, imageLinks);
        QFETCH(bool, cli);
        QVERIFY(storeOnly(stored));
        Opening opening = open(std::nullopt);
        const auto names = [](const QList<AiLink> &links) {
            QStringList out;
            for (AiLink link : links)
                out << aiLinkName(link);
            return out;
        };
        QCOMPARE(roles()->codingEngine()->value(), coding);
        QCOMPARE(roles()->codingText(), codingText);
        QCOMPARE(names(roles()->codingLinks()), codingLinks);
        QCOMPARE(names(roles()->mockupLinks()), mockupLinks);
        QCOMPARE(names(roles()->imageLinks()), imageLinks);
        // Visibility is asked relative to the tab, so the answer depends on the box's own state
        // and not on whether the tab or window is on the screen.
        QCOMPARE(roles()->cliBox()->isVisibleTo(roles()), cli);
        for (const QString &link : codingLinks)
            QVERIFY(roles()->findChild<QWidget *>("hint-" + link));
    }

    // Typing a command line writes it and changes the status boxes at once; a preset fills the field.
    void commandLine()
    {
        // The starting command has only {prompt}, so there is no link at first. Adding {model}
        // below is enough to make the server card appear.
        QVERIFY(storeOnly({{"coding_engine", "cli"}, {"agent_cli", "qwen -p {prompt}"}}));
        Opening opening = open(std::nullopt);
        QVERIFY(roles()->codingLinks().isEmpty());
        QLineEdit *field = roles()->agentCli();
        field->setFocus();
        QTest::keyClicks(field, " --m {model}");
        // The write to the settings is not finished when the last key has been handled, so the
        // stored value is waited for.
        QTRY_COMPARE(AppSettings::instance()->agentCli(), QStringLiteral("qwen -p {prompt} --m {model}"));
        settle();
        QCOMPARE(roles()->codingLinks(), QList<AiLink>{AiLink::server});
        // The refresh caused by the field's own write must not rebuild it or take its focus, or
        // the user would be interrupted in the middle of typing.
        QVERIFY(field->hasFocus());
        for (QPushButton *chip : roles()->cliBox()->findChildren<QPushButton *>())
            if (chip->text() == QLatin1String("Aider + LM Studio"))
                chip->click();
        QTRY_COMPARE(AppSettings::instance()->agentCli(),
                     QStringLiteral("aider --yes-always --no-auto-commits --model openai/{model} --openai-api-base {base}/v1 --openai-api-key {token} --message {prompt}"));
        QCOMPARE(field->text(), AppSettings::instance()->agentCli());
    }

    // The platform AI work switch and the admin's table write each other off.
    void aiTable()
    {
        fake->replyJson("GET", "/api/me", 200, Json{{"admin", true}});
        QVERIFY(storeOnly({{"server_url", fake->baseUrl()}, {"token", "tok"}}));
        Opening opening = open(std::nullopt);
        QTRY_VERIFY(window()->state().admin());
        settle();
        QVERIFY(roles()->aiTable() && roles()->aiTable()->isVisibleTo(roles()));
        QVERIFY(!roles()->aiTable()->expanded());
        QCOMPARE(roles()->docsEngine()->value(), QStringLiteral("trelk"));
        // The first tick keeps the folder works here and moves the ticked platform work to this computer.
        roles()->tableRow(QStringLiteral("critic")).second->click();
        QTRY_VERIFY(AppSettings::instance()->aiTableOn());
        settle();
        // The list is sorted by name and joined with commas. It holds "critic", which was just
        // ticked, beside the works that stay on this computer.
        QCOMPARE(AppSettings::instance()->_get("ai_table_local"), QStringLiteral("coding,critic,design,express_build,mockup,promo"));
        // While the table decides, the overall switch shows no choice, which is read as an empty
        // value.
        QCOMPARE(roles()->docsEngine()->value(), QString());
        QVERIFY(roles()->tableRow(QStringLiteral("critic")).second->isChecked());
        // The first box of a row stands for the platform and the second for this computer.
        // "interview" is not in the stored local list, so its platform box is ticked.
        QVERIFY(roles()->tableRow(QStringLiteral("interview")).first->isChecked());
        // Ticking a ticked box keeps the row where it is.
        roles()->tableRow(QStringLiteral("critic")).second->click();
        settle();
        // Writes the stored set back unchanged. The rows must look the same afterwards, so reading
        // and writing the table agree with each other.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setAiTable(AppSettings::instance()->aiTableLocal().values())));
        settle();
        QVERIFY(roles()->tableRow(QStringLiteral("critic")).second->isChecked());
        QVERIFY(!roles()->tableRow(QStringLiteral("mockup")).first->isChecked());
        // The other direction: picking a segment of the overall switch turns the table off again,
        // and the switch then shows the picked value.
        roles()->docsEngine()->segment(QStringLiteral("local"))->click();
        QTRY_COMPARE(AppSettings::instance()->docsEngine(), QStringLiteral("local"));
        QTRY_VERIFY(!AppSettings::instance()->aiTableOn());
        settle();
        QCOMPARE(roles()->docsEngine()->value(), QStringLiteral("local"));
        QVERIFY(roles()->docsText().startsWith(QStringLiteral("Всю работу ИИ, начатую в этом Helper, делает агент на этом компьютере — тот же, что собирает прототипы и дизайн (сейчас: агент разработки — Claude Code)")));
        // An express account never sees the table.
        Account::instance().apply(Json{{"express", true}});
        settle();
        // The table still exists after the account changes; it is only hidden. A check for a null
        // pointer would therefore not tell the two cases apart.
        QVERIFY(!roles()->aiTable()->isVisibleTo(roles()));
    }

    // The link to the tuning tab reads in the theme the window changed to, not in the colour of the one it
    // was made in.
    void tuningLinkFollowsTheTheme()
    {
        Opening opening = open(QStringLiteral("connections"));
        QLabel *link = connections()->parts(AiLink::codex).tuning;
        QVERIFY(link);
        // Dark comes first, so both directions of the change are tried and the test ends in the
        // light theme.
        for (const bool dark : {true, false}) {
            applyTrelkTheme(dark);
            // Waits until the panel has reached its final colour. Sampled earlier, the ground
            // could be a colour from the middle of the animation and the contrast would mean
            // nothing.
            QTRY_COMPARE_WITH_TIMEOUT(surfaceShown(), TrelkTokens::current().surface(), settingsWaitMs);
            settle();
            const QImage picture = link->grab().toImage();
            const QColor ground = picture.pixelColor(0, 0);
            // Starts at 1, the contrast of two equal colours. Smoothed edges of the letters blend
            // into the ground, so the highest contrast of any pixel is taken as that of the text
            // itself.
            double best = 1;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    best = std::max(best, TrelkTokens::contrast(picture.pixelColor(x, y), ground));
            QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("%1 theme: the link reads %2:1").arg(dark ? "dark" : "light").arg(best, 0, 'f', 1)));
        }
    }

    // The connection cards: "Авто", hints, the token warning, verdicts and the models they bring.
    void connectionCards()
    {
        // The delay keeps the request open long enough for the busy button and the text
        // "проверяю…" to be seen before the verdict replaces them.
        fake->reply("GET", "/v1/models", FakeReply(200, R"({"data": [{"id": "qwen/qwen3-coder-30b"}, {"id": "glm-5"}]})")).withDelay(300);
        QVERIFY(storeOnly({{"server_url", fake->baseUrl()}, {"agent_server_url", fake->baseUrl()}}));
        Opening opening = open(QStringLiteral("connections"));
        const AiConnectionsTab::Card &claude = connections()->parts(AiLink::claude);
        QVERIFY(!claude.autoButton->isVisibleTo(claude.box));
        QTest::keyClicks(claude.address, "/opt/claude");
        QTRY_COMPARE(AppSettings::instance()->agentPath(), QStringLiteral("/opt/claude"));
        settle();
        // The button that returns to automatic detection appears only once the card holds an
        // address of its own, and clicking it empties both the setting and the field.
        QVERIFY(claude.autoButton->isVisibleTo(claude.box));
        QVERIFY(claude.noteIcon->isVisibleTo(claude.box));
        QVERIFY(claude.note->text().startsWith(QStringLiteral("файла нет: /opt/claude")));
        claude.autoButton->click();
        QTRY_COMPARE(AppSettings::instance()->agentPath(), QString());
        settle();
        QVERIFY(claude.address->text().isEmpty());
        QVERIFY(!claude.noteIcon->isVisibleTo(claude.box));

        const AiConnectionsTab::Card &image = connections()->parts(AiLink::image);
        QTest::keyClicks(image.address, "http://img.lan");
        settle();
        // Unlike the Claude card, this one has an address typed in and still offers no such
        // button.
        QVERIFY(!image.autoButton->isVisibleTo(image.box));
        QCOMPARE(image.testText->text(), QStringLiteral("Спросит у сервера список моделей (GET …/models) — без генерации, токены не тратятся"));

        const AiConnectionsTab::Card &server = connections()->parts(AiLink::server);
        // The chips tell which works use a connection. With no engines stored, all four works fall
        // to Claude and the own server has none.
        QCOMPARE(connections()->chipTexts(AiLink::server), QStringList{"не используется"});
        QCOMPARE(connections()->chipTexts(AiLink::claude), (QStringList{"разработка", "прототипы и дизайн", "картинки", "промо"}));
        QVERIFY(!server.model->picker()->isVisibleTo(server.box));
        server.test->click();
        settle();
        QCOMPARE(server.testText->text(), QStringLiteral("проверяю…"));
        QVERIFY(server.test->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!window()->state().testing(AiLink::server), settingsWaitMs);
        settle();
        // The server answers, yet no model has been chosen, so the verdict is shown as a warning
        // and not as a success. The two models are those of the fake reply.
        QVERIFY(server.testText->text().startsWith(QStringLiteral("✓ сервер отвечает, моделей: 2 — выберите модель из списка · ")));
        QCOMPARE(server.testText->tone(), AiToneLabel::Tone::warn);
        QVERIFY(server.model->picker()->isVisibleTo(server.box));
        // Actions count from 0, so this picks the second model of the reply, "glm-5".
        server.model->picker()->menu()->actions().at(1)->trigger();
        QTRY_COMPARE(AppSettings::instance()->agentServerModel(), QStringLiteral("glm-5"));
        // The key (token) keeps the verdict, the address drops it.
        QTest::keyClicks(server.secret, "x");
        QTRY_COMPARE(AppSettings::instance()->agentServerToken(), QStringLiteral("vorpaxelx"));
        settle();
        QVERIFY(window()->state().check(AiLink::server));
        QTest::keyClicks(server.address, "/");
        settle();
        // The verdict was won from the old address, so even one added slash makes it void, and the
        // card goes back to the text it shows before a test.
        QVERIFY(!window()->state().check(AiLink::server));
        QCOMPARE(server.testText->text(), QStringLiteral("Спросит у сервера список моделей (GET …/models) — без генерации, токены не тратятся"));

        const AiConnectionsTab::Card &trelk = connections()->parts(AiLink::trelk);
        QVERIFY(!trelk.tokenWarning->isVisibleTo(trelk.box));
        QTest::keyClicks(trelk.address, "http://gw.lan:9000/v1");
        QTRY_COMPARE(AppSettings::instance()->trelkModelBase(), QStringLiteral("http://gw.lan:9000/v1"));
        settle();
        // The address is neither the platform's own nor https, and the card warns about the token
        // as soon as it is stored, before any test is run.
        QVERIFY(trelk.tokenWarning->isVisibleTo(trelk.box));
        // The key carries the platform's address after the @, so each platform keeps its own model
        // address.
        QCOMPARE(AppSettings::instance()->_get("trelk_model_base@" + fake->baseUrl()), QStringLiteral("http://gw.lan:9000/v1"));
        trelk.autoButton->click();
        QTRY_COMPARE(AppSettings::instance()->trelkModelBase(), QString());
        settle();
        QVERIFY(!trelk.tokenWarning->isVisibleTo(trelk.box));
    }

    // A plain address of another server gets the sign-in token only after the user agrees.
    void platformTokenAsked()
    {
        QVERIFY(storeOnly({{"server_url", fake->baseUrl()}, {"token", "tok-secret-9"}}));
        int asked = 0;
        bool answer = false;
        // The state is built without a window and gets the question to the user as a callback. The
        // callback holds references to the counter and the answer, both declared before the state
        // and so outliving it.
        AiSettingsState state(QStringLiteral("trelk"), {[&](QString address) -> QCoro::Task<bool> {
                                  ++asked;
                                  [[maybe_unused]] const QString shown = address;
                                  co_return answer;
                              }});
        // Nothing is expected to listen on this port, so a test that does go ahead ends in a
        // connection error. That tells it apart from the refusal, which has a text of its own.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setTrelkModelBase(QStringLiteral("http://127.0.0.1:1/v1"))));
        QVERIFY(testenv::awaitVoid(state.test(AiLink::trelk), settingsWaitMs));
        QCOMPARE(asked, 1);
        QCOMPARE(state.check(AiLink::trelk)->text, QStringLiteral("токен входа Helper не отправлен: адрес не https и не адрес платформы"));
        answer = true;
        QVERIFY(testenv::awaitVoid(state.test(AiLink::trelk), settingsWaitMs));
        QCOMPARE(asked, 2);
        // The consent is stored as the address itself and not as a plain yes, so it covers this
        // address only.
        QCOMPARE(AppSettings::instance()->trelkModelTrusted(), QStringLiteral("http://127.0.0.1:1/v1"));
        QVERIFY(state.check(AiLink::trelk)->text.startsWith(QStringLiteral("нет связи: ")));
        // Once allowed, that address is not asked about again.
        QVERIFY(testenv::awaitVoid(state.test(AiLink::trelk), settingsWaitMs));
        QCOMPARE(asked, 2);
    }

    // The limit lies between 49 and 50: 49 stores nothing and 50 is kept. Letters store nothing as
    // well, and blanks around a number are cut off.
    void expressContext_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("49") << "49" << "";
        QTest::newRow("50") << "50" << "50";
        QTest::newRow("blanks around") << " 300 " << "300";
        QTest::newRow("letters") << "abc" << "";
    }
    void expressContext()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Opening opening = open(QStringLiteral("tuning"));
        QLineEdit *field = tuning()->expressContext();
        QCOMPARE(field->text(), QStringLiteral("250"));
        field->clear();
        QTest::keyClicks(field, typed);
        // For the refused inputs the expected value equals the one before typing, so the QTRY
        // check could pass at once. Running the queued work first gives a wrong write the chance
        // to show.
        settle();
        QTRY_COMPARE(AppSettings::instance()->_get("express_context_k"), stored);
        // The field keeps exactly what was typed, blanks and refused text included; only the
        // stored value is cleaned up.
        QCOMPARE(field->text(), typed);
    }

    // Agents assigned to some work get a block of their own, the rest are gathered under one
    // heading. "claude-server" counts as Claude Code, and the suffix about the role appears only
    // on the coding agent: Codex used just for prototypes is listed by its bare name.
    void agentBlocks_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QStringList>("other");
        QTest::addColumn<QString>("othersSubtitle");
        QTest::newRow("own server first") << Stored{{"coding_engine", "claude-server"}} << QStringList{"Claude Code — агент разработки"}
                                          << QStringList{"Codex", "Kimi"} << "Codex, Kimi — сейчас ни на одну работу не назначены";
        QTest::newRow("only codex") << Stored{{"coding_engine", "codex"}} << QStringList{"Codex — агент разработки"}
                                    << QStringList{"Claude Code", "Kimi"} << "Claude Code, Kimi — сейчас ни на одну работу не назначены";
        QTest::newRow("codex designs") << Stored{{"mockup_engine", "codex"}} << QStringList{"Claude Code — агент разработки", "Codex"}
                                       << QStringList{"Kimi"} << "Kimi — сейчас ни на одну работу не назначены";
    }
    void agentBlocks()
    {
        QFETCH(Stored, stored);
        QFETCH(QStringList, used);
        QFETCH(QStringList, other);
        QFETCH(QString, othersSubtitle);
        QVERIFY(storeOnly(stored));
        Opening opening = open(QStringLiteral("tuning"));
        QCOMPARE(tuning()->usedHeadings(), used);
        QCOMPARE(tuning()->otherHeadings(), other);
        QVERIFY(tuning()->others()->isVisibleTo(tuning()));
        QCOMPARE(tuning()->others()->subtitle(), othersSubtitle);
    }

    // A tuning row through its choices: the own model, clearing it, the engine changing under it.
    void tuneRow()
    {
        // The keys name the work and then the agent. Neither value is among the offered choices,
        // but they are treated differently: the unknown model is shown as the user's own, the
        // unknown effort falls back to "-".
        QVERIFY(storeOnly({{"tune_model@coding@claude", "my-model"}, {"tune_effort@coding@claude", "ultra"}}));
        AgentTunePanel panel;
        AgentTuneRow *row = panel.rows().first();
        QCOMPARE(row->heading()->text(), QStringLiteral("Разработка и чаты «С ИИ» — Claude Code"));
        QCOMPARE(row->model()->value(), AgentTuneRow::customMarker);
        QVERIFY(row->custom()->isVisibleTo(row));
        QCOMPARE(row->custom()->text(), QStringLiteral("my-model"));
        QCOMPARE(row->effort()->value(), QStringLiteral("-"));
        QCOMPARE(row->model()->texts().first(), QStringLiteral("общая: opus"));
        row->custom()->selectAll();
        QTest::keyClick(row->custom(), Qt::Key_Backspace);
        QTRY_COMPARE(AppSettings::instance()->tuneModel("coding", "claude"), QString());
        // The panel stands alone here with no window around it, so the test asks for the refresh
        // itself.
        panel.refresh();
        QVERIFY(!row->custom()->isVisibleTo(row));
        // "своя…" shows the field without storing; clearing it keeps it shown.
        row->model()->combo()->setCurrentIndex(row->model()->values().indexOf(AgentTuneRow::customMarker));
        // A combo box sends activated only for a choice made by the user, not for
        // setCurrentIndex(), so the signal is sent by hand to stand for the click.
        Q_EMIT row->model()->combo()->activated(row->model()->combo()->currentIndex());
        QVERIFY(row->custom()->isVisibleTo(row));
        QTest::keyClicks(row->custom(), "x");
        QTRY_COMPARE(AppSettings::instance()->tuneModel("coding", "claude"), QStringLiteral("x"));
        QTest::keyClick(row->custom(), Qt::Key_Backspace);
        QTRY_COMPARE(AppSettings::instance()->tuneModel("coding", "claude"), QString());
        panel.refresh();
        // After the same clearing the field was hidden above and stays here. The difference is
        // that the user has picked "своя…" by hand, and a refresh must not take the field away
        // while a new name is being typed.
        QVERIFY(row->custom()->isVisibleTo(row));
        // Codex resets the row and offers its four efforts.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setCodingEngine(QStringLiteral("codex"))));
        panel.refresh();
        QVERIFY(!row->custom()->isVisibleTo(row));
        // The first two entries are the general setting and "-"; the four efforts follow them.
        QCOMPARE(row->effort()->values(), (QStringList{"", "-", "low", "medium", "high", "xhigh"}));
        // The express row on Claude Code has no general items.
        AgentTuneRow express(QStringLiteral("express_build"), QStringLiteral("Агент сборки"), QStringLiteral("Модель сборки экспресса"));
        // The row was built while Codex was the engine, so it has to follow the change back to
        // Claude on its refresh and not keep the lists it was made with.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setCodingEngine(QStringLiteral("claude"))));
        express.refresh();
        QVERIFY(!express.model()->values().contains(QString()));
        QVERIFY(!express.effort()->values().contains(QString()));
        QCOMPARE(express.effort()->value(), QStringLiteral("xhigh"));
    }

    // Times are shown in seconds with one decimal, so 1234 ms becomes 1.2. Large numbers are
    // grouped by thousands and the file name loses its ending. A single slot is not mentioned,
    // while four are.
    void probeLines()
    {
        const Json ok = Json::parse(R"({"ok": true, "ms": 1234, "model": "m", "answer": "да", "context": 131072, "slots": 1, "model_file": "qwen3-30b.gguf", "context_train": 262144})");
        QCOMPARE(AiSettingsState::probeLine(ok), QStringLiteral("✓ m ответила за 1.2 с: «да»"));
        QCOMPARE(AiSettingsState::modelAbout(ok), QStringLiteral("Модель: qwen3-30b · окно 131 072 токенов на запрос · модель умеет до 262 144"));
        QCOMPARE(AiSettingsState::probeLine(Json{{"ok", false}, {"error", "нет связи с шлюзом"}, {"base", "http://gw"}}),
                 QStringLiteral("✗ модель: нет связи с шлюзом — шлюз http://gw"));
        // An answer without "ok" counts as a failure, and an error saying that the model is still
        // loading gets its own advice to wait.
        QCOMPARE(AiSettingsState::probeLine(Json::parse(R"({"model": "big", "error": "503 Loading model"})")),
                 QStringLiteral("✗ big ещё загружается на сервере — проверьте через полминуты"));
        // Missing fields are left out of the line, so an answer with nothing but slots gives just
        // that part.
        QCOMPARE(AiSettingsState::modelAbout(Json::parse(R"({"slots": 4})")), QStringLiteral("слотов 4"));
    }

    // The bench probe: only on a bench server, through its states.
    void benchProbe()
    {
        QVERIFY(storeOnly({}));
        Opening opening = open(QStringLiteral("tuning"));
        QVERIFY(!tuning()->benchProbe()->isVisibleTo(tuning()));
        // Closes the first window and drops its host, so the window opened below is built from the
        // new settings.
        cleanup();
        QVERIFY(storeOnly({{"server_url", fake->baseUrl()}, {"token", "tok"}}));
        // Confirms first that the fake's address is taken for a bench. Otherwise a hidden probe
        // below could not be told from a wrongly set up test.
        QCOMPARE(backendFor(fake->baseUrl()).id, QStringLiteral("bench"));
        fake->replyJson("POST", "/api/diagnostics/llm", 200, Json::parse(R"({"ok": true, "ms": 800, "model": "m", "answer": "да", "long": {"ok": false, "error": "timeout"}})"));
        Opening again = open(QStringLiteral("tuning"));
        QVERIFY(tuning()->benchProbe()->isVisibleTo(tuning()));
        QCOMPARE(tuning()->probeLine()->text(), QStringLiteral("Короткий запрос к модели стенда через платформу (тратит токены модели стенда, не ваши)"));
        tuning()->probeButton()->click();
        QTRY_VERIFY(!window()->state().probing());
        settle();
        QCOMPARE(tuning()->probeLine()->text(), QStringLiteral("✓ m ответила за 0.8 с: «да»"));
        QCOMPARE(tuning()->probeLine()->tone(), AiToneLabel::Tone::ok);
        // The nested "long" result is shown on its own line, so a failure with the large window
        // does not spoil the verdict of the short request.
        QCOMPARE(tuning()->probeLong()->text(), QStringLiteral("Модель с большим окном: ✗ модель: timeout"));
        // Replaces the earlier reply for the same path. A 404 means that the platform does not
        // know this request, so the text advises an update and says nothing against the model.
        fake->replyJson("POST", "/api/diagnostics/llm", 404, Json{{"detail", "Not Found"}});
        tuning()->probeButton()->click();
        QTRY_VERIFY(!window()->state().probing());
        settle();
        QCOMPARE(tuning()->probeLine()->text(), QStringLiteral("Проверки модели на этой платформе нет — обновите стенд"));
        QCOMPARE(tuning()->probeLine()->tone(), AiToneLabel::Tone::fail);
    }

    void summary()
    {
        AiSettingsSummary summary;
        QCOMPARE(summary.summaryText(), QStringLiteral("Разработка: Claude Code · Прототип и дизайн: Claude Code · Работа ИИ: модель Trelk"));
        QVERIFY(!summary.badge()->isVisibleTo(&summary));
        // The list of agents waiting for the user is shared by the process. The badge must follow
        // it at once, as no events are processed before the next check.
        AgentSetup::attention().publish({{QStringLiteral("kimi"), QStringLiteral("подтвердите вход")}});
        QVERIFY(summary.badge()->isVisibleTo(&summary));
        QCOMPARE(summary.waitingText(), QStringLiteral("Kimi Code ждёт вас: подтвердите вход"));
        LAYOUT_CHECK(&summary, layoutcheck::panelSize, QStringLiteral("AI settings summary"));
        // Mounted only now, because the summary is checked alone first; the button needs a host in
        // which the window can open.
        mount();
        summary.openButton()->click();
        settle();
        QVERIFY(window());
        QCOMPARE(window()->currentTab(), int(Tab::connections));
        // The button leads to the agent that is waiting, so the window opens on the connections
        // with the Kimi card in focus.
        QCOMPARE(window()->state().focus(), std::optional<AiLink>(AiLink::kimi));
        // Emptied again, so that no waiting agent is left behind in the shared list after this
        // test.
        AgentSetup::attention().publish({});
    }
};

// The moc include that follows is needed because the class with Q_OBJECT is defined in this source
// and not in a header.
TRELK_TEST_MAIN(TestAiSettings)
#include "test_ai_settings.moc"
