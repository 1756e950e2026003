/*
 * Drives the whole prototype editor window against a fake platform: drags rows and palette items
 * over the tree, types into property fields, walks through the screen dialogs and checks the
 * layout. The component catalog is one shared instance, loaded before the first case, and the
 * editors build their palette and fields from it. Cases make their own editor from the same
 * document, so edits do not carry over. An edit travels from a widget to the editor's state; the
 * checks then look at the state's document and undo steps and at what the widgets show. Drops,
 * dialogs and saves may finish through the event loop, which is why their results are awaited with
 * QTRY checks.
 */
#include "core/app_settings.h"
#include "ui/prototypes/mockup_editor.h"
#include "ui/prototypes/mockup_editor_palette.h"
#include "ui/prototypes/mockup_editor_props.h"
#include "ui/prototypes/mockup_editor_state.h"
#include "ui/prototypes/mockup_editor_state_tree.h"
#include "ui/prototypes/mockup_editor_toolbar.h"
#include "ui/prototypes/mockup_editor_tree.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"
#include "test_env.h"
#include "navigator_host.h"

#include <QApplication>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using testenv::jsonLine;

// The texts below use single quotes for readability; jsonLine turns them into JSON before the
// parse.
Json viewJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// Holds the ids p1 and m1 that the editors are built with; with other ids the prepared PATCH reply
// would not be met.
const QString viewDocumentPath = QStringLiteral("/api/projects/p1/mockups/m1/document");

// The container flags decide whether a drop lands inside an element or after it. The button
// declares text, enum, number and bool properties, so selecting one shows several kinds of field,
// and the one template becomes a tile in the new screen dialog.
const char *const viewKit =
    "{'components':["
    "{'type':'page','group':'layout','title':'Страница','container':true},"
    "{'type':'section','group':'layout','title':'Блок','hint':'Группа элементов с отступами','container':true},"
    "{'type':'row','group':'layout','title':'Колонки','container':true},"
    "{'type':'card','group':'layout','title':'Карточка','container':true},"
    "{'type':'button','group':'input','title':'Кнопка','hint':'Действие пользователя','props':["
    "{'key':'label','type':'text','title':'Текст','default':'Кнопка'},{'key':'variant','type':'enum','title':'Вид','values':['primary','text','danger']},"
    "{'key':'size','type':'number','title':'Размер'},{'key':'wide','type':'bool','title':'Во всю ширину','default':false}]},"
    "{'type':'navMenu','group':'nav','title':'Меню','props':[{'key':'items','type':'list','title':'Пункты'},{'key':'links','type':'list','title':'Переходы'}]},"
    "{'type':'text','group':'content','title':'Текст','props':[{'key':'text','type':'text','title':'Текст'}]}],"
    "'groups':[{'key':'layout','title':'Раскладка'},{'key':'input','title':'Ввод'},{'key':'nav','title':'Навигация'},{'key':'content','title':'Содержимое'}],"
    "'templates':[{'title':'Вход','hint':'Почта и пароль','screen':{'id':'t','title':'Вход','root':{'type':'page'}}}]}";

// The menu has three items but a single link, so two of its transitions start unset. The second
// screen names the ios platform, the first names none.
const char *const viewShop =
    "{'title':'Магазин','screens':["
    "{'id':'s1','title':'Каталог','root':{'id':'p1','type':'page','children':["
    "{'id':'sec','type':'section','children':[{'id':'b1','type':'button','props':{'label':'Купить','variant':'primary'}},"
    "{'id':'t1','type':'text','props':{'text':'Лучшие товары недели с доставкой на дом'}}]},"
    "{'id':'b2','type':'button','props':{'label':'В корзину'},'action':{'goto':'s2'}},"
    "{'id':'menu','type':'navMenu','props':{'items':['Главная','Каталог','Профиль'],'links':['s2']}}]}},"
    "{'id':'s2','title':'Корзина','platform':'ios','root':{'id':'p2','type':'page','children':[{'id':'t2','type':'text','props':{'text':'Корзина пуста'}}]}}]}";

// Drags the payload over the row and drops it there; whether the row took it while it hovered.
bool dropOnTreeRow(QTreeView *view, QMimeData *mime, const QModelIndex &row)
{
    // The middle of the row means a drop on the element itself; near an edge Qt takes it as a drop
    // between rows. The rectangle is empty unless the row is laid out and its parents are
    // expanded.
    const QPoint at = view->visualRect(row).center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    // sendEvent delivers synchronously, so the answer to the hover can be read from the event
    // right away.
    const bool taken = move.isAccepted();
    if (taken) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
    } else {
        // A refused hover ends with a leave, as in a real drag, so the view is not left in a drag
        // when the next payload comes.
        QDragLeaveEvent leave;
        QApplication::sendEvent(view->viewport(), &leave);
    }
    return taken;
}

} // namespace

class TestMockupEditor : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    const Project _project{QStringLiteral("p1")};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::signedInTo(_platform));
        // The reply has to be in place before load() asks for it, and the catalog has to be loaded
        // before an editor is built.
        _platform.replyJson("GET", "/api/ui-kit", 200, viewJson(viewKit));
        QVERIFY(testenv::awaitVoid(UiCatalog::instance().load()));
        applyTrelkTheme(false);
    }

    // A row dragged onto a container lands inside it; over its own subtree it is refused.
    void dragInTree()
    {
        MockupEditor editor(_project, QStringLiteral("m1"), viewJson(viewShop));
        editor.resize(layoutcheck::windowSize);
        editor.show();
        // The rows have usable positions for the simulated drag only after the window has been
        // shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QTreeView *view = editor.tree()->view();
        MockupEditorTreeModel *model = editor.state()->treeModel();
        // mimeData() hands the payload over to its caller, hence the owning pointer.
        std::unique_ptr<QMimeData> own(model->mimeData({model->indexOf(QStringLiteral("sec"))}));
        // "b1" is a child of "sec", so this would put the section into its own subtree.
        QVERIFY(!dropOnTreeRow(view, own.get(), model->indexOf(QStringLiteral("b1"))));
        QVERIFY(!dropOnTreeRow(view, own.get(), model->indexOf(QStringLiteral("sec"))));
        // A screen's root gives no payload at all, so a drag of it cannot even begin.
        QVERIFY(!model->mimeData({model->indexOf(QStringLiteral("p1"))}));
        QCOMPARE(editor.state()->undo().undoSteps(), 0);

        std::unique_ptr<QMimeData> dragged(model->mimeData({model->indexOf(QStringLiteral("b2"))}));
        QVERIFY(dropOnTreeRow(view, dragged.get(), model->indexOf(QStringLiteral("sec"))));
        // Awaited, because the edit need not have been made by the time the drop event returns.
        QTRY_COMPARE(editor.state()->undo().undoSteps(), 1);
        const QModelIndex moved = model->indexOf(QStringLiteral("b2"));
        QCOMPARE(moved.parent(), model->indexOf(QStringLiteral("sec")));
        // The section already held "b1" and "t1" in rows 0 and 1, so the dropped row is appended
        // as row 2.
        QCOMPARE(moved.row(), 2);
        QVERIFY(view->isExpanded(moved.parent()));

        // A palette item dropped on a row: the new element after it, selected, its fields shown.
        QMimeData component;
        // The payload of a palette item is just the component's type as bytes.
        component.setData(MockupEditorTreeModel::componentMime, "text");
        QVERIFY(dropOnTreeRow(view, &component, model->indexOf(QStringLiteral("b1"))));
        QTRY_COMPARE(editor.state()->undo().undoSteps(), 2);
        const QString made = editor.state()->selectedId();
        // "b1" is in row 0 and is no container, so the new element becomes its next sibling, ahead
        // of "t1".
        QCOMPARE(model->indexOf(made).row(), 1);
        QCOMPARE(view->currentIndex(), model->indexOf(made));
        // Fields are named by element id and property key. The id was generated by the drop, so
        // the name is put together from it.
        QVERIFY(editor.props()->findChild<QLineEdit *>(made + QStringLiteral(".text")));
        QVERIFY(editor.toolbar()->undoButton()->isEnabled());
        QCOMPARE(editor.toolbar()->saveState()->text(), QStringLiteral("есть несохранённые правки"));
    }

    // Typing in a field stays as typed while every keystroke is a step of its own.
    void typingInAField()
    {
        MockupEditor editor(_project, QStringLiteral("m1"), viewJson(viewShop));
        editor.resize(layoutcheck::windowSize);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.state()->select(QStringLiteral("b1"));
        // The document gives "b1" no size, so the field starts out empty.
        auto *field = editor.props()->findChild<QLineEdit *>(QStringLiteral("b1.size"));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("07"));
        // The document stores the number 7 while the field still reads "07": the stored value is
        // not written back over what is being typed.
        QCOMPARE(field->text(), QStringLiteral("07"));
        QCOMPARE(editor.state()->undo().undoSteps(), 2);
        // The path runs from the first screen's root to "sec" and on to "b1".
        QCOMPARE(QString::fromUtf8(json::dump(editor.state()->doc().screens[0].root.children[0].children[0].props["size"])), QStringLiteral("7"));
        // It must be the same widget as before: a field rebuilt on a keystroke would lose the
        // focus and the cursor.
        QCOMPARE(editor.props()->findChild<QLineEdit *>(QStringLiteral("b1.size")), field);
        editor.state()->undo().undoLast();
        editor.state()->undo().undoLast();
        // An undo, unlike typing, does reach the field: the size is gone from the document, so the
        // text goes back to empty.
        QCOMPARE(field->text(), QString());
    }

    // Typing a menu's entries keeps their field; the transitions below follow the entries as they come.
    void typingMenuEntries()
    {
        MockupEditor editor(_project, QStringLiteral("m1"), viewJson(viewShop));
        editor.resize(layoutcheck::windowSize);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.state()->select(QStringLiteral("menu"));
        // The guarded pointer turns null if the panel deletes the field while rebuilding, so the
        // check after typing fails cleanly instead of touching freed memory.
        const QPointer<QLineEdit> field = editor.props()->findChild<QLineEdit *>(QStringLiteral("menu.items"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Главная, Каталог, Профиль"));
        const QPointer<QComboBox> firstLink = editor.props()->findChild<QComboBox *>(QStringLiteral("menu.links.0"));
        QVERIFY(firstLink);
        QCOMPARE(firstLink->currentData().toString(), QStringLiteral("s2"));
        field->setFocus();
        // Moves the cursor to the end without selecting, so the keys add to the text rather than
        // replace it.
        field->end(false);
        QTest::keyClicks(field, QStringLiteral(", Bag"));
        QVERIFY(field);
        QCOMPARE(editor.props()->findChild<QLineEdit *>(QStringLiteral("menu.items")), field.data());
        QCOMPARE(field->text(), QStringLiteral("Главная, Каталог, Профиль, Bag"));
        // The menu is the third child of the root, after "sec" and "b2".
        QCOMPARE(editor.state()->doc().screens[0].root.children[2].items("items").size(), 4);
        QStringList links;
        // There is one choice per entry, named by its index; the fourth came with "Bag". The names
        // are sorted below because the order of creation does not matter, and the old link must
        // still sit on entry 0.
        for (const QComboBox *choice : editor.props()->findChildren<QComboBox *>())
            if (choice->objectName().startsWith(QStringLiteral("menu.links.")))
                links << choice->objectName() + '=' + choice->currentData().toString();
        links.sort();
        QCOMPARE(links, (QStringList{"menu.links.0=s2", "menu.links.1=", "menu.links.2=", "menu.links.3="}));
        LAYOUT_CHECK(&editor, layoutcheck::windowSize, QStringLiteral("prototype editor, menu entries typed"));
    }

    // Deleting the editor sends what was not yet saved, and its failure reaches the caller.
    void closingSaves()
    {
        _platform.replyJson("PATCH", viewDocumentPath, 503, viewJson("{'detail':'Нет связи'}"));
        _platform.clearRequests();
        // Shared with the callback, which is called after the editor is gone and may even outlast
        // this function if a check fails early.
        auto reported = std::make_shared<QStringList>();
        auto *editor = new MockupEditor(_project, QStringLiteral("m1"), viewJson(viewShop));
        editor->setLateFailure([reported](const QString &text) { *reported << text; });
        editor->state()->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("Взять")));
        // Taken while the editor still exists. The state has to outlive the widget until the save
        // is answered, and then go away by itself.
        const QPointer<MockupEditorState> state(editor->state());
        delete editor;
        QVERIFY(_platform.waitForRequests("PATCH", viewDocumentPath, 1));
        QTRY_COMPARE(reported->size(), 1);
        QVERIFY(reported->front().contains(QStringLiteral("Нет связи")));
        QTRY_VERIFY(!state);
    }

    // The screen dialogs as the user meets them: a template, a new name, a new order.
    void screenDialogs()
    {
        testui::NavigatorHost host;
        QStackedWidget &window = host.stack;
        Navigator &navigator = host.navigator;
        auto *editor = new MockupEditor(_project, QStringLiteral("m1"), viewJson(viewShop));
        navigator.push(editor);
        window.resize(layoutcheck::windowSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MockupEditorState *state = editor->state();

        editor->toolbar()->findChild<QToolButton *>(QStringLiteral("prototype-editor.screen.add"))->click();
        // The click returns with the dialog still open, so it can be looked up by name and
        // operated from here.
        QDialog *added = testui::shownDialog(QStringLiteral("prototype-screen-new"));
        QVERIFY(added);
        const QList<OptionTile *> tiles = added->findChildren<OptionTile *>();
        // One tile for the empty screen and one for the kit's only template.
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0]->label(), QStringLiteral("Пустой экран"));
        testshots::shoot(added, QStringLiteral("mockup-editor-new-screen"));
        QTest::mouseClick(tiles[1], Qt::LeftButton);
        // With two screens in the document the new one becomes screen-3; the template's own id "t"
        // is not taken over.
        QTRY_COMPARE(state->screenId(), QStringLiteral("screen-3"));
        QCOMPARE(state->doc().screens.back().title, QStringLiteral("Вход"));
        QCOMPARE(editor->toolbar()->screenChoice()->currentText(), QStringLiteral("Вход · web"));

        editor->toolbar()->findChild<QToolButton *>(QStringLiteral("prototype-editor.screen.rename"))->click();
        QDialog *named = testui::shownDialog(QStringLiteral("prototype-screen-name"));
        QVERIFY(named);
        auto *field = named->findChild<QLineEdit *>();
        QCOMPARE(field->text(), QStringLiteral("Вход"));
        testshots::shoot(named, QStringLiteral("mockup-editor-rename"));
        // The spaces around the name must be trimmed before it is stored.
        field->setText(QStringLiteral("  Вход в кабинет "));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(state->doc().screens.back().title, QStringLiteral("Вход в кабинет"));

        editor->toolbar()->findChild<QToolButton *>(QStringLiteral("prototype-editor.screen.reorder"))->click();
        QDialog *order = testui::shownDialog(QStringLiteral("prototype-screen-order"));
        QVERIFY(order);
        auto *list = order->findChild<QListWidget *>();
        QCOMPARE(list->count(), 3);
        testshots::shoot(order, QStringLiteral("mockup-editor-order"));
        // What a drop of the first row below the last does to the list's model.
        QVERIFY(list->model()->moveRow({}, 0, {}, 3));
        QStringList ids;
        for (const MockupScreen &screen : state->doc().screens)
            ids << screen.id;
        // moveRow counts its destination before the row is taken out: 3 means below the last of
        // three rows, so "s1" ends up last. The document follows at once, before the dialog is
        // accepted.
        QCOMPARE(ids, (QStringList{"s2", "screen-3", "s1"}));
        // The way back moves the last row above the first, which covers the upward direction too.
        QVERIFY(list->model()->moveRow({}, 2, {}, 0));
        ids.clear();
        for (const MockupScreen &screen : state->doc().screens)
            ids << screen.id;
        QCOMPARE(ids, (QStringList{"s1", "s2", "screen-3"}));
        order->accept();
    }

    void layout()
    {
        MockupEditor editor(_project, QStringLiteral("m1"), viewJson(viewShop));
        editor.state()->select(QStringLiteral("menu"));
        // Written straight into the field, with no save behind it, so changed() has to be emitted
        // by hand for the widgets to pick it up. The length makes the banner prove that it fits.
        editor.state()->saving()._problems = QStringLiteral("На экране «Каталог» нет заголовка; у меню три пункта, а переходов один, и это стоит поправить до показа заказчику");
        Q_EMIT editor.state()->changed();
        LAYOUT_CHECK(&editor, layoutcheck::windowSize, QStringLiteral("prototype editor"));
        testshots::shoot(&editor, QStringLiteral("mockup-editor-menu"));
        editor.state()->select(QStringLiteral("b1"));
        editor.palettePanel()->searchField()->setText(QStringLiteral("кноп"));
        LAYOUT_CHECK(&editor, layoutcheck::windowSize, QStringLiteral("prototype editor, a button"));
        testshots::shoot(&editor, QStringLiteral("mockup-editor-button"));
        // An empty id clears the selection, and the search is emptied too, so the phone screen is
        // measured without leftovers of the button case.
        editor.state()->select({});
        editor.palettePanel()->searchField()->clear();
        editor.state()->showScreen(QStringLiteral("s2"));
        LAYOUT_CHECK(&editor, layoutcheck::windowSize, QStringLiteral("prototype editor, phone"));
        testshots::shoot(&editor, QStringLiteral("mockup-editor-phone"));
    }
};

TRELK_TEST_MAIN(TestMockupEditor)
#include "test_mockup_editor.moc"
