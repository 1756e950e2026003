/*
 * Shows the designs tab in a real window, fed by a fake platform, and checks its visible buttons,
 * texts and layout at several sizes. A test creates a project with prepared replies, puts a screen
 * for it into a navigator window and polls until the loaded rows or the error appear. Running
 * builds are imitated by writing to the project's DesignService, whose changes the tab follows.
 * One platform serves all tests, so each project gets its own id.
 */
#include "services/designs/design_service.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/designs/design_screen.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "screenshots.h"
#include "test_env.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

using testenv::jsonLine;

Json screenJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// Stands in for the prototype update and returns two empty strings at once, so that no real update
// is run from a screen under test.
QCoro::Task<std::pair<QString, QString>> noPrototypeUpdate() { co_return std::pair(QString(), QString()); }

} // namespace

class TestDesignScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Numbers the projects s1, s2 and so on. Replies on the shared platform and the services from
    // DesignService::of() are found by project id, so a repeated id would mix the data of two
    // tests.
    int _count = 0;

    QString path(const Project &project, const QString &rest) const { return QStringLiteral("/api/projects/") + project.id + rest; }

    // Registers the replies for the four reads of the tab. The components, prototypes and designs
    // are given as arrays and wrapped in "items"; the brief is sent as it stands. Call it before
    // screen(), so that the first load already finds them.
    Project project(const char *components, const char *mockups, const char *brief, const char *designs)
    {
        Project project;
        project.id = QStringLiteral("s%1").arg(++_count);
        project.name = QStringLiteral("Кофейня у дома");
        _platform.replyJson("GET", path(project, "/dev-components/mockups"), 200, Json{{"items", screenJson(components)}});
        _platform.replyJson("GET", path(project, "/mockups"), 200, Json{{"items", screenJson(mockups)}});
        _platform.replyJson("GET", path(project, "/design-brief"), 200, screenJson(brief));
        _platform.replyJson("GET", path(project, "/designs"), 200, Json{{"items", screenJson(designs)}});
        return project;
    }

    // Starts from the global services and replaces three of them: the engine counts as ready
    // whatever the machine has installed, the viewer shows no project, and updating a prototype
    // does nothing. The screen belongs to the given parent.
    DesignScreen *screen(const Project &project, QWidget *parent, Navigator *navigator)
    {
        DesignScreenState::Services services = DesignScreenState::Services::global();
        services.engineReady = [] { return true; };
        services.viewerProject = [] { return QString(); };
        services.updatePrototype = [](Project, QString, QString) { return noPrototypeUpdate(); };
        auto *made = new DesignScreen(project, navigator, DesignScreen::dialogsOf(parent, navigator), services, parent);
        return made;
    }

    // Gives null when no button has that name, so a caller that looks for a button which may not
    // exist yet has to test the pointer first.
    static QPushButton *button(QWidget *root, const char *name) { return root->findChild<QPushButton *>(QString::fromLatin1(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
    }

    // The whole tab: chips, both cards, two batches; a running build replaces the build buttons.
    void theTab()
    {
        // Batch x holds A in version 1 and B in versions 1 and 2, batch y holds A in version 1.
        // The first component, c1, has an approved prototype in the blocks format, and the brief
        // is a draft that may go to the client.
        const Project p = project(
            "[{'component':{'id':'c1','name':'Витрина и заказ'}},{'component':{'id':'c2','name':'Кабинет'}},{'component':{'id':'c3','name':'Админка'}}]",
            "[{'id':'m1','component_id':'c1','format':'blocks','version':2,'status':'approved'},{'id':'m0','component_id':'c1','format':'blocks','version':1}]",
            "{'tokens':{'color':{'primary':'#6b4226','bg':'#fff8f0','accent':'#e0a100','x':'нет'}},'status':'draft','client_review':true,'ready':true,"
            "'description':'Тёплая кофейня: крупные фото напитков, мягкие углы, кнопка заказа всегда на виду. Без лишнего текста на первом экране.'}",
            "[{'id':'a1','batch':'x','variant':'A','version':1,'mockup_version':2,'created_at':'2026-03-05T07:09:00Z','note':'строгий, много воздуха'},"
            "{'id':'b1','batch':'x','variant':'B','version':1,'mockup_version':2,'status':'chosen','created_at':'2026-03-05T07:09:00Z'},"
            "{'id':'b2','batch':'x','variant':'B','version':2,'mockup_version':2,'open_pins':3,'created_at':'2026-03-05T08:00:00Z',"
            "'summary':{'problems':['кнопка уходит за край на 360 px']}},"
            "{'id':'y1','batch':'y','variant':'A','version':1,'mockup_version':1,'created_at':'2026-03-01T10:00:00Z','status':'chosen'}]");
        QStackedWidget window;
        Navigator navigator(&window);
        DesignScreen *tab = screen(p, &window, &navigator);
        window.addWidget(tab);
        window.resize(layoutcheck::windowSize);
        window.show();
        QTRY_VERIFY(!tab->state()->loading());
        // Four designs make three rows, because the two versions of B in batch x share one: x/A,
        // x/B and y/A.
        QTRY_COMPARE(tab->findChildren<QFrame *>(QStringLiteral("design.variant")).size(), 3);
        QVERIFY(button(tab, "design.brief.send")->isVisible());
        QVERIFY(button(tab, "design.build")->isVisible());
        QCOMPARE(button(tab, "design.build")->text(), QStringLiteral("Собрать варианты"));
        // Index 1 is B of batch x. Its version 1 is chosen but the newer version 2 is not, so the
        // button offers to accept this revision instead of a plain choice.
        QCOMPARE(tab->findChildren<QPushButton *>(QStringLiteral("design.variant.choose"))[1]->text(), QStringLiteral("Принять эту правку"));
        testenv::queuedRun();
        LAYOUT_CHECK(&window, window.size(), "the designs tab");
        LAYOUT_CHECK(&window, QSize(1000, 700), "the designs tab, narrow");
        LAYOUT_CHECK(&window, QSize(860, 700), "the designs tab, rows stacked"); // the rows' buttons go under their text
        testshots::shoot(&window, "designs-tab-stacked");
        // Brings the window back to the usual size after the narrow checks, so that the picture
        // and the checks below are taken at that size.
        window.setFixedSize(layoutcheck::windowSize);
        testenv::queuedRun();
        testshots::shoot(&window, "designs-tab");

        // The tab uses the same service object for this project id, which is why a change made
        // here reaches its widgets.
        DesignService &service = DesignService::of(p.id);
        // The reference leads to the service's own record, so setting the batch on it changes what
        // the tab sees. The batch is set before the stage text, so the running build already
        // belongs to batch x when it gets its pending row.
        DesignBuild &running = service._start(QStringLiteral("c1"), QStringLiteral("C"));
        running.batch = QStringLiteral("x");
        service._stage(running, QStringLiteral("верстаю страницу"));
        QTRY_VERIFY(!button(tab, "design.build")->isVisible());
        // No agent at work yet: nothing for "Остановить" to end, so it does not show.
        QVERIFY(!button(tab, "design.stop")->isVisible());
        QVERIFY(!button(tab, "design.custom")->isVisible());
        QTRY_VERIFY(tab->findChild<QFrame *>(QStringLiteral("design.pending")));
        testenv::queuedRun();
        LAYOUT_CHECK(&window, window.size(), "the designs tab with a running build");
        testshots::shoot(&window, "designs-tab-running");
        // An empty stage ends the build, and the build buttons come back.
        service._stage(running, QString());
        QTRY_VERIFY(button(tab, "design.build")->isVisible());

        // With a single variant the build button changes to the singular wording.
        button(tab, "design.count.1")->click();
        QCOMPARE(button(tab, "design.build")->text(), QStringLiteral("Собрать макет"));
    }

    // Without a "blocks" prototype the build card holds only its hint; a failed list offers a retry.
    void hintsAndRetry()
    {
        const Project p = project("[{'component':{'id':'c1','name':'Сайт'}}]", "[]", "{}", "[]");
        // Takes precedence over the good reply that project() registered for the same path, but
        // only once: the first load fails and the retry gets the component list.
        _platform.replyOnce("GET", path(p, "/dev-components/mockups"), FakeReply::json(500, screenJson("{'message':'платформа недоступна'}")));
        QStackedWidget window;
        Navigator navigator(&window);
        DesignScreen *tab = screen(p, &window, &navigator);
        window.addWidget(tab);
        window.resize(layoutcheck::windowSize);
        window.show();
        // The button may not exist while the list is loading, so the pointer is tested before
        // isVisible() is called on it.
        QTRY_VERIFY(button(tab, "designs.retry") && button(tab, "designs.retry")->isVisible());
        testenv::queuedRun();
        LAYOUT_CHECK(&window, window.size(), "the designs tab whose list failed");
        button(tab, "designs.retry")->click();
        QTRY_VERIFY(tab->findChild<QLabel *>(QString(), Qt::FindChildrenRecursively));
        QTRY_VERIFY(!tab->state()->components().isEmpty());
        // The label is found by its exact text. It stays null if the text is missing, and the
        // check after the loop stops the test before the pointer is used.
        QLabel *hint = nullptr;
        for (QLabel *label : tab->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Сначала прототип: макет верстается по нему."))
                hint = label;
        QVERIFY(hint);
        QTRY_VERIFY(hint->isVisible());
        // The widget must exist but be hidden: without a prototype there is no version to pick.
        QVERIFY(!tab->findChild<QWidget *>(QStringLiteral("design.prototype-version"))->isVisible());
        testenv::queuedRun();
        LAYOUT_CHECK(&window, window.size(), "the designs tab without a prototype");
        testshots::shoot(&window, "designs-tab-empty");
    }
};

TRELK_TEST_MAIN(TestDesignScreen)
#include "test_design_screen.moc"
