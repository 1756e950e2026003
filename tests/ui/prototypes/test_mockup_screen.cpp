#include "ui/common/navigator.h"
#include "ui/prototypes/mockup_links_state.h"
#include "ui/prototypes/mockup_screen.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

using testenv::jsonLine;

Json tabJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

const char *const versions =
    "[{'id':'k','version':3,'title':'Каталог и корзина магазина с очень длинным названием версии','status':'shared','format':'blocks',"
    "'component_id':'c1','document':{'screens':[{'id':'s1','title':'Каталог','platform':'android','root':{'id':'pg','type':'page','children':"
    "[{'id':'b1','type':'button','props':{'label':'Купить'}}]}},{'id':'s2','title':'Корзина','root':{'type':'page'}}]},"
    "'pins':[{'id':'n1','target':'b1','screen':'s1','text':'Кнопка слишком мелкая, её не видно на маленьком экране телефона, сделайте крупнее и контрастнее',"
    "'author':'Заказчик Иванов','guest':true},{'id':'n2','target':'b1','text':'принято','status':'accepted'}]},"
    "{'id':'h','version':2,'title':'Вёрстка','status':'draft','component_id':'c1'},{'id':'x','version':1,'title':'Старое'}]";

const char *const components =
    "[{'component':{'id':'c1','name':'Витрина'},'latest':{'status':'shared'}},{'component':{'id':'c2','name':'Кабинет'},'approved':{'version':2}},"
    "{'component':{'id':'c3','name':'Панель администратора'}}]";

} // namespace

class TestMockupScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    Project _project;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        _project.id = QStringLiteral("p1");
        _project.name = QStringLiteral("Магазин");
        _platform.replyJson("GET", "/api/projects/p1/mockups", 200, Json{{"items", tabJson(versions)}});
        _platform.replyJson("GET", "/api/projects/p1/dev-components/mockups", 200, Json{{"items", tabJson(components)}});
        for (const Json &mockup : tabJson(versions))
            _platform.replyJson("GET", QStringLiteral("/api/projects/p1/mockups/") + json::textForm(mockup["id"]), 200, mockup);
    }

    void theTabAtItsSizes()
    {
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1100, 760);
        screen.show();
        QTRY_COMPARE(screen.state()->selectedId(), QStringLiteral("k"));
        QTRY_VERIFY(screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")).size() == 2);
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("mockups.first-screen"))->text(), QStringLiteral("Первый экран — «Каталог» · экранов: 2"));
        // Moderation only for the new note.
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("prototype.pin.accept")).size(), 1);
        QCOMPARE(screen.findChild<QListView *>(QStringLiteral("mockups.versions"))->model()->rowCount(), 2);
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("prototype.component")).size(), 3);
        QVERIFY(testui::shownChild<QPushButton>(&screen, QStringLiteral("prototype.component.none")));
        LAYOUT_CHECK(&screen, QSize(1100, 760), QStringLiteral("prototypes tab"));
        LAYOUT_CHECK(&screen, QSize(900, 640), QStringLiteral("prototypes tab, narrow"));
        screen.resize(1100, 760);
        testshots::shoot(&screen, QStringLiteral("prototypes-tab"));

        // The first screen's picture opens the version in place, at its first screen.
        auto *preview = screen.findChild<QAbstractButton *>(QStringLiteral("mockup-first-screen"));
        QVERIFY(preview->isVisibleTo(&screen));
        preview->click();
        QTRY_COMPARE(screen.state()->pane(), QStringLiteral("view"));
        QCOMPARE(screen.state()->screenId(), QStringLiteral("s1"));
        QVERIFY(!preview->isVisibleTo(&screen));
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("mockups.view"))->isVisibleTo(&screen));
        testshots::shoot(&screen, QStringLiteral("prototypes-tab-open"));
        // The screens' chips scroll sideways in the pane bar.
        const QStringList found = layoutcheck::checkBothThemes(&screen, QSize(1100, 760), QStringLiteral("prototypes tab, the version open"),
                                                               {screen.findChild<QAbstractScrollArea *>(QStringLiteral("mockups.screen-chips"))});
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));

        // A note's card shows it in place.
        screen.state()->setPane(QStringLiteral("info"));
        QWidget *card = screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")).first();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(screen.state()->pane(), QStringLiteral("view"));
        QCOMPARE(screen.state()->highlight(), QStringLiteral("b1"));
        QVERIFY(screen.state()->showComments());

        // Moderating from a tile, whose list is built again while the press is still under way.
        _platform.replyJson("POST", "/api/projects/p1/mockups/k/pins/n1/moderate", 200, Json::object());
        screen.findChild<QPushButton *>(QStringLiteral("prototype.pin.accept"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/mockups/k/pins/n1/moderate", 1));
        QTRY_VERIFY(!screen.state()->busy());
        // A chip's press chooses its component, its row built again under it.
        screen.findChildren<QPushButton *>(QStringLiteral("prototype.component")).at(1)->click();
        QTRY_COMPARE(screen.state()->component(), QStringLiteral("c2"));
    }

    void linksDialog()
    {
        _platform.replyJson("GET", "/api/projects/p1/mockups/k/links", 200,
                            Json{{"items", tabJson("[{'id':'l1','url':'https://trelk.example/p/abc','active':true,'allow_notes':true,'notes':2,'author':'Ира'},"
                                              "{'id':'l2','url':'https://trelk.example/p/old','active':false}]")}});
        _platform.replyJson("POST", "/api/projects/p1/mockups/k/links", 200, Json{{"url", "https://trelk.example/p/new"}});
        Navigator navigator(nullptr);
        Mockup mockup = Mockup::fromJson(tabJson(versions)[0]);
        auto showing = prototypes::showLinks(&navigator, _project, mockup);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = testui::shownDialog(QStringLiteral("prototype-links"))));
        QTRY_COMPARE(dialog->findChild<QLabel *>(QStringLiteral("prototype-links.revoked"))->text(), QStringLiteral("Отозванные: 1"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("prototype-links.create"))->text(), QStringLiteral("Ещё одна ссылка"));
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("prototype-links.none"))->isVisibleTo(dialog));
        LAYOUT_CHECK(dialog, dialog->sizeHint(), QStringLiteral("links dialog"));
        testshots::shoot(dialog, QStringLiteral("prototype-links"));
        dialog->findChild<QPushButton *>(QStringLiteral("prototype-links.create"))->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://trelk.example/p/new"));
        QCOMPARE(_platform.lastRequest("POST", "/api/projects/p1/mockups/k/links").body, QByteArray(R"({"allow_notes":true})"));
        dialog->findChild<QPushButton *>(QStringLiteral("prototype-links.close"))->click();
        QVERIFY(testenv::awaitVoid(std::move(showing)));
    }
};

TRELK_TEST_MAIN(TestMockupScreen)
#include "test_mockup_screen.moc"
