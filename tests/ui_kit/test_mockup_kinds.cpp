/*
 * Lays out one mockup element at a time and checks how its properties and platform change the
 * look. Most cases name a reading, such as "texts" or "thumb"; readOut turns the laid-out boxes
 * into a short string for it, which is compared with the expected one. Nothing is painted for
 * those rows. Two further tests go beyond that: one grabs a canvas and samples pixels of a pie,
 * the other lays out a full screen of overlong labels and checks that they keep within their
 * elements.
 */
#include "ui_kit/mockup_canvas.h"
#include "ui_kit/renderer.h"

#include "test_env.h"
#include "ui_kit/mockup_boxes.h"

#include <QImage>
#include <QTest>

namespace {

using namespace mockupboxes;

// Gives a palette colour a readable name so that expected values don't repeat hex codes. The list
// is searched in order, so if two palette entries were equal the earlier name would be reported.
// Anything else comes out as #aarrggbb, with the alpha first.
QString colourName(const QColor &colour)
{
    const QList<std::pair<QColor, const char *>> names{
        {MockupRenderer::accent, "accent"}, {MockupRenderer::muted, "muted"},   {MockupRenderer::ink, "ink"},
        {MockupRenderer::danger, "danger"}, {MockupRenderer::success, "success"}, {MockupRenderer::warning, "warning"},
        {QColor(Qt::white), "white"},       {QColor(Qt::transparent), "none"}};
    for (const auto &[known, name] : names)
        if (known == colour)
            return QString::fromLatin1(name);
    return colour.name(QColor::HexArgb);
}

// Grey bars are recognised by their fill alone, so another shape with the same fill would be
// counted too.
bool isPlaceholderBar(const MockupBox *box) { return box->fill == MockupRenderer::placeholder; }

// One reading of node "n" laid out 360 px wide.
QString readOut(const std::vector<MockupBox> &boxes, const QString &what)
{
    // The readings below refer to the id "n", which kinds() writes into the element before layout.
    const MockupBox *node = boxOf(boxes, "n");
    const QList<const MockupBox *> shapes = piecesOf(boxes, "n", MockupBox::Kind::shape);
    QStringList out;
    // Texts come in box order, as "text/colour" joined by " | ". No text at all gives an empty
    // string, which some rows expect.
    if (what == "texts") {
        for (const MockupBox *text : piecesOf(boxes, "n", MockupBox::Kind::text))
            out << text->text + "/" + colourName(text->color);
        return out.join(" | ");
    }
    // A shape with a face set draws an icon, and its text is then the icon's name. Shapes without
    // a face are skipped.
    if (what == "icons") {
        for (const MockupBox *shape : shapes)
            if (shape->face != MockupBox::Face::none)
                out << shape->text + "/" + colourName(shape->color);
        return out.join(" | ");
    }
    if (what == "height")
        return QString::number(qRound(node->rect.height()));
    // Fill and border are read from the first shape, which must therefore be the element's
    // background.
    if (what == "fill")
        return colourName(shapes.first()->fill) + " " + colourName(shapes.first()->border);
    if (what == "thumb") {
        // Where the thumb's centre stands along the travel its size leaves it.
        for (const MockupBox *shape : shapes)
            if (shape->ellipse) {
                // The thumb can't leave the track, so its left edge moves over the track's width
                // less its own. Dividing by that travel gives 0.00 at the start and 1.00 at the
                // end whatever the thumb's size.
                const qreal travel = node->rect.width() - shape->rect.width();
                return QString::number((shape->rect.left() - node->rect.left()) / travel, 'f', 2);
            }
        return "none";
    }
    // The first shape is taken as the track and the first ellipse as the knob; a knob centre to
    // the right of the track's centre reads as on.
    if (what == "switch") {
        const MockupBox *track = shapes.first();
        for (const MockupBox *shape : shapes)
            if (shape->ellipse)
                return shape->rect.center().x() > track->rect.center().x() ? "on" : "off";
        return "none";
    }
    // The space left before a button group's first child, or after its last.
    if (what == "groupStart")
        return QString::number(qRound(boxOf(boxes, "a")->rect.left() - node->rect.left()));
    // Measured from the right edge of the second child, "b", to the group's right edge, so 0 means
    // the buttons sit flush at the end.
    if (what == "groupEnd")
        return QString::number(qRound(node->rect.right() - boxOf(boxes, "b")->rect.right()));
    if (what == "bars") {
        int bars = 0;
        for (const MockupBox *shape : shapes)
            bars += isPlaceholderBar(shape) ? 1 : 0;
        return QString::number(bars);
    }
    if (what == "rows") {
        int dividers = 0;
        int bars = 0;
        for (const MockupBox *shape : shapes) {
            // A divider is a shape exactly 1 px high in the line colour. Both conditions are
            // needed, as the same colour also serves for borders.
            dividers += shape->rect.height() == 1 && shape->fill == MockupRenderer::line ? 1 : 0;
            bars += isPlaceholderBar(shape) ? 1 : 0;
        }
        return QStringLiteral("dividers %1, bars %2").arg(dividers).arg(bars);
    }
    if (what == "cards") {
        QSet<int> lefts;
        int cards = 0;
        // Cards are told from other shapes by their line-coloured border together with the radius
        // of 8. Changing either in the drawing makes this count fall to 0.
        for (const MockupBox *shape : shapes)
            if (shape->border == MockupRenderer::line && shape->radius == 8) {
                ++cards;
                // Columns are the distinct left edges. They are rounded first, so that a fraction
                // of a pixel between rows doesn't count as another column.
                lefts << qRound(shape->rect.left());
            }
        return QStringLiteral("%1 in %2 columns").arg(cards).arg(lefts.size());
    }
    if (what == "chart") {
        QString drawn;
        int bars = 0;
        for (const MockupBox *shape : shapes) {
            // Bars are the shapes with a rounded top. They are reported when neither a pie nor a
            // stroked line was found, since those set the drawn text, which takes precedence.
            bars += shape->roundTop ? 1 : 0;
            if (shape->pie)
                drawn = "pie";
            if (shape->stroke)
                drawn = QStringLiteral("line through %1 points").arg(shape->path.size());
        }
        return drawn.isEmpty() ? QStringLiteral("%1 bars").arg(bars) : drawn;
    }
    if (what == "arc")
        return QString::number(shapes.first()->arc);
    if (what == "widths") {
        for (const MockupBox *shape : shapes)
            out << QString::number(qRound(shape->rect.width()));
        return out.join(" ");
    }
    if (what == "size")
        return QString::number(piecesOf(boxes, "n", MockupBox::Kind::text).first()->pixelSize);
    // Width over height, to two decimals: 16:9 reads as 1.78 and 3:4 as 0.75.
    if (what == "ratio")
        return QString::number(shapes.first()->rect.width() / shapes.first()->rect.height(), 'f', 2);
    // A mistyped reading gives a text that matches no expected value, so the row fails and shows
    // the mistake.
    return "unknown reading " + what;
}

} // namespace

class TestMockupKinds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per look a kind's properties choose, read off the laid-out boxes.
    void kinds_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        // The star is appended to the label, so the first text is "Имя *" and the slash starts the
        // colour.
        QTest::newRow("required with a label") << "{'type':'textField','props':{'label':'Имя','required':true,'placeholder':'Иван'}}" << "web" << "texts"
                                               << "Имя */muted | Иван/muted";
        // Without a label there is nowhere to put the star, and the placeholder stays as it was.
        QTest::newRow("required without a label") << "{'type':'textField','props':{'required':true,'placeholder':'Иван'}}" << "web" << "texts"
                                                  << "Иван/muted";
        // A value replaces the placeholder and turns the text from muted to ink.
        QTest::newRow("a value over the placeholder") << "{'type':'textField','props':{'value':'Пётр','placeholder':'Иван'}}" << "web" << "texts"
                                                      << "Пётр/ink";
        // The dots don't give away the length: a six-letter value still shows eight. Only the
        // colour tells a filled field from an empty one.
        QTest::newRow("password with a value") << "{'type':'passwordField','props':{'value':'секрет','placeholder':'Пароль'}}" << "web" << "texts"
                                               << "••••••••/ink";
        QTest::newRow("password without a value") << "{'type':'passwordField','props':{'placeholder':'Пароль'}}" << "web" << "texts"
                                                  << "••••••••/muted";
        QTest::newRow("search field") << "{'type':'searchField','props':{'placeholder':'Найти'}}" << "web" << "icons" << "search/muted";
        QTest::newRow("textArea of 5 lines") << "{'type':'textArea','props':{'lines':5,'value':'Текст'}}" << "web" << "height" << "136";
        // Both value and placeholder are given, yet no text box is made.
        QTest::newRow("textArea shows no text") << "{'type':'textArea','props':{'lines':5,'value':'Текст','placeholder':'Пишите'}}" << "web" << "texts" << "";
        QTest::newRow("select shows the first item") << "{'type':'select','props':{'items':['Москва','Казань']}}" << "web" << "texts" << "Москва/ink";
        QTest::newRow("select with nothing") << "{'type':'select'}" << "web" << "texts" << "Выберите/ink";
        // Values are clamped to the 0 to 100 range before the thumb is placed.
        QTest::newRow("slider 150 at the end") << "{'type':'slider','props':{'value':150}}" << "web" << "thumb" << "1.00";
        QTest::newRow("slider -5 at the start") << "{'type':'slider','props':{'value':-5}}" << "web" << "thumb" << "0.00";
        QTest::newRow("slider by default in the middle") << "{'type':'slider'}" << "ios" << "thumb" << "0.50";
        // A switch with no value given shows as on, so off has to be written out, as in the next
        // row.
        QTest::newRow("switch without a value") << "{'type':'switchToggle','props':{'label':'Уведомления'}}" << "web" << "switch" << "on";
        QTest::newRow("switch off on iOS") << "{'type':'switchToggle','props':{'value':false}}" << "ios" << "switch" << "off";
        QTest::newRow("danger button") << "{'type':'button','props':{'label':'Удалить','variant':'danger'}}" << "web" << "fill" << "danger none";
        // An unknown variant looks like the primary button.
        QTest::newRow("unknown variant") << "{'type':'button','props':{'label':'Ок','variant':'fancy'}}" << "web" << "fill" << "accent none";
        // No fill, and a border with alpha 0x99, which is 60 % opaque (153 of 255). It is not in
        // the palette list, so it is reported in hex.
        QTest::newRow("secondary outlined") << "{'type':'button','props':{'label':'Ок','variant':'secondary'}}" << "web" << "fill" << "none #991b56ca";
        // Without an align property the group packs its buttons at the end.
        QTest::newRow("button group at the end")
            << "{'type':'buttonGroup','children':[{'id':'a','type':'button','props':{'label':'Отмена'}},{'id':'b','type':'button','props':{'label':'Ок'}}]}"
            << "web" << "groupEnd" << "0";
        // With align start, 8 px stay free before the first button, whereas the end case above
        // leaves none after the last.
        QTest::newRow("button group at the start")
            << "{'type':'buttonGroup','props':{'align':'start'},'children':[{'id':'a','type':'button','props':{'label':'Отмена'}},{'id':'b','type':'button','props':{'label':'Ок'}}]}"
            << "web" << "groupStart" << "8";
        QTest::newRow("date on Android") << "{'type':'datePicker','props':{'label':'Дата','value':'12.03.2026'}}" << "android" << "texts"
                                         << "Дата/muted | 12.03.2026/ink";
        QTest::newRow("date on Android, its icon") << "{'type':'datePicker','props':{'value':'12.03.2026'}}" << "android" << "icons" << "calendar_today/muted";
        // The iOS wheel shows three fixed dates and ignores the value given: 01.01.2030 appears
        // nowhere. The middle one is in ink, as if chosen.
        QTest::newRow("date on iOS") << "{'type':'datePicker','props':{'label':'Дата','value':'01.01.2030'}}" << "ios" << "texts"
                                     << "Дата/muted | 12 марта 2026/muted | 13 марта 2026/ink | 14 марта 2026/muted";
        QTest::newRow("time without a value") << "{'type':'timePicker'}" << "web" << "texts" << "чч:мм/muted";
        QTest::newRow("table of 0 rows") << "{'type':'table','props':{'columns':['Имя','Город'],'rows':0}}" << "web" << "bars" << "0";
        // The row count is capped: 50 rows with two columns draw 24 bars, which is 12 per column.
        // Zero rows is kept as zero.
        QTest::newRow("table of 50 rows") << "{'type':'table','props':{'columns':['Имя','Город'],'rows':50}}" << "web" << "bars" << "24";
        QTest::newRow("empty list") << "{'type':'list'}" << "web" << "height" << "2";
        // The two real children and the two placeholder rows form one list of four. Dividers stand
        // between entries, hence 3, and the grey bars belong to the placeholder rows.
        QTest::newRow("list of two children and 2 rows")
            << "{'type':'list','props':{'rows':2},'children':[{'type':'listItem','props':{'title':'Один'}},{'type':'listItem','props':{'title':'Два'}}]}"
            << "web" << "rows" << "dividers 3, bars 2";
        // Both numbers are clamped: 0 columns becomes 1, and 100 items are cut to 24.
        QTest::newRow("card grid of 0 columns, 100 items") << "{'type':'cardGrid','props':{'columns':0,'items':100}}" << "web" << "cards" << "24 in 1 columns";
        QTest::newRow("card grid by default") << "{'type':'cardGrid'}" << "web" << "cards" << "6 in 3 columns";
        // An unknown kind of chart is drawn as bars.
        QTest::newRow("unknown chart kind") << "{'type':'chart','props':{'kind':'donut','title':'Продажи'}}" << "web" << "chart" << "6 bars";
        QTest::newRow("line chart") << "{'type':'chart','props':{'kind':'line'}}" << "web" << "chart" << "line through 6 points";
        QTest::newRow("pie chart") << "{'type':'chart','props':{'kind':'pie'}}" << "web" << "chart" << "pie";
        // The two elements use different words for red. An alert knows "error" and gives "danger"
        // its default accent; a badge knows "danger" and gives "error" its default muted colour.
        QTest::newRow("error alert") << "{'type':'alert','props':{'kind':'error','text':'Сбой'}}" << "web" << "icons" << "info/danger";
        QTest::newRow("alert of kind danger") << "{'type':'alert','props':{'kind':'danger','text':'Сбой'}}" << "web" << "icons" << "info/accent";
        QTest::newRow("danger badge") << "{'type':'badge','props':{'kind':'danger','text':'Просрочено'}}" << "web" << "texts" << "Просрочено/danger";
        QTest::newRow("badge of kind error") << "{'type':'badge','props':{'kind':'error','text':'Сбой'}}" << "web" << "texts" << "Сбой/muted";
        // 40 % of a full turn of 360 degrees is 144.
        QTest::newRow("circle progress 40 %") << "{'type':'progress','props':{'kind':'circle','value':40}}" << "web" << "arc" << "144";
        // Lines alternate between the full 360 px and 220 px.
        QTest::newRow("skeleton of 4 lines") << "{'type':'skeleton','props':{'lines':4}}" << "web" << "widths" << "360 220 360 220";
        QTest::newRow("heading h4") << "{'type':'heading','props':{'text':'Заказы','level':'h4'}}" << "web" << "size" << "21";
        QTest::newRow("heading h1") << "{'type':'heading','props':{'text':'Заказы','level':'h1'}}" << "web" << "size" << "28";
        QTest::newRow("tall image") << "{'type':'image','props':{'ratio':'tall'}}" << "web" << "ratio" << "0.75";
        // An unknown ratio falls back to 16:9.
        QTest::newRow("image of an unknown ratio") << "{'type':'image','props':{'ratio':'panorama'}}" << "web" << "ratio" << "1.78";
        // The action becomes a button label, in white, after the title.
        QTest::newRow("empty state's action") << "{'type':'emptyState','props':{'title':'Пусто','action':'Создать'}}" << "web" << "texts"
                                              << "Пусто/ink | Создать/white";
        // On iOS no icon shape is made for the row, so the reading is empty; other platforms get
        // the chevron.
        QTest::newRow("list item chevron on iOS") << "{'type':'listItem','props':{'title':'Профиль'}}" << "ios" << "icons" << "";
        // The icon name 'user' is not drawn as such: a plain circle takes its place.
        QTest::newRow("list item chevron elsewhere") << "{'type':'listItem','props':{'title':'Профиль','icon':'user'}}" << "web" << "icons"
                                                     << "circle/muted | chevron_right/muted";
    }
    void kinds()
    {
        QFETCH(QString, node);
        QFETCH(QString, platform);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        MockupRenderer renderer = viewRenderer();
        renderer.platform = platform;
        // The replacement touches every "{'type'" in the text. The button group's children begin
        // with 'id' and so keep a and b, which its readings need, while the two list items also
        // receive the id n.
        const std::vector<MockupBox> boxes = renderer.layout(nodeOf(node.replace("{'type'", "{'id':'n','type'")), 360);
        QCOMPARE(readOut(boxes, what), expected);
    }

    // The sweep starts at 3 o'clock and runs clockwise: blue just below that radius, grey just above.
    void pieRunsClockwise()
    {
        MockupCanvas canvas;
        // Large enough for the whole 90 px disc to be in the grabbed picture.
        canvas.resize(300, 200);
        canvas.setRoot(nodeOf("{'id':'n','type':'chart','props':{'kind':'pie'}}"));
        // Pixels are later read at widget coordinates, which match the picture's own at a device
        // pixel ratio of 1.
        const QImage image = canvas.grab().toImage();
        const MockupBox *disc = nullptr;
        for (const MockupBox *shape : piecesOf(canvas.boxes(), "n", MockupBox::Kind::shape))
            if (shape->pie)
                disc = shape;
        QVERIFY(disc);
        QCOMPARE(disc->rect.size(), QSizeF(90, 90));
        // With a radius of 45, a point about 39 px right of the centre and 3 px below it lies well
        // inside the disc and about 4 degrees past the starting radius. Its mirror point above
        // lies at the very end of the turn.
        const QPoint below(int(disc->rect.right()) - 6, int(disc->rect.center().y()) + 3);
        const QPoint above(int(disc->rect.right()) - 6, int(disc->rect.center().y()) - 3);
        const QColor start = image.pixelColor(below);
        // Loose limits on blue and red are enough to tell the filled sector from the grey.
        QVERIFY2(start.blue() > 180 && start.red() < 80, qPrintable(start.name()));
        QCOMPARE(image.pixelColor(above), MockupRenderer::placeholder);
    }

    // Labels of 300 characters stay inside their elements: cut with "…" on one line, wrapped in a paragraph.
    void longLabelsStayInside_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("android") << "android";
        QTest::newRow("ios") << "ios";
    }
    void longLabelsStayInside()
    {
        QFETCH(QString, platform);
        // The phrase is 22 characters with its trailing space, so 14 copies make 308, with spaces
        // where a line may break.
        const QString word = QString("Очень длинная подпись ").repeated(14);
        // One unbroken word of 300 letters: wrapping at spaces alone can't keep this inside, so a
        // paragraph has to break within the word.
        const QString longWord = QString("Ж").repeated(300);
        // In this template '@' is later replaced by the spaced label and '#' by the unbroken word,
        // so neither sign may be used for anything else here.
        QString screen = "{'id':'p','type':'page','children':["
                         "{'type':'header','props':{'title':'@','items':['@','@'],'action':'@'}},"
                         "{'type':'appBar','props':{'title':'@','back':true,'action':'x'}},"
                         "{'type':'textField','props':{'label':'@','value':'@'}},{'type':'select','props':{'label':'@','items':['@']}},"
                         "{'type':'button','props':{'label':'@'}},{'type':'row','props':{'align':'center'},'children':[{'type':'button','props':{'label':'@'}},{'type':'badge','props':{'text':'@'}}]},"
                         "{'type':'checkbox','props':{'label':'@'}},{'type':'switchToggle','props':{'label':'@'}},"
                         "{'type':'listItem','props':{'title':'@','subtitle':'@'}},{'type':'tabs','props':{'items':['@','@']}},"
                         "{'type':'text','props':{'text':'#'}},{'type':'alert','props':{'text':'#'}},{'type':'heading','props':{'text':'@'}},"
                         "{'type':'cardGrid','props':{'title':'@'}},{'type':'table','props':{'columns':['@','@']}},"
                         "{'type':'statTile','props':{'label':'@','value':'@'}},{'type':'accordion','props':{'title':'@'}},"
                         "{'type':'chips','props':{'items':['@']}},{'type':'breadcrumbs','props':{'items':['@','@']}},"
                         "{'type':'stepper','props':{'items':['@','@']}},{'type':'bottomTabs','props':{'items':['@','@']}}]}";
        screen.replace("@", word).replace("#", longWord);
        MockupRenderer renderer = viewRenderer();
        renderer.platform = platform;
        const std::vector<MockupBox> boxes = renderer.layout(nodeOf(screen), 388);
        int cut = 0;
        for (const MockupBox &box : boxes) {
            if (box.kind != MockupBox::Kind::text)
                continue;
            // Within its node's box and so within the screen.
            int owner = box.parent;
            // A text may hang under a shape or an entry, so the walk goes up until it meets the
            // node that owns it. It relies on each text having such a node above it.
            while (boxes[std::size_t(owner)].kind != MockupBox::Kind::node)
                owner = boxes[std::size_t(owner)].parent;
            const QRectF node = boxes[std::size_t(owner)].rect;
            // Half a pixel is allowed for rounding in text widths.
            QVERIFY2(box.rect.right() <= node.right() + 0.5 && box.rect.left() >= node.left() - 0.5,
                     qPrintable(QStringLiteral("%1: %2 past %3").arg(boxes[std::size_t(owner)].type).arg(box.rect.right()).arg(node.right())));
            cut += box.text.endsWith(QChar(0x2026)) ? 1 : 0;
            // Both inserted strings have at least 300 characters, so a text still that long was
            // not cut and must be one that wraps.
            QVERIFY(box.text.size() < 300 || box.wrap);
        }
        // Guards against an empty success: if the labels never reached the boxes, the checks in
        // the loop would pass without testing anything.
        QVERIFY2(cut > 20, qPrintable(QString::number(cut)));
    }
};

TRELK_TEST_MAIN(TestMockupKinds)
#include "test_mockup_kinds.moc"
