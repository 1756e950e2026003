/*
 * Drives the prototypes tab and its links dialog as real widgets against a fake server. Replies
 * are registered on _platform by HTTP method and path, the screen reads them asynchronously, and
 * the checks find widgets by object name or ask screen.state(). Qt Test runs initTestCase first
 * and the other slots on the same object, so its replies serve them too, and a slot that changes a
 * shared GET reply or the theme puts it back. Effects that arrive through the event loop are
 * awaited with the QTRY_ macros, while plain checks demand the result at once.
 */
#include "ui/common/navigator.h"
#include "ui/prototypes/mockup_editor.h"
#include "ui/prototypes/mockup_editor_state.h"
#include "ui/prototypes/mockup_links_state.h"
#include "ui/prototypes/mockup_pane_bar.h"
#include "ui/prototypes/mockup_screen.h"
#include "ui/prototypes/mockup_view.h"
#include "services/agent_sessions/agent_runner.h"
#include "ui_kit/document.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

using testenv::jsonLine;

// The fixtures are written with single quotes to stay readable inside C++ literals. JSON does not
// accept those, so the text passes through jsonLine before it is parsed.
Json tabJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// The expected numbers in the slots come from here. Version k is the one with a document: two
// screens and two notes on b1, of which n1 has no status and n2 is accepted. Version h shares
// component c1 with k but has no document and no notes, and x belongs to no component. Changing a
// title, a status or the order changes what the checks must expect.
const char *const versions =
    "[{'id':'k','version':3,'title':'Каталог и корзина магазина с очень длинным названием версии','status':'shared','format':'blocks',"
    "'component_id':'c1','document':{'screens':[{'id':'s1','title':'Каталог','platform':'android','root':{'id':'pg','type':'page','children':"
    "[{'id':'b1','type':'button','props':{'label':'Купить'}}]}},{'id':'s2','title':'Корзина','root':{'type':'page'}}]},"
    "'pins':[{'id':'n1','target':'b1','screen':'s1','text':'Кнопка слишком мелкая, её не видно на маленьком экране телефона, сделайте крупнее и контрастнее',"
    "'author':'Заказчик Иванов','guest':true},{'id':'n2','target':'b1','text':'принято','status':'accepted'}]},"
    "{'id':'h','version':2,'title':'Вёрстка','status':'draft','component_id':'c1'},{'id':'x','version':1,'title':'Старое'}]";

// The order matters: a slot presses the chip at index 1 and expects c2. The first component, c1,
// is the one that owns versions k and h.
const char *const components =
    "[{'component':{'id':'c1','name':'Витрина'},'latest':{'status':'shared'}},{'component':{'id':'c2','name':'Кабинет'},'approved':{'version':2}},"
    "{'component':{'id':'c3','name':'Панель администратора'}}]";

} // namespace

class TestMockupScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Stays empty until initTestCase fills it. The id p1 is part of the paths the replies are
    // registered under, so the two must change together.
    Project _project;

private Q_SLOTS:
    // A QVERIFY that fails here makes Qt Test skip the other slots, which could not work without
    // the signed-in platform.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        _project.id = QStringLiteral("p1");
        _project.name = QStringLiteral("Магазин");
        _platform.replyJson("GET", "/api/projects/p1/mockups", 200, Json{{"items", tabJson(versions)}});
        _platform.replyJson("GET", "/api/projects/p1/dev-components/mockups", 200, Json{{"items", tabJson(components)}});
        // Each version's own reply is the same object as in the list, so the list and the detail
        // cannot disagree. The loop registers the paths ending in k, h and x.
        for (const Json &mockup : tabJson(versions))
            _platform.replyJson("GET", QStringLiteral("/api/projects/p1/mockups/") + json::textForm(mockup["id"]), 200, mockup);
    }

    // One screen is led through several states in a row, so the steps depend on each other: info
    // list, picture pressed, back to the info list, note opened, note moderated, component chosen.
    void theTabAtItsSizes()
    {
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1100, 760);
        screen.show();
        // Nothing in the slot selects a version: the tab picks k by itself once its lists have
        // arrived, hence the wait.
        QTRY_COMPARE(screen.state()->selectedId(), QStringLiteral("k"));
        QTRY_VERIFY(screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")).size() == 2);
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("mockups.first-screen"))->text(), QStringLiteral("Первый экран — «Каталог» · экранов: 2"));
        // Moderation only for the new note.
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("prototype.pin.accept")).size(), 1);
        // Two rows out of three versions: k and h belong to c1, while x has no component and is
        // reached through the separate "none" chip checked below. That chip has its own object
        // name, so it is not among the three counted next.
        QCOMPARE(screen.findChild<QListView *>(QStringLiteral("mockups.versions"))->model()->rowCount(), 2);
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("prototype.component")).size(), 3);
        QVERIFY(testui::shownChild<QPushButton>(&screen, QStringLiteral("prototype.component.none")));
        LAYOUT_CHECK(&screen, QSize(1100, 760), QStringLiteral("prototypes tab"));
        LAYOUT_CHECK(&screen, QSize(900, 640), QStringLiteral("prototypes tab, narrow"));
        // The last check was for 900 by 640, so the size is set again before the picture is taken.
        screen.resize(1100, 760);
        testshots::shoot(&screen, QStringLiteral("prototypes-tab"));

        // The first screen's picture opens the version in place, at its first screen.
        auto *preview = screen.findChild<QAbstractButton *>(QStringLiteral("mockup-first-screen"));
        // isVisibleTo asks whether the widget would show if the screen did, so the answer does not
        // depend on what the window system does with the window.
        QVERIFY(preview->isVisibleTo(&screen));
        preview->click();
        QTRY_COMPARE(screen.state()->pane().pane(), QStringLiteral("view"));
        QCOMPARE(screen.state()->pane().screenId(), QStringLiteral("s1"));
        QVERIFY(!preview->isVisibleTo(&screen));
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("mockups.view"))->isVisibleTo(&screen));
        testshots::shoot(&screen, QStringLiteral("prototypes-tab-open"));
        // The screens' chips scroll sideways in the pane bar.
        const QStringList found = layoutcheck::checkBothThemes(&screen, QSize(1100, 760), QStringLiteral("prototypes tab, the version open"),
                                                               {screen.findChild<QAbstractScrollArea *>(QStringLiteral("mockups.screen-chips"))});
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));

        // A note's card shows it in place.
        screen.state()->pane().setPane(QStringLiteral("info"));
        // The info pane is needed first, as the tiles are hidden in the view. Which tile comes
        // first does not matter for the highlight: n1 and n2 both point at b1.
        QWidget *card = screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")).first();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(screen.state()->pane().pane(), QStringLiteral("view"));
        QCOMPARE(screen.state()->pane().highlight(), QStringLiteral("b1"));
        QVERIFY(screen.state()->pane().showComments());

        // Moderating from a tile, whose list is built again while the press is still under way.
        _platform.replyJson("POST", "/api/projects/p1/mockups/k/pins/n1/moderate", 200, Json::object());
        // The pane is still "view", so this tile is hidden. click() works on a hidden button as
        // long as it is enabled, which a simulated mouse press would not guarantee.
        screen.findChild<QPushButton *>(QStringLiteral("prototype.pin.accept"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/mockups/k/pins/n1/moderate", 1));
        // The request having been sent does not mean its answer was handled. The next press waits
        // until the state is no longer busy, so that the two actions do not overlap.
        QTRY_VERIFY(!screen.state()->busy());
        // A chip's press chooses its component, its row built again under it.
        screen.findChildren<QPushButton *>(QStringLiteral("prototype.component")).at(1)->click();
        QTRY_COMPARE(screen.state()->components().current(), QStringLiteral("c2"));
    }

    // What the right column shows for a version and a pane.
    void detailsByPane_data()
    {
        // The last two columns hold object names. A part named in neither list is not checked for
        // that row: "info", for example, says nothing about mockups.pin.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // The parts that come and go with the info list: added to the shown names where the list
        // is expected and to the hidden ones otherwise.
        const QStringList list{QStringLiteral("mockups.title"), QStringLiteral("mockups.status"), QStringLiteral("mockups.review-actions")};
        // The badge and mockups.pins.none exclude each other. Version k has notes and shows the
        // badge, while h has none and shows the other one.
        QTest::newRow("info") << "k" << "info" << (list + QStringList{"mockup-first-screen", "mockups.pins.badge"})
                              << QStringList{"mockups.view", "mockups.pins.none", "editor-k"};
        QTest::newRow("view") << "k" << "view" << QStringList{"mockups.view"} << (list + QStringList{"mockups.pin", "editor-k", "mockup-first-screen"});
        QTest::newRow("map") << "k" << "map" << QStringList{"mockup-map"} << (list + QStringList{"mockups.view", "editor-k"});
        QTest::newRow("edit") << "k" << "edit" << QStringList{"editor-k"} << (list + QStringList{"mockups.view", "mockups.pin"});
        // An html version has no document: its info list whatever the pane.
        QTest::newRow("html in view") << "h" << "view" << (list + QStringList{"mockups.pins.none"})
                                      << QStringList{"mockups.view", "mockups.pins.badge", "mockup-first-screen", "editor-h"};
    }

    // Runs once for each row of the data slot, with a new screen each time, so a pane set by one
    // row cannot leak into the next.
    void detailsByPane()
    {
        QFETCH(QString, version);
        QFETCH(QString, pane);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1100, 760);
        screen.show();
        // The tab's own choice of k has to be over before the row's version is selected. Otherwise
        // it could still arrive afterwards and take the place of h.
        QTRY_COMPARE(screen.state()->selectedId(), QStringLiteral("k"));
        QVERIFY(testenv::awaitVoid(screen.state()->_select(version)));
        QTRY_VERIFY(screen.state()->detail().has_value());
        screen.state()->pane().setPane(pane);
        // Several widgets may bear one name, and a single visible one is enough. A name that finds
        // no widget counts as not visible, which is why "editor-k" can be listed as hidden in
        // panes where no editor has been built.
        const auto visible = [&screen](const QString &name) {
            for (QWidget *widget : screen.findChildren<QWidget *>(name))
                if (widget->isVisibleTo(&screen))
                    return true;
            return false;
        };
        for (const QString &name : shown)
            QVERIFY2(visible(name), qPrintable(name));
        for (const QString &name : hidden)
            QVERIFY2(!visible(name), qPrintable(name));
        QVERIFY(!visible(QStringLiteral("mockups.nothing")));
        // The title is compared only where the info list shows. For "html in view" the pane is
        // "view" but the version is h, so the check applies and expects version 2.
        if (pane == QLatin1String("info") || version == QLatin1String("h"))
            QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("mockups.title"))->text(), version == QLatin1String("k") ? "Версия 3" : "Версия 2");
        // One row of actions: "Открыть" once, in the row of the info list.
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("prototype.open")).size(), 1);
    }

    void theInfoList()
    {
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1100, 760);
        screen.show();
        QTRY_VERIFY(screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")).size() == 2);
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("mockups.status"))->text(), QStringLiteral("у заказчика"));
        // Only the one new note counts as open.
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("mockups.pins.badge"))->text(), QStringLiteral("1"));
        // Only visible buttons are collected, in the order findChildren returns them, so the
        // comparison covers the order of the row as well as its texts.
        QStringList row;
        for (QPushButton *button : screen.findChild<QWidget *>(QStringLiteral("mockups.review-actions"))->findChildren<QPushButton *>())
            if (button->isVisibleTo(&screen))
                row << button->text();
        // The 2 in the rebuild button matches both notes of the fixture, the accepted one
        // included, although the badge above counts only one.
        QCOMPARE(row, (QStringList{"Открыть", "Показать снова", "Пересобрать ИИ по заметкам (2)", "История", "Зафиксировать"}));
        // The share menu offers both exports as soon as the tab is built.
        auto *bar = screen.findChild<prototypes::MockupPaneBar *>();
        QVERIFY(bar->shareValues().contains(QStringLiteral("pdf")));
        QVERIFY(bar->shareValues().contains(QStringLiteral("html")));
        LAYOUT_CHECK(&screen, QSize(1100, 760), QStringLiteral("prototypes tab, info list"));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("prototypes tab, info list, window size"));
        // Too short for the list: it scrolls, the notes below the first screen, not over it, also once
        // another theme has drawn the notes again.
        screen.resize(900, 640);
        // The theme applies to the whole application and parts of the tab redraw through queued
        // calls. These are run before the geometry is read, or the old layout would be measured.
        applyTrelkTheme(true);
        testenv::queuedRun();
        QWidget *preview = screen.findChild<QWidget *>(QStringLiteral("mockup-first-screen"));
        QWidget *heading = screen.findChild<QWidget *>(QStringLiteral("mockups.pins.badge"))->parentWidget();
        // y() and geometry() are relative to a widget's parent, so the comparison has a meaning
        // only while the badge's row and the picture sit in the same parent.
        QTRY_VERIFY(heading->y() >= preview->geometry().bottom());
        applyTrelkTheme(false);
        testenv::queuedRun();
    }

    void oneEditorPerVersion()
    {
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1280, 720);
        screen.show();
        // The editor works on the selected version's document, so the pane is switched only once
        // the detail has arrived.
        QTRY_VERIFY(screen.state()->detail().has_value());
        screen.state()->pane().setPane(QStringLiteral("edit"));
        // A QPointer turns null when its object is destroyed. That lets the slot tell "the same
        // editor is still there" from "it was closed" without touching a dead pointer.
        QPointer<MockupEditor> editor = screen.findChild<MockupEditor *>(QStringLiteral("editor-k"));
        QVERIFY(editor);
        QVERIFY(editor->isVisibleTo(&screen));
        // Another change of the tab keeps the editor the user may be typing in.
        screen.state()->pane().toggleComments();
        screen.state()->pane().setScreenId(QStringLiteral("s2"));
        QCOMPARE(screen.findChild<MockupEditor *>(QStringLiteral("editor-k")), editor.data());
        LAYOUT_CHECK(&screen, QSize(1280, 720), QStringLiteral("prototypes tab, editor"));
        // Another theme redraws the actions' row, which still belongs to the info list only.
        applyTrelkTheme(true);
        testenv::queuedRun();
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("mockups.review-actions"))->isVisibleTo(&screen));
        applyTrelkTheme(false);
        testenv::queuedRun();
        testshots::shoot(&screen, QStringLiteral("prototypes-tab-edit"));
        // Leaving the pane closes it; coming back gives a fresh one.
        screen.state()->pane().setPane(QStringLiteral("view"));
        // The closed editor is destroyed later from the event loop, not inside setPane, so this
        // has to wait. The fresh one below must exist as soon as setPane returns.
        QTRY_VERIFY(!editor);
        screen.state()->pane().setPane(QStringLiteral("edit"));
        QVERIFY(screen.findChild<MockupEditor *>(QStringLiteral("editor-k")));
        // A version without a document has no editor.
        QVERIFY(testenv::awaitVoid(screen.state()->_select(QStringLiteral("h"))));
        // The pane is still "edit" here. It is the selected version, h, that takes the editor
        // away, and the search by type makes sure none is left under another name either.
        QTRY_VERIFY(!screen.findChild<MockupEditor *>());
    }

    // What the editor saved is what every other part of the tab shows and what the next editor starts from.
    void editsReachTheTab()
    {
        _platform.replyJson("PATCH", "/api/projects/p1/mockups/k/document", 200, Json::object());
        // The waits below count PATCH requests from this point: one after the explicit save, two
        // once the unsent edit has gone out as well.
        _platform.clearRequests();
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1280, 720);
        screen.show();
        QTRY_VERIFY(screen.state()->detail().has_value());
        MockupScreenState *state = screen.state();
        // Gives an empty string when b1 is not in the document, so a lost element fails the
        // comparison just as a stale label does.
        const auto labelIn = [](MockupDoc document) {
            const std::optional<MockupPlace> place = document.locate(QStringLiteral("b1"));
            return place ? json::scalarText(place->node->props, "label") : QString();
        };
        // The tab can hold more than one MockupView. The device view is the one whose capture key
        // equals the key the exports use, and the result is null when no view has it, so callers
        // that may be early check for that first.
        const auto frame = [&]() -> MockupView * {
            for (MockupView *candidate : screen.findChildren<MockupView *>())
                if (candidate->fields().captureKey == state->exports().viewKey())
                    return candidate;
            return nullptr;
        };
        // A closed editor lingers hidden until deleted.
        const auto shownEditor = [&]() -> MockupEditor * {
            for (MockupEditor *each : screen.findChildren<MockupEditor *>(QStringLiteral("editor-k")))
                if (each->isVisibleTo(&screen))
                    return each;
            return nullptr;
        };

        state->pane().setPane(QStringLiteral("edit"));
        QPointer<MockupEditor> editor = screen.findChild<MockupEditor *>(QStringLiteral("editor-k"));
        QVERIFY(editor);
        editor->state()->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("Оформить")));
        editor->state()->saving().save();
        QVERIFY(_platform.waitForRequests("PATCH", "/api/projects/p1/mockups/k/document", 1));
        // The request is seen before its answer is handled. The flag drops only afterwards, so the
        // record is compared once saving has really ended.
        QTRY_VERIFY(!editor->state()->saving()._dirty);
        // The record the map, the first screen and the PDF read.
        QCOMPARE(labelIn(*state->_document()), QStringLiteral("Оформить"));
        state->pane().setPane(QStringLiteral("view"));
        QTRY_VERIFY(frame() && frame()->isVisibleTo(&screen) && frame()->fields().document);
        QCOMPARE(labelIn(*frame()->fields().document), QStringLiteral("Оформить"));

        // An edit not yet sent when the editor closes: the view and a fresh editor at once show it too.
        state->pane().setPane(QStringLiteral("edit"));
        // The editor is looked up as the shown one, because the first may still be waiting for its
        // deletion under the same name.
        editor = shownEditor();
        QVERIFY(editor);
        QCOMPARE(labelIn(editor->state()->doc()), QStringLiteral("Оформить"));
        editor->state()->elements().setProp(QStringLiteral("b1"), QStringLiteral("label"), json::str(QStringLiteral("В корзину")));
        state->pane().setPane(QStringLiteral("view"));
        // A plain comparison on purpose: save() was not called and no answer can have come yet, so
        // the text must reach the view within setPane itself.
        QCOMPARE(labelIn(*frame()->fields().document), QStringLiteral("В корзину"));
        state->pane().setPane(QStringLiteral("edit"));
        QPointer<MockupEditor> second = shownEditor();
        // The new editor has to be another object. If the old one has already been deleted, its
        // pointer is null and the comparison still holds.
        QVERIFY(second && second != editor);
        QCOMPARE(labelIn(second->state()->doc()), QStringLiteral("В корзину"));
        // The slot called save() once, so the second request can only come from closing the editor
        // with an unsent edit. Its body is checked for the last label.
        QVERIFY(_platform.waitForRequests("PATCH", "/api/projects/p1/mockups/k/document", 2));
        QVERIFY(QString::fromUtf8(_platform.requests("PATCH", "/api/projects/p1/mockups/k/document").last().body).contains(QStringLiteral("В корзину")));
        state->pane().setPane(QStringLiteral("view"));
        QTRY_VERIFY(!second);
    }

    // A refresh with no new record reads nothing again: the same document object, and quickly even at
    // 200 screens of 100 elements (reading it is a few hundred milliseconds).
    void aRefreshReadsNothingAgain()
    {
        // Builds 200 pages of 100 text elements, 20,000 in all, with ids such as e0-0 and e199-99
        // that are unique across the document.
        Json screens = Json::array();
        for (int i = 0; i < 200; ++i) {
            Json children = Json::array();
            for (int j = 0; j < 100; ++j)
                children.push_back(Json{{"id", QStringLiteral("e%1-%2").arg(i).arg(j).toStdString()}, {"type", "text"}, {"props", {{"text", "строка"}}}});
            screens.push_back(Json{{"id", QStringLiteral("s%1").arg(i).toStdString()}, {"title", "Экран"},
                                   {"root", Json{{"id", QStringLiteral("r%1").arg(i).toStdString()}, {"type", "page"}, {"children", children}}}});
        }
        const Json big{{"id", "big"}, {"version", 1}, {"status", "draft"}, {"format", "blocks"}, {"document", Json{{"screens", screens}}}};
        // A project of its own keeps the big record away from p1, whose replies the other slots
        // rely on.
        Project project;
        project.id = QStringLiteral("p-big");
        _platform.replyJson("GET", "/api/projects/p-big/mockups", 200, Json{{"items", Json::array({big})}});
        _platform.replyJson("GET", "/api/projects/p-big/dev-components/mockups", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/p-big/mockups/big", 200, big);
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(project, QStringLiteral("u1"), &navigator);
        screen.resize(1280, 720);
        screen.show();
        QTRY_VERIFY(screen.state()->detail().has_value());
        MockupScreenState *state = screen.state();
        state->pane().setPane(QStringLiteral("view"));
        // Holding the shared pointer keeps the first document alive to the end of the slot. A
        // later document therefore cannot be given the same address, which makes both pointer
        // comparisons below reliable.
        const std::shared_ptr<const MockupDoc> read = state->_document();
        QVERIFY(read);
        QElapsedTimer timer;
        timer.start();
        // What the agents' news does up to every 250 ms while any of them runs.
        for (int i = 0; i < 20; ++i)
            Q_EMIT AgentRunner::instance().changed();
        const qint64 spent = timer.elapsed();
        // Compares addresses, not contents: a second reading would give an equal document in
        // another object. The time limit backs this up, since 20 readings of even 200 ms each
        // would take 4000 ms against the 1500 allowed.
        QCOMPARE(state->_document().get(), read.get());
        QVERIFY2(spent < 1500, qPrintable(QString::number(spent)));
        // A record received anew is read once more.
        QVERIFY(testenv::awaitVoid(state->_select(QStringLiteral("big"))));
        QVERIFY(state->_document().get() != read.get());
    }

    // A note that arrives is a tile of its own: the tiles already shown stay as they are.
    void aNewNoteKeepsTheOthers()
    {
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1100, 760);
        screen.show();
        QTRY_COMPARE(screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")).size(), 2);
        // The tiles are remembered as QPointers, so one that was destroyed and built again shows
        // up as null even though the count would be right.
        QList<QPointer<QFrame>> before;
        for (QFrame *tile : screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")))
            before << tile;
        Json noted = tabJson(versions)[0];
        noted["pins"].push_back(Json{{"id", "n3"}, {"target", "b1"}, {"screen", "s1"}, {"text", "и цвет поярче"}});
        // Replaces the reply for k before the event is passed on, since the refresh it starts
        // reads the record from this path.
        _platform.replyJson("GET", "/api/projects/p1/mockups/k", 200, noted);
        QVERIFY(testenv::awaitVoid(screen.state()->onProjectEvent(QStringLiteral("mockup.pin"), Json::object())));
        // The platform is shared between the slots, so k gets its two-note record back as soon as
        // the awaited refresh is over.
        _platform.replyJson("GET", "/api/projects/p1/mockups/k", 200, tabJson(versions)[0]);
        QTRY_COMPARE(screen.findChildren<QFrame *>(QStringLiteral("mockups.pin")).size(), 3);
        for (const QPointer<QFrame> &tile : before)
            QVERIFY(tile && tile->isVisibleTo(&screen));
    }

    void nothingSelected()
    {
        // An empty list of versions leaves the tab nothing to select, which is the one state in
        // this class where mockups.nothing has to show.
        _platform.replyJson("GET", "/api/projects/p9/mockups", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/p9/dev-components/mockups", 200, Json{{"items", Json::array()}});
        Project empty;
        empty.id = QStringLiteral("p9");
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(empty, QStringLiteral("u1"), &navigator);
        screen.resize(1100, 760);
        screen.show();
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/p9/mockups", 1));
        auto *nothing = screen.findChild<QLabel *>(QStringLiteral("mockups.nothing"));
        // The request being sent is not yet the answer, so the label is waited for. The checks
        // after it rely on the state having settled.
        QTRY_VERIFY(nothing->isVisibleTo(&screen));
        QCOMPARE(nothing->text(), QStringLiteral("Выберите версию"));
        QVERIFY(nothing->alignment() & Qt::AlignHCenter);
        QVERIFY(!screen.findChild<QLabel *>(QStringLiteral("mockups.title"))->isVisibleTo(&screen));
        LAYOUT_CHECK(&screen, QSize(1100, 760), QStringLiteral("prototypes tab, nothing selected"));
        testshots::shoot(&screen, QStringLiteral("prototypes-tab-empty"));
    }

    // The device view follows the notes' texts, not only how many elements carry one, and a transition
    // inside the prototype drops the element a note pointed at.
    void theViewFollowsNotesAndTransitions()
    {
        Navigator navigator(nullptr);
        prototypes::MockupScreen screen(_project, QStringLiteral("u1"), &navigator);
        screen.resize(1100, 760);
        screen.show();
        QTRY_VERIFY(screen.state()->detail().has_value());
        MockupScreenState *state = screen.state();
        const Json first = tabJson(versions)[0];
        // Opening n1 leads to the view pane with its target b1 highlighted, so no pane is set
        // separately.
        state->pane().openPin(Pin::fromJson(first["pins"][0]));
        MockupView *view = nullptr;
        for (MockupView *candidate : screen.findChildren<MockupView *>())
            if (candidate->fields().captureKey == state->exports().viewKey())
                view = candidate;
        QVERIFY(view);
        QTRY_COMPARE(view->fields().renderer.highlightId, QStringLiteral("b1"));
        // Both notes count for b1: n1, which names screen s1, and n2, which is accepted and names
        // no screen.
        QCOMPARE(view->fields().renderer.comments.value(QStringLiteral("b1")).size(), 2);

        Json noted = first;
        noted["pins"].push_back(Json{{"id", "n3"}, {"target", "b1"}, {"screen", "s1"}, {"text", "и цвет поярче"}});
        _platform.replyJson("GET", "/api/projects/p1/mockups/k", 200, noted);
        QVERIFY(testenv::awaitVoid(state->onProjectEvent(QStringLiteral("mockup.pin"), Json::object())));
        // The same view object is asked again after the refresh. The third note must reach it in
        // place, and as the last one, with its text.
        QTRY_COMPARE(view->fields().renderer.comments.value(QStringLiteral("b1")).size(), 3);
        QCOMPARE(view->fields().renderer.comments.value(QStringLiteral("b1")).last(), QStringLiteral("и цвет поярче"));
        _platform.replyJson("GET", "/api/projects/p1/mockups/k", 200, first);

        // Calls the renderer's callback directly, standing in for a press on a transition in the
        // prototype. The highlight must then be gone from the view's fields and from the pane's
        // state alike, as b1 is not on s2.
        view->fields().renderer.onNavigate(QStringLiteral("s2"));
        QTRY_COMPARE(view->fields().screenId, QStringLiteral("s2"));
        QVERIFY(view->fields().renderer.highlightId.isEmpty());
        QVERIFY(state->pane().highlight().isEmpty());
    }

    void linksDialog()
    {
        // One active and one inactive link cover both parts of the dialog: the inactive one makes
        // the count of revoked links 1, and with a link already present the button offers "one
        // more".
        _platform.replyJson("GET", "/api/projects/p1/mockups/k/links", 200,
                            Json{{"items", tabJson("[{'id':'l1','url':'https://trelk.example/p/abc','active':true,'allow_notes':true,'notes':2,'author':'Ира'},"
                                              "{'id':'l2','url':'https://trelk.example/p/old','active':false}]")}});
        _platform.replyJson("POST", "/api/projects/p1/mockups/k/links", 200, Json{{"url", "https://trelk.example/p/new"}});
        Navigator navigator(nullptr);
        Mockup mockup = Mockup::fromJson(tabJson(versions)[0]);
        // The call returns while the dialog is still open. The result is kept and awaited only
        // after the close button was pressed, because it does not finish before that.
        auto showing = prototypes::showLinks(&navigator, _project, mockup);
        QDialog *dialog = nullptr;
        // The assignment inside the check is intended: the search is repeated until the dialog
        // appears, and the pointer found last is the one used below.
        QTRY_VERIFY((dialog = testui::shownDialog(QStringLiteral("prototype-links"))));
        QTRY_COMPARE(dialog->findChild<QLabel *>(QStringLiteral("prototype-links.revoked"))->text(), QStringLiteral("Отозванные: 1"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("prototype-links.create"))->text(), QStringLiteral("Ещё одна ссылка"));
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("prototype-links.none"))->isVisibleTo(dialog));
        LAYOUT_CHECK(dialog, dialog->sizeHint(), QStringLiteral("links dialog"));
        testshots::shoot(dialog, QStringLiteral("prototype-links"));
        dialog->findChild<QPushButton *>(QStringLiteral("prototype-links.create"))->click();
        // The address in the clipboard is the one from the POST reply, not one of the listed
        // links, so this shows that the new link was copied.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://trelk.example/p/new"));
        // The body is compared byte for byte: a new link allows notes without anything being
        // chosen in the dialog, and no other field is sent.
        QCOMPARE(_platform.lastRequest("POST", "/api/projects/p1/mockups/k/links").body, QByteArray(R"({"allow_notes":true})"));
        dialog->findChild<QPushButton *>(QStringLiteral("prototype-links.close"))->click();
        QVERIFY(testenv::awaitVoid(std::move(showing)));
    }
};

// The class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included at the end, after the declaration it refers to.
TRELK_TEST_MAIN(TestMockupScreen)
#include "test_mockup_screen.moc"
