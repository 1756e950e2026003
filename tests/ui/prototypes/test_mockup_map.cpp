/*
 * Checks the screens map in two layers: the static functions that turn a document into a layout
 * and curves, and the widget that draws them and answers clicks, pans and zooms. layoutOf() places
 * the boxes and groups the transitions, and curvesOf() works on its result, so the geometry tests
 * need no window. The expected numbers follow from boxes of 180 by 66 points, gaps of 110 across
 * and 90 down, and a margin of 40 around. The click tests turn drawing coordinates into widget
 * ones with toWidget().
 */
#include "ui/prototypes/mockup_map.h"

#include "layout_check.h"
#include "screenshots.h"
#include "services/platform_client/telemetry.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

namespace {

MockupDoc mapDocOf(const char *text) { return MockupDoc::fromJson(Json::parse(testenv::jsonLine(text).toStdString())); }

// n screens "s1".."sn", each with a button to the next one.
MockupDoc mapChain(int n)
{
    MockupDoc doc;
    for (int i = 1; i <= n; ++i) {
        MockupScreen screen;
        screen.id = QStringLiteral("s%1").arg(i);
        screen.title = QStringLiteral("Экран %1").arg(i);
        // The last screen gets no button, since there is no next one to lead to: n screens give n
        // - 1 transitions, and n = 0 gives an empty document.
        if (i < n)
            screen.root.children.push_back(MockupNode(QString(), QStringLiteral("button"), {}, QStringLiteral("s%1").arg(i + 1), Json{{"label", "Далее"}}));
        doc.screens.push_back(std::move(screen));
    }
    return doc;
}

// Searches the telemetry queue, which the tests of this process share, for a click of this name. A
// check that there is none holds only while no earlier test has made one.
bool mapClicked(const QString &action)
{
    for (const Json &event : Telemetry::queued())
        if (json::string(event, "type") == QLatin1String("click") && json::string(event, "name") == action)
            return true;
    return false;
}

} // namespace

class TestMockupMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grid_data()
    {
        QTest::addColumn<int>("screens");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("last");
        QTest::newRow("one") << 1 << 1 << 1 << QSizeF(260, 146) << QPointF(40, 40);
        // Four screens take three columns: width 40 + 3 * 180 + 2 * 110 + 40 = 840, height 40 + 2
        // * 66 + 90 + 40 = 302. s4 opens the second row at y = 40 + 66 + 90 = 196.
        QTest::newRow("four") << 4 << 3 << 2 << QSizeF(840, 302) << QPointF(40, 196);
        // Four columns here, and emptyAndBigMaps() expects the same width of 1130 for 200 screens:
        // a big map grows downwards.
        QTest::newRow("nine") << 9 << 4 << 3 << QSizeF(1130, 458) << QPointF(40, 352);
    }
    void grid()
    {
        QFETCH(int, screens);
        const ScreensMap::Layout layout = ScreensMap::layoutOf(mapChain(screens));
        QTEST(layout.columns, "columns");
        QTEST(layout.rows, "rows");
        QTEST(layout.size, "size");
        QTEST(layout.positions.value(QStringLiteral("s%1").arg(screens)), "last");
        if (screens > 1)
            QCOMPARE(layout.positions.value(QStringLiteral("s2")), QPointF(330, 40));
    }

    void transitions_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("groups"); // key = label
        QTest::newRow("to its own screen, to no screen: nothing")
            << QByteArray("{'screens':[{'id':'a','root':{'type':'page','action':{'goto':'a'},'children':[{'type':'button','action':{'goto':'zz'},'props':{'label':'X'}}]}},{'id':'b'}]}")
            << QStringList{};
        // The label is the first non-empty one, and +1 counts the other labelled transition,
        // Корзина; the button without a label is not counted. The empty link of Каталог makes no
        // transition.
        QTest::newRow("three, the first unlabelled: one curve")
            << QByteArray("{'screens':[{'id':'a','root':{'type':'page','children':[{'type':'button','action':{'goto':'b'}},{'type':'button','action':{'goto':'b'},'props':{'label':'Войти'}},"
                          "{'type':'menu','props':{'items':['Каталог','Корзина'],'links':['','b']}}]}},{'id':'b'}]}")
            << QStringList{"a→b=Войти +1"};
        QTest::newRow("label from title, then text")
            << QByteArray("{'screens':[{'id':'a','root':{'type':'page','children':[{'type':'card','action':{'goto':'b'},'props':{'label':'','title':'','text':'Подробнее'}}]}},{'id':'b'}]}")
            << QStringList{"a→b=Подробнее"};
        // The second link has no item to name it, so its curve keeps an empty label and is not
        // dropped.
        QTest::newRow("links longer than items")
            << QByteArray("{'screens':[{'id':'a','root':{'type':'page','children':[{'type':'tabs','props':{'items':['Один'],'links':['b','c']}}]}},{'id':'b'},{'id':'c'}]}")
            << QStringList{"a→b=Один", "a→c="};
        QTest::newRow("both ways")
            << QByteArray("{'screens':[{'id':'a','root':{'type':'page','action':{'goto':'b'}}},{'id':'b','root':{'type':'page','action':{'goto':'a'}}}]}")
            << QStringList{"a→b=", "b→a="};
    }
    void transitions()
    {
        QFETCH(QByteArray, document);
        const ScreensMap::Layout layout = ScreensMap::layoutOf(mapDocOf(document.constData()));
        const QList<ScreensMap::Curve> curves = ScreensMap::curvesOf(layout);
        QStringList seen;
        // The offset below pairs the curves with the last groups of the layout, so key and label
        // match as long as groups without a curve stand before the drawn ones.
        for (qsizetype i = 0; i < curves.size(); ++i) {
            // Groups that draw nothing (a screen to itself) are not curves.
            const auto &group = layout.groups[i + layout.groups.size() - curves.size()];
            seen << group.first + u'=' + curves[i].label;
        }
        QTEST(seen, "groups");
    }

    void curveGeometry()
    {
        // The box centres are (130, 73) and (420, 73), so the midpoint is (275, 73). The control
        // points lie 14 points below and above it, which bends the two opposite curves apart.
        const MockupDoc doc = mapDocOf("{'screens':[{'id':'a','root':{'type':'page','action':{'goto':'b'}}},{'id':'b','root':{'type':'page','action':{'goto':'a'}}}]}");
        const QList<ScreensMap::Curve> curves = ScreensMap::curvesOf(ScreensMap::layoutOf(doc));
        QCOMPARE(curves.size(), 2);
        // Box a spans x 40..220, box b 330..510, both y 40..106: the ends lie 4 points outside.
        QCOMPARE(curves[0].start, QPointF(224, 73));
        QCOMPARE(curves[0].end, QPointF(326, 73));
        QCOMPARE(curves[1].start, QPointF(326, 73));
        QCOMPARE(curves[1].end, QPointF(224, 73));
        // y grows downwards: there the normal of a → b points down, of b → a up.
        QCOMPARE(curves[0].control, QPointF(275, 87));
        QCOMPARE(curves[1].control, QPointF(275, 59));
        QCOMPARE(curves[0].arrow.front(), curves[0].end);
        QCOMPARE(curves[1].arrow.front(), curves[1].end);
        // A box below: the end meets the top border.
        QCOMPARE(ScreensMap::_clipToNode(QPointF(130, 73), QPointF(0, 1)), QPointF(130, 110));
    }

    void tapOpensAndZoomIsBounded()
    {
        ScreensMap map;
        map.resize(900, 500);
        map.setDocument(std::make_shared<const MockupDoc>(mapChain(4)));
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        QString opened;
        map.onOpen = [&opened](const QString &id) { opened = id; };
        // x = 250 falls into the gap between s1, which ends at 220, and s2, which begins at 330:
        // nothing opens and no click is recorded.
        QTest::mouseClick(&map, Qt::LeftButton, {}, map.toWidget(QPointF(250, 73)).toPoint());
        QCOMPARE(opened, QString());
        QVERIFY(!mapClicked(QStringLiteral("screens-map.open")));
        QTest::mouseClick(&map, Qt::LeftButton, {}, map.toWidget(QPointF(330 + 90, 40 + 33)).toPoint());
        QCOMPARE(opened, QStringLiteral("s2"));
        QVERIFY(mapClicked(QStringLiteral("screens-map.open")));
        // The clicks above ran at the initial zoom; the next one, 10 points inside the corner of
        // s4, shows that the hit test follows a changed zoom too.
        map.zoomAt(2, QPointF(10, 10));
        QTest::mouseClick(&map, Qt::LeftButton, {}, map.toWidget(QPointF(40 + 10, 196 + 10)).toPoint());
        QCOMPARE(opened, QStringLiteral("s4"));
    }

    void zoomClamped_data()
    {
        QTest::addColumn<qreal>("asked");
        QTest::addColumn<qreal>("zoom");
        QTest::newRow("far out") << 0.05 << 0.3;
        QTest::newRow("far in") << 9.0 << 2.5;
        QTest::newRow("between") << 1.5 << 1.5;
    }
    void zoomClamped()
    {
        ScreensMap map;
        map.resize(600, 400);
        map.setDocument(std::make_shared<const MockupDoc>(mapChain(9)));
        QFETCH(qreal, asked);
        map.zoomAt(asked, QPointF(300, 200));
        QTEST(map.zoom(), "zoom");
    }

    void emptyAndBigMaps()
    {
        ScreensMap map;
        map.resize(700, 420);
        map.setDocument(std::make_shared<const MockupDoc>());
        // isHidden() is asked because the map has not been shown yet: isVisible() would be false
        // for the label in either case.
        QVERIFY(!map.findChild<QLabel *>(QStringLiteral("screens-map.empty"))->isHidden());
        QVERIFY(map.drawing(2).isNull());
        // 200 screens in four columns make 50 rows: 3300 + 4410 + 80 = 7790 points high, and the
        // image doubles that.
        map.setDocument(std::make_shared<const MockupDoc>(mapChain(200)));
        QVERIFY(map.findChild<QLabel *>(QStringLiteral("screens-map.empty"))->isHidden());
        const QImage image = map.drawing(2);
        QCOMPARE(image.size(), QSize(2 * 1130, 2 * (66 * 50 + 90 * 49 + 80)));
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        // Panning moves the view only: the boxes keep their places.
        const QPointF before = map.layout().positions.value(QStringLiteral("s200"));
        // Fifty steps ask for 10000 points, more than the drawing is high, so the pan has to stop
        // at its limit.
        for (int i = 0; i < 50; ++i)
            map.panBy(QPointF(0, -200));
        QCOMPARE(map.layout().positions.value(QStringLiteral("s200")), before);
        // Never further than the free margin past the drawing's end.
        QCOMPARE(map.pan().y(), 420 - (map.layout().size.height() + ScreensMap::freeMargin));
        LAYOUT_CHECK(&map, QSize(700, 420), "the screens map");
        // A document for the picture: a long title and an empty one, three platforms, two
        // transitions from list to cart that share one curve, and a way back from cart to list.
        const MockupDoc shop = mapDocOf("{'screens':[{'id':'list','title':'Каталог товаров для дома и сада','platform':'ios','root':{'type':'page','children':["
                                        "{'type':'button','action':{'goto':'cart'},'props':{'label':'В корзину'}},{'type':'menu','props':{'items':['Профиль','Корзина'],"
                                        "'links':['me','cart']}}]}},{'id':'cart','title':'Корзина','platform':'ios','root':{'type':'page','action':{'goto':'list'},'props':{'title':'Назад'}}},"
                                        "{'id':'me','title':'Профиль','platform':'android'},{'id':'pay','title':'','platform':'web','root':{'type':'page','action':{'goto':'list'}}}]}");
        map.setDocument(std::make_shared<const MockupDoc>(shop));
        map.panBy(QPointF(-1e6, -1e6));
        map.zoomAt(0.6, QPointF());
        testshots::shoot(&map, QStringLiteral("screens-map"));
    }
};

TRELK_TEST_MAIN(TestMockupMap)
#include "test_mockup_map.moc"
