/*
 * Tests the mockup renderer and the canvas that shows its drawing. Most slots call layout with a
 * node tree and a width, then look up the resulting flat list of boxes by node id and kind to
 * check sizes, colours, links and order; tap and doubleTap work on that same list. The later slots
 * use a real canvas for what needs a widget: the highlight's fade, painted pixels, a themed layout
 * check and paint time. Each slot builds its own renderer, so callbacks and comments set in one
 * don't reach another.
 */
#include "ui_kit/mockup_canvas.h"
#include "ui_kit/renderer.h"

#include "layout_check.h"
#include "ui_kit/mockup_boxes.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QTextLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <limits>

namespace {

using namespace mockupboxes;
using testenv::jsonLine;

// Rounds each width to whole pixels and joins them with spaces, in the order of the ids, so that a
// row's split can be compared as one string.
QString widthsOf(const std::vector<MockupBox> &boxes, const QStringList &ids)
{
    QStringList out;
    for (const QString &id : ids)
        out << QString::number(qRound(boxOf(boxes, id)->rect.width()));
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestMockupRenderer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows share their width by weight, or keep their children's own widths and align them.
    void rows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("widths");
        // Columns without children have no width of their own to insist on, so what is measured is
        // the row's split alone.
        const char *three = "'children':[{'id':'a','type':'column'},{'id':'b','type':'column'},{'id':'c','type':'column'}]";
        // This form is still in single quotes, unlike the rows that call jsonLine here; rows()
        // runs all of them through jsonLine, so both forms are accepted.
        QTest::newRow("no weights, start: equal shares") << QString("{'type':'row','props':{'gap':'none'},%1}").arg(three) << "100 100 100";
        // The weight 'x' is not a number and counts as 1, so 300 px split 2 to 1 gives 200 and
        // 100. Having weights at all overrides the centring.
        QTest::newRow("weights 2 and x, center ignored")
            << jsonLine("{'type':'row','props':{'gap':'none','align':'center','weights':['2','x']},'children':[{'id':'a','type':'column'},{'id':'b','type':'column'}]}")
            << "200 100";
        // ' 3 ' is trimmed and read as 3, and the two children without a weight get 1 each: 300 /
        // 5 = 60, so 180, 60 and 60.
        QTest::newRow("fewer weights than children") << QString("{'type':'row','props':{'gap':'none','weights':[' 3 ']},%1}").arg(three) << "180 60 60";
        // Weights 1 and 12 share 300 px in 13 parts of about 23.08, which rounds to 23 and 277.
        QTest::newRow("0 and 40 clamped to 1 and 12")
            << jsonLine("{'type':'row','props':{'gap':'none','weights':[0,40]},'children':[{'id':'a','type':'column'},{'id':'b','type':'column'}]}") << "23 277";
        // Two large gaps of 24 px leave 300 - 48 = 252 px, or 84 for each of three children.
        QTest::newRow("gaps between, none outside") << QString("{'type':'row','props':{'gap':'large'},%1}").arg(three) << "84 84 84";
    }
    void rows()
    {
        QFETCH(QString, row);
        QFETCH(QString, widths);
        const MockupRenderer renderer = viewRenderer();
        const std::vector<MockupBox> boxes = renderer.layout(MockupNode::fromJson(Json::parse(jsonLine(row.toUtf8().constData()).toStdString())), 300);
        // The number of spaces in the expected text tells how many children the row has, so "200
        // 100" asks for a and b only.
        QCOMPARE(widthsOf(boxes, QStringList{"a", "b", "c"}.mid(0, widths.count(' ') + 1)), widths);
        const qreal right = boxOf(boxes, widths.count(' ') == 2 ? "c" : "b")->rect.right();
        // The last child must end at the row's edge. This catches lost width or an outer gap,
        // which the rounded widths could hide.
        QVERIFY2(qAbs(right - 300) < 1, qPrintable(QString::number(right)));
    }

    // A centred row without weights keeps its narrow children's widths in the middle.
    void centredRowKeepsNarrowChildren()
    {
        const MockupRenderer renderer = viewRenderer();
        const std::vector<MockupBox> boxes = renderer.layout(
            nodeOf("{'type':'row','props':{'align':'center'},'children':[{'id':'a','type':'button','props':{'label':'OK'}},{'id':'b','type':'button','props':{'label':'Да'}}]}"), 600);
        const QRectF a = boxOf(boxes, "a")->rect;
        const QRectF b = boxOf(boxes, "b")->rect;
        // Equal shares would give (600 - 12) / 2 = 294 px each, so a width below 150 shows that
        // the buttons kept their own size.
        QVERIFY(a.width() < 150 && b.width() < 150);
        // The row names no gap, so this is the default one.
        QCOMPARE(qRound(b.left() - a.right()), 12);
        // Centred means that the space left of the first button equals the space right of the
        // last, to within a pixel.
        QVERIFY2(qAbs(a.left() - (600 - b.right())) < 1, qPrintable(QStringLiteral("%1 %2").arg(a.left()).arg(600 - b.right())));
    }

    void heights_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("height");
        QTest::newRow("spacer large") << jsonLine("{'id':'n','type':'spacer','props':{'size':'large'}}") << 48;
        QTest::newRow("spacer normal") << jsonLine("{'id':'n','type':'spacer'}") << 24;
        QTest::newRow("spacer small") << jsonLine("{'id':'n','type':'spacer','props':{'size':'small'}}") << 12;
        // The word none gives a box of zero height, and the node still has its box in the list.
        QTest::newRow("spacer none") << jsonLine("{'id':'n','type':'spacer','props':{'size':'none'}}") << 0;
        // An unknown size is treated as normal.
        QTest::newRow("spacer of another word") << jsonLine("{'id':'n','type':'spacer','props':{'size':'huge'}}") << 24;
        QTest::newRow("divider") << jsonLine("{'id':'n','type':'divider'}") << 1;
        QTest::newRow("material app bar") << jsonLine("{'id':'n','type':'appBar','props':{'title':'Каталог','back':true}}") << 56;
    }
    void heights()
    {
        QFETCH(QString, node);
        const MockupRenderer renderer = viewRenderer();
        const std::vector<MockupBox> boxes = renderer.layout(MockupNode::fromJson(Json::parse(node.toStdString())), 360);
        QTEST(qRound(boxOf(boxes, "n")->rect.height()), "height");
    }

    void pagination_data()
    {
        // The raw JSON value for pages; an empty string leaves the props out entirely, and the row
        // "a word" carries its own quotes to become a JSON string.
        QTest::addColumn<QString>("pages");
        QTest::addColumn<int>("boxes");
        // The count is clamped from below and above: 0 still draws one page and 20 draws nine. A
        // value that is not a number gives the default of five.
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("default") << "" << 5;
        QTest::newRow("20") << "20" << 9;
        QTest::newRow("a word") << "'много'" << 5;
    }
    void pagination()
    {
        QFETCH(QString, pages);
        const QString props = pages.isEmpty() ? QString() : QStringLiteral(",'props':{'pages':%1}").arg(pages);
        const MockupRenderer renderer = viewRenderer();
        const std::vector<MockupBox> boxes
            = renderer.layout(nodeOf(QStringLiteral("{'id':'p','type':'pagination'%1}").arg(props).toUtf8().constData()), 400);
        const QList<const MockupBox *> shapes = piecesOf(boxes, "p", MockupBox::Kind::shape);
        QTEST(int(shapes.size()), "boxes");
        // The first page is the current one and has the accent fill.
        QCOMPARE(shapes.first()->fill, MockupRenderer::accent);
        for (const MockupBox *box : shapes) {
            // The page boxes are 30 px squares and carry no link, so tapping one leads nowhere.
            QCOMPARE(box->rect.size(), QSizeF(30, 30));
            QVERIFY(box->link.isEmpty());
        }
    }

    void stepperMarksDoneAndCurrent()
    {
        const MockupRenderer renderer = viewRenderer();
        // The active index counts from zero, so 1 means the second step: the first is done, the
        // second current, the third still to come.
        const std::vector<MockupBox> boxes
            = renderer.layout(nodeOf("{'id':'s','type':'stepper','props':{'items':['Корзина','Доставка','Оплата'],'active':1}}"), 500);
        QList<QColor> circles;
        // Other shapes of the stepper are passed over; only the round marks show progress.
        for (const MockupBox *box : piecesOf(boxes, "s", MockupBox::Kind::shape))
            if (box->ellipse)
                circles << box->fill;
        // Done and current steps share the accent, and only those ahead have the line colour.
        QCOMPARE(circles, (QList<QColor>{MockupRenderer::accent, MockupRenderer::accent, MockupRenderer::line}));
    }

    void headerEntriesFollowTheirLinks()
    {
        const MockupRenderer renderer = viewRenderer();
        // Links are matched to items by position, and an empty string means that the item has
        // none.
        const std::vector<MockupBox> boxes
            = renderer.layout(nodeOf("{'id':'h','type':'header','props':{'title':'Магазин','items':['Каталог','Корзина'],'links':['','s2']}}"), 600);
        const QList<const MockupBox *> entries = piecesOf(boxes, "h", MockupBox::Kind::entry);
        // An item without a link still gets an entry box, so positions in this list match those in
        // the items.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->link, QString());
        QCOMPARE(entries[1]->link, QStringLiteral("s2"));
        QList<QColor> colours;
        // The title is also a text of this node, so the two item labels are picked by their
        // wording.
        for (const MockupBox *box : piecesOf(boxes, "h", MockupBox::Kind::text))
            if (box->text == QStringLiteral("Каталог") || box->text == QStringLiteral("Корзина"))
                colours << box->color;
        QCOMPARE(colours, (QList<QColor>{MockupRenderer::muted, MockupRenderer::accent}));
    }

    void sidebarEntriesBeforeChildren()
    {
        const MockupRenderer renderer = viewRenderer();
        const std::vector<MockupBox> boxes = renderer.layout(
            nodeOf("{'id':'side','type':'sidebar','props':{'items':['Заказы','Товары']},"
                   "'children':[{'id':'a','type':'divider'},{'id':'b','type':'divider'},{'id':'c','type':'button','props':{'label':'Выйти'}}]}"),
            200);
        const QList<const MockupBox *> entries = piecesOf(boxes, "side", MockupBox::Kind::entry);
        QCOMPARE(entries.size(), 2);
        const QRectF a = boxOf(boxes, "a")->rect;
        const QRectF b = boxOf(boxes, "b")->rect;
        // The sidebar's own items come above its children.
        QVERIFY(entries.last()->rect.bottom() <= a.top());
        // Children follow one another without a gap, hence the exact comparison of edges.
        QCOMPARE(b.top(), a.bottom());
        // A child keeps its own width at the start.
        const QRectF c = boxOf(boxes, "c")->rect;
        // 12 px is the sidebar's inner margin. In a sidebar of 200 px, a stretched button would be
        // wider than the 150 checked next.
        QCOMPARE(c.left(), 12.0);
        QVERIFY(c.width() < 150);
    }

    void unknownTypeShowsTheWarning()
    {
        const MockupRenderer renderer = viewRenderer();
        const std::vector<MockupBox> boxes = renderer.layout(nodeOf("{'id':'v','type':'video','props':{'src':'a.mp4'}}"), 500);
        const MockupBox *warning = boxOf(boxes, "v");
        // The warning border is on the node's own box, so the element can still be found and
        // tapped by its id.
        QCOMPARE(warning->border, MockupRenderer::warning);
        const QList<const MockupBox *> texts = piecesOf(boxes, "v", MockupBox::Kind::text);
        // One text only: the unknown element's props are not shown, just the message with its
        // type.
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first()->text, QStringLiteral("Элемент «video» эта версия приложения не рисует — обновитесь"));
    }

    void hostileScreensAreCut_data()
    {
        // Number of text elements under the page, the page itself not included.
        QTest::addColumn<int>("elements");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<QString>("said"); // the warning box's text; empty: none
        // 300 elements and 2000 letters are below the bounds of 2000 elements and 20000
        // characters, so nothing may be cut or said.
        QTest::newRow("within the bounds") << 300 << 2000 << QString();
        QTest::newRow("100 000 elements") << 100000 << 10 << QStringLiteral("На экране больше 2000 элементов — показаны первые 2000");
        // 2 * 1024 * 1024 is 2,097,152 letters in a single text, with too few elements to reach
        // the other bound.
        QTest::newRow("a text of 2 MB") << 3 << 2 * 1024 * 1024 << QStringLiteral("Тексты длиннее 20000 знаков обрезаны");
    }
    // A hostile screen is laid out cut, quickly, under a warning box that says what was left out.
    void hostileScreensAreCut()
    {
        QFETCH(int, elements);
        QFETCH(int, textLength);
        QFETCH(QString, said);
        // The tree is built directly instead of from JSON, and before the timer starts, so the
        // time measured is that of layout alone.
        MockupNode root(QStringLiteral("p"), QStringLiteral("page"));
        for (int i = 0; i < elements; ++i) {
            Json props = Json::object();
            // Only the first element gets the long text, which keeps the two bounds apart: each
            // row can cross one of them at most.
            props["text"] = QString(i == 0 ? textLength : 10, QLatin1Char('a')).toStdString();
            root.children.emplace_back(QStringLiteral("t%1").arg(i), QStringLiteral("text"), std::vector<MockupNode>{}, QString(), props);
        }
        const MockupRenderer renderer = viewRenderer();
        QElapsedTimer timer;
        timer.start();
        const std::vector<MockupBox> boxes = renderer.layout(root, 390);
        const qint64 spent = timer.elapsed();
        // A generous limit. It is there to catch work that grows with the full input and not with
        // the part that is kept.
        QVERIFY2(spent < 1500, qPrintable(QString::number(spent)));
        int nodes = 0;
        QStringList warnings;
        for (const MockupBox &box : boxes) {
            // The ids t0, t1 and so on begin with t while the page is p, so this counts the
            // laid-out texts without the page.
            nodes += box.kind == MockupBox::Kind::node && box.nodeId.startsWith(u't');
            // The warning belongs to no node, and its text is recognised by the empty node id.
            if (box.kind == MockupBox::Kind::text && box.nodeId.isEmpty())
                warnings << box.text;
        }
        QCOMPARE(warnings, said.isEmpty() ? QStringList() : QStringList{said});
        // The page counts as one of the 2000, so 1999 of the 100000 texts remain. With 300 or 3
        // elements all of them do.
        QCOMPARE(nodes, std::min(elements, 2000 - 1));
        // The document itself is never cut.
        QCOMPARE(int(root.children.size()), elements);
    }

    void platforms()
    {
        MockupRenderer renderer = viewRenderer();
        // An unknown platform such as tv is neither iOS nor Android, and so not mobile either.
        for (const auto &[platform, ios, android] : {std::tuple{"web", false, false}, std::tuple{"ios", true, false},
                                                      std::tuple{"android", false, true}, std::tuple{"tv", false, false}}) {
            renderer.platform = QString::fromLatin1(platform);
            QCOMPARE(renderer.isIOS(), ios);
            QCOMPARE(renderer.isAndroid(), android);
            QCOMPARE(renderer.isMobile(), ios || android);
        }
        // The platform is read at layout time, so the same renderer can be switched and used
        // again.
        renderer.platform = QStringLiteral("ios");
        const std::vector<MockupBox> boxes = renderer.layout(nodeOf("{'id':'p','type':'page','children':[{'id':'c','type':'card'}]}"), 300);
        QCOMPARE(boxOf(boxes, "p")->fill, MockupRenderer::iosBackground);
        QCOMPARE(boxOf(boxes, "c")->radius, 12.0);
    }

    // Who takes a tap or a double tap, in each mode.
    void interaction_data()
    {
        QTest::addColumn<QString>("mode");    // view, pin, edit
        QTest::addColumn<QString>("extra");   // further callbacks: double, comment
        QTest::addColumn<QString>("target");  // a node id, "entry", "bubble" or "page" (an empty part of the page)
        QTest::addColumn<bool>("twice");      // a double tap
        QTest::addColumn<QString>("called");  // "callback:argument", or "" for nothing
        // The divider has no action, so the tap goes up to its parent card, which has the goto s2.
        QTest::newRow("empty goto falls through to the card") << "view" << "" << "t" << false << "navigate:s2";
        // Neither the button nor the page above it has a goto, so the tap ends without a call.
        QTest::newRow("no goto anywhere") << "view" << "" << "b" << false << "";
        QTest::newRow("the header's own goto") << "view" << "" << "h" << false << "navigate:s9";
        // The link of the entry, s3, wins over the goto s9 of the header that holds it.
        QTest::newRow("entry with a link") << "view" << "" << "entry" << false << "navigate:s3";
        QTest::newRow("pinning on the page root") << "pin" << "" << "page" << false << "pin:root";
        // An entry is not a node, so the pin goes to the header that owns it, and the link is not
        // followed.
        QTest::newRow("pinning over a link") << "pin" << "" << "entry" << false << "pin:h";
        // A double tap handler is set here, yet pin mode keeps it from being called.
        QTest::newRow("pinning never double taps") << "pin" << "double" << "b" << true << "";
        QTest::newRow("edit selects, never navigates") << "edit" << "" << "t" << false << "select:t";
        QTest::newRow("edit selects over a link") << "edit" << "" << "entry" << false << "select:h";
        QTest::newRow("edit selects the root") << "edit" << "" << "page" << false << "select:root";
        QTest::newRow("double tap on a node") << "view" << "double" << "b" << true << "double:b";
        // The root is left out of double taps, although pinning and selecting both accept it.
        QTest::newRow("double tap on the empty page") << "view" << "double" << "page" << true << "";
        QTest::newRow("bubble over a sibling") << "view" << "comment" << "bubble" << false << "comment:under";
        // Without a comment handler the bubble still takes the tap. If it let the tap through, the
        // header beneath would navigate to s9.
        QTest::newRow("inert bubble") << "view" << "" << "bubble" << false << "";
    }
    void interaction()
    {
        QFETCH(QString, mode);
        QFETCH(QString, extra);
        QFETCH(QString, target);
        QFETCH(bool, twice);
        // Declared before the renderer because the callbacks hold a reference to it.
        QStringList calls;
        MockupRenderer renderer;
        // Set in all modes, so the pin and edit rows prove that their own handler comes before
        // navigation.
        renderer.onNavigate = [&calls](const QString &id) { calls << "navigate:" + id; };
        if (mode == "pin")
            renderer.onPlacePin = [&calls](const QString &id) { calls << "pin:" + id; };
        if (mode == "edit")
            renderer.onSelect = [&calls](const QString &id) { calls << "select:" + id; };
        if (extra == "double")
            renderer.onNodeDoubleTap = [&calls](const QString &id) { calls << "double:" + id; };
        if (extra == "comment")
            renderer.onCommentTap = [&calls](const QString &id) { calls << "comment:" + id; };
        // The comment is there in every row, also those that never touch the bubble, so that it
        // must not disturb other taps.
        renderer.comments.insert("under", {"Сделать крупнее"});
        // The order matters: the header stands directly before "under", so the bubble above that
        // button covers part of the header.
        const MockupNode root = nodeOf(
            "{'id':'root','type':'page','children':["
            "{'id':'c','type':'card','action':{'goto':'s2'},'children':[{'id':'t','type':'divider'}]},"
            "{'id':'b','type':'button','props':{'label':'Купить'}},"
            "{'id':'h','type':'header','action':{'goto':'s9'},'props':{'title':'Магазин','items':['Каталог','Корзина'],'links':['','s3']}},"
            "{'id':'under','type':'button','props':{'label':'Ниже'}},"
            "{'id':'gap','type':'spacer','props':{'size':'large'}}]}");
        const std::vector<MockupBox> boxes = renderer.layout(root, 400);
        QPointF at;
        // For the page, the point is 40 px below the spacer's centre. The spacer is 48 px high, so
        // its bottom is 24 px below the centre and the point lands 16 px past it, on the page's
        // own space. In edit mode the frame adds 4 px to the height and 14 px are left.
        if (target == "entry")
            at = piecesOf(boxes, "h", MockupBox::Kind::entry).at(1)->rect.center();
        else if (target == "bubble")
            at = boxOf(boxes, "under", MockupBox::Kind::bubble)->rect.center();
        else if (target == "page")
            at = boxOf(boxes, "gap")->rect.center() + QPointF(0, 40);
        else
            at = boxOf(boxes, target)->rect.center();
        // Checks the set-up itself: if the bubble no longer covered the header, the bubble rows
        // would pass without testing what lies beneath.
        if (target == "bubble") // the bubble stands over the header, whose own tap would navigate
            QVERIFY(boxOf(boxes, "h")->rect.contains(at));
        if (twice)
            renderer.doubleTap(boxes, at);
        else
            renderer.tap(boxes, at);
        // Calls are joined in order, so a second callback for the same tap would show up after a
        // comma and fail the row.
        QTEST(calls.join(QLatin1Char(',')), "called");
    }

    void commentBubbles_data()
    {
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("shown");
        // A bullet is put before the notes only when there is more than one.
        QTest::newRow("one note, no bullet") << QStringList{"Крупнее"} << "Крупнее";
        QTest::newRow("two notes, bullets") << QStringList{"Крупнее", "Синий"} << "• Крупнее\n• Синий";
    }
    void commentBubbles()
    {
        QFETCH(QStringList, notes);
        MockupRenderer renderer = viewRenderer();
        renderer.comments.insert("n", notes);
        const std::vector<MockupBox> boxes = renderer.layout(nodeOf("{'id':'p','type':'page','children':[{'id':'n','type':'divider'}]}"), 400);
        const MockupBox *bubble = boxOf(boxes, "n", MockupBox::Kind::bubble);
        QVERIFY(bubble);
        QTEST(bubble->text, "shown");
        // The bubble comes last in the list, after the boxes of the whole screen.
        QCOMPARE(&boxes.back(), bubble);
        // It stands on the node's top edge, 4 px in from the left, and grows upwards, so the node
        // itself stays uncovered.
        QCOMPARE(bubble->rect.bottom(), boxOf(boxes, "n")->rect.top());
        QCOMPARE(bubble->rect.left(), boxOf(boxes, "n")->rect.left() + 4);
        QVERIFY(bubble->rect.width() <= 260);
    }

    void editFrames()
    {
        MockupRenderer renderer = viewRenderer();
        // The handler does nothing: its presence alone puts the renderer in edit mode.
        renderer.onSelect = [](const QString &) {};
        renderer.selectedId = "b";
        // The same node is both selected and highlighted, so that the selection frame and the
        // missing highlight are checked together.
        renderer.highlightId = "b";
        const std::vector<MockupBox> boxes = renderer.layout(
            nodeOf("{'id':'p','type':'page','children':[{'id':'a','type':'spacer'},{'id':'b','type':'spacer'}]}"), 400);
        QCOMPARE(boxOf(boxes, "b")->border, MockupRenderer::accent);
        QCOMPARE(boxOf(boxes, "b")->borderWidth, 2.0);
        // A node that is not selected still has a frame, a thinner one.
        QCOMPARE(boxOf(boxes, "a")->borderWidth, 1.0);
        // The frame adds to the height instead of covering the content: a normal spacer of 24 px
        // becomes 28.
        QCOMPARE(qRound(boxOf(boxes, "b")->rect.height()), 24 + 4);
        // No highlight in edit mode.
        for (const MockupBox &box : boxes)
            QVERIFY(box.type != "_highlight");
    }

    // 4 s full, half way through the fifth second, gone after it, and nothing left running.
    void highlightFades()
    {
        // The animation's clock is moved by hand, so the five seconds are not waited for.
        MockupCanvas canvas;
        canvas.resize(400, 300);
        canvas.setRoot(nodeOf("{'id':'p','type':'page','children':[{'id':'n','type':'card','props':{'title':'Корзина'}}]}"));
        MockupRenderer renderer = viewRenderer();
        renderer.highlightId = "n";
        canvas.setRenderer(renderer);
        // A QPointer turns null when the animation is deleted, which the later check depends on.
        QPointer<QVariantAnimation> fade = canvas.highlight();
        QVERIFY(fade);
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        fade->setCurrentTime(3900);
        QCOMPARE(canvas.highlightOpacity(), 1.0);
        // The fade runs from 4000 to 5000 ms, so at 4500 the opacity is 0.5.
        fade->setCurrentTime(4500);
        QVERIFY(qAbs(canvas.highlightOpacity() - 0.5) < 0.01);
        fade->setCurrentTime(5100);
        QCOMPARE(canvas.highlightOpacity(), 0.0);
        // The deletion may need a turn of the event loop, so this polls instead of checking once.
        QTRY_VERIFY(!fade);
        QVERIFY(!canvas.highlight());
        // No animation may be left as a child of the canvas, where it would keep its memory until
        // the canvas goes.
        QCOMPARE(canvas.findChildren<QVariantAnimation *>().size(), 0);
        // The same highlight again does not restart; another node does.
        canvas.setRenderer(renderer);
        QVERIFY(!canvas.highlight());
        // Highlighting a different id has to start a new animation after the first has ended.
        renderer.highlightId = "p";
        canvas.setRenderer(renderer);
        QVERIFY(canvas.highlight());
    }

    // The danger button keeps its red without a handler, the others the accent.
    void buttonColours_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("danger") << "danger" << MockupRenderer::danger;
        QTest::newRow("primary") << "primary" << MockupRenderer::accent;
    }
    void buttonColours()
    {
        QFETCH(QString, variant);
        QFETCH(QColor, colour);
        // No renderer is set, so the canvas draws with its default one, which has no handlers from
        // this test.
        MockupCanvas canvas;
        canvas.resize(300, 100);
        canvas.setRoot(nodeOf(QStringLiteral("{'id':'p','type':'page','children':[{'id':'b','type':'button','props':{'label':'Удалить','variant':'%1'}}]}")
                                  .arg(variant).toUtf8().constData()));
        // Grabbing paints the widget into a picture without showing a window.
        const QImage image = canvas.grab().toImage();
        const QRectF button = boxOf(canvas.boxes(), "b")->rect;
        // Left of the label, inside the rounded fill.
        QCOMPARE(image.pixelColor(QPointF(button.left() + 14, button.center().y()).toPoint()), colour);
    }


    // Both Material faces load from the module, and a name is one glyph (a ligature), not its letters.
    void iconFacesLoad_data()
    {
        QTest::addColumn<bool>("outlined");
        QTest::newRow("filled") << false;
        QTest::newRow("outlined") << true;
    }
    void iconFacesLoad()
    {
        QFETCH(bool, outlined);
        // Both family names come from one shared object, and an empty name would mean that the
        // face was not loaded.
        const MockupIconFonts &faces = MockupIconFonts::get();
        const QString family = outlined ? faces.outlined : faces.filled;
        QVERIFY(!family.isEmpty());
        // If both faces had the same family name, a font could not be chosen between them by
        // family.
        QVERIFY(faces.filled != faces.outlined);
        QVERIFY(QFontDatabase::families().contains(family));
        QFont font(family);
        font.setPixelSize(24);
        // The name has 14 characters, so without the ligature there would be 14 glyphs instead of
        // one.
        QTextLayout layout(QStringLiteral("call_to_action"), font);
        // A text layout has glyph runs only after a line was created between beginLayout and
        // endLayout.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            // Qt silently takes another font for characters a face lacks; the family of each run
            // shows whether that happened.
            QCOMPARE(run.rawFont().familyName(), family);
            glyphs += int(run.glyphIndexes().size());
        }
        QCOMPARE(glyphs, 1);
    }


    // A screen of every layout and navigation type, on the web and on iOS, in both themes: the drawing
    // keeps its own palette, and nothing of the host's layout is cut.
    void sampleScreens_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("web") << "web";
        QTest::newRow("ios") << "ios";
    }
    void sampleScreens()
    {
        QFETCH(QString, platform);
        MockupRenderer renderer = viewRenderer();
        renderer.platform = platform;
        // Two notes on a button deep inside a card, so that the sample also contains a bubble with
        // bullets.
        renderer.comments.insert("buy", {"Кнопка крупнее", "Другой цвет"});
        // Created on the heap because the window becomes its parent through the layout below and
        // deletes it.
        auto *canvas = new MockupCanvas;
        canvas->setRenderer(renderer);
        // The unknown type video is included on purpose: its warning box goes through the same
        // checks as the rest.
        canvas->setRoot(nodeOf(
            "{'id':'p','type':'page','children':["
            "{'id':'bar','type':'appBar','props':{'title':'Каталог','back':true,'action':'more'}},"
            "{'id':'h','type':'header','props':{'title':'Магазин','items':['Каталог','Корзина'],'links':['','s2'],'action':'Войти'}},"
            "{'id':'crumbs','type':'breadcrumbs','props':{'items':['Главная','Обувь','Кроссовки'],'links':['s1','s2','']}},"
            "{'id':'tabs','type':'tabs','props':{'items':['Все','Новинки','Скидки'],'active':1}},"
            "{'id':'r','type':'row','props':{'weights':['2','1']},'children':["
            "{'id':'c1','type':'card','props':{'title':'Кроссовки'},'children':[{'id':'buy','type':'button','props':{'label':'Купить'}}]},"
            "{'id':'c2','type':'card','props':{'title':'Итого'},'children':[{'id':'del','type':'button','props':{'label':'Удалить','variant':'danger'}}]}]},"
            "{'id':'st','type':'stepper','props':{'items':['Корзина','Доставка','Оплата'],'active':1}},"
            "{'id':'pg','type':'pagination','props':{'pages':4}},"
            "{'id':'v','type':'video'},"
            "{'id':'bt','type':'bottomTabs','props':{'items':['Главная','Поиск','Профиль'],'active':0}}]}"));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(canvas);
        // Takes up the spare height, so the canvas isn't stretched to the window's full 900 px for
        // that reason.
        layout->addStretch();
        // The check returns a list of defects in words, and they become the failure message, one
        // to a line.
        const QStringList defects = layoutcheck::checkBothThemes(&window, QSize(420, 900), QStringLiteral("prototype screen"));
        QVERIFY2(defects.isEmpty(), qPrintable(defects.join(QLatin1Char('\n'))));
        // The first box is the page itself. A canvas shorter than it would cut off the bottom of
        // the screen.
        QVERIFY(canvas->height() >= canvas->boxes().front().rect.height());
        // The platform is part of the name, so the two rows don't overwrite each other's picture.
        testshots::shoot(&window, QStringLiteral("prototype-renderer-") + platform);
    }

    // 2,000 nodes: laid out once, off the paint path; a repaint of what is seen stays within a frame.
    void largeScreenPaintsInAFrame()
    {
        Json cards = Json::array();
        // Each card brings five nodes: the card, its row, a button, a divider and a spacer. 400
        // cards make 2000, and the page is one more.
        for (int i = 0; i < 400; ++i)
            cards.push_back(Json{{"id", "c" + std::to_string(i)}, {"type", "card"}, {"props", {{"title", "Карточка"}}},
                                 {"children", Json::array({Json{{"type", "row"}, {"children", Json::array({Json{{"type", "button"}}, Json{{"type", "divider"}}})}},
                                                           Json{{"type", "spacer"}}})}});
        MockupNode root = MockupNode::fromJson(Json{{"id", "p"}, {"type", "page"}, {"children", cards}});
        QScrollArea area;
        auto *canvas = new MockupCanvas;
        canvas->setRoot(std::move(root));
        // The scroll area takes ownership of the canvas.
        area.setWidget(canvas);
        // Lets the canvas follow the viewport's width, so its layout is made for the visible width
        // and scrolls vertically.
        area.setWidgetResizable(true);
        area.resize(600, 800);
        area.show();
        // Painting is timed on a window that is really on screen, so the test waits until it is
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(int(canvas->boxes().size()) > 2000, true);
        QScrollBar *bar = area.verticalScrollBar();
        // There must be something to scroll, or the loop would measure a single place.
        QVERIFY(bar->maximum() > 0);
        // The paint's own time on this thread: the process's clock would count its other threads too. Each
        // place is painted three times and counts its quickest: what the paint costs there, where a single
        // paint also measured whatever else the machine's caches held at that moment.
        qint64 worstMs = 0;
        // Steps through the scroll range in sevenths. The clamp makes the last step land exactly
        // on the maximum, where the break ends the loop: with a maximum of 1000 the step is 142,
        // giving 0, 142 and so on to 994, then 1000. The maximum must be at least 7, or the step
        // would be 0.
        for (int value = 0;; value = std::min(bar->maximum(), value + bar->maximum() / 7)) {
            bar->setValue(value);
            qint64 quickest = std::numeric_limits<qint64>::max();
            for (int round = 0; round < 3; ++round) {
                const WorkTimer painting;
                // repaint draws at once, within this call. With update the paint would happen
                // later, outside the timed part.
                area.viewport()->repaint();
                quickest = std::min(quickest, painting.elapsed());
            }
            // The quickest of three counts for a place, but the slowest place decides the result,
            // so one expensive stretch of the screen is enough to fail.
            worstMs = std::max(worstMs, quickest);
            if (value == bar->maximum())
                break;
        }
        QVERIFY2(worstMs < stallBound(16), qPrintable(QStringLiteral("a paint took %1 ms").arg(worstMs)));
    }
};

TRELK_TEST_MAIN(TestMockupRenderer)
#include "test_mockup_renderer.moc"
