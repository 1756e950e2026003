/*
 * Loads the UI kit catalogue from scripted replies of a fake platform and compares what it then
 * offers with what each reply held. A test writes JSON in single quotes, hands it to the platform
 * as the answer to GET /api/ui-kit, waits for load() and queries the catalogue. The catalogue is
 * one shared instance and keeps a copy of the kit in the settings under "ui_kit_catalog", so both
 * are emptied before each test. Replies have to be set before load() is called. Matching and icon
 * choice are tested without any load.
 */
#include "core/app_settings.h"
#include "ui_kit/catalog.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using testenv::jsonLine;

Json kitJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }
// JSON as its text: Qt Test compares and prints that.
QString kitText(const Json &value) { return QString::fromUtf8(json::dump(value)); }

// Keeps order and repeats, so one comparison covers which components there are, how many, and
// their places.
QStringList typesOf(const QList<CatalogComponent> &components)
{
    QStringList out;
    for (const CatalogComponent &component : components)
        out << component.type;
    return out;
}

// Sound and faulty entries mixed on purpose. The six component entries give four components: 7 is
// dropped and the second "button" merges into the first. The three groups give two, since 'x' is
// no object. Both templates stay, although one has neither title nor screen.
const char *const kit =
    "{'components':[{'type':'button','group':'input','title':'Кнопка','props':[{'key':'label','type':'text','title':'Текст','default':'OK'},"
    "{'key':'style','type':'enum','title':'Вид','values':['primary','danger']}]},"
    "{'type':'tabBar','group':'nav','title':'Панель вкладок','hint':'Снизу экрана','skins':['ios','android'],'container':'yes'},"
    "7,"
    "{'type':'card','group':'layout','title':'Карточка','container':true,'skins':['web']},"
    "{'type':'button','group':'input','title':'Кнопка 2','hint':'Второе описание'},"
    "{'group':'input'}],"
    "'groups':[{'key':'input','title':'Ввод'},'x',{'key':'nav'}],"
    "'templates':[{'title':'Вход','key':'login','screen':{'id':'t','root':{'type':'page'}}},{'hint':'без имени'}]}";

} // namespace

class TestUiCatalog : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Null until initTestCase() has signed in; init() uses it without a check.
    AppSettings *_settings = nullptr;
    UiCatalog &catalog() { return UiCatalog::instance(); }
    // True says that the load finished, not that the reply was used: a dropped connection, a
    // malformed reply and a 500 give true as well. Look at the catalogue itself to learn which
    // data won.
    bool load() { return testenv::awaitVoid(catalog().load()); }

private Q_SLOTS:
    void initTestCase()
    {
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }
    // Qt Test runs this before each test function and each data row. Without the reset and the
    // emptied cache, a kit from an earlier test could show up in the next one.
    void init()
    {
        catalog().reset();
        QVERIFY(testenv::awaitVoid(_settings->_set(QStringLiteral("ui_kit_catalog"), QString())));
        _platform.clearReplies();
        _platform.clearRequests();
    }

    void readsTheKit()
    {
        _platform.replyJson("GET", "/api/ui-kit", 200, kitJson(kit));
        // Made before the load, as a spy counts just the signals sent after its creation.
        QSignalSpy changed(&catalog(), &Notifier::changed);
        QVERIFY(!catalog().ready());
        // Asking before the first load gives an empty list, not an error.
        QVERIFY(catalog().forGroup(QStringLiteral("input"), QStringLiteral("web")).isEmpty());
        QVERIFY(load());
        QCOMPARE(changed.count(), 1);
        QVERIFY(catalog().ready());
        // The second "button" replaces the first at its place; 7 is skipped; a bare entry reads "null".
        QCOMPARE(typesOf(catalog().all()), (QStringList{"button", "tabBar", "card", "null"}));
        QCOMPARE(catalog().titleOf(QStringLiteral("button")), QStringLiteral("Кнопка 2"));
        // A type the kit doesn't hold is its own title, while component() gives null for it.
        QCOMPARE(catalog().titleOf(QStringLiteral("video")), QStringLiteral("video"));
        QVERIFY(!catalog().component(QStringLiteral("video")));
        QCOMPARE(catalog().component(QStringLiteral("null"))->title, QStringLiteral("null"));
        // 'container' counts just as a real boolean: the text 'yes' reads as false, and the
        // component is kept.
        QVERIFY(!catalog().component(QStringLiteral("tabBar"))->container);
        QVERIFY(catalog().component(QStringLiteral("card"))->container);

        // "card" lists the skin "web" alone, so "web" finds it and "ios" doesn't.
        QCOMPARE(typesOf(catalog().forGroup(QStringLiteral("layout"), QStringLiteral("web"))), QStringList{"card"});
        QVERIFY(catalog().forGroup(QStringLiteral("layout"), QStringLiteral("ios")).isEmpty());
        QCOMPARE(typesOf(catalog().forGroup(QStringLiteral("nav"), QStringLiteral("android"))), QStringList{"tabBar"});
        QVERIFY(catalog().forGroup(QStringLiteral("nav"), QStringLiteral("web")).isEmpty());
        // Neither component names any skins, and that means they fit each skin asked for.
        QCOMPARE(typesOf(catalog().forGroup(QStringLiteral("input"), QStringLiteral("ios"))), (QStringList{"button", "null"}));

        QCOMPARE(catalog().groups().size(), 2);
        QCOMPARE(catalog().groups()[1].title, QStringLiteral("null"));
        QCOMPARE(catalog().templates().size(), 2);
        QCOMPARE(kitText(catalog().templates()[0].screen), jsonLine("{'id':'t','root':{'type':'page'}}"));
        QCOMPARE(catalog().templates()[1].title, QStringLiteral("null"));
        // A template without a screen gets an empty object, not null.
        QCOMPARE(kitText(catalog().templates()[1].screen), QStringLiteral("{}"));
        // The cache holds what was received.
        QCOMPARE(_settings->_get(QStringLiteral("ui_kit_catalog")), kitText(kitJson(kit)));
    }

    void defaultsKeepNulls()
    {
        // Three kinds of property: with a default, without one, and with the default false. The
        // one without must still appear, as null, and false must not be taken for a missing value.
        _platform.replyJson("GET", "/api/ui-kit", 200,
                            kitJson("{'components':[{'type':'select','group':'g','title':'t','props':[{'key':'label','type':'text','title':'a',"
                                   "'default':'Выбор'},{'key':'items','type':'list','title':'b'},{'key':'open','type':'bool','title':'c','default':false}]}]}"));
        QVERIFY(load());
        QCOMPARE(QString::fromUtf8(json::dump(catalog().defaultsFor(QStringLiteral("select")))),
                 jsonLine("{'label':'Выбор','items':null,'open':false}"));
        QCOMPARE(kitText(catalog().defaultsFor(QStringLiteral("video"))), QStringLiteral("{}"));
    }

    void matches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matched");
        QTest::newRow("blank") << "   " << true;
        QTest::newRow("empty") << "" << true;
        // The blanks around the query are trimmed and case is ignored, in Cyrillic too: " панель "
        // finds "Панель вкладок".
        QTest::newRow("title, any case") << " панель " << true;
        QTest::newRow("type") << "TABB" << true;
        QTest::newRow("hint") << "снизу" << true;
        // The component's group is "nav", yet a search doesn't look there.
        QTest::newRow("not the group") << "nav" << false;
        QTest::newRow("nothing") << "таблица" << false;
    }
    void matches()
    {
        QFETCH(QString, query);
        // Filled by position: type, group, title, hint. A field added before these in the struct
        // would shift the values.
        const CatalogComponent component{QStringLiteral("tabBar"), QStringLiteral("nav"), QStringLiteral("Панель вкладок"), QStringLiteral("Снизу экрана")};
        QTEST(component.matches(query), "matched");
    }

    // A reply with a key of the wrong kind changes nothing: not the catalogue, not the cache.
    void aBrokenReplyKeepsTheOldCatalogue_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("components not an array") << jsonLine("{'components':{'type':'x'}}");
        // The components here are sound, so a catalogue that took them over before reading the
        // groups would fail this row.
        QTest::newRow("groups not an array") << jsonLine("{'components':[{'type':'x','group':'g','title':'X'}],'groups':'g'}");
        // One component with bad skins rejects the whole reply, unlike a bad 'container', which
        // costs just that value.
        QTest::newRow("skins not an array") << jsonLine("{'components':[{'type':'x','group':'g','title':'X','skins':'web'}]}");
        QTest::newRow("not an object") << jsonLine("[1]");
        // An empty reply text is the mark for a dropped connection; the test below branches on it.
        QTest::newRow("no connection") << QString();
    }
    void aBrokenReplyKeepsTheOldCatalogue()
    {
        QFETCH(QString, reply);
        _platform.replyJson("GET", "/api/ui-kit", 200, kitJson(kit));
        QVERIFY(load());
        const QString cached = _settings->_get(QStringLiteral("ui_kit_catalog"));
        if (reply.isEmpty())
            _platform.reply("GET", "/api/ui-kit", FakeReply(200).droppedBeforeHeaders());
        else
            _platform.reply("GET", "/api/ui-kit", 200, reply.toUtf8());
        QSignalSpy changed(&catalog(), &Notifier::changed);
        QVERIFY(load());
        // The signal comes even though nothing in the catalogue is different, so listeners can't
        // take it as proof of new data.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(typesOf(catalog().all()), (QStringList{"button", "tabBar", "card", "null"}));
        QCOMPARE(catalog().groups().size(), 2);
        QCOMPARE(_settings->_get(QStringLiteral("ui_kit_catalog")), cached);
    }

    // Without the platform a first load shows the cached copy; later loads never go back to it.
    void theCacheServesAFirstLoad()
    {
        // Written after init() has reset the catalogue, so the next load counts as a first one.
        QVERIFY(testenv::awaitVoid(_settings->_set(QStringLiteral("ui_kit_catalog"), jsonLine("{'components':[{'type':'cached','group':'g','title':'Из кэша'}]}"))));
        _platform.reply("GET", "/api/ui-kit", FakeReply(200).droppedBeforeHeaders());
        QVERIFY(load());
        QCOMPARE(typesOf(catalog().all()), QStringList{"cached"});

        _platform.replyJson("GET", "/api/ui-kit", 200, kitJson("{'components':[{'type':'fresh','group':'g','title':'Свежий'}]}"));
        QVERIFY(load());
        QCOMPARE(typesOf(catalog().all()), QStringList{"fresh"});
        // The successful load has overwritten the cache with "fresh". Putting "cached" back makes
        // the two tell apart: a wrong fall back to the cache would now be seen.
        QVERIFY(testenv::awaitVoid(_settings->_set(QStringLiteral("ui_kit_catalog"), jsonLine("{'components':[{'type':'cached','group':'g','title':'Из кэша'}]}"))));
        _platform.reply("GET", "/api/ui-kit", 500, "{}");
        QVERIFY(load());
        QCOMPARE(typesOf(catalog().all()), QStringList{"fresh"});
    }

    void icons_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("outlined");
        QTest::newRow("page") << "page" << "crop_din" << false;
        QTest::newRow("appBar") << "appBar" << "call_to_action" << true;
        QTest::newRow("breadcrumbs") << "breadcrumbs" << "keyboard_control" << false;
        QTest::newRow("accordion") << "accordion" << "unfold_more" << false;
        QTest::newRow("badge") << "badge" << "new_releases" << true;
        // Types without an icon of their own share "widgets", outlined. "Button" with a capital
        // falls there too, as types are compared exactly.
        QTest::newRow("unknown") << "video" << "widgets" << true;
        QTest::newRow("case counts") << "Button" << "widgets" << true;
    }
    void icons()
    {
        QFETCH(QString, type);
        const CatalogIcon icon = UiCatalog::iconFor(type);
        QTEST(icon.name, "icon");
        QTEST(icon.outlined, "outlined");
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the class.
TRELK_TEST_MAIN(TestUiCatalog)
#include "test_ui_catalog.moc"
