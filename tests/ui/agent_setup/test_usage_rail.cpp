/*
 * Checks the usage rail at the foot of a project's side menu, its popover, its settings panel and
 * the helpers that choose their colours and texts. Fake agent programs supply the data: a test
 * sets an answer, pollOnce() lets a service read it, and the widgets are then judged by labels
 * found by object name or by painted pixels. Services, settings and fakes outlive a single test,
 * so cleanup() shows the agents again and clears the fake modes. It does not clear answers, so a
 * test that needs certain limits polls for them itself.
 */
#include "../../services/agent_setup/usage_fixture.h"
#include "layout_check.h"
#include "queued_run.h"
#include "test_env.h"

#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/usage_polling.h"
#include "services/agent_setup/usage_services.h"
#include "ui/agent_setup/usage_rail.h"
#include "ui/agent_setup/usage_settings_panel.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/projects/project_screen.h"
#include "ui/projects/project_sections.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QByteArray claudeAnswer(const QString &text) { return json::dump(Json{{"result", text.toStdString()}}); }

// Four windows, one more than a rail row draws, with ratios that become 30%, 85%, 95% and 10% in
// the popover. Only the five-hour window carries a reset time, so the other three also cover a
// limit without one.
QByteArray kimiFour()
{
    return json::dump(Json{{"code", 0},
                           {"data",
                            {{"kind", "ok"},
                             {"quota",
                              {{"usages",
                                {{"limit5h", {{"usedRatio", 0.3}, {"resetAt", "2026-01-05T10:00:00Z"}}},
                                 {"limit7d", {{"usedRatio", 0.85}}},
                                 {"monthTotal", {{"usedRatio", 0.95}}},
                                 {"monthCode", {{"usedRatio", 0.1}}}}}}}}}});
}

// The side menu of a project screen, with the rail at its bottom, beside an empty body.
struct Screen {
    QWidget window;
    // Owned by the window through its layouts. It stays null if the section factory returns some
    // other widget, which is why a test can check it before use.
    AgentUsageRail *rail = nullptr;

    Screen()
    {
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto *menu = new QWidget(&window);
        menu->setFixedWidth(112);
        auto *column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        QWidget *made = ProjectSections::create(ProjectPart::agentUsageRail, ProjectSectionContext{});
        rail = qobject_cast<AgentUsageRail *>(made);
        column->addWidget(made);
        row->addWidget(menu);
        row->addStretch(1);
    }
};

// Collects label texts in child order, hidden labels included, so a comparison with a list also
// checks the order in which the rows were built.
QStringList texts(const QWidget *root, const QString &name)
{
    QStringList found;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        found << label->text();
    return found;
}

// Runs of painted bar pixels along a row of the rail, right of the names.
int barsInRow(AgentUsageRail *rail, int row)
{
    // The picture is in device pixels while the rail's sizes are logical, so each offset is
    // multiplied by the scale. At scale 2 the 6 px top margin is 12 pixels of the image.
    const QImage image = rail->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const int y = int((6 + row * AgentUsageRail::rowHeight + AgentUsageRail::rowHeight / 2.0) * scale);
    // The background is sampled close to the top right corner, above the first row. The count is
    // right only while nothing is painted there and the gaps between bars show this same colour.
    const QRgb background = image.pixel(int(image.width() - 2), int(2 * scale));
    int runs = 0;
    bool inside = false;
    for (int x = int((8 + AgentUsageRail::nameWidth + 3) * scale); x < image.width() - int(8 * scale); ++x) {
        // A bar counts once, where the background changes to paint. Background, bar, bar,
        // background, bar along x gives 2 runs, so bars that touch would count as one.
        const bool painted = image.pixel(x, y) != background;
        if (painted && !inside)
            ++runs;
        inside = painted;
    }
    return runs;
}

} // namespace

// The show() helper waits until the setting is stored, so the lines after it see the new choice. A
// QVERIFY that fails inside such a helper marks the test as failed but returns only from the
// helper, not from the test that called it.
class TestUsageRail : public UsageTest {
    Q_OBJECT

    void show(const char *agent, bool on) { QVERIFY(testenv::awaitVoid(_settings->setShowAgentUsage(QString::fromLatin1(agent), on))); }

    // Does nothing unless TRELK_SHOTS names a folder. Otherwise it saves the window in both themes
    // and goes back to the light one, so that taking screenshots does not change the theme for
    // later tests.
    void shoot(QWidget *window, const QString &name)
    {
        const QByteArray folder = qgetenv("TRELK_SHOTS");
        if (folder.isEmpty())
            return;
        for (const bool dark : {false, true}) {
            applyTrelkTheme(dark);
            testenv::queuedRun();
            window->grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + name + (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png")));
        }
        applyTrelkTheme(false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installFakes());
        applyTrelkTheme(false);
    }

    // Runs after each test function and each data row, also after a failed one. A hidden agent or
    // a fake left in "fail" or "hang" would otherwise change the result of the next test.
    void cleanup()
    {
        for (const char *agent : {"claude", "codex", "kimi"})
            show(agent, true);
        for (auto *fake : {_claude.get(), _codex.get(), _kimi.get()})
            fake->mode(QString());
    }

    // The rows sit on both sides of each limit: 90 and above is the danger colour, 80 to 89
    // orange, and below 80 green. Moving a limit by one percent breaks a row here.
    void thresholdColour_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("100") << 100 << TrelkTokens::danger();
        QTest::newRow("90") << 90 << TrelkTokens::danger();
        QTest::newRow("89") << 89 << QColor::fromRgba(0xFFF57C00);
        QTest::newRow("80") << 80 << QColor::fromRgba(0xFFF57C00);
        QTest::newRow("79") << 79 << QColor::fromRgba(0xFF43A047);
        QTest::newRow("0") << 0 << QColor::fromRgba(0xFF43A047);
    }
    void thresholdColour()
    {
        QFETCH(int, used);
        QTEST(usageColour(used), "colour");
    }

    // A known window name gets a Russian title, and a label is added after a dot. A plain number
    // is read as minutes, and an unknown name is shown as it came, so a new kind of window still
    // has a title.
    void windowTitle_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::newRow("session") << "session" << "" << "Сессия";
        QTest::newRow("week of a family") << "week" << "Opus" << "Неделя · Opus";
        QTest::newRow("month total") << "monthTotal" << "" << "Месяц · общий";
        QTest::newRow("month code") << "monthCode" << "" << "Месяц · код";
        QTest::newRow("minutes") << "60" << "" << "60 мин";
        QTest::newRow("unknown") << "daily" << "" << "daily";
    }
    void windowTitle()
    {
        QFETCH(QString, window);
        QFETCH(QString, label);
        QTEST(usageWindowTitle(UsageLimit{window, label, 0, {}}), "title");
    }

    // Times in ISO form, with or without milliseconds, are moved to the given zone: 10:00 UTC is
    // 13:00 in Moscow. Text that is not such a time comes back unchanged, because an agent may
    // report its reset in words.
    void timeText()
    {
        const QTimeZone moscow("Europe/Moscow");
        QCOMPARE(usageTimeText(QStringLiteral("2026-01-05T10:00:00.000Z"), moscow), QStringLiteral("05.01 13:00"));
        QCOMPARE(usageTimeText(QStringLiteral("2026-11-30T23:05:00Z"), QTimeZone::utc()), QStringLiteral("30.11 23:05"));
        QCOMPARE(usageTimeText(QStringLiteral("Jan 5, 10am"), moscow), QStringLiteral("Jan 5, 10am"));
    }

    // The settings choose the rail's agents, in the order Codex, Claude, Kimi; none leaves no trace.
    void settingsChooseAgents()
    {
        Screen screen;
        AgentUsageSettings settings;
        QVERIFY(screen.rail);
        QCOMPARE(screen.rail->agents(), QList<LocalAgent>({LocalAgent::codex, LocalAgent::claude, LocalAgent::kimi}));
        QCOMPARE(screen.rail->accessibleName(), QStringLiteral("Лимиты агентов"));
        QCOMPARE(settings.box(QStringLiteral("claude"))->text(), QStringLiteral("Claude Code"));
        QVERIFY(settings.box(QStringLiteral("kimi"))->isChecked());

        // The click stores the setting asynchronously, so the test polls for the stored value
        // before it looks at the rail.
        settings.box(QStringLiteral("codex"))->click();
        QTRY_VERIFY(!_settings->showAgentUsage(QStringLiteral("codex")));
        QCOMPARE(screen.rail->agents(), QList<LocalAgent>({LocalAgent::claude, LocalAgent::kimi}));
        show("claude", false);
        show("kimi", false);
        // The setting was changed past the panel, so the box has to follow the settings and not
        // just its own clicks.
        QVERIFY(!settings.box(QStringLiteral("kimi"))->isChecked());
        screen.window.resize(400, 300);
        screen.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.window));
        // The window is first shown with no agent chosen. The rail must stay hidden although its
        // parent appears, and its zero size hint keeps it from reserving room in the menu.
        QVERIFY(screen.rail->isHidden());
        QCOMPARE(screen.rail->sizeHint(), QSize(0, 0));
        show("kimi", true);
        QVERIFY(screen.rail->isVisible());
        QCOMPARE(screen.rail->agents(), QList<LocalAgent>({LocalAgent::kimi}));
    }

    void settingsLayout()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->addWidget(new AgentUsageSettings(&window));
        column->addStretch(1);
        LAYOUT_CHECK(&window, layoutcheck::panelSize, QStringLiteral("usage settings"));
        shoot(&window, QStringLiteral("usage_settings"));
    }

    // Bars and details: at most three bars a row, every window in the popover, the error under them.
    void railAndPopover()
    {
        if (!UsageFakeProgram::kimiRunnable())
            QSKIP("the Kimi Code stand-in needs /usr/bin/python3");
        // The "(all models)" week has no family, so its title is plain "Неделя". The reset "5pm"
        // is not an ISO time and is shown as written, without the zone in brackets.
        _claude->answer(claudeAnswer(QStringLiteral("Current session: 95% used · resets 5pm (Europe/Moscow)\n"
                                                    "Current week (all models): 40% used · resets Jan 5, 10am (Europe/Moscow)")));
        QVERIFY(pollOnce(UsageService::instance()));
        _kimi->answer(kimiFour());
        QVERIFY(pollOnce(KimiUsageService::instance()));
        QCOMPARE(KimiUsageService::instance().limits().size(), 4);
        // With Codex hidden, row 0 of the rail is Claude and row 1 is Kimi; the pixel counts below
        // rely on that.
        show("codex", false);

        Screen screen;
        screen.window.resize(layoutcheck::windowSize);
        screen.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.window));
        QCOMPARE(barsInRow(screen.rail, 0), 2);
        // The service holds four Kimi limits, yet the row stops at three bars. The fourth is seen
        // only in the popover.
        QCOMPARE(barsInRow(screen.rail, 1), 3);

        screen.rail->click();
        UsagePopover *popover = screen.rail->popover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->isVisible());
        QCOMPARE(texts(popover, QStringLiteral("usageAgent")), QStringList({"Claude Code", "Kimi"}));
        QCOMPARE(texts(popover, QStringLiteral("usageWindow")),
                 QStringList({"Сессия", "Неделя", "Сессия", "Неделя", "Месяц · общий", "Месяц · код"}));
        QCOMPARE(texts(popover, QStringLiteral("usagePercent")), QStringList({"95%", "40%", "30%", "85%", "95%", "10%"}));
        QVERIFY(texts(popover, QStringLiteral("usageReset")).contains(QStringLiteral("Сброс 5pm")));
        QCOMPARE(texts(popover, QStringLiteral("usageUpdated")).size(), 2);
        // The panel sits right of the rail, its bottom 4 px above the rail's.
        const QRect rail(screen.rail->mapTo(&screen.window, QPoint(0, 0)), screen.rail->size());
        // QRect::bottom() is one less than top plus height. Both sides use it, so the difference
        // is exactly the 4 px gap.
        QCOMPARE(popover->panel()->geometry().bottom(), rail.bottom() - 4);
        QVERIFY(popover->panel()->geometry().left() > rail.right());
        QCOMPARE(popover->panel()->width(), 318);
        LAYOUT_CHECK(&screen.window, layoutcheck::windowSize, QStringLiteral("usage popover"));

        // A failed refresh keeps the windows and adds its error; the panel follows while open.
        _claude->mode(QStringLiteral("fail"));
        // This poll gets no usable answer, and pollOnce() is still expected to return true. The
        // error label appears once, for Claude alone, while the six windows already read stay
        // listed.
        QVERIFY(pollOnce(UsageService::instance()));
        QCOMPARE(texts(popover, QStringLiteral("usageError")), QStringList({UsagePoller::emptyText}));
        QCOMPARE(texts(popover, QStringLiteral("usageWindow")).size(), 6);
        LAYOUT_CHECK(&screen.window, layoutcheck::windowSize, QStringLiteral("usage popover with an error"));
        shoot(&screen.window, QStringLiteral("usage_popover"));

        // A narrow, low window: the panel narrows and its content scrolls.
        LAYOUT_CHECK(&screen.window, QSize(420, 300), QStringLiteral("usage popover, small window"));
        QCOMPARE(popover->panel()->width(), 280);
        QVERIFY(popover->panel()->height() <= 300 - 72);

        // A tap outside the panel closes it, the rail opens it again, "Закрыть" closes it.
        QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(390, 10));
        QTRY_VERIFY(!screen.rail->popover());
        screen.rail->click();
        QVERIFY(screen.rail->popover());
        screen.rail->popover()->findChild<QToolButton *>(QStringLiteral("usageClose"))->click();
        QTRY_VERIFY(!screen.rail->popover());
    }

    // The project screen puts the rail at the bottom of its side menu, except for a client's project.
    void projectScreenHostsRail()
    {
        Project project;
        project.id = QStringLiteral("p1");
        project.slug = QStringLiteral("shop");
        project.name = QStringLiteral("Магазин");
        project.func = QStringLiteral("developer");
        ProjectScreen screen(project, {}, {}, {});
        AgentUsageRail *rail = screen.findChild<AgentUsageRail *>();
        QVERIFY(rail);
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(rail->isVisible());
        QCOMPARE(rail->width(), rail->parentWidget()->width());
        const QRect placed(rail->mapTo(&screen, QPoint(0, 0)), rail->size());
        // A rail flush with the bottom edge has bottom() equal to height minus 1, so this allows a
        // gap of one pixel at most.
        QVERIFY(placed.bottom() >= screen.height() - 2);
        rail->click();
        QVERIFY(rail->popover());
        shoot(&screen, QStringLiteral("project_screen_rail"));
        rail->closePopover();

        // Only the role differs from the project above, so the missing rail can have no other
        // cause.
        project.func = QStringLiteral("client");
        ProjectScreen client(project, {}, {}, {});
        QVERIFY(!client.findChild<AgentUsageRail *>());
    }

    // While a shown agent refreshes the refresh button turns; it refreshes every shown agent.
    void refreshButton()
    {
        // Only Claude stays shown, so the button's busy state and the call count below depend on
        // one service.
        show("codex", false);
        show("kimi", false);
        Screen screen;
        screen.window.resize(layoutcheck::windowSize);
        screen.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.window));
        screen.rail->click();
        BusyButton *refresh = screen.rail->popover()->refreshButton();
        QVERIFY(!refresh->busy());
        QCOMPARE(refresh->toolTip(), QStringLiteral("Обновить лимиты"));

        // Polling off, the button asks nothing.
        _claude->clear();
        refresh->click();
        // A refresh is busy from its start, before any program runs.
        QVERIFY(testenv::queuedRun());
        QVERIFY(!UsageService::instance().busy());
        QVERIFY(!refresh->busy());
        QCOMPARE(_claude->calls(), 0);

        _claude->answer(claudeAnswer(QStringLiteral("Current session: 10% used")));
        UsageService::instance().setEnabled(true);
        // Enabling may start a poll of its own. Waiting for it to end and then clearing the count
        // leaves only the calls that the click causes.
        QTRY_VERIFY_WITH_TIMEOUT(!UsageService::instance().busy(), 15000);
        _claude->clear();
        // A program that hangs keeps the refresh going long enough to see the button busy and
        // disabled; a quick answer could end it between two checks.
        _claude->mode(QStringLiteral("hang"));
        refresh->click();
        QTRY_VERIFY(refresh->busy());
        QVERIFY(!refresh->isEnabled());
        QTRY_VERIFY(_claude->running());
        QCOMPARE(_claude->calls(), 1);
        // Turning polling off in the middle of a refresh must free the button and also end the
        // hanging program, or the process would outlive the test.
        UsageService::instance().setEnabled(false);
        QTRY_VERIFY(!refresh->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!_claude->running(), 5000);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file and not in
// a header.
TRELK_TEST_MAIN(TestUsageRail)
#include "test_usage_rail.moc"
