/*
 * Checks the editor's state without any widgets: edits to elements and screens, the tree model and
 * palette that follow them, undo, and saving. Cases build their own state from a short document,
 * while the catalog is loaded once and the platform's requests and replies are reset before each
 * case. An accepted edit changes the document, adds one undo step and sets the autosave waiting; a
 * refused one must leave no step. A save sends the whole document as a PATCH, and the first
 * successful one of a state also posts an event. Where timing matters a test clock is advanced by
 * hand, while replies still arrive through the real event loop, so those checks wait.
 */
#include "core/app_settings.h"
#include "core/poller.h"
#include "ui/prototypes/mockup_editor_state.h"
#include "ui/prototypes/mockup_editor_state_tree.h"

#include "client_round_trip.h"
#include "fake_platform.h"
#include "queued_run.h"
#include "test_env.h"

#include <QMimeData>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <malloc.h>

using namespace std::chrono_literals;

namespace {

using testenv::jsonLine;

Json jsonOf(const char *text) { return Json::parse(jsonLine(text).toStdString()); }
// Comparing dumps rather than parsed values makes a difference readable in the failure message.
QString textOf(const Json &value) { return QString::fromUtf8(json::dump(value)); }

const QString documentPath = QStringLiteral("/api/projects/p1/mockups/m1/document");
const QString eventsPath = QStringLiteral("/api/projects/p1/app-events");

// Two entries are odd on purpose of the palette cases: "tabBar" is limited to ios by its skins,
// and the group of "secret" is not among the listed groups. "header" carries no container flag,
// although a screen below uses it as its root.
const char *const kit =
    "{'components':["
    "{'type':'page','group':'layout','title':'Страница','container':true},"
    "{'type':'section','group':'layout','title':'Блок','container':true},"
    "{'type':'row','group':'layout','title':'Колонки','container':true},"
    "{'type':'card','group':'layout','title':'Карточка','container':true},"
    "{'type':'header','group':'layout','title':'Шапка'},"
    "{'type':'button','group':'input','title':'Кнопка','hint':'Действие','props':["
    "{'key':'label','type':'text','title':'Текст','default':'Кнопка'},{'key':'size','type':'number','title':'Размер'},"
    "{'key':'tags','type':'list','title':'Метки'},{'key':'wide','type':'bool','title':'Во всю ширину','default':false}]},"
    "{'type':'navMenu','group':'nav','title':'Меню','props':[{'key':'items','type':'list','title':'Пункты'},{'key':'links','type':'list','title':'Переходы'}]},"
    "{'type':'text','group':'content','title':'Текст'},"
    "{'type':'tabBar','group':'nav','title':'Панель вкладок','skins':['ios']},"
    "{'type':'secret','group':'hidden','title':'Тайный элемент','hint':'нет в группах'}],"
    "'groups':[{'key':'layout','title':'Раскладка'},{'key':'input','title':'Ввод'},{'key':'nav','title':'Навигация'},{'key':'content','title':'Текст'}],"
    "'templates':[]}";

// Two screens: a section with a button and a text, a button going to s2 and a menu; s3's root is no container.
const char *const shop =
    "{'title':'Магазин','screens':["
    "{'id':'s1','title':'Каталог','root':{'id':'p1','type':'page','children':["
    "{'id':'sec','type':'section','children':[{'id':'b1','type':'button','props':{'label':'Купить'}},{'id':'t1','type':'text'}]},"
    "{'id':'b2','type':'button','action':{'goto':'s2'}},"
    "{'id':'menu','type':'navMenu','props':{'items':['A','B','C'],'links':['s2']}}]}},"
    "{'id':'s2','title':'Корзина','platform':'ios','root':{'id':'p2','type':'page'}},"
    "{'id':'s3','title':'Шапка','root':{'id':'h3','type':'header','children':[{'id':'x3','type':'text'}]}}]}";

// Lists direct children only, in document order; deeper elements do not appear.
QStringList childIds(const MockupNode &node)
{
    QStringList ids;
    for (const MockupNode &child : node.children)
        ids << child.id;
    return ids;
}

// The lookup is dereferenced at once, so the type has to be one that the kit above declares.
CatalogComponent def(const char *type) { return *UiCatalog::instance().component(QString::fromLatin1(type)); }

// These four answer in place of the dialogs and finish without suspending. An empty optional means
// the dialog was dismissed. Their arguments are taken by value and so live in the coroutine
// itself.
QCoro::Task<std::optional<Json>> noTemplate() { co_return std::nullopt; }
QCoro::Task<std::optional<Json>> templateScreen(Json screen) { co_return screen; }
QCoro::Task<std::optional<QString>> typedName(std::optional<QString> name) { co_return name; }
QCoro::Task<bool> answer(bool yes) { co_return yes; }

} // namespace

class TestMockupEditorState : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    // The caller owns the state, so it is destroyed, along with any save still waiting, when the
    // case ends.
    std::unique_ptr<MockupEditorState> editor(const char *document = shop)
    {
        return std::make_unique<MockupEditorState>("p1", "m1", jsonOf(document));
    }
    // Counts since the last clearRequests(), which init() calls, so the numbers start from zero in
    // every case and data row.
    int saves() const { return _platform.requestCount("PATCH", documentPath); }
    // The same path can take events of other kinds, so they are told apart by action; the
    // comparison adds 1 or 0.
    int editEvents() const
    {
        int count = 0;
        for (const FakeRequest &request : _platform.requests("POST", eventsPath))
            count += json::string(request.json(), "action") == QStringLiteral("app.mockup.edit");
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::signedInTo(_platform));
        _platform.replyJson("GET", "/api/ui-kit", 200, jsonOf(kit));
        QVERIFY(testenv::awaitVoid(UiCatalog::instance().load()));
        QVERIFY(UiCatalog::instance().ready());
    }

    // Qt Test calls this before every case and every data row. The replies are successes by
    // default; a case that needs a failure replaces them afterwards.
    void init()
    {
        _platform.clearRequests();
        _platform.replyJson("PATCH", documentPath, 200, Json::object());
        _platform.replyJson("POST", eventsPath, 200, Json::object());
    }

    // Without screens nothing can be added, and the palette offers the web's components.
    void noScreens()
    {
        auto state = editor("{'title':'Пусто'}");
        QVERIFY(state->screenId().isEmpty());
        QCOMPARE(state->treeModel()->rowCount(), 0);
        // With no screen to ask, the platform falls back to web.
        QCOMPARE(state->platform(), QStringLiteral("web"));
        state->elements().add(def("button"));
        QCOMPARE(state->undo().undoSteps(), 0);
        QVERIFY(!state->saving()._dirty);
        QStringList groups;
        // Builds entries such as "layout:5", which stands for page, section, row, card and header.
        for (const MockupPaletteFilter::PaletteGroup &group : state->palette().groups())
            groups << group.group.key + QLatin1Char(':') + QString::number(group.components.size());
        // "tabBar" is for iOS only, "secret" belongs to no group.
        QCOMPARE(groups, (QStringList{"layout:5", "input:1", "nav:1", "content:1"}));
    }

    void palette_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("offered");
        // The search trims the query and ignores case. It also finds a component whose group is
        // unknown, which the palette does not list without a search.
        QTest::newRow("unknown group, found") << "s1" << "  ТАЙН " << QStringList{"secret"};
        QTest::newRow("by hint") << "s1" << "действ" << QStringList{"button"};
        // The type matches by a part of it in any case: "navm" is found in "navMenu".
        QTest::newRow("by type") << "s1" << "navm" << QStringList{"navMenu"};
        // The same query gives different answers in this row and the next because the current
        // screen's platform differs: "s1" names none and counts as web, "s2" is ios.
        QTest::newRow("ios only on web") << "s1" << "вкладок" << QStringList{};
        QTest::newRow("ios only on ios") << "s2" << "вкладок" << QStringList{"tabBar"};
    }
    void palette()
    {
        QFETCH(QString, screen);
        QFETCH(QString, query);
        QFETCH(QStringList, offered);
        auto state = editor();
        state->showScreen(screen);
        // Collected before a query is set, to show that the ungrouped component appears through
        // the search alone.
        QStringList plain;
        for (const MockupPaletteFilter::PaletteGroup &group : state->palette().groups())
            for (const CatalogComponent &component : group.components)
                plain << component.type;
        QVERIFY(!plain.contains(QStringLiteral("secret")));
        state->palette().setSearch(query);
        QStringList found;
        for (const MockupPaletteFilter::PaletteGroup &group : state->palette().groups())
            for (const CatalogComponent &component : group.components)
                found << component.type;
        QCOMPARE(found, offered);
    }

    // Where a palette tap, a dropped component and a dragged row land.
    void placement_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("selected"); // the selection, or the drop target
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QStringList>("children"); // "*" is the new element
        QTest::newRow("tap, nothing selected") << "tap" << "" << "p1" << QStringList{"sec", "b2", "menu", "*"};
        QTest::newRow("tap, container") << "tap" << "sec" << "sec" << QStringList{"b1", "t1", "*"};
        // A tap on an element that holds nothing adds at the end of its parent, after "t1", not
        // next to the selected "b1".
        QTest::newRow("tap, no container: its parent's end") << "tap" << "b1" << "sec" << QStringList{"b1", "t1", "*"};
        QTest::newRow("tap, root selected") << "tap" << "p1" << "p1" << QStringList{"sec", "b2", "menu", "*"};
        QTest::newRow("drop on container") << "dropNew" << "sec" << "sec" << QStringList{"b1", "t1", "*"};
        // A drop differs from a tap here: the new element goes directly after its target, between
        // "b1" and "t1".
        QTest::newRow("drop after element") << "dropNew" << "b1" << "sec" << QStringList{"b1", "*", "t1"};
        // A root has no parent to take a sibling, so the element goes inside it even though a
        // header is no container.
        QTest::newRow("drop on a root that is no container") << "dropNew" << "h3" << "h3" << QStringList{"x3", "*"};
        QTest::newRow("row onto container") << "dropNode" << "sec" << "sec" << QStringList{"b1", "t1", "b2"};
        QTest::newRow("row after element") << "dropNode" << "b1" << "sec" << QStringList{"b1", "b2", "t1"};
        // "h3" is the root of the third screen, so the row leaves the first screen's tree
        // altogether.
        QTest::newRow("row to another screen's root") << "dropNode" << "h3" << "h3" << QStringList{"x3", "b2"};
    }
    void placement()
    {
        QFETCH(QString, how);
        QFETCH(QString, selected);
        QFETCH(QString, parent);
        QFETCH(QStringList, children);
        auto state = editor();
        if (how == QStringLiteral("tap")) {
            state->select(selected);
            state->elements().add(def("text"));
        } else if (how == QStringLiteral("dropNew")) {
            state->elements().dropNew(def("text"), selected);
        } else {
            // Something other than the dragged row is selected first, so that the check below can
            // tell that moving a row leaves the selection alone.
            state->select(QStringLiteral("menu"));
            state->elements().dropNode(QStringLiteral("b2"), selected);
        }
        // A moved row is taken out in one place and put in at another, yet it must count as one
        // step.
        QCOMPARE(state->undo().undoSteps(), 1);
        // A copy of its own, kept in a variable because the nodes that locate() finds are read
        // through pointers for the rest of the case.
        MockupDoc doc = state->doc();
        QStringList ids = childIds(*doc.locate(parent)->node);
        if (how == QStringLiteral("dropNode")) {
            QCOMPARE(state->selectedId(), QStringLiteral("menu"));
            QVERIFY(!childIds(doc.screens[0].root).contains(QStringLiteral("b2")));
        } else {
            // A new element, unlike a moved row, becomes the selection; that is how its generated
            // id is learned.
            const QString made = state->selectedId();
            QVERIFY2(QRegularExpression(QStringLiteral("^text-\\d{1,6}$")).match(made).hasMatch(), qPrintable(made));
            QCOMPARE(textOf(doc.locate(made)->node->props), textOf(UiCatalog::instance().defaultsFor(QStringLiteral("text"))));
            // The digits in the id cannot be foreseen, so the id is swapped for "*" before the
            // order is compared.
            ids.replace(ids.indexOf(made), QStringLiteral("*"));
        }
        QCOMPARE(ids, children);
    }

    // A row never lands on itself, inside itself, or moves a root; none of it is an undo step.
    void refusedDrops_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::newRow("onto itself") << "sec" << "sec";
        // "t1" is a child of "sec", so the section would end up inside itself.
        QTest::newRow("into its subtree") << "sec" << "t1";
        QTest::newRow("a screen root") << "p1" << "sec";
        QTest::newRow("unknown dragged") << "zz" << "sec";
        QTest::newRow("unknown target") << "b1" << "zz";
    }
    void refusedDrops()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        auto state = editor();
        const QString before = textOf(state->doc().toJson());
        // The refusal is asked for in three places: the check itself, the tree's answer while
        // hovering, and dropNode(), which has to refuse even when nobody asked first.
        QVERIFY(!state->elements().canDropNode(dragged, target));
        const QModelIndex row = state->treeModel()->indexOf(target);
        QMimeData mime;
        mime.setData(MockupEditorTreeModel::nodeMime, dragged.toUtf8());
        // Row and column -1 are Qt's way of saying that the drop is on the item itself, not
        // between its children.
        QVERIFY(!state->treeModel()->canDropMimeData(&mime, Qt::CopyAction, -1, -1, row));
        state->elements().dropNode(dragged, target);
        QCOMPARE(state->undo().undoSteps(), 0);
        QCOMPARE(textOf(state->doc().toJson()), before);
    }

    void moves_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("step");
        // An empty order stands for a refused move: the children stay as they were and no step is
        // added.
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first up") << "sec" << -1 << QStringList{};
        QTest::newRow("last down") << "menu" << 1 << QStringList{};
        QTest::newRow("root") << "p1" << 1 << QStringList{};
        // The step is relative among siblings: -1 takes "b2" from index 1 to 0 and pushes "sec"
        // down.
        QTest::newRow("middle up") << "b2" << -1 << QStringList{"b2", "sec", "menu"};
        QTest::newRow("first down") << "sec" << 1 << QStringList{"b2", "sec", "menu"};
    }
    void moves()
    {
        QFETCH(QString, id);
        QFETCH(int, step);
        QFETCH(QStringList, order);
        auto state = editor();
        state->elements().move(id, step);
        QCOMPARE(state->undo().undoSteps(), order.isEmpty() ? 0 : 1);
        const QStringList unchanged{"sec", "b2", "menu"};
        QCOMPARE(childIds(state->doc().screens[0].root), order.isEmpty() ? unchanged : order);
    }

    // The copy and everything in it get new ids of the copy form; it stands right after the original.
    void duplicateWithChildren()
    {
        auto state = editor();
        // Selected beforehand to show that duplicating does not move the selection, as adding or
        // wrapping would.
        state->select(QStringLiteral("b1"));
        state->elements().duplicate(QStringLiteral("sec"));
        QCOMPARE(state->undo().undoSteps(), 1);
        QCOMPARE(state->selectedId(), QStringLiteral("b1"));
        MockupDoc doc = state->doc();
        const std::vector<MockupNode> &top = doc.screens[0].root.children;
        // The root had three children; the copy is the fourth and stands at index 1.
        QCOMPARE(top.size(), size_t(4));
        QCOMPARE(top[0].id, QStringLiteral("sec"));
        const MockupNode &copy = top[1];
        // The pattern is the type, a dash, up to six digits and a last digit that here agrees with
        // the number of children: 2 for the section, 0 for the button and the text.
        QVERIFY2(QRegularExpression(QStringLiteral("^section-\\d{1,6}2$")).match(copy.id).hasMatch(), qPrintable(copy.id));
        QCOMPARE(copy.children.size(), size_t(2));
        QVERIFY(QRegularExpression(QStringLiteral("^button-\\d{1,6}0$")).match(copy.children[0].id).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^text-\\d{1,6}0$")).match(copy.children[1].id).hasMatch());
        QCOMPARE(copy.children[0].text("label"), QStringLiteral("Купить"));
        // A second copy in the same microsecond still gets ids of its own.
        state->elements().duplicate(QStringLiteral("sec"));
        state->elements().duplicate(QStringLiteral("sec"));
        QSet<QString> ids;
        // Collects the ids and counts the nodes in one walk. The set drops repeats, so it is
        // smaller than the count as soon as two nodes share an id. A std::function is needed
        // because the lambda calls itself by name.
        std::function<int(const MockupNode &)> count = [&](const MockupNode &node) {
            ids.insert(node.id);
            int n = 1;
            for (const MockupNode &child : node.children)
                n += count(child);
            return n;
        };
        const int nodes = count(state->doc().screens[0].root);
        // Four sections of three nodes each make 12; with the root, "b2" and the menu that is 15.
        QCOMPARE(nodes, 15);
        QCOMPARE(int(ids.size()), nodes);
    }

    void wrapAndRemove()
    {
        auto state = editor();
        // Two refusals: a type that the kit does not know, and a screen's root, which has no
        // parent to hold the wrapper.
        state->elements().wrapIn(QStringLiteral("b1"), QStringLiteral("nothing"));
        state->elements().wrapIn(QStringLiteral("p1"), QStringLiteral("card"));
        QCOMPARE(state->undo().undoSteps(), 0);
        state->elements().wrapIn(QStringLiteral("b1"), QStringLiteral("card"));
        MockupDoc doc = state->doc();
        // The wrapper takes the place of "b1", first in the section. The reference points into the
        // local copy, so it stays valid through the removal below.
        const MockupNode &wrapper = doc.locate(QStringLiteral("sec"))->node->children[0];
        QCOMPARE(wrapper.type, QStringLiteral("card"));
        QCOMPARE(childIds(wrapper), QStringList{"b1"});
        QCOMPARE(state->selectedId(), wrapper.id);
        // Takes "b1" away with its wrapper, so the section is left with "t1". The wrapper was
        // selected, and the selection must not keep an id that is gone.
        state->elements().remove(wrapper.id);
        QVERIFY(state->selectedId().isEmpty());
        // data() points at the first child of the root, which is the section.
        QCOMPARE(childIds(*state->document()->screens[0].root.children.data()), QStringList{"t1"});
        state->elements().remove(QStringLiteral("p1"));
        // One step for the wrap and one for the removal; the attempt on the root adds none.
        QCOMPARE(state->undo().undoSteps(), 2);
    }

    void fields_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("number") << "number" << "42" << "42";
        // The text counts as a whole or not at all: "4x" gives 0, not the leading 4. A fraction
        // and an empty field give 0 as well.
        QTest::newRow("number, letters") << "number" << "4x" << "0";
        QTest::newRow("number, fraction") << "number" << "4.5" << "0";
        QTest::newRow("number, empty") << "number" << "" << "0";
        // Commas split the text into six parts, " a", " ", "b ", "", " c" and "". They are
        // trimmed, and the three left blank are dropped.
        QTest::newRow("list, blanks dropped") << "list" << " a, ,b ,, c," << "[\"a\",\"b\",\"c\"]";
        QTest::newRow("list, empty") << "list" << "" << "[]";
    }
    void fields()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const Json value = kind == QStringLiteral("number") ? MockupEditorElements::numberFrom(typed) : MockupEditorElements::listFrom(typed);
        QCOMPARE(textOf(value), stored);
    }

    // Three items, one link: the third link pads the list, the second entry empty; later entries stay.
    void menuLinks()
    {
        auto state = editor();
        // Reads the list anew at each call, since the state changes between the calls.
        const auto links = [&state] {
            MockupDoc doc = state->doc();
            return textOf(doc.locate(QStringLiteral("menu"))->node->props["links"]);
        };
        // The list holds one link, so writing index 2 first fills index 1 with an empty text:
        // ["s2"] becomes ["s2","","s2"].
        state->elements().setLink(QStringLiteral("menu"), 2, QStringLiteral("s2"));
        QCOMPARE(links(), jsonLine("['s2','','s2']"));
        // Clearing writes an empty text in place. Removing the entry would shift the later links
        // onto the wrong menu items.
        state->elements().setLink(QStringLiteral("menu"), 0, QString());
        QCOMPARE(links(), jsonLine("['','','s2']"));
        QCOMPARE(state->undo().undoSteps(), 2);
    }

    // A keystroke in a large screen keeps one step and repaints one row of the tree.
    void largeScreen()
    {
        Json children = Json::array();
        for (int i = 0; i < 2000; ++i)
            children.push_back(Json{{"id", QStringLiteral("n%1").arg(i).toStdString()}, {"type", "button"}, {"props", {{"label", "x"}}}});
        Json doc = jsonOf("{'screens':[{'id':'big','root':{'id':'root','type':'page'}},{'id':'other','root':{'id':'o','type':'page'}}]}");
        doc["screens"][0]["root"]["children"] = children;
        MockupEditorState state("p1", "m1", doc);
        MockupEditorTreeModel *model = state.treeModel();
        // The screen's root is the single top row of the tree, and the elements are its children.
        QCOMPARE(model->rowCount(model->index(0, 0)), 2000);
        // The spies are attached after the tree is built, so they count what the edits cause and
        // not the filling of the model.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        state.elements().setProp(QStringLiteral("n1500"), QStringLiteral("label"), json::str(QStringLiteral("xy")));
        QCOMPARE(state.undo().undoSteps(), 1);
        // The count belongs to the latest change alone: 1 here, and 2 after the move below rather
        // than 3.
        QCOMPARE(model->touchedRows(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.front().front().toModelIndex(), model->indexOf(QStringLiteral("n1500")));
        // A row's text is the component's title from the catalog followed by the element's label.
        QCOMPARE(model->indexOf(QStringLiteral("n1500")).data().toString(), QStringLiteral("Кнопка · xy"));
        // A changed label must be reported as changed data. Rows taken out and put back would cost
        // the view its selection and open branches.
        QCOMPARE(inserted.count() + removed.count(), 0);
        // A move rebuilds the two rows it swapped, nothing else.
        state.elements().move(QStringLiteral("n10"), 1);
        QCOMPARE(model->touchedRows(), 2);
        // One step down swaps the neighbours: "n11" is now at row 10 and "n10" at row 11.
        QCOMPARE(model->index(10, 0, model->index(0, 0)).data(MockupEditorTreeModel::IdRole).toString(), QStringLiteral("n11"));
        QCOMPARE(model->index(11, 0, model->index(0, 0)).data(MockupEditorTreeModel::IdRole).toString(), QStringLiteral("n10"));
    }

    void eachStepUndone_data()
    {
        QTest::addColumn<QString>("edit");
        // The row's name is also the key into the map of edits below. A name without an entry
        // there yields an empty function, and calling it throws.
        for (const char *edit : {"add into sec", "drop new on sec", "drop new after b1", "row b2 onto sec", "row b2 to another screen",
                                 "move menu up", "duplicate sec", "remove sec", "wrap b1", "label of b1", "goto of b2", "link of menu",
                                 "move screen"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    // Every kind of step keeps only its change, and undoing it gives back the document exactly.
    void eachStepUndone()
    {
        QFETCH(QString, edit);
        auto state = editor();
        // Taken before the edit as the text that the undo must restore to the letter, ids and
        // property order included.
        const QString before = textOf(state->doc().toJson());
        MockupEditorElements &elements = state->elements();
        // The actions are only stored here and capture the state by reference; the one named by
        // the row is called after the map is complete.
        const QMap<QString, std::function<void()>> edits{
            {"add into sec", [&] { state->select(QStringLiteral("sec")); elements.add(def("text")); }},
            {"drop new on sec", [&] { elements.dropNew(def("text"), QStringLiteral("sec")); }},
            {"drop new after b1", [&] { elements.dropNew(def("text"), QStringLiteral("b1")); }},
            {"row b2 onto sec", [&] { elements.dropNode(QStringLiteral("b2"), QStringLiteral("sec")); }},
            {"row b2 to another screen", [&] { elements.dropNode(QStringLiteral("b2"), QStringLiteral("h3")); }},
            {"move menu up", [&] { elements.move(QStringLiteral("menu"), -1); }},
            {"duplicate sec", [&] { elements.duplicate(QStringLiteral("sec")); }},
            {"remove sec", [&] { elements.remove(QStringLiteral("sec")); }},
            {"wrap b1", [&] { elements.wrapIn(QStringLiteral("b1"), QStringLiteral("card")); }},
            {"label of b1", [&] { elements.setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("Взять"))); }},
            {"goto of b2", [&] { elements.setGoto(QStringLiteral("b2"), QStringLiteral("s3")); }},
            {"link of menu", [&] { elements.setLink(QStringLiteral("menu"), 2, QStringLiteral("s3")); }},
            {"move screen", [&] { state->screens().moveScreen(0, 2); }},
        };
        edits.value(edit)();
        QCOMPARE(state->undo().undoSteps(), 1);
        // Without this check an edit that did nothing would pass the undo comparison too.
        QVERIFY(textOf(state->doc().toJson()) != before);
        state->undo().undoLast();
        QCOMPARE(textOf(state->doc().toJson()), before);
    }

    // Fifty keystrokes in a large screen hold their changes only, not fifty copies of the document.
    void keystrokesHoldTheirChanges()
    {
        Json children = Json::array();
        for (int i = 0; i < 20000; ++i)
            children.push_back(Json{{"id", QStringLiteral("n%1").arg(i).toStdString()}, {"type", "button"}, {"props", {{"label", "x"}}}});
        Json doc = jsonOf("{'screens':[{'id':'big','root':{'id':'root','type':'page'}}]}");
        doc["screens"][0]["root"]["children"] = children;
        MockupEditorState state("p1", "m1", doc);
        // This dump is made before the memory is measured, so its own size does not count as held
        // by the steps.
        const QString before = textOf(state.doc().toJson());
        // mallinfo2() belongs to glibc; uordblks is the number of bytes currently allocated
        // through malloc.
        const size_t heldBefore = mallinfo2().uordblks;
        QString typed;
        for (int i = 0; i < 50; ++i) {
            // The label grows by one letter per step, so even fifty stored values add up to little
            // more than a thousand letters.
            typed += QLatin1Char('a');
            state.elements().setProp(QStringLiteral("n19999"), QStringLiteral("label"), json::str(typed));
        }
        // The smaller of the two is subtracted so that the unsigned result cannot wrap: with 100
        // held before and 90 now, it is 90 - 90 = 0 rather than a huge number.
        const size_t held = mallinfo2().uordblks - std::min(heldBefore, size_t(mallinfo2().uordblks));
        QCOMPARE(state.undo().undoSteps(), 50);
        // A copy of this document is some megabytes; fifty steps of one field stay far below one.
        QVERIFY2(held < 2 * 1024 * 1024, qPrintable(QString::number(held)));
        // The steps must be complete as well as small: going back through all of them gives the
        // first document again.
        for (int i = 0; i < 50; ++i)
            state.undo().undoLast();
        QCOMPARE(textOf(state.doc().toJson()), before);
    }

    // Fifty-one edits leave fifty steps; undoing all of them gives the document after the first.
    void undoKeepsFifty()
    {
        auto state = editor();
        QString afterFirst;
        // The labels run from 0 to 50. The 51st edit pushes the oldest step out, and that was the
        // one leading back to the original label.
        for (int i = 0; i < 51; ++i) {
            state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QString::number(i)));
            if (i == 0)
                afterFirst = textOf(state->doc().toJson());
        }
        QCOMPARE(state->undo().undoSteps(), 50);
        state->select(QStringLiteral("b1"));
        for (int i = 0; i < 50; ++i)
            state->undo().undoLast();
        // Fifty undos use up the history, and the document stops at label "0", not at the one it
        // was opened with.
        QVERIFY(!state->undo().canUndo());
        QCOMPARE(textOf(state->doc().toJson()), afterFirst);
        // Undoing changes the document too, so it still counts as unsaved. The selected element
        // exists in all these versions, so it stays selected.
        QVERIFY(state->saving()._dirty);
        QCOMPARE(state->selectedId(), QStringLiteral("b1"));
        // With no steps left the call must do nothing.
        state->undo().undoLast();
        QCOMPARE(textOf(state->doc().toJson()), afterFirst);
    }

    // Five keystrokes: five steps and one save, a second after the last one.
    void autosave()
    {
        // The autosave's time passes only through advance(). Declared before the state, the clock
        // also outlives it.
        Poller::TestClock clock;
        auto state = editor();
        for (const char *typed : {"К", "Ку", "Куп", "Купи", "Купит"}) {
            // Each keystroke starts the wait again. Otherwise the save would go out in the middle
            // of the typing, since the five edits span 1200 ms.
            state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QString::fromUtf8(typed)));
            clock.advance(300ms);
        }
        QCOMPARE(state->undo().undoSteps(), 5);
        // The loop already let 300 ms pass after the last edit; 699 more make 999, one short of
        // the full second.
        clock.advance(699ms);
        // A save starts at once when its time comes: the timer still waiting and none running, none went out.
        QVERIFY(state->saving().savePending());
        QVERIFY(!state->saving()._saving);
        QCOMPARE(saves(), 0);
        // The thousandth millisecond. The request itself travels through the event loop, so its
        // arrival is awaited.
        clock.advance(1ms);
        QTRY_COMPARE(saves(), 1);
        QTRY_VERIFY(!state->saving()._saving);
        QVERIFY(!state->saving()._dirty);
        // The first save's event, so that it lands in this case and not in the next.
        QTRY_COMPARE(editEvents(), 1);
        const Json body = _platform.lastRequest("PATCH", documentPath).json();
        // The request carries the complete document, not the changed field.
        QCOMPARE(textOf(body["document"]), textOf(state->doc().toJson()));
        QCOMPARE(MockupNode::fromJson(body["document"]["screens"][0]["root"]["children"][0]["children"][0]).text("label"), QStringLiteral("Купит"));
        // Five more seconds without an edit: a clean document must not set off another save.
        clock.advance(5000ms);
        QVERIFY(!state->saving().savePending());
        QVERIFY(!state->saving()._saving);
        QCOMPARE(saves(), 1);
    }

    void saveReplies_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("dirty");
        // The banner is matched by a part of its text. Empty means no banner, and "*" means some
        // text whose wording is not fixed.
        QTest::addColumn<QString>("banner");
        QTest::newRow("failure") << FakeReply::json(500, jsonOf("{'detail':'Сервер занят'}")) << true << "Сервер занят";
        // A success status is not enough: a reply whose problems cannot be read as a list leaves
        // the document unsaved, and the message names the field.
        QTest::newRow("problems not a list") << FakeReply::json(200, jsonOf("{'problems':'плохо'}")) << true << "problems";
        // Problems reported on success do not undo the save: the document is clean, and the texts
        // are joined by "; ".
        QTest::newRow("problems on success") << FakeReply::json(200, jsonOf("{'problems':['нет кнопки', 'нет текста']}")) << false
                                             << "нет кнопки; нет текста";
        QTest::newRow("no problems") << FakeReply::json(200, jsonOf("{'problems':[]}")) << false << "";
        // Nothing of the reply arrives, so the text comes from the network layer and the row asks
        // only that there is one.
        QTest::newRow("connection cut") << FakeReply(200).droppedBeforeHeaders() << true << "*";
    }
    void saveReplies()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, dirty);
        QFETCH(QString, banner);
        auto state = editor();
        // Replaces the success that init() has set for this path.
        _platform.reply("PATCH", documentPath, reply);
        state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("x")));
        // Called directly, so no clock is needed. The running flag is set before save() returns,
        // which the next check relies on.
        state->saving().save();
        QVERIFY(state->saving()._saving);
        QTRY_VERIFY(!state->saving()._saving);
        QCOMPARE(state->saving()._dirty, dirty);
        if (banner.isEmpty())
            QVERIFY(state->saving()._problems.isEmpty());
        else if (banner == QStringLiteral("*"))
            QVERIFY(!state->saving()._problems.isEmpty());
        else
            QVERIFY2(state->saving()._problems.contains(banner), qPrintable(state->saving()._problems));
        if (!dirty)
            QTRY_COMPARE(editEvents(), 1);
        // An event goes before the save's end is marked: handed to the client by now.
        QVERIFY(testenv::clientRoundTrip(_platform));
        // A failed save must post no event. The round trip above lets an event already on its way
        // arrive, so that a count of 0 means something.
        QCOMPARE(editEvents(), dirty ? 0 : 1);
    }

    // An edit made while a save runs is saved by a second one; the event goes out once in all.
    void editDuringSave()
    {
        Poller::TestClock clock;
        auto state = editor();
        // The reply is held back so that the second edit and the autosave fall within the first
        // save.
        _platform.reply("PATCH", documentPath, FakeReply::json(200, Json::object()).withDelay(300));
        state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("a")));
        state->saving().save();
        // The first request must have been received with "a" in it before the label changes again.
        QVERIFY(_platform.waitForRequests("PATCH", documentPath, 1));
        state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("ab")));
        clock.advance(1000ms); // the autosave comes while the first save still runs
        QTRY_VERIFY(!state->saving()._saving);
        // The first save carried "a" while the document already says "ab", so its success must not
        // mark the document clean. A new wait has begun instead of a second save running
        // alongside.
        QVERIFY(state->saving()._dirty);
        QVERIFY(state->saving().savePending());
        clock.advance(1000ms);
        QTRY_COMPARE(saves(), 2);
        QTRY_VERIFY(!state->saving()._dirty);
        // The second request has the newer label, so the later edit was not lost.
        QCOMPARE(MockupNode::fromJson(_platform.lastRequest("PATCH", documentPath).json()["document"]["screens"][0]["root"]["children"][0]["children"][0]).text("label"),
                 QStringLiteral("ab"));
        // One more edit and save, to show that the event belongs to the state's first success and
        // not to each save.
        state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("abc")));
        state->saving().save();
        QTRY_COMPARE(saves(), 3);
        QTRY_VERIFY(!state->saving()._saving);
        QTRY_COMPARE(editEvents(), 1);
        // An event of the third save would have been handed to the client before its end was marked.
        QVERIFY(testenv::clientRoundTrip(_platform));
        QCOMPARE(editEvents(), 1);
    }

    // Closing with an edit not yet sent saves it at once; a failure of that save is reported.
    void closeSaves_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("saved") << 200;
        QTest::newRow("failed") << 503;
    }
    void closeSaves()
    {
        QFETCH(int, status);
        // The clock is not advanced before close(), so the save seen below cannot be the
        // autosave's.
        Poller::TestClock clock;
        auto state = editor();
        _platform.replyJson("PATCH", documentPath, status, jsonOf("{'detail':'Нет связи'}"));
        // Attached before close(), since the signal may come within that call.
        QSignalSpy settled(state.get(), &MockupEditorState::settled);
        state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("z")));
        QStringList reported;
        state->saving().close([&reported](const QString &text) { reported << text; });
        // Settled comes once, whether the save succeeded or failed; whoever waits for the end of
        // the state must not wait forever after a failure.
        QTRY_COMPARE(settled.count(), 1);
        QCOMPARE(saves(), 1);
        // The callback is for failures alone, so a successful save leaves the list empty.
        QCOMPARE(reported.size(), status == 200 ? 0 : 1);
        if (status == 200)
            QTRY_COMPARE(editEvents(), 1);
        if (status != 200)
            QVERIFY(reported.front().contains(QStringLiteral("Нет связи")));
        // Closed: nothing more changes or goes out.
        state->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("zz")));
        // Twice the autosave delay, enough for a wait wrongly started by the edit above to run
        // out.
        clock.advance(2000ms);
        // A save starts at once; none pending and none running, none went out.
        QVERIFY(!state->saving().savePending());
        QVERIFY(!state->saving()._saving);
        QCOMPARE(saves(), 1);

        // Nothing unsaved: settled at once, nothing sent.
        auto clean = editor();
        QSignalSpy cleanSettled(clean.get(), &MockupEditorState::settled);
        clean->saving().close();
        // Checked without waiting: the signal has to be emitted inside close() itself.
        QCOMPARE(cleanSettled.count(), 1);
    }

    // "screen-N" counts past the ids in use; a dismissed dialog adds an empty screen.
    void addScreen_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("withTemplate");
        QTest::addColumn<QString>("id");
        // There is one screen, so numbering by count would give the "screen-2" already in use; the
        // number goes on to 3.
        QTest::newRow("after screen-1 was deleted") << "{'screens':[{'id':'screen-2','platform':'android'}]}" << false << "screen-3";
        QTest::newRow("no screens") << "{}" << false << "screen-1";
        // The id follows the numbering here too; the template's own "t" is ignored.
        QTest::newRow("template") << "{'screens':[{'id':'a'}]}" << true << "screen-2";
    }
    void addScreen()
    {
        QFETCH(QString, document);
        QFETCH(bool, withTemplate);
        QFETCH(QString, id);
        auto state = editor(document.toUtf8().constData());
        MockupEditorScreens::Dialogs dialogs;
        // Both branches are wrapped in std::function because two different lambdas have no common
        // type for the conditional operator.
        dialogs.newScreen = withTemplate ? std::function([] { return templateScreen(jsonOf("{'id':'t','title':'Вход','platform':'ios','root':{'type':'page','children':[{'type':'button'}]}}")); })
                                         : std::function([] { return noTemplate(); });
        state->screens().setDialogs(dialogs);
        const QString before = state->screenId();
        // Selects an element first, where there is one, so that the empty selection checked
        // afterwards is the work of adding the screen.
        state->select(before.isEmpty() ? QString() : state->doc().screens[0].root.id);
        QVERIFY(testenv::awaitVoid(state->screens().addScreen()));
        QCOMPARE(state->screenId(), id);
        QVERIFY(state->selectedId().isEmpty());
        QCOMPARE(state->undo().undoSteps(), 1);
        const MockupScreen screen = state->doc().screens.back();
        QCOMPARE(screen.id, id);
        if (withTemplate) {
            QCOMPARE(screen.title, QStringLiteral("Вход"));
            QCOMPARE(screen.platform, QStringLiteral("ios"));
            QCOMPARE(screen.root.children.size(), size_t(1));
            // The template's button came without an id and must be given one, since elements are
            // found and edited by id.
            QVERIFY(!screen.root.children[0].id.isEmpty());
        } else {
            QCOMPARE(screen.title, QStringLiteral("Новый экран"));
            // An empty screen takes over the platform of the screen that was current, android in
            // the first row, and falls back to web when there was none.
            QCOMPARE(screen.platform, before.isEmpty() ? QStringLiteral("web") : QStringLiteral("android"));
            // The root's id is built from the screen's, for instance "page-screen-3".
            QCOMPARE(screen.root.id, QStringLiteral("page-") + id);
            QVERIFY(screen.root.children.empty());
        }
        // An undo takes it away; the current screen stays and names nothing.
        state->undo().undoLast();
        QVERIFY(!state->_screen());
        QCOMPARE(state->treeModel()->rowCount(), 0);
    }

    // Deleting clears every goto and link to the screen in place; an undo brings all of it back.
    void deleteScreen()
    {
        auto state = editor();
        MockupEditorScreens::Dialogs dialogs;
        QStringList asked;
        dialogs.confirmDelete = [&asked](QString title) {
            asked << title;
            // The title is noted before the answer is worked out, so the first question finds one
            // entry and gets a no, the second finds two and gets a yes.
            return answer(asked.size() > 1);
        };
        state->screens().setDialogs(dialogs);
        const QString before = textOf(state->doc().toJson());
        state->showScreen(QStringLiteral("s2"));
        QVERIFY(testenv::awaitVoid(state->screens().deleteScreen()));
        // The refusal at the first question must leave the document without a step.
        QCOMPARE(state->undo().undoSteps(), 0);
        QVERIFY(testenv::awaitVoid(state->screens().deleteScreen()));
        QCOMPARE(asked, (QStringList{"Корзина", "Корзина"}));
        QCOMPARE(state->doc().screens.size(), size_t(2));
        // The current screen was the deleted one, so the editor has to move on to one that
        // remains.
        QCOMPARE(state->screenId(), QStringLiteral("s1"));
        MockupDoc doc = state->doc();
        QVERIFY(doc.locate(QStringLiteral("b2"))->node->goTo.isEmpty());
        // The link to the deleted screen is emptied but keeps its place, so the links still match
        // the menu's items by index.
        QCOMPARE(textOf(doc.locate(QStringLiteral("menu"))->node->props["links"]), jsonLine("['']"));
        state->undo().undoLast();
        // Deleting and clearing the references were a single step, so one undo restores the
        // screen, the goto and the link together.
        QCOMPARE(textOf(state->doc().toJson()), before);
    }

    void lastScreenRefused()
    {
        auto state = editor("{'screens':[{'id':'only','root':{'id':'p','type':'page'}}]}");
        MockupEditorScreens::Dialogs dialogs;
        QStringList messages;
        int confirms = 0;
        dialogs.message = [&messages](QString text) { messages << text; };
        // Would agree if asked; the counter shows that the refusal comes before the question.
        dialogs.confirmDelete = [&confirms](QString) {
            ++confirms;
            return answer(true);
        };
        state->screens().setDialogs(dialogs);
        QVERIFY(testenv::awaitVoid(state->screens().deleteScreen()));
        QCOMPARE(messages, QStringList{"Последний экран удалить нельзя: прототип не бывает пустым"});
        QCOMPARE(confirms, 0);
        QCOMPARE(state->doc().screens.size(), size_t(1));
        QCOMPARE(state->undo().undoSteps(), 0);
    }

    void renameScreen_data()
    {
        // A QVariant can be invalid, which sets a cancelled dialog apart from an empty text typed
        // and confirmed.
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QString>("title");
        QTest::newRow("blank") << QVariant(QStringLiteral("   ")) << "Каталог";
        // Trimming comes before the comparison, so spaces around the old title make no change and
        // no step.
        QTest::newRow("same") << QVariant(QStringLiteral(" Каталог ")) << "Каталог";
        QTest::newRow("cancelled") << QVariant() << "Каталог";
        QTest::newRow("new") << QVariant(QStringLiteral(" Витрина ")) << "Витрина";
    }
    void renameScreen()
    {
        QFETCH(QVariant, typed);
        QFETCH(QString, title);
        auto state = editor();
        MockupEditorScreens::Dialogs dialogs;
        const std::optional<QString> name = typed.isValid() ? std::optional(typed.toString()) : std::nullopt;
        // The name is captured by value, so the callback does not depend on the row's variables.
        dialogs.screenName = [name](QString shown) {
            Q_UNUSED(shown);
            return typedName(name);
        };
        state->screens().setDialogs(dialogs);
        QVERIFY(testenv::awaitVoid(state->screens().renameScreen()));
        QCOMPARE(state->doc().screens[0].title, title);
        // A new title leaves the id alone: gotos and links refer to screens by id and would
        // otherwise lose their target.
        QCOMPARE(state->doc().screens[0].id, QStringLiteral("s1"));
        QCOMPARE(state->undo().undoSteps(), title == QStringLiteral("Каталог") ? 0 : 1);
    }

    void reorderScreens()
    {
        auto state = editor();
        // The second number is the place the screen has in the end: "s1" goes to index 2, the last
        // of three.
        state->screens().moveScreen(0, 2);
        QStringList ids;
        for (const MockupScreen &screen : state->doc().screens)
            ids << screen.id;
        QCOMPARE(ids, (QStringList{"s2", "s3", "s1"}));
        QCOMPARE(state->undo().undoSteps(), 1);
        state->screens().moveScreen(1, 1);
        // Index 3 lies past the last of three screens and is refused, like the move onto its own
        // place above; neither adds a step.
        state->screens().moveScreen(0, 3);
        QCOMPARE(state->undo().undoSteps(), 1);
    }

    // A document that cannot be read is shown, never saved over.
    void unreadableDocument()
    {
        // The children are a number where a list belongs, so the reading fails as a whole.
        auto state = editor("{'screens':[{'id':'a','root':{'type':'page','children':7}}]}");
        QVERIFY(!state->readError().isEmpty());
        // The reading error is shown in the same text as the problems of a save, so it is visible
        // as soon as the document is opened.
        QCOMPARE(state->saving()._problems, state->readError());
        state->elements().add(def("button"));
        // Asked for directly, the save is refused as well. Sending here would replace the stored
        // document with one that was not fully read.
        state->saving().save();
        QVERIFY(!state->saving().savePending());
        QVERIFY(!state->saving()._saving);
        QCOMPARE(state->undo().undoSteps(), 0);
        QCOMPARE(saves(), 0);
    }
};

TRELK_TEST_MAIN(TestMockupEditorState)
#include "test_mockup_editor_state.moc"
