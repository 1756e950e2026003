/*
 * Drives project tabs in a real window, against a fake platform that answers from prepared
 * replies. The first three tests share one ProjectTabsView and the tabs kept by the OpenProjects
 * singleton, so they rely on Qt Test running slots in declaration order: the first leaves just "a"
 * open, the second closes it through the dialog, the third opens it again. Later tests build their
 * own screens and states, or compare plain functions with data rows. ProjectSections factories and
 * ProjectWork hooks outlive a slot, so a slot that registers some also takes them out.
 */
#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "services/projects/open_projects.h"
#include "services/projects/project_work.h"
#include "services/shell/notices.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/projects/project_tab_strip.h"
#include "ui/projects/project_tabs_view.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {

// Builds one project as the list endpoint returns it. The id doubles as the slug, and the
// "manager" function makes it a team project, not a customer's. A test that needs another slug,
// stage or flow overwrites the key afterwards.
Json record(const char *id, const char *name)
{
    return Json{{"id", id}, {"slug", id}, {"name", name}, {"func", "manager"}, {"wg_role", "owner"},
                {"created_at", "2026-01-01T00:00:00Z"}};
}

// Waits up to five seconds for the closing dialog to be on screen. Visibility is checked because a
// test may open the dialog twice, and a first one that is dismissed but not yet deleted can still
// be found by name. The result is null when no dialog of that name exists at the end of the wait,
// so callers check it before use.
QDialog *openDialog(QWidget *window)
{
    QDialog *found = nullptr;
    (void)QTest::qWaitFor([&] {
        found = window->findChild<QDialog *>(QStringLiteral("close-tab"));
        return found && found->isVisible();
    }, 5000);
    return found;
}

} // namespace

class TestProjectTabs : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Comes from signedInTo() in initTestCase; this class changes values through it but does not
    // delete it.
    AppSettings *_settings = nullptr;
    // Holds the pages that _navigator shows. It lives from initTestCase to cleanupTestCase, which
    // is why a page pushed by one slot is still current in the next.
    QStackedWidget *_window = nullptr;
    Navigator *_navigator = nullptr;

private Q_SLOTS:
    // What a view reads is prepared before the first view is created: isolated folders, then the
    // signed-in account with its saved tabs, then the replies. A view made earlier could ask for
    // something that has no reply yet.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(QStringLiteral("me@example.test"))));
        QVERIFY(testenv::awaitVoid(_settings->setOpenProjectIds({"a", "b", "c"})));
        // The saved position counts project tabs from 1: with "a", "b" and "c" saved, 2 means "b".
        // Position 0 is what the first test expects once the active tab has been closed.
        QVERIFY(testenv::awaitVoid(_settings->setActiveProjectTab(2)));
        _platform.replyJson("GET", "/api/projects", 200,
                            Json{{"items", Json::array({record("a", "Альфа"), record("b", "Бета"), record("c", "Гамма")})}});
        // The star stands for the project id, so details of a test project come back with the name
        // "x" unless a slot prepares a reply for that exact path.
        _platform.replyJson("GET", "/api/projects/*", 200, Json{{"name", "x"}});
        _platform.replyJson("GET", "/api/projects/*/busy", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/changes", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/interview/questions/count", 200, Json{{"open", 0}});
        _platform.replyJson("POST", "/api/projects/*/app-events", 200, Json::object());
        _platform.replyJson("GET", "/api/notifications", 200, Json{{"items", Json::array()}});
        _window = new QStackedWidget;
        _window->resize(1200, 800);
        _navigator = new Navigator(_window);
        setAppNavigator(_navigator);
    }

    void cleanupTestCase()
    {
        // Cleared before the window is deleted, so that code run while the pages are torn down
        // cannot reach the navigator through the global pointer.
        setAppNavigator(nullptr);
        delete _window;
    }

    // Follows three tabs through restoring, switching, dragging and closing, and counts screens on
    // the way. "b" starts active with the one built screen, switching to "a" makes two, and "c" is
    // closed without having had one.
    void screensAreBuiltWhenFirstShownAndKept()
    {
        auto *view = new ProjectTabsView;
        _navigator->push(view, QStringLiteral("tabs"));
        _window->show();
        // Tabs come back after the list reply has been handled, so their number is awaited, not
        // read at once.
        QVERIFY(QTest::qWaitFor([&] { return OpenProjects::instance().projects().size() == 3; }, 5000));
        QCOMPARE(OpenProjects::instance().activeIndex(), 2);
        QVERIFY(QTest::qWaitFor([&] { return view->builtScreens() == 1; }, 5000));
        QVERIFY(view->screenOf(QStringLiteral("b")));
        QVERIFY(!view->screenOf(QStringLiteral("a")));

        // A QPointer turns null when its object is destroyed. That lets the end of the test tell a
        // screen the view has merely let go from one that is really deleted.
        QPointer<ProjectScreen> b = view->screenOf(QStringLiteral("b"));
        // The files tab serves as a mark: had "b" been built anew during the drag, its selection
        // would be back at the starting tab and the title check after the drag would fail.
        b->state()->selection().selectTab(ProjectTab::files);
        OpenProjects::instance().setActive(1);
        QVERIFY(view->screenOf(QStringLiteral("a")));
        QCOMPARE(view->builtScreens(), 2);

        // A drag that ends right of the last tab moves the first one there; built screens stay.
        QWidget *first = view->strip()->tabOf(QStringLiteral("a"));
        QVERIFY(first);
        const QPoint start = first->rect().center();
        QTest::mousePress(first, Qt::LeftButton, {}, start);
        // Built by hand so that the event carries the left button as held, which is what makes a
        // move a drag; its own button is NoButton, as no button causes a move. Three tab widths
        // right of the centre lies past the last of three tabs of similar width.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(first->width() * 3, 0)),
                         first->mapToGlobal(QPointF(start + QPoint(first->width() * 3, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(first, &move);
        QTest::mouseRelease(first, Qt::LeftButton, {}, start + QPoint(first->width() * 3, 0));
        // The order is read from OpenProjects, not from the strip, so it proves that the drag
        // reached the shared list.
        QStringList order;
        for (const Project &p : OpenProjects::instance().projects())
            order << p.id;
        QCOMPARE(order, (QStringList{"b", "c", "a"}));
        QCOMPARE(view->screenOf(QStringLiteral("b")), b.data());
        QCOMPARE(projectTabTitle(b->state()->selection().selectedTab()), QStringLiteral("Файлы"));

        // Closing a tab that was never built drops no screen; closing a shown one ends its screen.
        OpenProjects::instance().close(QStringLiteral("c"));
        QCOMPARE(view->builtScreens(), 2);
        // The order is now "b", "a", so position 1 means "b", while before the drag it meant "a".
        OpenProjects::instance().setActive(1);
        OpenProjects::instance().close(QStringLiteral("b"));
        QVERIFY(!view->screenOf(QStringLiteral("b")));
        // The view lets go of the screen at once, but the widget may be deleted later from the
        // event loop, hence the wait.
        QVERIFY(QTest::qWaitFor([&] { return b.isNull(); }, 5000));
        QCOMPARE(OpenProjects::instance().activeIndex(), 0);
    }

    // Asks twice about "a", the tab the previous slot left open: dismissing the dialog keeps the
    // tab, the confirm button closes it. Both answers must also let askToClose() finish, or
    // whoever awaits it would hang.
    void closeDialogClosesOnlyOnConfirm()
    {
        auto *view = qobject_cast<ProjectTabsView *>(_navigator->currentPage());
        QVERIFY(view);
        // Copied out of the list, so the project stays usable after the second round has closed
        // its tab.
        const Project a = *OpenProjects::instance().find(QStringLiteral("a"));
        bool finished = false;
        // What the coroutine needs comes in as parameters, because those are kept in its frame
        // while captures would stay behind in the lambda object. The flag refers to a local of the
        // test, so each round waits for it before going on.
        auto ask = [](ProjectTabsView *v, Project p, bool &done) -> QCoro::Task<void> {
            co_await v->askToClose(p);
            done = true;
        };
        // The returned task is dropped and the coroutine carries on alone: this call runs it up to
        // its first suspension, and the answer to the dialog resumes it.
        ask(view, a, finished);
        QDialog *dialog = openDialog(_window);
        QVERIFY(dialog);
        const auto labels = dialog->findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *label : labels)
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Закрыть «Альфа»?")));
        QVERIFY(texts.contains(QStringLiteral("Вкладка закроется. Проект, его файлы и переписка останутся на месте.")));
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("close-tab dialog"));
        dialog->reject();
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
        QVERIFY(OpenProjects::instance().isOpen(QStringLiteral("a")));

        // Without this reset the second wait would be met by the first round's result.
        finished = false;
        ask(view, a, finished);
        dialog = openDialog(_window);
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(QStringLiteral("close-tab.confirm"))->click();
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
        QVERIFY(!OpenProjects::instance().isOpen(QStringLiteral("a")));
    }

    // Deleting a project from its own screen takes the tab away while that screen's code is still
    // on the call stack. The tab and the live state must go at once, the widget only later.
    void deletedProjectClosesItsTabFromInsideItsScreen()
    {
        auto *view = qobject_cast<ProjectTabsView *>(_navigator->currentPage());
        QVERIFY(view);
        // Registered before the tab opens, because the screen asks for its sections while it is
        // being built. The factory returns a widget without a parent, which is then found among
        // the screen's children.
        ProjectSections::add(ProjectPart::agentUsageRail, [](const ProjectSectionContext &) {
            auto *rail = new QWidget;
            rail->setObjectName(QStringLiteral("usage-rail"));
            return rail;
        });
        // "a" has had no tab since the previous slot, yet find() still knows it from the loaded
        // list. Opening it also activates it, which builds the screen read on the next line.
        OpenProjects::instance().open(*OpenProjects::instance().find(QStringLiteral("a")));
        QPointer<ProjectScreen> screen = view->screenOf(QStringLiteral("a"));
        QVERIFY(screen);
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("usage-rail")));
        // The same kind of project with its function changed to client: the factory is still
        // registered, so a missing rail here is due to the role alone.
        Project client = *OpenProjects::instance().find(QStringLiteral("b"));
        client.func = QStringLiteral("client");
        ProjectScreen clientScreen(client, {}, {}, {});
        QVERIFY(!clientScreen.findChild<QWidget *>(QStringLiteral("usage-rail")));
        // The registry is shared by the whole process; left in, this factory would add the rail to
        // screens built by later slots.
        ProjectSections::remove(ProjectPart::agentUsageRail);

        // The administration section calls this from its own code: the screen must outlive the call.
        const int loads = _platform.requestCount("GET", "/api/projects");
        screen->onDeleted()();
        QVERIFY(screen);
        QVERIFY(!OpenProjects::instance().isOpen(QStringLiteral("a")));
        // The live state is gone although the screen widget still exists, so a new screen for the
        // same project would not meet the old state.
        QVERIFY(!ProjectScreenState::live(QStringLiteral("a")));
        QVERIFY(_platform.waitForRequests("GET", "/api/projects", loads + 1));
        QVERIFY(QTest::qWaitFor([&] { return screen.isNull(); }, 5000));
    }

    // Moving to another tab from inside a section replaces the section and the rail entries whose
    // code may still be running. The old widgets must survive the call, hear no more reload
    // requests and be deleted afterwards.
    void navigationFromInsideASectionOutlivesTheCall()
    {
        int reloads = 0;
        ProjectSections::add(ProjectTab::wizard, [&reloads](const ProjectSectionContext &context) {
            auto *wizard = new QWidget;
            wizard->setObjectName(QStringLiteral("wizard-section"));
            // The wizard is the context object of this connection, so Qt would drop the connection
            // when the wizard dies. At the second event below it is still alive, so the count has
            // to stay at 1 by the screen's own doing.
            QObject::connect(&context.screen->events(), &ProjectScreenEvents::reloadRequested, wizard, [&reloads](ProjectTab tab) {
                if (tab == ProjectTab::wizard)
                    ++reloads;
            });
            return wizard;
        });
        Project project = *OpenProjects::instance().find(QStringLiteral("c"));
        ProjectScreen screen(project, {}, {}, {});
        // The factory can go as soon as the screen is built: the section it made stays in place.
        ProjectSections::remove(ProjectTab::wizard);
        QPointer<QWidget> wizard = screen.section();
        QPointer<QWidget> entry = screen.findChild<QWidget *>(QStringLiteral("rail.wizard"));
        QVERIFY(wizard && wizard->objectName() == QStringLiteral("wizard-section"));
        QVERIFY(entry);
        // An event of the open project reaches the shown section as a reload request, counted once
        // here.
        screen.state()->events().onEvent(QStringLiteral("doc.updated"), Json::object());
        QCOMPARE(reloads, 1);
        screen.state()->navigation().openTasks();
        QCOMPARE(projectTabTitle(screen.state()->selection().selectedTab()), QStringLiteral("Задачи"));
        QVERIFY(screen.section() != wizard.data());
        QVERIFY(wizard && entry); // the caller's widgets are still there when its call returns
        // ... but the section that went hears no more requests.
        screen.state()->events().onEvent(QStringLiteral("doc.updated"), Json::object());
        QCOMPARE(reloads, 1);
        QVERIFY(QTest::qWaitFor([&] { return wizard.isNull() && entry.isNull(); }, 5000));
    }

    // The administration section works through the callbacks in its context. A rename must change
    // the screen's own card and also be passed to the callback given to the screen; a deletion is
    // passed on too.
    void administrationRenamesAndDeletes()
    {
        // Keeps a copy of the context, so the test can call its callbacks after the factory has
        // returned, the way a section would on a button press.
        ProjectSectionContext admin;
        ProjectSections::add(ProjectTab::admin, [&admin](const ProjectSectionContext &context) {
            admin = context;
            return new QWidget;
        });
        // Declared before the screen, whose callbacks refer to it, so it is destroyed after the
        // screen.
        QStringList calls;
        ProjectScreen screen(*OpenProjects::instance().find(QStringLiteral("c")), {},
                             [&](const QString &name) { calls << QStringLiteral("renamed ") + name; },
                             [&] { calls << QStringLiteral("deleted"); });
        // The factory runs when its tab is selected, so it has to stay registered up to this line.
        screen.state()->selection().selectTab(ProjectTab::admin);
        ProjectSections::remove(ProjectTab::admin);
        QVERIFY(admin.renamed && admin.deleted);
        admin.renamed(QStringLiteral("Новое имя"));
        QCOMPARE(screen.state()->card().name(), QStringLiteral("Новое имя"));
        admin.deleted();
        QCOMPARE(calls, (QStringList{"renamed Новое имя", "deleted"}));
    }

    // The rows go down in priority: a live line, work that ends with the tab, work that goes on,
    // and nothing running.
    void closeTexts_data()
    {
        QTest::addColumn<QString>("live");
        QTest::addColumn<QString>("work");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QString>("text");
        // Work is given too, and it would stop with the tab, yet the text names only the live line
        // and says it goes on. Looking at the work first would announce a stop instead.
        QTest::newRow("live wins") << "Идёт конференция" << "Кодинг: ход агента" << true
                                   << "Идёт конференция — она продолжится: вкладка лишь уходит с глаз, и проект открывается снова из плитки.";
        QTest::newRow("coding stops with the tab")
            << "" << "Кодинг: ход агента" << true
            << "Кодинг: ход агента — работа агента остановится вместе с вкладкой. Проект, его файлы и переписка останутся на месте.";
        // Unlike the row above, the flag is false, and that alone turns "will stop" into "will go
        // on" in the text.
        QTest::newRow("other work goes on")
            << "" << "Собирается прототип" << false
            << "Собирается прототип — работа ПРОДОЛЖИТСЯ: вкладка лишь уходит с глаз, и проект открывается снова из плитки.";
        QTest::newRow("nothing runs") << "" << "" << false << "Вкладка закроется. Проект, его файлы и переписка останутся на месте.";
    }

    void closeTexts()
    {
        QFETCH(QString, live);
        QFETCH(QString, work);
        QFETCH(bool, stops);
        QFETCH(QString, text);
        QCOMPARE(ProjectTabsView::closeText(live, work, stops), text);
    }

    // The rows fix both the set of tabs and their order. "Управление" stands in each row, even
    // with the admin flag false. The express row starts with "Экспресс" in place of "ИИ-мастер"
    // and has no "Задачи" or "Смета"; the client row has no "Интервью".
    void railByRoleAndFlow_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<bool>("express");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("infra");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("client") << true << false << false << false
                                << QStringList{"ИИ-мастер", "Задачи", "Смета", "Чаты", "Прототип и дизайн", "Файлы", "Журнал", "Управление"};
        QTest::newRow("express team member with admin and infra")
            << false << true << true << true
            << QStringList{"Экспресс", "Интервью", "Интерактивное интервью", "Чаты", "Прототип и дизайн", "Файлы",
                           "Инфраструктура", "Артефакты", "Промо", "Журнал", "Управление"};
        QTest::newRow("classic member without infra")
            << false << false << false << false
            << QStringList{"ИИ-мастер", "Интервью", "Задачи", "Смета", "Чаты", "Прототип и дизайн", "Файлы", "Журнал", "Управление"};
    }

    void railByRoleAndFlow()
    {
        QFETCH(bool, client);
        QFETCH(bool, express);
        QFETCH(bool, admin);
        QFETCH(bool, infra);
        QFETCH(QStringList, titles);
        QStringList shown;
        // The four flags are positional and all bool, so two swapped by mistake would still
        // compile; their order matches the data columns.
        for (ProjectTab tab : projectTabs({client, express, admin, infra}))
            shown << projectTabTitle(tab);
        QCOMPARE(shown, titles);
    }

    // A change of flow swaps the tabs under the current selection. A tab that the new flow also
    // has stays selected, one that it lacks gives way to the flow's first: "tasks" turns into
    // "express", while "chats" stays.
    void flowChangeReselects()
    {
        Project p;
        p.id = QStringLiteral("f");
        p.func = QStringLiteral("client");
        p.flow = QStringLiteral("express");
        ProjectScreenState clientState(p, {});
        // The client function outweighs the flow: this project says "express", yet it gets the
        // wizard first and does not count as express.
        QCOMPARE(clientState.selection().tabs().first(), ProjectTab::wizard);
        QVERIFY(!clientState.express());

        p.func = QStringLiteral("developer");
        p.flow = QStringLiteral("classic");
        ProjectScreenState state(p, {});
        state.selection().selectTab(ProjectTab::tasks);
        state.selection().setFlow(QStringLiteral("express"));
        QCOMPARE(state.selection().selectedTab(), ProjectTab::express);
        state.selection().setFlow(QStringLiteral("classic"));
        state.selection().selectTab(ProjectTab::chats);
        // Chats have a part of their own, so both the report and the label name it after the tab.
        QCOMPARE(state.selection().screenReport(), QStringLiteral("project/chats/ai"));
        QCOMPARE(state.selection().noticeLabel(), QStringLiteral("Чаты · С ИИ"));
        state.selection().setFlow(QStringLiteral("express"));
        QCOMPARE(state.selection().selectedTab(), ProjectTab::chats);
        const int before = state.selection().selected();
        state.navigation().openTasks(); // no "Задачи" in express
        QCOMPARE(state.selection().selected(), before);
    }

    // The strip and a project screen whole in the window in both themes, with demo-length names,
    // an unread badge on a tab behind and the title bar's slug, chip and stage.
    void wholeInTheWindow()
    {
        QVERIFY(testenv::awaitVoid(_settings->setUserName(QStringLiteral("Анна Петрова-Иванова"))));
        Json portal = record("portal", "Портал закупок областной клинической больницы № 2");
        portal["slug"] = "portal-zakupok-okb2";
        portal["func_label"] = "Бизнес-аналитик";
        portal["stage"] = 3;
        portal["phase_label"] = "Согласование технического задания";
        Json express = record("sklad", "Склад запчастей");
        express["flow"] = "express";
        const Json items = Json::array({portal, express, record("gamma", "Гамма: учёт договоров")});
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", items}});
        _platform.replyJson("GET", "/api/projects/portal", 200, portal);
        _platform.replyJson("GET", "/api/projects/sklad", 200, express);
        // Taken before the view is created, so the view's first request is what brings the count
        // to loads + 1.
        const int loads = _platform.requestCount("GET", "/api/projects");
        auto *view = new ProjectTabsView;
        _navigator->push(view, QStringLiteral("tabs-whole"));
        _window->show();
        // The list's first load restores the tabs; the projects open after it.
        QVERIFY(_platform.waitForRequests("GET", "/api/projects", loads + 1));
        // A request that has arrived is not yet a reply that was handled; finding a project from
        // the new list shows that it was.
        QTRY_VERIFY(OpenProjects::instance().find(QStringLiteral("gamma")));
        for (const Json &item : items)
            OpenProjects::instance().open(Project::fromJson(item));
        // The loop leaves "gamma" in front. Opening "portal" again brings it forward, so the
        // notice posted next lands on a tab behind and shows as a badge.
        OpenProjects::instance().open(Project::fromJson(portal));
        Notices::instance().post(QStringLiteral("gamma"), QStringLiteral("Гамма: учёт договоров"), NoticeKind::tasks, QStringLiteral("Ревью"));
        QVERIFY(QTest::qWaitFor([&] { return view->screenOf(QStringLiteral("portal")); }, 5000));
        LAYOUT_CHECK(_window, layoutcheck::windowSize, QStringLiteral("project tabs, classic project"));
        testshots::shoot(_window, QStringLiteral("project-classic-1280"));
        // Every section of the rail is in view at 720 px, none under the footer below the rail.
        for (QWidget *entry : view->screenOf(QStringLiteral("portal"))->findChildren<QWidget *>())
            if (entry->objectName().startsWith(QLatin1String("rail.")) && entry->isVisible()) {
                const QWidget *viewport = entry->parentWidget()->parentWidget();
                // The entry's own position does not tell whether it is scrolled out of view, so
                // its rectangle is mapped to the viewport two levels up and compared with the
                // visible area.
                const QRect at(entry->mapTo(viewport, QPoint(0, 0)), entry->size());
                QVERIFY2(viewport->rect().contains(at), qPrintable(entry->objectName() + QStringLiteral(" at %1..%2 of %3").arg(at.top()).arg(at.bottom()).arg(viewport->height())));
            }

        // The title cuts the name only where the user's chip has no room left to give, and the chip
        // its text only where the title has none (a cut leaves up to a character's room): at the
        // window's size and narrower, with a short user name.
        QVERIFY(testenv::awaitVoid(_settings->setUserName(QStringLiteral("Анна"))));
        ProjectScreen *portalScreen = view->screenOf(QStringLiteral("portal"));
        auto *name = portalScreen->findChild<QLabel *>(QStringLiteral("project.name"));
        auto *who = portalScreen->findChild<QLabel *>(QStringLiteral("project.who"));
        auto *chip = portalScreen->findChild<QWidget *>(QStringLiteral("whoChip"));
        QVERIFY(name && who && chip);
        for (const int width : {1280, 900, 700}) {
            _window->setFixedSize(width, 720);
            // One pass can post further layout requests, since a shortened text changes the room
            // its neighbours get. Several passes let the nested layouts settle before anything is
            // measured.
            for (int round = 0; round < 6; ++round) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
            // The tooltip holds the whole text, so a label that differs from its tooltip has been
            // cut.
            const bool nameCut = name->text() != name->toolTip();
            const bool whoCut = who->text() != who->toolTip();
            const int chipSpare = chip->parentWidget()->width() - chip->width();
            // A cut name passes with 10 px left beside the chip and fails with 40 px.
            QVERIFY2(!nameCut || chipSpare <= 16, qPrintable(QStringLiteral("%1 px: the name reads \"%2\" beside %3 px of the chip's room left empty")
                                                                .arg(width).arg(name->text()).arg(chipSpare)));
            int titleEnd = name->geometry().right();
            bool slugShown = false;
            for (QPushButton *slug : name->parentWidget()->findChildren<QPushButton *>())
                if (slug->isVisible()) {
                    titleEnd = std::max(titleEnd, slug->geometry().right());
                    slugShown = true;
                }
            // The name keeps priority: the slug gives its room up before the name is cut.
            QVERIFY2(!nameCut || !slugShown, qPrintable(QStringLiteral("%1 px: the name reads \"%2\" beside the slug").arg(width).arg(name->text())));
            // right() is the last pixel inside a rectangle, hence the minus one: in a title 500 px
            // wide whose last item ends at pixel 489, 10 px are left.
            const int titleSpare = name->parentWidget()->width() - 1 - titleEnd;
            QVERIFY2(!whoCut || titleSpare <= 16, qPrintable(QStringLiteral("%1 px: the chip reads \"%2\" beside %3 px of the title's room left empty")
                                                                .arg(width).arg(who->text()).arg(titleSpare)));
            if (width == 700)
                testshots::shoot(_window, QStringLiteral("project-classic-700"));
        }
        // The loop leaves the window fixed at 700 px with a short user name. Both are put back so
        // that the express project is checked under the same conditions as the classic one.
        _window->setFixedSize(layoutcheck::windowSize);
        QVERIFY(testenv::awaitVoid(_settings->setUserName(QStringLiteral("Анна Петрова-Иванова"))));
        OpenProjects::instance().open(Project::fromJson(express));
        QVERIFY(QTest::qWaitFor([&] { return view->screenOf(QStringLiteral("sklad")); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return view->screenOf(QStringLiteral("sklad"))->state()->express(); }, 5000));
        LAYOUT_CHECK(_window, layoutcheck::windowSize, QStringLiteral("project tabs, express project"));

        // Rail entries keep the rail's whole column, with or without its scroll bar.
        for (QWidget *entry : view->screenOf(QStringLiteral("sklad"))->findChildren<QWidget *>())
            if (entry->objectName().startsWith(QLatin1String("rail.")) && entry->isVisible())
                QCOMPARE(entry->width(), 112);

        // A tab's width follows its badge both ways; its name is cut only where there is no room.
        ProjectTabStrip *strip = view->strip();
        QWidget *gamma = strip->tabOf(QStringLiteral("gamma"));
        QVERIFY(gamma);
        QCOMPARE(strip->shownName(QStringLiteral("sklad")), QStringLiteral("Склад запчастей"));
        QCOMPARE(strip->shownName(QStringLiteral("gamma")), QStringLiteral("Гамма: учёт договоров"));
        // The width with one unread notice is the reference for the checks below: narrower once
        // all is read, the same again with one new notice, wider with the work ring and a count of
        // 12.
        const int withBadge = gamma->width();
        Notices::instance().readAll();
        QTRY_VERIFY(gamma->width() < withBadge);
        Notices::instance().post(QStringLiteral("gamma"), QStringLiteral("Гамма: учёт договоров"), NoticeKind::tasks, QStringLiteral("Ещё ревью"));
        QTRY_COMPARE(gamma->width(), withBadge);

        // The shown tab is raised above the strip's background.
        QWidget *shown = strip->tabOf(QStringLiteral("sklad"));
        // Both points lie 4 px above the bottom edge: one is 4 px inside the shown tab, clear of
        // its name, the other 160 px from the strip's right end, past the tabs. Widget coordinates
        // serve as image pixels here, which holds at a device pixel ratio of 1.
        const QPoint inside = shown->mapTo(strip, QPoint(4, shown->height() - 4));
        const QPoint empty(strip->width() - 160, strip->height() - 4);
        const TrelkTokens tokens(false);
        QCOMPARE(QColor(strip->grab().toImage().pixel(inside)), tokens.raised());
        QCOMPARE(QColor(strip->grab().toImage().pixel(empty)), tokens.background());

        // Its work ring and a badge of two digits come beside the name, not out of it, while the strip
        // has room; the name is still drawn whole when its tab is the shown one.
        ProjectWork::hooks().codingStatus.install(
            [](const QString &id) { return id == QLatin1String("gamma") ? QStringLiteral("пишет тесты") : QString(); });
        ProjectWork::hooks().codingUnread.install([](const QString &id) { return id == QLatin1String("gamma") ? 12 : 0; });
        // Installing a hook announces nothing by itself; this call makes the strip ask the hooks
        // again.
        ProjectWork::changedSomewhere();
        QTRY_VERIFY(gamma->width() > withBadge);
        QCOMPARE(strip->shownName(QStringLiteral("gamma")), QStringLiteral("Гамма: учёт договоров"));
        // Prepared before the tab opens, since the general reply from initTestCase would give the
        // project the name "x" and the checks of the shown name would compare the wrong text.
        _platform.replyJson("GET", "/api/projects/gamma", 200, items.at(2));
        OpenProjects::instance().open(Project::fromJson(items.at(2)));
        QTRY_VERIFY(view->screenOf(QStringLiteral("gamma")));
        QCOMPARE(strip->shownName(QStringLiteral("gamma")), QStringLiteral("Гамма: учёт договоров"));
        testshots::shoot(_window, QStringLiteral("project-tab-marks-1280"));
        // Empties all the work hooks and announces it, so neither the ring nor the count of 12
        // carries over to the steps below.
        ProjectWork::hooks() = {};
        ProjectWork::changedSomewhere();
        OpenProjects::instance().open(Project::fromJson(express));

        // The cross of a tab behind opens the closing dialog at the first click.
        gamma = strip->tabOf(QStringLiteral("gamma"));
        QVERIFY(gamma);
        QTest::mouseClick(gamma->findChild<QToolButton *>(QStringLiteral("tabs.close")), Qt::LeftButton);
        QDialog *dialog = openDialog(_window);
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(!dialog->isVisible());
    }
};

TRELK_TEST_MAIN(TestProjectTabs)
#include "test_project_tabs.moc"
