/*
 * Checks diagram layout as plain geometry and then the widget that displays it. layout parses a
 * source, chooses the sequence or flow layouter and returns a DiagramPainting, whose boxes, links
 * and lifelines are compared with exact coordinates without a window. Cases address boxes and
 * links by index: flow boxes follow first mention in the source, sequence boxes put participants
 * before notes, and links follow source order. The last three cases build MermaidView itself and
 * inspect its child widgets or grabbed pixels.
 */
#include "core/trelk_tokens.h"
#include "ui/common/mermaid_view.h"
#include "test_env.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Text is measured with the application font, so label sizes differ between machines. Expected
// values are therefore derived from the measured text.size, and fixed numbers appear where the
// minimum box or a constant gap applies. Any kind other than sequence goes to the flow layouter.
DiagramPainting layout(const QString &source)
{
    const MermaidDiagram diagram = parseMermaid(source);
    const DiagramStyles styles = DiagramStyles::over(QApplication::font());
    const DiagramPalette palette = DiagramPalette::of(trelkLightTheme());
    return diagram.kind == MermaidKind::sequence ? layoutSequence(diagram, styles, palette)
                                                 : layoutFlow(diagram, styles, palette);
}

bool overlapping(const DiagramPainting &painting)
{
    // Each pair is tested once, since j starts after i. QRectF::intersects is false for rectangles
    // that merely share an edge, so touching boxes do not count as overlapping.
    for (size_t i = 0; i < painting.boxes.size(); ++i)
        for (size_t j = i + 1; j < painting.boxes.size(); ++j)
            if (painting.boxes[i].rect.intersects(painting.boxes[j].rect))
                return true;
    return false;
}

} // namespace

class TestMermaidView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void singleNodeCanvas()
    {
        const DiagramPainting p = layout(QStringLiteral("graph TD\nA"));
        QCOMPARE(p.boxes.size(), size_t(1));
        const QRectF box = p.boxes.front().rect;
        QCOMPARE(box.topLeft(), QPointF(8, 8));
        // The margin is 8 on each side, so the minimum box of 72 by 38 gives a canvas of 88 by 54.
        QCOMPARE(p.size, box.size() + QSizeF(16, 16));
        // A short label keeps the minimum box.
        QCOMPARE(box.size(), QSizeF(72, 38));
        QVERIFY(p.lifelines.empty());
    }

    void shapesAndSizes()
    {
        const DiagramPainting p = layout(QStringLiteral("graph TD\nA((Круг))\nB{Очень длинное условие}\nC[Прямоугольник с текстом]"));
        const DiagramText &circle = p.boxes[0].text;
        // The larger text dimension sets both sides, and the minimum box is then applied to each
        // separately. Text of 40 by 16 gives 40 * 1.45 + 18 = 76, a 76 by 76 box; text of 20 by 16
        // gives 47, which becomes 72 by 47 and is no longer square.
        const qreal side = std::max(circle.size.width(), circle.size.height()) * 1.45 + 18;
        QCOMPARE(p.boxes[0].rect.size(), QSizeF(std::max(side, 72.0), std::max(side, 38.0)));
        const DiagramText &diamond = p.boxes[1].text;
        // A diamond loses room towards its corners, so it grows in proportion to its text: 100 by
        // 16 becomes 194 by 42.8. The long label keeps the width clear of the 72 minimum.
        QCOMPARE(p.boxes[1].rect.width(), diamond.size.width() * 1.7 + 24);
        QCOMPARE(p.boxes[1].rect.height(), diamond.size.height() * 1.8 + 14);
        QCOMPARE(p.boxes[2].rect.width(), p.boxes[2].text.size.width() + 28);
        // One layer of three: 26 between neighbours, vertically centred on the deepest.
        QCOMPARE(p.boxes[1].rect.left(), p.boxes[0].rect.right() + 26);
        QCOMPARE(p.boxes[2].rect.left(), p.boxes[1].rect.right() + 26);
        QVERIFY(!overlapping(p));
    }

    void directions_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("axis");  // 0 x, 1 y
        QTest::addColumn<int>("order"); // +1 rank grows along the axis, -1 against it
        QTest::newRow("TD") << "TD" << 1 << 1;
        QTest::newRow("TB") << "TB" << 1 << 1;
        // An unknown direction is laid out from top to bottom like TD instead of being refused.
        QTest::newRow("other") << "XY" << 1 << 1;
        QTest::newRow("LR") << "LR" << 0 << 1;
        QTest::newRow("RL") << "RL" << 0 << -1;
        QTest::newRow("BT") << "BT" << 1 << -1;
    }
    void directions()
    {
        QFETCH(QString, direction);
        QFETCH(int, axis);
        QFETCH(int, order);
        const DiagramPainting p = layout(u"graph " + direction + u"\nA --> B --> C\nA --> D");
        const auto along = [&](int i) {
            const QPointF c = p.boxes[size_t(i)].rect.center();
            return axis == 0 ? c.x() : c.y();
        };
        // Multiplying by order lets one comparison serve both senses. For RL with A at 200 and B
        // at 100, -1 * (100 - 200) = 100, which is positive as required.
        QVERIFY(order * (along(1) - along(0)) > 0);
        QVERIFY(order * (along(2) - along(1)) > 0);
        QCOMPARE(along(3), along(1)); // B and D share rank 1
        QVERIFY(!overlapping(p));
        // This matters most for RL and BT: reversed coordinates must still be shifted into the
        // canvas and not run below zero.
        for (const DiagramBox &box : p.boxes)
            QVERIFY(QRectF(QPointF(0, 0), p.size).contains(box.rect));
        // Layers are 60 apart along the main axis.
        const QRectF a = p.boxes[0].rect;
        const QRectF b = p.boxes[1].rect;
        // The gap is taken between the two facing edges. When the order is reversed B lies before
        // A, so the edges swap roles and the result stays positive.
        const qreal gap = axis == 0 ? (order > 0 ? b.left() - a.right() : a.left() - b.right())
                                    : (order > 0 ? b.top() - a.bottom() : a.top() - b.bottom());
        QCOMPARE(gap, 60.0);
    }

    void edgesEndOnBoxes()
    {
        // One link of each style, in the order checked below: plain arrow, dashed without arrow,
        // thick arrow, and an arrow with a label.
        const DiagramPainting p = layout(QStringLiteral("graph TD\nA --> B\nA -.- C\nB ==> C\nB -- ok --> D"));
        QCOMPARE(p.links.size(), size_t(4));
        const DiagramLink &first = p.links[0];
        QVERIFY(first.arrow && !first.dashed && !first.thick);
        // With ranks running downwards, the link leaves the middle of A's bottom edge and enters
        // the middle of B's top edge.
        QCOMPARE(first.from, QPointF(p.boxes[0].rect.center().x(), p.boxes[0].rect.bottom()));
        QCOMPARE(first.to, QPointF(p.boxes[1].rect.center().x(), p.boxes[1].rect.top()));
        QVERIFY(p.links[1].dashed && !p.links[1].arrow);
        QVERIFY(p.links[2].thick && p.links[2].arrow);
        QVERIFY(p.links[3].label.has_value());
        QVERIFY(!p.links[0].label.has_value());
    }

    void edgePointMath()
    {
        const QRectF r(0, 0, 100, 40);
        // A target equal to the centre has no direction, so the centre itself comes back and
        // nothing is divided by zero.
        QCOMPARE(edgePoint(r, QPointF(50, 20)), QPointF(50, 20));
        QCOMPARE(edgePoint(r, QPointF(250, 20)), QPointF(100, 20));
        QCOMPARE(edgePoint(r, QPointF(50, -80)), QPointF(50, 0));
        // From the centre (50, 20) the target lies 100 right and 100 down. The right edge is
        // reached at 50 / 100 = 0.5 of the way and the bottom at 20 / 100 = 0.2; the smaller share
        // wins, giving (70, 40).
        QCOMPARE(edgePoint(r, QPointF(150, 120)), QPointF(70, 40));
    }

    void selfLoop()
    {
        // A self-loop takes no part in ranking: A stays in the first layer.
        const DiagramPainting p = layout(QStringLiteral("graph TD\nA --> A\nA --> B"));
        const QRectF a = p.boxes[0].rect;
        // A top of 8 is just the margin, so no empty layer was placed above A.
        QCOMPARE(a.topLeft().y(), 8.0);
        const DiagramLink &loop = p.links[0];
        QVERIFY(loop.loop.has_value());
        QCOMPARE(loop.from, QPointF(a.right(), a.center().y()));
        // The loop starts 6 inside the right edge and reaches 28 beyond it, with 4 trimmed at top
        // and bottom. For a minimum box at (8, 8) it spans x 74 to 108 and y 12 to 42.
        QCOMPARE(*loop.loop, QRectF(QPointF(a.right() - 6, a.top() + 4), QPointF(a.right() + 28, a.bottom() - 4)));
    }

    void sequenceGeometry()
    {
        // A is declared, while B first appears in a message and X in a note, so participants also
        // arise from mere use.
        const DiagramPainting p = layout(QStringLiteral(
            "sequenceDiagram\nparticipant A as Клиент\nA->>B: запрос\nB->>B: думает\nB-->>A: ответ\n"
            "Note over A, B: общая\nNote over X: новая\nNOTE LEFT OF , : ничья"));
        // Three participants (X came from the note), then two drawn notes; the note naming nobody is skipped.
        QCOMPARE(p.boxes.size(), size_t(5));
        QCOMPARE(p.lifelines.size(), size_t(3));
        const QRectF a = p.boxes[0].rect;
        const QRectF b = p.boxes[1].rect;
        QCOMPARE(a.top(), 8.0);
        QCOMPARE(b.left(), a.right() + 44);
        QCOMPARE(a.height(), b.height());
        QCOMPARE(p.boxes[0].shape, NodeShape::rounded);

        const DiagramLink &request = p.links[0];
        QCOMPARE(request.from.x(), a.center().x());
        QCOMPARE(request.to.x(), b.center().x());
        QCOMPARE(request.from.y(), request.to.y());
        QVERIFY(request.arrow && !request.dashed);

        const DiagramLink &self = p.links[1];
        QVERIFY(self.loop.has_value());
        QCOMPARE(self.loop->size(), QSizeF(46, 30));
        QCOMPARE(self.loop->left(), b.center().x());
        // A message to oneself starts and ends on the same lifeline, 22 lower than it began,
        // inside a loop 30 high.
        QCOMPARE(self.to, QPointF(b.center().x(), self.from.y() + 22));
        QVERIFY(p.links[2].dashed);

        // Indexes 0 to 2 are the participants' header boxes, so the first note is number 3.
        const QRectF shared = p.boxes[3].rect;
        QCOMPARE(shared.left(), a.center().x() - 40);
        // The note reaches 40 past each outer lifeline unless its text needs more. With centres at
        // 60 and 180 it starts at 20 and is 120 + 80 = 200 wide.
        QCOMPARE(shared.width(), std::max(b.center().x() - a.center().x() + 80, p.boxes[3].text.size.width() + 24));
        QCOMPARE(p.boxes[4].rect.top(), shared.bottom() + 16);
        QCOMPARE(p.lifelines.front().p1(), QPointF(a.center().x(), a.bottom()));
        // Lifelines run from the bottom of the header box down to the margin, past the last note.
        QCOMPARE(p.lifelines.front().p2().y(), p.size.height() - 8);
        QCOMPARE(p.size.width(), p.boxes[2].rect.right() + 8);
    }

    void wideDiagramScrolls()
    {
        QString chain = QStringLiteral("graph LR\n");
        // Twelve links join thirteen nodes. For i = 0 the line reads "N0[Шаг номер 0] --> N1":
        // arg(i) fills both places marked %1, and the second call fills %2.
        for (int i = 0; i < 12; ++i)
            chain += QStringLiteral("N%1[Шаг номер %1] --> N%2\n").arg(i).arg(i + 1);
        QScrollArea page;
        page.setWidgetResizable(true);
        auto *holder = new QWidget;
        auto *wide = new MermaidView(chain, holder);
        auto *narrow = new MermaidView(QStringLiteral("graph TD\nA --> B"), holder);
        auto *column = new QVBoxLayout(holder);
        column->addWidget(wide);
        column->addWidget(narrow);
        page.setWidget(holder);
        page.resize(500, 600);
        page.show();
        // Scroll ranges and widths are known once the window has been shown and its layouts have
        // run.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto scrolls = wide->findChildren<QScrollArea *>();
        QCOMPARE(scrolls.size(), 1);
        QVERIFY(scrolls.front()->horizontalScrollBar()->maximum() > 0);
        // The wide diagram must scroll inside its own area and not push the page beyond its 500
        // pixels.
        QVERIFY(wide->width() <= 500);
        const auto small = narrow->findChildren<QScrollArea *>();
        QCOMPARE(small.front()->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(small.front()->x(), 8);
    }

    void unsupportedShowsSource()
    {
        // The blank lines and the indent around the source are trimmed, while the indent of its
        // second line is kept, as the last check shows.
        MermaidView view(QStringLiteral("\n  pie title Доли\n  \"a\" : 1\n\n"));
        QVERIFY(!view.painting());
        QStringList texts;
        for (const QLabel *label : view.findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("mermaid — такой тип диаграммы пока не рисуем")));
        QVERIFY(texts.contains(QStringLiteral("pie title Доли\n  \"a\" : 1")));
    }

    void paintsOnceIntoPicture()
    {
        // The link back from B to A closes a cycle, which ranking has to survive without looping
        // forever.
        MermaidView view(QStringLiteral("graph TD\nA[Старт] --> B{Да?}\nB --> A"));
        // No layout manages this view, so the height that its width asks for is applied by hand
        // before grabbing.
        view.resize(400, view.heightForWidth(400));
        const QImage image = view.grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 20);
    }
};

TRELK_TEST_MAIN(TestMermaidView)
#include "test_mermaid_view.moc"
