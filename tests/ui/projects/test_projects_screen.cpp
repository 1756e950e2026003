/*
 * Tests the projects list from its data up to the whole screen: ProjectsState loads prepared
 * replies and sorts, filters and opens projects, ProjectListModel and ProjectCardDelegate are
 * checked without a view, and ProjectsScreen is shown inside a Navigator. The slots share the fake
 * platform, whose replies set by replyJson stay until replaced, so a slot that depends on the
 * list's content sets its reply before loading. Hooks are static and shared by the process, so
 * slots that install them also clear them. The account is shared as well, which ties the sign-out
 * test to the end.
 */
#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "services/projects/open_projects.h"
#include "services/projects/project_work.h"
#include "ui/projects/project_card_delegate.h"
#include "ui/projects/projects_screen.h"
#include "ui/projects/projects_state.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/shell/login_screen.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "navigator_host.h"

#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

// Builds one project as the list endpoint returns it. Without a creation time the key is left out
// altogether, not sent as null, which is how the sorting test gets undated projects. The defaults
// describe a team member, whose projects belong in the list.
Json screenRecord(const char *id, const char *name, const char *created = nullptr, const char *func = "manager",
            const char *role = "member")
{
    Json p{{"id", id}, {"slug", id}, {"name", name}, {"func", func}, {"wg_role", role}};
    if (created)
        p["created_at"] = created;
    return p;
}

// A list that was not loaded gives the same empty result as a loaded empty one, so tests that care
// about the difference look at projects() itself.
QStringList names(const std::optional<QList<Project>> &projects)
{
    QStringList out;
    if (projects)
        for (const Project &p : *projects)
            out << p.name;
    return out;
}

} // namespace

class TestProjectsScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Comes from signedInTo(); used for the user name in the header and to see that signing out
    // clears the token.
    AppSettings *_settings = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        OpenProjects::instance().load(_settings);
    }

    // Dated projects come first, the newest on top, then undated ones by name: "Новый" (2026),
    // "Старый" (2025), "Альфа", "Бета". The reply lists "Бета" before "Альфа", so the order cannot
    // come from the platform. The project with the client function and the one with the guest role
    // are left out.
    void listSortedAndFiltered()
    {
        _platform.replyJson("GET", "/api/projects", 200,
                            Json{{"items", Json::array({screenRecord("a", "Бета"), screenRecord("b", "Старый", "2025-01-01T00:00:00Z"),
                                                        screenRecord("c", "Альфа"), screenRecord("d", "Новый", "2026-05-01T00:00:00Z"),
                                                        screenRecord("e", "Заказчик", nullptr, "client"),
                                                        screenRecord("f", "Гость", nullptr, "developer", "guest")})}});
        ProjectsState state({});
        QVERIFY(testenv::awaitVoid(state.load()));
        QCOMPARE(names(state.projects()), (QStringList{"Новый", "Старый", "Альфа", "Бета"}));
        QVERIFY(!state.customerOnly());
        QVERIFY(state.error().isEmpty());
    }

    // Both replies give an empty list, and customerOnly() tells them apart: it is true when the
    // account has projects but just as a customer, and false when it has none at all.
    void customerOnlyAndEmpty()
    {
        ProjectsState state({});
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", Json::array({screenRecord("e", "З", nullptr, "client")})}});
        QVERIFY(testenv::awaitVoid(state.load()));
        QVERIFY(state.customerOnly());
        QCOMPARE(state.projects()->size(), 0);
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", Json::array()}});
        QVERIFY(testenv::awaitVoid(state.load()));
        QVERIFY(!state.customerOnly());
        QCOMPARE(state.projects()->size(), 0);
    }

    // A failed load ends normally and reports through error(), leaving the last good list in
    // place. The next load clears the error when it starts, not when its reply comes.
    void failureKeepsTheListAndRetryClearsTheError()
    {
        ProjectsState state({});
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", Json::array({screenRecord("a", "А")})}});
        QVERIFY(testenv::awaitVoid(state.load()));
        // Answers one request and then gives way to the standing reply above; the "detail" text is
        // expected back as the error's apiMessage.
        _platform.replyOnce("GET", "/api/projects", FakeReply::json(500, Json{{"detail", "Сервер устал"}}));
        QVERIFY(testenv::awaitVoid(state.load()));
        QCOMPARE(state.error().apiMessage.value_or(QString()), QStringLiteral("Сервер устал"));
        QCOMPARE(names(state.projects()), QStringList{"А"});
        bool done = false;
        // State and flag come in as parameters because a coroutine keeps those in its frame, while
        // captures would live in the lambda object.
        auto reload = [](ProjectsState &s, bool &finished) -> QCoro::Task<void> {
            co_await s.load();
            finished = true;
        };
        // The delay leaves a moment in which the request is under way, so the next lines can look
        // at the state between start and reply.
        _platform.replyOnce("GET", "/api/projects", FakeReply::json(200, Json{{"items", Json::array()}}).withDelay(100));
        // Not awaited on purpose: the call returns at the first suspension, with the error already
        // cleared and the reply still to come.
        reload(state, done);
        QVERIFY(state.error().isEmpty()); // cleared at once, the old list still shown
        QCOMPARE(names(state.projects()), QStringList{"А"});
        // The coroutine refers to two locals of this test, so it has to finish before they go out
        // of scope.
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    }

    // Two loads overlap and the older reply comes last. The newer list must win both in the state
    // and in what is passed on to the tabs.
    void staleReplyNeverPrunesTheTabs()
    {
        QList<QStringList> restored;
        ProjectsState::Services services;
        // Records the names from each call, so the test sees how often the tabs were restored as
        // well as with what.
        services.restoreTabs = [&restored](const QList<Project> &projects) { restored << names(projects); };
        ProjectsState state({}, services);
        // One-time replies are served in the order they are set: the first request gets the empty
        // list after 300 ms, the second gets "keep" straight away.
        _platform.replyOnce("GET", "/api/projects", FakeReply::json(200, Json{{"items", Json::array()}}).withDelay(300));
        _platform.replyOnce("GET", "/api/projects",
                            FakeReply::json(200, Json{{"items", Json::array({screenRecord("keep", "Оставить")})}}));
        bool first = false;
        auto run = [](ProjectsState &s, bool &finished) -> QCoro::Task<void> {
            co_await s.load();
            finished = true;
        };
        const int before = _platform.requestCount("GET", "/api/projects");
        run(state, first);
        // The first request must have reached the platform before the second load starts, or the
        // two could take each other's replies.
        QVERIFY(_platform.waitForRequests("GET", "/api/projects", before + 1));
        QVERIFY(testenv::awaitVoid(state.load()));
        QCOMPARE(names(state.projects()), QStringList{"Оставить"});
        // Waits for the late reply to be handled; checking earlier would pass even if it overwrote
        // the list.
        QVERIFY(QTest::qWaitFor([&] { return first; }, 5000));
        QCOMPARE(names(state.projects()), QStringList{"Оставить"});
        // Only the newer list reached the tabs: the stale empty one would have closed "keep".
        QCOMPARE(restored, QList<QStringList>{QStringList{"Оставить"}});
    }

    // Runs createProject() through the three answers of the dialog hook: a slug reloads the list
    // and opens the project, no value means the dialog was cancelled and not even a request goes
    // out, and an empty string reloads without opening.
    void newProjectOpensAfterReload()
    {
        QStringList opened;
        // Records ids while the dialog returns a slug: "fresh-slug" has to be looked up in the
        // reloaded list to arrive here as "fresh".
        ProjectsState state([&](const Project &p) { opened << p.id; });
        ProjectsState::hooks().newProjectDialog.install([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("fresh-slug"); });
        Json fresh = screenRecord("fresh", "Свежий");
        fresh["slug"] = "fresh-slug";
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", Json::array({fresh})}});
        QVERIFY(testenv::awaitVoid(state.createProject()));
        QCOMPARE(opened, QStringList{"fresh"});
        ProjectsState::hooks().newProjectDialog.install([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        // The count before a cancelled creation; it must be the same afterwards.
        int loads = _platform.requestCount("GET", "/api/projects");
        QVERIFY(testenv::awaitVoid(state.createProject()));
        QCOMPARE(opened, QStringList{"fresh"});
        QCOMPARE(_platform.requestCount("GET", "/api/projects"), loads);
        // Made, but its id did not come back: the list reloads and nothing opens, not even a project
        // the platform lists without a slug.
        Json bare = screenRecord("bare", "Без слага");
        bare.erase("slug");
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", Json::array({fresh, bare})}});
        // An empty string is a value, unlike nullopt above, so this counts as a created project
        // whose slug is unknown.
        ProjectsState::hooks().newProjectDialog.install([]() -> QCoro::Task<std::optional<QString>> { co_return QString(); });
        loads = _platform.requestCount("GET", "/api/projects");
        QVERIFY(testenv::awaitVoid(state.createProject()));
        QCOMPARE(_platform.requestCount("GET", "/api/projects"), loads + 1);
        QCOMPARE(state.projects()->size(), 2);
        QCOMPARE(opened, QStringList{"fresh"});
        // The hook is static, so it would otherwise answer for states made by later slots.
        ProjectsState::hooks().newProjectDialog.remove();
    }

    // At most five lines are shown and the rest become a count: seven lines give five bullets and
    // one closing line for 7 - 5 = 2 more.
    void updateNews_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("none") << 0 << QStringList{};
        QTest::newRow("five") << 5 << QStringList{"• 1", "• 2", "• 3", "• 4", "• 5"};
        QTest::newRow("seven") << 7 << QStringList{"• 1", "• 2", "• 3", "• 4", "• 5", "…и ещё 2"};
    }

    void updateNews()
    {
        QFETCH(int, lines);
        QFETCH(QStringList, shown);
        QStringList news;
        for (int i = 1; i <= lines; ++i)
            news << QString::number(i);
        QCOMPARE(ProjectsScreen::updateNewsLines(news), shown);
    }

    // The four known statuses have their own text, while an unknown one such as "draft" is shown
    // as it came, in the same grey as "archived".
    void statusChips_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("active") << "active" << "в работе" << "#2a9d67";
        QTest::newRow("paused") << "paused" << "пауза" << "#d79628";
        QTest::newRow("production") << "production" << "прод" << "#1b56ca";
        QTest::newRow("archived") << "archived" << "архив" << "#626a75";
        QTest::newRow("other") << "draft" << "draft" << "#626a75";
    }

    void statusChips()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const auto [shown, color] = ProjectCardDelegate::statusChip(status);
        QCOMPARE(shown, text);
        // name() gives the colour as lower-case "#rrggbb", so the expected values must be written
        // that way.
        QCOMPARE(color.name(), colour);
    }

    // A card's last row keeps the stage text and the customer whole where the card has room for both
    // (a card of the 1280 px grid), and cuts only where it has not, each keeping part of the row.
    void cardLastRow_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        // The narrow row below repeats these texts at 200 px, so between the two it is the width
        // alone that decides whether they are cut.
        QTest::newRow("demo card") << QStringLiteral("Проектирование") << QStringLiteral("ООО «Свежий день»") << 373 << true;
        QTest::newRow("too long for any card") << QStringLiteral("Согласование технического задания с заказчиком")
                                               << QStringLiteral("ГБУЗ «Областная клиническая больница № 2»") << 373 << false;
        QTest::newRow("narrow card") << QStringLiteral("Проектирование") << QStringLiteral("ООО «Свежий день»") << 200 << false;
    }

    void cardLastRow()
    {
        QFETCH(QString, phase);
        QFETCH(QString, customer);
        QFETCH(int, width);
        QFETCH(bool, whole);
        Project project;
        project.stage = 3;
        project.stagesTotal = 8;
        project.phaseLabel = phase;
        project.customer = customer;
        // The font size is set in pixels, so the measured widths do not depend on the screen's
        // resolution.
        QFont base;
        base.setPixelSize(14);
        const ProjectCardDelegate::LastRow row = ProjectCardDelegate::lastRow(project, base, width);
        const QString stage = QStringLiteral("Этап 3 · ") + phase;
        if (whole) {
            QCOMPARE(row.stage, stage);
            QCOMPARE(row.customer, customer);
            return;
        }
        // At least one of the two texts must be shortened; which one gives way is left to the
        // delegate.
        QVERIFY(row.stage != stage || row.customer != customer);
        // Both keep a readable part: neither is cut down to nothing.
        QVERIFY2(row.stage.size() > 4 && row.customer.size() > 2, qPrintable(row.stage + QStringLiteral(" | ") + row.customer));
        // From here the test measures the row on its own: the texts at 11 px, the environment
        // marks at 10 px. These sizes have to match the delegate's, or the sum would say nothing
        // about what is painted.
        QFont small = base;
        small.setPixelSize(11);
        const QFontMetrics metrics(small);
        QFont env = base;
        env.setPixelSize(10);
        // The room the row has to leave for the two environment marks: the widths of their words
        // plus 44 px around them.
        const int marks = QFontMetrics(env).horizontalAdvance(QStringLiteral("prod")) + QFontMetrics(env).horizontalAdvance(QStringLiteral("dev")) + 44;
        // Both texts, a 10 px gap and the marks must fit in the card. If the marks took 90 px of a
        // 200 px card, 200 - 90 - 10 = 100 px would be left for the two texts together.
        QVERIFY(metrics.horizontalAdvance(row.stage) + metrics.horizontalAdvance(row.customer) + 10 + marks <= width);
    }

    // The stages not reached yet read against the card at 3:1 at least, in both themes.
    void cardStageBarStandsOut()
    {
        Project project;
        project.id = QStringLiteral("bar");
        project.name = QStringLiteral("Доставка продуктов");
        project.stage = 1;
        // Stage 1 of 4 makes sure the last segment, the one measured below, has not been reached.
        project.stagesTotal = 4;
        ProjectListModel model;
        model.setProjects({project});
        ProjectCardDelegate delegate;
        for (const bool dark : {false, true}) {
            QImage image(402, 168, QImage::Format_ARGB32);
            image.fill(TrelkTokens(dark).background());
            QPainter painter(&image);
            // No view is involved, so the option gets by hand what a view would fill in: the
            // rectangle, the theme's palette and the font.
            QStyleOptionViewItem option;
            option.rect = image.rect();
            option.palette = (dark ? trelkDarkTheme() : trelkLightTheme()).palette();
            option.font.setPixelSize(14);
            delegate.paint(&painter, option, model.index(0));
            // Ends the painting before pixels are read from the image.
            painter.end();
            // The middle of the last segment, 30 px above the card's inner bottom.
            const QColor segment = image.pixelColor(402 - 1 - 14 - 20, 168 - 1 - 14 - 30 + 2);
            const double contrast = TrelkTokens::contrast(segment, TrelkTokens(dark).surface());
            QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("%1 on the card reads %2:1").arg(segment.name()).arg(contrast)));
        }
    }

    // A change of work in one project must be announced for its row alone, both when the work
    // appears and when it ends, so the other cards are not painted again.
    void cardMarksRepaintOnlyTheirRow()
    {
        ProjectListModel model;
        QList<Project> projects;
        for (const char *id : {"m1", "m2", "m3"}) {
            Project p;
            p.id = QString::fromLatin1(id);
            p.name = QStringLiteral("Проект ") + p.id;
            projects << p;
        }
        model.setProjects(projects);
        QCOMPARE(model.index(1).data(ProjectListModel::ProjectRole).value<Project>().name, QStringLiteral("Проект m2"));
        QCOMPARE(model.index(1).data(ProjectListModel::WorkingRole).toString(), QString());
        QList<int> changedRows;
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to) {
                    // Spreads a changed range into single rows: a signal covering the whole model
                    // would add 0, 1 and 2 and fail the comparison with {1}.
                    for (int row = from.row(); row <= to.row(); ++row)
                        changedRows << row;
                });
        ProjectWork::hooks().codingBusy.install([](const QString &id) { return id == QLatin1String("m2"); });
        ProjectWork::hooks().codingStatus.install(
            [](const QString &id) { return id == QLatin1String("m2") ? QStringLiteral("пишет тесты") : QString(); });
        ProjectWork::hooks().codingUnread.install([](const QString &id) { return id == QLatin1String("m2") ? 4 : 0; });
        // Says only that something changed, without naming a project; the model has to find out
        // that it was "m2".
        ProjectWork::changedSomewhere();
        QVERIFY(QTest::qWaitFor([&] { return !changedRows.isEmpty(); }, 5000));
        QCOMPARE(changedRows, QList<int>{1});
        QCOMPARE(model.index(1).data(ProjectListModel::UnreadRole).toInt(), 4);
        QCOMPARE(model.index(1).data(ProjectListModel::WorkingRole).toString(), QStringLiteral("Кодинг: пишет тесты"));
        QCOMPARE(model.index(0).data(ProjectListModel::UnreadRole).toInt(), 0);
        // With the hooks emptied, "m2" loses its marks and row 1 is announced a second time, which
        // makes two entries in changedRows.
        ProjectWork::hooks() = {};
        ProjectWork::changedSomewhere();
        QVERIFY(QTest::qWaitFor([&] { return changedRows.size() == 2; }, 5000));
        QCOMPARE(model.index(1).data(ProjectListModel::WorkingRole).toString(), QString());
    }

    // The screen whole at the window's size in both themes, with demo-length projects; the grid
    // keeps 12 px to every edge and between the cards, on the page colour.
    void gridWholeInTheWindow()
    {
        Json items = Json::array();
        // Seven cards that differ where the layout could break: odd ones have a very long name,
        // even ones a short one; numbers 0, 3 and 6 are in production, and number 2 is an express
        // project.
        for (int i = 0; i < 7; ++i) {
            Json p = screenRecord(QByteArray::number(i).constData(),
                            i % 2 ? "Портал закупок областной клинической больницы № 2 и её филиалов" : "Склад",
                            "2026-01-01T00:00:00Z");
            p["description"] = "Личный кабинет поставщика, торги, договоры и отчёты для бухгалтерии — с выгрузкой в 1С и ЭДО";
            p["func_label"] = "Бизнес-аналитик";
            p["workgroup"] = "Группа внедрения медицинских информационных систем";
            p["status"] = i % 3 ? "active" : "production";
            p["stage"] = 3;
            p["phase_label"] = "Согласование технического задания с заказчиком";
            p["customer"] = "ГБУЗ «Областная клиническая больница № 2»";
            p["infra_dev"] = "done";
            if (i == 2)
                p["flow"] = "express";
            items.push_back(p);
        }
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", items}});
        QVERIFY(testenv::awaitVoid(_settings->setUserName(QStringLiteral("Анна Петрова-Иванова"))));
        QStackedWidget window;
        Navigator navigator(&window);
        auto *screen = new ProjectsScreen({});
        navigator.push(screen, QStringLiteral("projects"));
        QVERIFY(testenv::awaitVoid(screen->state()->load()));
        LAYOUT_CHECK(&window, layoutcheck::windowSize, QStringLiteral("projects"));
        testshots::shoot(&window, QStringLiteral("projects-grid-1280"));

        auto *cards = screen->findChild<QListView *>();
        // Light comes last, so the window is left in the theme that initTestCase applied.
        for (const bool dark : {true, false}) {
            QVERIFY(layoutcheck::check(&window, layoutcheck::windowSize, dark, QStringLiteral("projects")).isEmpty());
            // Measured on the page under the list, as the user sees it.
            QWidget *page = cards->parentWidget();
            // The scroll bar takes its width from the page when it is visible, so the 12 px on the
            // right are counted from the bar and not from the page's edge.
            const int right = page->width() - (cards->verticalScrollBar()->isVisible() ? cards->verticalScrollBar()->width() : 0);
            QList<QRect> shown;
            // visualRect() answers in viewport coordinates; moving the rectangles to the page
            // brings the list's own offset into the measured margins.
            for (int row = 0; row < cards->model()->rowCount(); ++row)
                shown << cards->visualRect(cards->model()->index(row, 0)).translated(cards->viewport()->mapTo(page, QPoint(0, 0)));
            QCOMPARE(shown.first().topLeft(), QPoint(12, 12));
            for (int i = 0; i < shown.size(); ++i) {
                QVERIFY(shown[i].right() <= right - 12);
                // Cards with the same top are neighbours in one row. As right() is the last pixel
                // inside, a card from 12 to 384 followed by one starting at 397 gives 397 - 384 -
                // 1 = 12.
                if (i > 0 && shown[i].top() == shown[i - 1].top())
                    QCOMPARE(shown[i].left() - shown[i - 1].right() - 1, 12);
                // A different top means a new row, where the same sum is done vertically.
                if (i > 0 && shown[i].top() != shown[i - 1].top())
                    QCOMPARE(shown[i].top() - shown[i - 1].bottom() - 1, 12);
            }
            // One pixel, 4 px in from the page's corner, lies inside the 12 px margin, so it shows
            // the page's colour and no card.
            const QImage picture = window.grab(QRect(page->mapTo(&window, QPoint(4, 4)), QSize(1, 1))).toImage();
            QCOMPARE(QColor(picture.pixel(0, 0)), TrelkTokens(dark).background());
        }
    }

    // On a signed-in start the list is built before the standups install their screen: the button
    // reads the hook when pressed.
    void standupsHookInstalledAfterTheScreen()
    {
        testui::NavigatorHost host;
        Navigator &navigator = host.navigator;
        // Makes sure the screen is built without a standups hook, whatever ran before.
        ProjectsScreen::hooks().standupsScreen.remove();
        auto *screen = new ProjectsScreen({});
        navigator.push(screen, QStringLiteral("projects"));
        QPointer<QWidget> opened;
        // The assignment stores the new page in the QPointer and also returns it, so the test can
        // compare it with the page the navigator shows.
        ProjectsScreen::hooks().standupsScreen.install([&opened]() -> QWidget * { return opened = new QWidget; });
        QPushButton *standups = nullptr;
        for (QPushButton *button : screen->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Планёрка"))
                standups = button;
        QVERIFY(standups);
        // The button must be usable even though no hook was there when it was made.
        QVERIFY(standups->isEnabled());
        standups->click();
        // The hook refers to a local of this test, so it is removed as soon as the click has used
        // it.
        ProjectsScreen::hooks().standupsScreen.remove();
        QVERIFY(opened);
        QCOMPARE(navigator.currentPage(), opened.data());
        navigator.pop();
    }

    // Last: signing out clears the test account.
    void customerSignsOutToTheLoginScreen()
    {
        testui::NavigatorHost host;
        Navigator &navigator = host.navigator;
        auto *screen = new ProjectsScreen({});
        // Watches the screen without owning it, to see at the end that signing out deletes it and
        // does not leave it under the login screen.
        QPointer<ProjectsScreen> alive(screen);
        navigator.push(screen, QStringLiteral("projects"));
        // One project with the client function gives a customer-only account, the case in which
        // the test expects a button to sign out on the screen itself.
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", Json::array({screenRecord("e", "З", nullptr, "client")})}});
        QVERIFY(testenv::awaitVoid(screen->state()->load()));
        QPushButton *leave = nullptr;
        for (QPushButton *button : screen->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Выйти"))
                leave = button;
        QVERIFY(leave);
        leave->click();
        // Signing out does not have to end within the click, so the login screen is awaited; by
        // then the token must already be empty.
        QVERIFY(QTest::qWaitFor([&] { return qobject_cast<LoginScreen *>(navigator.currentPage()); }, 5000));
        QVERIFY(_settings->token().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
    }
};

TRELK_TEST_MAIN(TestProjectsScreen)
#include "test_projects_screen.moc"
