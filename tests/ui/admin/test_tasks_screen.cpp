// The tasks tab and the task card against the fake platform: epics with their totals, bars, marks
// and tasks, versions with the build button, failures of the first and of a later load, a failed
// build, overlapping loads, replies after closing, the card's blocks and links, and the layout.
#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/admin/task_dialog.h"
#include "ui/admin/task_dialog_state.h"
#include "ui/admin/tasks_screen.h"
#include "ui/admin/tasks_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/markdown_text.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// One load asks for both paths, and a failure of either one fails the load as a whole.
const QString epicsPath = QStringLiteral("/api/projects/p1/epics");
const QString releasesPath = QStringLiteral("/api/projects/p1/releases");

// Has neither a function nor a workgroup role. Tests that depend on rights set them on their copy
// or pass canBuild directly.
Project tasksProject()
{
    Project project;
    project.id = QStringLiteral("p1");
    project.slug = QStringLiteral("shop");
    project.name = QStringLiteral("Магазин");
    return project;
}

// Three epics that differ in what they lack. E1 is finished and accepted; E2 is in rework and has
// a string among its tasks, which must be passed over; E3 has an unknown status and neither tasks
// nor a done count. The totals are read from the reply and not added up: they say 9 tasks, while
// the epics' own totals make 3 + 4 + 0 = 7.
Json richEpics()
{
    return Json{{"totals", Json{{"epics_done", 1}, {"epics", 3}, {"tasks_done", 4}, {"tasks", 9}, {"progress", 44}}},
                {"epics", Json::array({Json{{"id", "E1"}, {"title", "Каталог и корзина покупателя"}, {"status", "done"}, {"tasks_done", 3}, {"tasks_total", 3},
                                            {"review", Json{{"verdict", "accepted"}, {"source", "full"}}},
                                            {"tasks", Json::array({Json{{"id", "E1-T1"}, {"title", "Список товаров"}, {"status", "done"}}})}},
                                       Json{{"id", "E2"}, {"title", "Оплата"}, {"status", "inprogress"}, {"tasks_done", 1}, {"tasks_total", 4},
                                            {"review", Json{{"verdict", "rework"}}},
                                            {"tasks", Json::array({Json{{"id", "E2-T1"}, {"title", "Платёжный шлюз"}, {"status", "todo"}, {"available", true}},
                                                                   Json{{"id", "E2-T2"}, {"title", "Чеки"}, {"status", "blocked"}}, "not a task"})}},
                                       Json{{"id", "E3"}, {"title", "Доставка"}, {"status", "paused"}, {"tasks_total", 0}}})}};
}

// The first release is being built and has no notes. The second has notes but no state, which is
// why tests that open a release click the one at index 1.
Json richReleases()
{
    return Json{{"items", Json::array({Json{{"version", "1.1"}, {"state", "generating"}, {"epics", Json::array({"E1", "E2"})}},
                                       Json{{"version", "1.0"}, {"epics", Json::array({"E1"})}, {"notes_md", "## Что нового\n\n- каталог"}}})},
                {"candidates", Json::array({"E1"})}};
}

} // namespace

class TestTasksScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // The stack takes ownership of the screen, so it lives until cleanup() resets the window. The
    // load is still under way on return; call settled() before looking at the content.
    TasksScreen *shown(bool canBuild = true)
    {
        auto *screen = new TasksScreen(tasksProject(), canBuild, _navigator.get());
        _window->addWidget(screen);
        _window->setCurrentWidget(screen);
        return screen;
    }

    // Waits for the first load to end either way, so true does not mean success. The state changes
    // before the widgets do, and the queued run lets them catch up; without it a test could read
    // the old rows.
    static bool settled(TasksScreen *screen)
    {
        const bool done = QTest::qWaitFor([screen] { return screen->state()->loaded() || !screen->state()->error().isEmpty(); }, 10000);
        testenv::queuedRun();
        return done;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
    }

    // Sets up a rich reply for both paths. A test that needs another one sets it for the same path
    // before it makes the screen, and the later reply takes over.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _platform.replyJson("GET", epicsPath, 200, richEpics());
        _platform.replyJson("GET", releasesPath, 200, richReleases());
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void cleanup()
    {
        // A check that fails returns from its test at once and may leave a dialog open. It is
        // rejected, and its task gets a turn to end, while the navigator and the window still
        // exist.
        testui::rejectShownDialogs();
        testenv::queuedRun();
        _navigator.reset();
        _window.reset();
    }

    // The edit right is enough to build, and so is owning the workgroup with the right to view
    // alone. A client may not build even with the edit right.
    void theTabIsRegistered_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QString>("func");
        QTest::addColumn<QString>("wgRole");
        QTest::addColumn<bool>("canBuild");
        QTest::newRow("editor") << "edit" << "developer" << "" << true;
        QTest::newRow("reader, workgroup owner") << "view" << "developer" << "owner" << true;
        QTest::newRow("commenter") << "comment" << "lead" << "member" << false;
        QTest::newRow("customer with the edit right") << "edit" << "client" << "" << false;
    }
    void theTabIsRegistered()
    {
        QFETCH(QString, permission);
        QFETCH(QString, func);
        QFETCH(QString, wgRole);
        QFETCH(bool, canBuild);
        Project project = tasksProject();
        project.func = func;
        project.wgRole = wgRole;
        QCOMPARE(tasksCanBuild(project, permission), canBuild);
        // Declared before the section, because the section's context points to it and locals are
        // destroyed in reverse order.
        ProjectScreenState screen(project, QStringLiteral("me"));
        ProjectSectionContext context;
        context.project = project;
        context.screen = &screen;
        std::unique_ptr<QWidget> section(ProjectSections::create(ProjectTab::tasks, context));
        // The cast shows that the registry makes this very screen for the tasks tab.
        auto *tasks = qobject_cast<TasksScreen *>(section.get());
        QVERIFY(tasks);
        // The section is never shown here, so creating it is enough to start the load.
        QVERIFY(_platform.waitForRequests("GET", epicsPath, 1));
        // A project event that may change epics loads again.
        Q_EMIT screen.events().reloadRequested(ProjectTab::tasks);
        // The count includes the request of the first load, so 2 means exactly one more.
        QVERIFY(_platform.waitForRequests("GET", epicsPath, 2));
    }

    void epicsAsShown()
    {
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.totals"), testui::Blanks::keep), QStringList{"Эпиков закрыто 1 из 3, задач 4 из 9 — 44%"});
        // E3 has no done count, and the missing number leaves a blank before the slash. It has no
        // review either, so its third part is dropped along with the dot.
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.epic.subtitle"), testui::Blanks::keep),
                 (QStringList{"E1 · задач 3/3 · ✓ принят сверкой", "E2 · задач 1/4 · ↻ на доработке", "E3 · задач /0"}));
        // A status without a translation, here paused, is shown as it came.
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.epic.status"), testui::Blanks::keep), (QStringList{"готово", "в работе", "paused"}));
        QList<int> bars;
        for (QProgressBar *bar : screen->findChildren<QProgressBar *>(QStringLiteral("tasks.epic.progress")))
            bars << bar->value();
        // The bars count in thousandths: 3 of 3 gives 1000, 1 of 4 gives 250, and a total of 0
        // gives 0.
        QCOMPARE(bars, (QList<int>{1000, 250, 0}));
        QVERIFY(testui::shownTexts(screen, QStringLiteral("tasks.no-epics"), testui::Blanks::keep).isEmpty());
    }

    void epicsOpen_data()
    {
        QTest::addColumn<int>("epic");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("two tasks, one available, one unknown status") << 1 << QStringList{"можно брать", "blocked"};
        QTest::newRow("without tasks, it does not open") << 2 << QStringList{};
    }
    void epicsOpen()
    {
        QFETCH(int, epic);
        QFETCH(QStringList, statuses);
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        // value() gives null for an index out of range where operator[] would assert, so a missing
        // row fails the check below and does not end the program.
        QWidget *head = screen->findChildren<QWidget *>(QStringLiteral("tasks.epic.head")).value(epic);
        QVERIFY(head);
        // A QPointer turns null when its widget is deleted, which shows later whether a card was
        // thrown away and made again.
        QList<QPointer<QWidget>> cards;
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("tasksEpic")))
            cards << card;
        QCOMPARE(cards.size(), 3);
        QTest::mouseClick(head, Qt::LeftButton);
        testenv::queuedRun();
        // Widgets given to deleteLater() die only when this event is delivered, and ordinary event
        // processing may leave it waiting. Without this line a discarded card could still look
        // alive in the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.task.status"), testui::Blanks::keep), statuses);
        // A click on an epic without a task list does not enter it into the expanded set.
        QCOMPARE(screen->state()->expanded().size(), statuses.isEmpty() ? 0 : 1);
        // Opening one epic makes no card again, its own included.
        for (const QPointer<QWidget> &card : std::as_const(cards))
            QVERIFY(card);
        // The unknown status is grey like "впереди".
        if (!statuses.isEmpty())
            QCOMPARE(TasksScreenState::statusColour(QStringLiteral("blocked")), TasksScreenState::statusColour(QStringLiteral("todo")));
        // Open epics stay open across a reload.
        QVERIFY(testenv::awaitVoid(screen->state()->load()));
        testenv::queuedRun();
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.task.status"), testui::Blanks::keep), statuses);
    }

    // An empty list differs from a missing one: E3 in richEpics() does not open, while this epic
    // does and shows no rows.
    void anEmptyTaskListOpensToNothing()
    {
        _platform.replyJson("GET", epicsPath, 200,
                            Json{{"epics", Json::array({Json{{"id", "E9"}, {"title", "Пусто"}, {"status", "todo"}, {"tasks", Json::array()}}})}});
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        // Without totals in the reply the line shows zeros, even though there is one epic below
        // it.
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.totals"), testui::Blanks::keep), QStringList{"Эпиков закрыто 0 из 0, задач 0 из 0 — 0%"});
        QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("tasks.epic.head")), Qt::LeftButton);
        testenv::queuedRun();
        QVERIFY(screen->state()->expanded().contains(QStringLiteral("E9")));
        QVERIFY(screen->findChildren<QWidget *>(QStringLiteral("tasks.task")).isEmpty());
    }

    void noEpics()
    {
        // The reply has totals but no epics key. The empty text then replaces the totals line,
        // which would have nothing to sum up.
        _platform.replyJson("GET", epicsPath, 200, Json{{"totals", Json{{"epics", 0}}}});
        _platform.replyJson("GET", releasesPath, 200, Json::object());
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.no-epics"), testui::Blanks::keep), QStringList{"Эпиков пока нет — они появятся после подготовки к разработке."});
        QVERIFY(testui::shownTexts(screen, QStringLiteral("tasks.totals"), testui::Blanks::keep).isEmpty());
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.no-releases"), testui::Blanks::keep), QStringList{"Версий ещё не выпускали."});
        // shown() allows building by default, so the button is absent for want of candidates and
        // not of rights.
        QVERIFY(!testui::shownChild<QPushButton>(screen, QStringLiteral("tasks.release.build")));
    }

    // The button needs both the right to build and at least one candidate. The count line depends
    // on the candidates alone: with two of them and no right, it says 2 and there is no button.
    void releases_data()
    {
        QTest::addColumn<bool>("canBuild");
        QTest::addColumn<Json>("candidates");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QStringList>("countLine");
        QTest::newRow("may build, one candidate") << true << Json(Json::array({"E1"})) << true << QStringList{"Закрыто эпиков для новой версии: 1"};
        QTest::newRow("may not build") << false << Json(Json::array({"E1", "E2"})) << false << QStringList{"Закрыто эпиков для новой версии: 2"};
        QTest::newRow("nothing to build") << true << Json(Json::array()) << false << QStringList{};
    }
    void releases()
    {
        QFETCH(bool, canBuild);
        QFETCH(Json, candidates);
        QFETCH(bool, button);
        QFETCH(QStringList, countLine);
        Json reply = richReleases();
        // The releases stay the same in all rows; the candidates are the one part of the reply
        // that varies.
        reply["candidates"] = candidates;
        _platform.replyJson("GET", releasesPath, 200, reply);
        TasksScreen *screen = shown(canBuild);
        QVERIFY(settled(screen));
        QCOMPARE(testui::shownChild<QPushButton>(screen, QStringLiteral("tasks.release.build")) != nullptr, button);
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.candidates"), testui::Blanks::keep), countLine);
        // A release without a state has just the number of its epics in the subtitle.
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.release.subtitle"), testui::Blanks::keep), (QStringList{"собирается · эпиков: 2", "эпиков: 1"}));
        // A release opens to its notes.
        QVERIFY(!testui::shownChild<QWidget>(screen, QStringLiteral("tasks.release.notes")));
        // Clicks version 1.0, the release that has notes.
        QTest::mouseClick(screen->findChildren<QWidget *>(QStringLiteral("tasks.release.head")).value(1), Qt::LeftButton);
        QTRY_VERIFY(testui::shownChild<QWidget>(screen, QStringLiteral("tasks.release.notes")));
    }

    // The last column counts the requests for epics over the whole test. The screen's first load
    // makes 1, a successful build loads again and makes it 2, and a refused one leaves it at 1.
    void building_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("snacks");
        QTest::addColumn<int>("loads");
        QTest::newRow("built") << 200 << QStringList{"Собираю версию 1.2"} << 2;
        QTest::newRow("refused") << 409 << QStringList{"Нет закрытых эпиков"} << 1;
    }
    void building()
    {
        QFETCH(int, status);
        QFETCH(QStringList, snacks);
        QFETCH(int, loads);
        _platform.replyJson("POST", releasesPath, status, status == 200 ? Json{{"version", "1.2"}} : Json{{"error", "Нет закрытых эпиков"}});
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        QStringList told;
        // Replaces the screen's way of showing messages so that the texts can be counted. The list
        // is a local while the screen lives until cleanup(), so the test waits for the build to
        // end before it returns.
        screen->state()->setSnack([&told](QString text) { told << text; });
        auto *build = testui::shownChild<QPushButton>(screen, QStringLiteral("tasks.release.build"));
        QVERIFY(build && build->isEnabled());
        build->click();
        // Checked right after the click, before any event is processed: the flag is set at once
        // and not when the reply comes.
        QVERIFY(screen->state()->building());
        testenv::queuedRun();
        // The button follows the flag only after a queued run. It is the same button throughout,
        // so the pointer stays good even across the reload that follows a successful build.
        QVERIFY(!build->isEnabled());
        QTRY_VERIFY(!screen->state()->building());
        testenv::queuedRun();
        QVERIFY(build->isEnabled());
        // Exactly one message is expected for either outcome, so a build that succeeds must not
        // also report something else.
        QCOMPARE(told.size(), 1);
        // Looks for the words inside the message, as there may be more text around them.
        QVERIFY2(told.first().contains(snacks.first()), qPrintable(told.first()));
        QCOMPARE(_platform.requests("GET", epicsPath).size(), loads);
    }

    void aFailedFirstLoadShowsTheErrorAndRetries()
    {
        // The epics still answer with 200 here. One failed request of the two is enough for the
        // screen to show the error and no totals.
        _platform.replyJson("GET", releasesPath, 500, Json{{"error", "База недоступна"}});
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        auto *error = testui::shownChild<ErrorNotice>(screen, QStringLiteral("tasks.error"));
        QVERIFY(error);
        QVERIFY(!testui::shownChild<QWidget>(screen, QStringLiteral("tasks.loading")));
        QVERIFY(!testui::shownChild<QLabel>(screen, QStringLiteral("tasks.totals")));
        // The good reply has to be in place before the click, since the retry sends its request
        // straight away.
        _platform.replyJson("GET", releasesPath, 200, richReleases());
        QPushButton *retry = nullptr;
        // The button is found by its text, and within the notice, so another button with the same
        // words elsewhere would not do.
        for (QPushButton *button : error->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Повторить"))
                retry = button;
        QVERIFY(retry && retry->isVisibleTo(error));
        retry->click();
        // settled() would not help here: the old error could satisfy it before the retry ends.
        // Waiting for loaded() asks for a success.
        QTRY_VERIFY(screen->state()->loaded());
        testenv::queuedRun();
        QVERIFY(!testui::shownChild<ErrorNotice>(screen, QStringLiteral("tasks.error")));
        // A successful load clears the earlier error from the state as well as from the screen.
        QVERIFY(screen->state()->error().isEmpty());
    }

    void aLaterFailureKeepsWhatIsShown()
    {
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        // The reply has no error text of its own, yet the state must still end up with a message.
        _platform.replyJson("GET", epicsPath, 502, Json::object());
        QVERIFY(testenv::awaitVoid(screen->state()->load()));
        testenv::queuedRun();
        QVERIFY(!screen->state()->error().isEmpty());
        // The state keeps the error, but the notice belongs to a screen with nothing to show.
        // After one successful load the three epics stay in place.
        QVERIFY(!testui::shownChild<ErrorNotice>(screen, QStringLiteral("tasks.error")));
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("tasks.epic.subtitle"), testui::Blanks::keep).size(), 3);
    }

    void overlappingLoads()
    {
        TasksScreenState state(tasksProject(), true);
        // The first load is slow and answers with the old epics; the second is quick with new ones.
        _platform.replyOnce("GET", epicsPath, FakeReply::json(200, Json{{"epics", Json::array({Json{{"id", "OLD"}}})}}).withDelay(400));
        _platform.replyOnce("GET", epicsPath, FakeReply::json(200, Json{{"epics", Json::array({Json{{"id", "NEW"}}})}}));
        auto first = state.load();
        // The second load may start only after the platform has the first request. Otherwise the
        // two could arrive in the other order and swap their replies.
        QVERIFY(_platform.waitForRequests("GET", epicsPath, 1));
        auto second = state.load();
        QVERIFY(testenv::awaitVoid(std::move(second)));
        QCOMPARE(json::asText(json::field(state.epicList().value(0), "id")), QStringLiteral("NEW"));
        // The slow answer arrives after the newer one has been applied and has to be dropped. Both
        // loads are awaited before the state leaves the scope, as they still run on it.
        QVERIFY(testenv::awaitVoid(std::move(first)));
        QCOMPARE(json::asText(json::field(state.epicList().value(0), "id")), QStringLiteral("NEW"));
    }

    void repliesAfterClosingAreDropped()
    {
        _platform.reply("GET", epicsPath, FakeReply::json(200, richEpics()).withDelay(200));
        TasksScreenState state(tasksProject(), true);
        auto loading = state.load();
        // Disposed of while the reply is still 200 ms away. The state itself stays alive until the
        // load has ended.
        state.dispose();
        QVERIFY(testenv::awaitVoid(std::move(loading)));
        QVERIFY(!state.loaded());
        // A dropped reply counts neither as a load nor as a failure, so both marks stay as they
        // were at the start.
        QVERIFY(state.error().isEmpty());
    }

    // The share is done divided by total, held to at most 1: 5 of 4 would be 1.25 and gives 1. A
    // total that is 0 or missing gives 0, so there is no division by zero.
    void progressRules_data()
    {
        QTest::addColumn<Json>("epic");
        QTest::addColumn<double>("share");
        QTest::newRow("half") << Json(Json{{"tasks_done", 2}, {"tasks_total", 4}}) << 0.5;
        QTest::newRow("total 0") << Json(Json{{"tasks_done", 2}, {"tasks_total", 0}}) << 0.0;
        QTest::newRow("total missing") << Json(Json{{"tasks_done", 2}}) << 0.0;
        QTest::newRow("more done than total") << Json(Json{{"tasks_done", 5}, {"tasks_total", 4}}) << 1.0;
    }
    void progressRules()
    {
        QFETCH(Json, epic);
        QFETCH(double, share);
        QCOMPARE(TasksScreenState::epicProgress(epic), share);
    }

    // The links column counts the sources that have a document id and become buttons. A source
    // with just a path is plain text, listed in the last column.
    void taskCard_data()
    {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<int>("links");
        QTest::addColumn<QStringList>("plainSources");
        // The smallest reply in use: the card still shows the epic, and a line of its own says
        // that there is no section.
        QTest::newRow("only the epic and no section")
            << Json(Json{{"task", Json{{"title", "Чеки"}, {"status", "todo"}}}, {"epic", Json{{"id", "E2"}, {"title", "Оплата"}}}})
            << QStringList{"task.no-section"} << 0 << QStringList{};
        // The second acceptance entry has no statement, so its id stands in for it. The
        // requirement has one source of each kind: document 42 makes the one button, and the path
        // makes the plain line.
        QTest::newRow("everything")
            << Json(Json{{"task", Json{{"title", "Платёжный шлюз"}, {"status", "inprogress"}}},
                         {"epic", Json{{"id", "E2"}, {"title", "Оплата"}, {"goal", "принимать карты"}}},
                         {"section_md", "### E2-T1\n\nПодключить шлюз."},
                         {"acceptance", Json::array({Json{{"statement", "Оплата проходит"}}, Json{{"id", "AC-2"}}})},
                         {"prerequisites", Json::array({Json{{"id", "E1-T1"}, {"title", "Список товаров"}, {"status", "done"}}})},
                         {"requirements", Json::array({Json{{"id", "FR-7"}, {"statement", "Оплата картой"},
                                                            {"sources", Json::array({Json{{"document_id", 42}, {"document_title", "ФТ"}, {"section", "Оплата"}},
                                                                                     Json{{"path", "docs/brd.md"}, {"section", "Цели"}}})}}})}})
            << QStringList{"task.section", "task.acceptance", "task.prerequisite", "task.requirement"} << 1 << QStringList{"📄 docs/brd.md → Цели"};
    }
    void taskCard()
    {
        QFETCH(Json, reply);
        QFETCH(QStringList, blocks);
        QFETCH(int, links);
        QFETCH(QStringList, plainSources);
        _platform.replyJson("GET", "/api/projects/p1/tasks/E2-T1", 200, reply);
        // The task runs until the card closes, so it is held here and awaited at the end.
        auto showing = showTaskDialog(_navigator.get(), QStringLiteral("p1"), QStringLiteral("E2-T1"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("task")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("task"));
        // Both rows have an epic, so its block is the sign that the reply has been turned into
        // content. The blocks below can then be checked without further waiting.
        QTRY_VERIFY(testui::shownChild<QWidget>(dialog, QStringLiteral("task.epic")));
        for (const QString &block : blocks)
            QVERIFY2(testui::shownChild<QWidget>(dialog, block), qPrintable(block));
        QCOMPARE(dialog->findChildren<QPushButton *>(QStringLiteral("task.document")).size(), links);
        QCOMPARE(testui::shownTexts(dialog, QStringLiteral("task.source"), testui::Blanks::keep), plainSources);
        // The rest applies to the full reply; the small card has neither these rows nor a section
        // text to wait for.
        if (blocks.contains(QStringLiteral("task.acceptance"))) {
            QCOMPARE(testui::shownTexts(dialog, QStringLiteral("task.acceptance"), testui::Blanks::keep), (QStringList{"✓ Оплата проходит", "✓ AC-2"}));
            QCOMPARE(testui::shownTexts(dialog, QStringLiteral("task.prerequisite"), testui::Blanks::keep), QStringList{"E1-T1 Список товаров · готово"});
            // The card grows to its content once its last rows are laid out; check it at that size, after
            // the section's text is laid out and the card has heard of it.
            QTRY_VERIFY(!dialog->findChildren<MarkdownText *>().isEmpty());
            QTRY_VERIFY(std::ranges::all_of(dialog->findChildren<MarkdownText *>(), &MarkdownText::isLaidOut));
            testenv::queuedRun();
            // A section's later height reaches the card through posted layouts; on a busy machine
            // some still wait once the rows are laid out. The card has caught up when its scroll area
            // is as tall as the rows ask (they are shorter than the card's cap).
            auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("task.scroll"));
            const auto caughtUp = [scroll] {
                // QTRY_VERIFY calls this again and again, and each call delivers the layout
                // requests posted since the last one. The nested layouts settle over several
                // tries.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // The height is asked for at the width the rows really have, because wrapped text
                // needs more height the narrower it is.
                return scroll->minimumHeight() >= scroll->widget()->heightForWidth(scroll->widget()->width());
            };
            QTRY_VERIFY(caughtUp());
            // The dialog grows after its scroll area does, so it gets a wait of its own before it
            // is measured.
            QTRY_VERIFY(dialog->height() >= dialog->minimumSizeHint().height());
            LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("task card"));
            testshots::shoot(dialog, QStringLiteral("task-card"));
        }
        dialog->findChild<QPushButton *>(QStringLiteral("task.close"))->click();
        QVERIFY(testenv::awaitVoid(std::move(showing)));
    }

    // A failed load still leaves the card with a way out: the button has to be shown, and clicking
    // it has to end the task.
    void aFailedTaskKeepsTheClose()
    {
        _platform.replyJson("GET", "/api/projects/p1/tasks/E2-T1", 404, Json{{"error", "Задача не найдена"}});
        auto showing = showTaskDialog(_navigator.get(), QStringLiteral("p1"), QStringLiteral("E2-T1"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("task")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("task"));
        QTRY_VERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("task.error")));
        // The server's text may stand among other words, so it is searched for and not compared
        // whole.
        QVERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("task.error"))->text().contains(QStringLiteral("Задача не найдена")));
        auto *close = testui::shownChild<QPushButton>(dialog, QStringLiteral("task.close"));
        QVERIFY(close);
        close->click();
        QVERIFY(testenv::awaitVoid(std::move(showing)));
    }

    void layout()
    {
        TasksScreen *screen = shown();
        QVERIFY(settled(screen));
        // Opens E2 and then version 1.0, the epic with the most tasks and the release with notes,
        // so that the check sees the screen with both kinds of row unfolded.
        QTest::mouseClick(screen->findChildren<QWidget *>(QStringLiteral("tasks.epic.head")).value(1), Qt::LeftButton);
        QTest::mouseClick(screen->findChildren<QWidget *>(QStringLiteral("tasks.release.head")).value(1), Qt::LeftButton);
        QTRY_VERIFY(testui::shownChild<QWidget>(screen, QStringLiteral("tasks.release.notes")));
        // The notes are laid out once their text is built.
        QTRY_VERIFY(testui::shownChild<QWidget>(screen, QStringLiteral("tasks.release.notes"))->height() > 20);
        // The whole window is checked, at the size init() gave it.
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("tasks"));
        testshots::shoot(_window.get(), QStringLiteral("tasks-screen"));
    }
};

// As the class with Q_OBJECT is declared in this .cpp file, its moc output has to be included
// below it.
TRELK_TEST_MAIN(TestTasksScreen)
#include "test_tasks_screen.moc"
