/*
 * Checks a mockup document from both ends: JSON text read into a document and written back, then
 * the tree that reading builds. The data-driven slots push each row through fromJson and compare
 * either the exact text that toJson gives or the exception thrown. The remaining slots build small
 * trees and look at assigned ids, search order and the typed readers of a node's props. No state
 * is shared between slots, so they can run in any order.
 */
#include "ui_kit/document.h"

#include "test_env.h"

#include <QTest>

namespace {

using testenv::jsonLine;

// Goes through jsonLine so that the literals below can use single quotes and need no escaping.
Json parsed(const char *text) { return Json::parse(jsonLine(text).toStdString()); }
QString dumped(const Json &value) { return QString::fromUtf8(json::dump(value)); }

} // namespace

// Slots whose names end in _data fill the table for the slot of the same name; Qt Test runs that
// slot once per row.
class TestMockupDoc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Reading and writing back: defaults, dropped empties, key order.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");
        QTest::newRow("no screens") << jsonLine("{}") << jsonLine("{'title':'','screens':[]}");
        // A screen without a root still gets one: a page with a blank id and empty props. The
        // missing platform becomes web.
        QTest::newRow("no root") << jsonLine("{'title':'T','screens':[{'id':'s1'}]}")
                                 << jsonLine("{'title':'T','screens':[{'id':'s1','title':'','platform':'web','root':{'id':'','type':'page','props':{}}}]}");
        // An empty children array and an action with an empty goto are read as absent, so writing
        // leaves out both keys, while empty props stay.
        QTest::newRow("empty children and goto")
            << jsonLine("{'screens':[{'id':'s','title':'a','platform':'ios','root':{'type':'page','children':[],'action':{'goto':''}}}]}")
            << jsonLine("{'title':'','screens':[{'id':'s','title':'a','platform':'ios','root':{'id':'','type':'page','props':{}}}]}");
        // Scalars of the wrong kind are turned to text instead of refused: title 3 becomes '3' and
        // id 7 becomes '7', while a null platform counts as missing and gives 'web'. The keys
        // inside props keep the order they came in, z before a.
        QTest::newRow("keys put in order, unknown ones dropped")
            << jsonLine("{'screens':[{'root':{'action':{'goto':'s2'},'children':[{'props':{'z':1,'a':[true]},'type':'button','id':'b','x':1}],"
                        "'type':'page','id':'p'},'platform':null,'id':7}],'title':3,'extra':1}")
            << jsonLine("{'title':'3','screens':[{'id':'7','title':'','platform':'web','root':{'id':'p','type':'page','props':{},"
                        "'children':[{'id':'b','type':'button','props':{'z':1,'a':[true]}}],'action':{'goto':'s2'}}}]}");
        QTest::newRow("elements that are not objects skipped")
            << jsonLine("{'screens':[1,{'id':'s','root':{'type':'page','children':['x',{'type':'text'}]}},null]}")
            << jsonLine("{'title':'','screens':[{'id':'s','title':'','platform':'web','root':{'id':'','type':'page','props':{},"
                        "'children':[{'id':'','type':'text','props':{}}]}}]}");
    }
    void roundTrip()
    {
        QFETCH(QString, input);
        QFETCH(QString, written);
        const MockupDoc doc = MockupDoc::fromJson(Json::parse(input.toStdString()));
        QCOMPARE(dumped(doc.toJson()), written);
        // A copy must write the same text as the document it was taken from.
        QCOMPARE(dumped(doc.copy().toJson()), written);
        // A file holds it indented by one space.
        QVERIFY(doc.toFileBytes().startsWith("{\n \"title\""));
    }

    void wrongKindsFailWhole_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("screens not an array") << jsonLine("{'screens':{}}");
        QTest::newRow("root not an object") << jsonLine("{'screens':[{'root':[]}]}");
        QTest::newRow("props not an object") << jsonLine("{'screens':[{'root':{'props':'x'}}]}");
        QTest::newRow("children not an array") << jsonLine("{'screens':[{'root':{'children':{}}}]}");
        // The bad action sits three levels down in the second screen, after a valid first one. The
        // whole read must still fail, with no partial document handed back.
        QTest::newRow("action not an object, deep down")
            << jsonLine("{'screens':[{'root':{}},{'root':{'children':[{'children':[{'action':'s1'}]}]}}]}");
        QTest::newRow("the document not an object") << jsonLine("[]");
    }
    void wrongKindsFailWhole()
    {
        QFETCH(QString, input);
        // Json::parse gets valid JSON in each row, so the exception has to come from fromJson.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, MockupDoc::fromJson(Json::parse(input.toStdString())));
    }

    void ensureIdsNamesTheBlankOnes()
    {
        // An id of two spaces counts as blank. The id x occurs in both screens and must survive,
        // since ids already given are left alone even when they repeat.
        MockupDoc doc = MockupDoc::fromJson(parsed(
            "{'screens':[{'id':'s1','root':{'type':'page','children':[{'id':'  ','type':'button'},{'id':'button-3','type':'button'},"
            "{'id':'x','type':'text'}]}},{'id':'s2','root':{'id':'x','type':'page','children':[{'type':'button'}]}}]}"));
        doc.ensureIds();
        // One counter serves all types and screens: the page takes 1, the blank button takes 2,
        // and numbers in existing ids matter only when a new name would collide with them.
        const MockupNode &root = doc.screens[0].root;
        QCOMPARE(root.id, QStringLiteral("page-1"));
        QCOMPARE(root.children[0].id, QStringLiteral("button-2"));
        QCOMPARE(root.children[1].id, QStringLiteral("button-3"));
        QCOMPARE(root.children[2].id, QStringLiteral("x"));
        QCOMPARE(doc.screens[1].root.id, QStringLiteral("x"));
        // button-3 is taken: the shared counter moves past it.
        QCOMPARE(doc.screens[1].root.children[0].id, QStringLiteral("button-4"));
        // Screen ids are never assigned.
        MockupDoc blank = MockupDoc::fromJson(parsed("{'screens':[{}]}"));
        blank.ensureIds();
        QCOMPARE(blank.screens[0].id, QString());
        QCOMPARE(blank.screens[0].root.id, QStringLiteral("page-1"));
    }

    void locateFindsTheFirstInOrder()
    {
        // The id x occurs three times. The search goes down into card c before it looks at c's
        // later sibling, so the text wins over the button and over the second screen's root.
        MockupDoc doc = MockupDoc::fromJson(parsed(
            "{'screens':[{'id':'a','root':{'id':'r','type':'page','children':[{'id':'c','type':'card','children':[{'id':'x','type':'text'}]},"
            "{'id':'x','type':'button'}]}},{'id':'b','root':{'id':'x','type':'page'}},{'id':'a','title':'second a'}]}"));
        const std::optional<MockupPlace> x = doc.locate(QStringLiteral("x"));
        QVERIFY(x);
        QCOMPARE(x->node->type, QStringLiteral("text"));
        QCOMPARE(x->parent->id, QStringLiteral("c"));
        QCOMPARE(x->screen->id, QStringLiteral("a"));
        const std::optional<MockupPlace> root = doc.locate(QStringLiteral("r"));
        QVERIFY(root);
        // A root is found like other nodes but has no parent.
        QCOMPARE(root->parent, nullptr);
        QVERIFY(!doc.locate(QStringLiteral("nope")));
        // Comparing addresses proves that the document's own screen is returned, not a copy, and
        // that the first of two screens with id a wins.
        QCOMPARE(doc.screenById(QStringLiteral("a")), &doc.screens[0]);
        QCOMPARE(doc.screenById(QStringLiteral("b")), &doc.screens[1]);
        // The id c belongs to a node, and screenById looks at screens alone.
        QCOMPARE(doc.screenById(QStringLiteral("c")), nullptr);
    }

    void accessors_data()
    {
        QTest::addColumn<QString>("props");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QStringList>("items");
        // A fraction is cut towards zero, so 3.9 gives 3 and -3.9 gives -3, while the text keeps
        // the fraction.
        QTest::newRow("3.9") << jsonLine("{'v':3.9}") << 3 << "3.9" << false << QStringList();
        QTest::newRow("-3.9") << jsonLine("{'v':-3.9}") << -3 << "-3.9" << false << QStringList();
        QTest::newRow("text 42") << jsonLine("{'v':'42'}") << 42 << "42" << false << QStringList();
        // Text counts as a number when it is a whole one: '42' gives 42, but '4.5' gives the
        // fallback -1.
        QTest::newRow("text 4.5") << jsonLine("{'v':'4.5'}") << -1 << "4.5" << false << QStringList();
        QTest::newRow("true") << jsonLine("{'v':true}") << -1 << "true" << true << QStringList();
        // The word 'true' is not a flag; a JSON boolean is needed.
        QTest::newRow("text true") << jsonLine("{'v':'true'}") << -1 << "true" << false << QStringList();
        QTest::newRow("null") << jsonLine("{'v':null}") << -1 << "fallback" << false << QStringList();
        QTest::newRow("missing") << jsonLine("{}") << -1 << "fallback" << false << QStringList();
        // Read as text, a list comes out as compact JSON; read as items, its elements are turned
        // to text one by one.
        QTest::newRow("mixed list") << jsonLine("{'v':[1,'a',true]}") << -1 << "[1,\"a\",true]" << false
                                    << QStringList{"1", "a", "true"};
        QTest::newRow("a word") << jsonLine("{'v':'много'}") << -1 << "много" << false << QStringList();
    }
    void accessors()
    {
        QFETCH(QString, props);
        // The node has no children and no goto, so the readers depend on props alone.
        const MockupNode node(QStringLiteral("n"), QStringLiteral("text"), {}, {}, Json::parse(props.toStdString()));
        QTEST(node.number("v", -1), "number");
        QTEST(node.text("v", QStringLiteral("fallback")), "text");
        QTEST(node.flag("v"), "flag");
        QTEST(node.items("v"), "items");
    }
};

// The moc include after this is needed because the Q_OBJECT class is declared in a .cpp file.
TRELK_TEST_MAIN(TestMockupDoc)
#include "test_mockup_doc.moc"
