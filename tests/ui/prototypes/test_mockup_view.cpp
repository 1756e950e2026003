/*
 * Builds small mockup documents, gives them to a MockupView and checks the outcome through widget
 * geometry, grabbed pixels, laid-out boxes and recorded callbacks. Text usually goes through docOf
 * into a shared MockupDoc, then through fieldsOf into the Fields that setFields takes, and the
 * test reads back view.frame(), view.canvas() and view.surround(). Tests that send clicks or
 * compare pixels wait for the window to be exposed first, while the choice of screen is read
 * straight after setFields.
 */
#include "ui/prototypes/mockup_view.h"
#include "ui_kit/mockup_canvas.h"

#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui_kit/mockup_boxes.h"
#include "ui_stall.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using namespace mockupboxes;

// Test documents are written with single quotes to stay readable in C++ strings. They pass through
// testenv::jsonLine before the strict JSON parser sees them, and the result is const and shared,
// as Fields holds it.
std::shared_ptr<const MockupDoc> docOf(const QString &text)
{
    return std::make_shared<const MockupDoc>(MockupDoc::fromJson(Json::parse(testenv::jsonLine(text.toUtf8().constData()).toStdString())));
}

// A screen of every kind, in the platform's look.
QString everyKind(const QString &platform)
{
    // Only the page and the danger button carry ids: everyKindLooksRight pins its comments to
    // "buy", so that id must stay. The one %1 is the platform, and another % followed by a digit
    // in the texts would be taken as an argument marker by arg().
    return QStringLiteral(
               "{'title':'Магазин','screens':[{'id':'s1','title':'Каталог','platform':'%1','root':{'id':'p','type':'page','children':["
               "{'type':'appBar','props':{'title':'Каталог','back':true,'action':'x'}},"
               "{'type':'searchField','props':{'placeholder':'Найти товар'}},"
               "{'type':'segmented','props':{'items':['Все','Новые','Скидки'],'active':1}},"
               "{'type':'chips','props':{'items':['Обувь','Куртки','Сумки','Шапки','Перчатки'],'active':0}},"
               "{'type':'cardGrid','props':{'columns':2,'items':2,'title':'Кроссовки'}},"
               "{'type':'textField','props':{'label':'Имя','required':true,'placeholder':'Иван'}},"
               "{'type':'passwordField','props':{'label':'Пароль','value':'x'}},"
               "{'type':'select','props':{'label':'Город','items':['Москва']}},"
               "{'type':'datePicker','props':{'label':'Дата доставки'}},"
               "{'type':'timePicker','props':{'label':'Время','value':'10:00'}},"
               "{'type':'textArea','props':{'label':'Комментарий','lines':2}},"
               "{'type':'checkbox','props':{'label':'Запомнить меня','checked':true}},"
               "{'type':'radioGroup','props':{'label':'Оплата','items':['Картой','Наличными']}},"
               "{'type':'switchToggle','props':{'label':'Уведомления'}},"
               "{'type':'slider','props':{'label':'Цена','value':30}},"
               "{'type':'fileUpload','props':{'label':'Загрузить чек'}},"
               "{'type':'buttonGroup','children':[{'type':'button','props':{'label':'Отмена','variant':'text'}},{'type':'button','props':{'label':'Далее','icon':'add'}}]},"
               "{'id':'buy','type':'button','props':{'label':'Удалить','variant':'danger','wide':true}},"
               "{'type':'row','props':{'align':'between'},'children':[{'type':'avatar'},{'type':'badge','props':{'kind':'success','text':'Оплачено'}},{'type':'iconButton'}]},"
               "{'type':'list','props':{'rows':1},'children':[{'type':'listItem','props':{'title':'Профиль','subtitle':'Иван','icon':'u'}}]},"
               "{'type':'table','props':{'columns':['Товар','Цена'],'rows':2}},"
               "{'type':'row','children':[{'type':'statTile','props':{'label':'Заказы','value':'128','hint':'за неделю'}},{'type':'chart','props':{'kind':'pie','title':'Доля'}}]},"
               "{'type':'row','children':[{'type':'chart','props':{'title':'Продажи'}},{'type':'chart','props':{'kind':'line','title':'Рост'}}]},"
               "{'type':'alert','props':{'kind':'error','text':'Не удалось оплатить заказ'}},"
               "{'type':'progress','props':{'value':60}},{'type':'progress','props':{'kind':'circle'}},"
               "{'type':'skeleton'},"
               "{'type':'emptyState','props':{'title':'Корзина пуста','hint':'Добавьте товары','action':'В каталог'}},"
               "{'type':'modal','props':{'title':'Удалить заказ?'},'children':[{'type':'text','props':{'text':'Это действие нельзя отменить','muted':true}}]},"
               "{'type':'heading','props':{'text':'Похожие товары','level':'h3'}},"
               "{'type':'image','props':{'caption':'Фото товара'}},"
               "{'type':'accordion','props':{'title':'Доставка'},'children':[{'type':'text','props':{'text':'Курьером за 2 дня'}}]},"
               "{'type':'snackbar','props':{'text':'Товар добавлен'}},{'type':'fab'},"
               "{'type':'bottomTabs','props':{'items':['Главная','Поиск','Профиль']}}]}}]}")
        .arg(platform);
}

// An empty screenId leaves the choice to the view, which then shows the first screen. The document
// may be null, as documentWithoutScreens passes it. Tests that need callbacks, comments or a
// highlight set them on the returned renderer before calling setFields.
MockupView::Fields fieldsOf(std::shared_ptr<const MockupDoc> document, const QString &screenId = {})
{
    MockupView::Fields fields;
    fields.document = std::move(document);
    fields.screenId = screenId;
    fields.renderer = viewRenderer();
    // The tests look the frame up with findChild under this same name, so the two must change
    // together.
    fields.captureKey = "frame";
    return fields;
}

} // namespace

// Each test makes its own view, so the tests can run alone or in any order. A slot ending in _data
// supplies the rows for the slot of the same name.
class TestMockupView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The phone for every platform but the web, its status bar by platform; the web's wide panel.
    void platforms_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The streamed value must have exactly the column's type, which is why the web row spells
        // out QColor(Qt::white) instead of the bare enum value. The "tv" row stands for a platform
        // without a look of its own: it expects the same size and bar as android.
        QTest::addColumn<QColor>("bar");
        QTest::newRow("android") << "android" << 390 << 700 << QColor::fromRgba(0xFF3F51B5);
        QTest::newRow("ios") << "ios" << 390 << 700 << QColor::fromRgba(0xFFF9F9F9);
        QTest::newRow("web") << "web" << 1100 << 500 << QColor(Qt::white);
        QTest::newRow("tv") << "tv" << 390 << 700 << QColor::fromRgba(0xFF3F51B5);
    }
    void platforms()
    {
        QFETCH(QString, platform);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QColor, bar);
        MockupView view;
        // Wide enough that the window does not narrow even the web frame: 1100 plus the 32 pixels
        // around it is 1132, below 1280.
        view.resize(1280, 900);
        view.setFields(fieldsOf(docOf(QStringLiteral("{'screens':[{'id':'s1','platform':'%1','root':{'id':'p','type':'page',"
                                                     "'children':[{'id':'d','type':'divider'}]}}]}")
                                          .arg(platform))));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget *frame = view.frame();
        QVERIFY(frame);
        QCOMPARE(frame->width(), width);
        QCOMPARE(frame->height(), height);
        const QImage image = frame->grab().toImage();
        // Row 16 is about the middle of the status bar, and half the width keeps clear of the
        // icons at its right end. On the web there is no bar, so the same point falls on the white
        // page.
        QCOMPARE(image.pixelColor(width / 2, 16), bar);
        // The status bar's icons are white on indigo and black on the light bar: some pixel of its right end shows them.
        if (platform != "web") {
            const QColor content = platform == "ios" ? QColor(Qt::black) : QColor(Qt::white);
            bool seen = false;
            // For a 390 wide frame this scans x from 330 to 374 and y from 8 to 23. The match is
            // exact, so one fully covered pixel of an icon is enough, while blended edge pixels do
            // not count.
            for (int x = width - 60; x < width - 15 && !seen; ++x)
                for (int y = 8; y < 24 && !seen; ++y)
                    seen = image.pixelColor(x, y) == content;
            QVERIFY(seen);
        }
        // The content starts below the status bar: the page's divider sits right under it.
        const QRect canvas = view.canvas()->geometry();
        // The frame's border takes 1 pixel and the status bar 32, so the canvas starts at 33 on a
        // phone and at 1 on the web.
        QCOMPARE(canvas.top(), platform == "web" ? 1 : 33);
        // Outside the rounded corner the surround shows, not the frame's white.
        const QColor corner = view.grab().toImage().pixelColor(view.surround()->widget()->mapTo(&view, frame->geometry().topLeft()));
        QVERIFY2(corner.red() < 0xF0 && corner.blue() < 0xF6, qPrintable(corner.name()));
        // The renderer takes the screen's platform.
        QCOMPARE(view.canvas()->renderer().platform, platform);
    }

    // A long web screen grows the frame and the surround scrolls; narrower space narrows the frame.
    void longScreenScrolls()
    {
        // Sixty cards joined by commas; the first gets none, since a leading comma would break the
        // JSON array.
        QString children;
        for (int i = 0; i < 60; ++i)
            children += QStringLiteral("%1{'type':'card','props':{'title':'Заказ %2'}}").arg(i ? "," : "").arg(i);
        MockupView view;
        // Narrower than the 1132 pixels a full web frame needs, so the frame has to shrink to the
        // viewport less 32.
        view.resize(900, 600);
        view.setFields(fieldsOf(docOf("{'screens':[{'id':'s1','platform':'web','root':{'type':'page','children':[" + children + "]}}]}")));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget *frame = view.frame();
        QCOMPARE(frame->width(), view.surround()->viewport()->width() - 32);
        QVERIFY(frame->height() > 2000);
        QScrollBar *bar = view.surround()->verticalScrollBar();
        // The scroll range may settle only after pending layout events, so it is polled before its
        // exact value is compared.
        QTRY_VERIFY(bar->maximum() > 0);
        // The scrolled content is the frame plus 32 pixels of surround. With a frame of 3000 and a
        // viewport of 600, the bar would end at 3000 + 32 - 600 = 2432.
        QCOMPARE(bar->maximum(), frame->height() + 32 - view.surround()->viewport()->height());
        QVERIFY(!view.surround()->horizontalScrollBar()->isVisible());
        // The white page is cut to the frame's rounded bottom corners: the surround shows in them.
        const QImage whole = view.surround()->widget()->grab().toImage();
        const QRect edge = frame->geometry();
        const QColor corner = whole.pixelColor(edge.left() + 2, edge.bottom() - 2);
        QVERIFY2(corner.red() < 0xF0, qPrintable(corner.name()));
        // Twelve pixels in from both edges is already past the rounding, so the page's white must
        // be there. Together with the check at two pixels this shows that the corner is cut, not
        // that the whole page is missing.
        QCOMPARE(whole.pixelColor(edge.left() + 12, edge.bottom() - 12), QColor(Qt::white));
    }

    void screenChoice_data()
    {
        // The requested id and the one expected on show: an empty or unknown id falls back to the
        // first screen.
        QTest::addColumn<QString>("screenId");
        QTest::addColumn<QString>("shown");
        QTest::newRow("named") << "s2" << "s2";
        QTest::newRow("empty") << "" << "s1";
        QTest::newRow("nope") << "nope" << "s1";
    }
    void screenChoice()
    {
        QFETCH(QString, screenId);
        MockupView view;
        view.resize(800, 800);
        view.setFields(fieldsOf(docOf("{'screens':[{'id':'s1','platform':'android','root':{'id':'p1','type':'page'}},"
                                      "{'id':'s2','platform':'web','root':{'id':'p2','type':'page'}}]}"),
                                screenId));
        QTEST(view.shownScreenId(), "shown");
        // The root's box comes first in the list. Ids are paired by number, so "s2" gives "p" +
        // "2" = "p2", which proves that the drawn content changed and not just the reported id.
        QCOMPARE(view.canvas()->boxes().front().nodeId, "p" + view.shownScreenId().mid(1));
        QCOMPARE(view.findChild<QWidget *>("frame"), view.frame());
    }

    // A screen read without an id is still drawn, and its frame can still be captured.
    void screenWithoutAnId()
    {
        MockupView view;
        view.resize(800, 800);
        view.setFields(fieldsOf(docOf("{'screens':[{'platform':'web','root':{'id':'p1','type':'page'}}]}")));
        // The id is empty here just as it is without any screens, so it cannot tell the two cases
        // apart; the frame can.
        QCOMPARE(view.shownScreenId(), QString());
        QVERIFY(view.frame());
        QCOMPARE(view.findChild<QWidget *>("frame"), view.frame());
    }

    // Without screens: the text alone, no frame to capture, and the last screen let go.
    void documentWithoutScreens()
    {
        MockupView view;
        view.resize(600, 400);
        // A real screen is shown first, so that the second call has a frame and an id to clear.
        view.setFields(fieldsOf(docOf("{'screens':[{'id':'s1','root':{'id':'p1','type':'page'}}]}")));
        view.setFields(fieldsOf(docOf("{'title':'Пусто','screens':[]}")));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The labels are found after the frame is gone, so the message must be the only one left
        // in the view.
        const QList<QLabel *> labels = view.findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QVERIFY(labels.first()->isVisible());
        QCOMPARE(labels.first()->text(), "В прототипе нет экранов");
        QVERIFY(!view.frame());
        QVERIFY(!view.findChild<QWidget *>("frame"));
        QVERIFY(!view.surround()->isVisible());
        QCOMPARE(view.shownScreenId(), QString());
        // No document at all is accepted and shows the same message as a document with an empty
        // screen list.
        view.setFields(fieldsOf(nullptr));
        QVERIFY(labels.first()->isVisible());
        LAYOUT_CHECK(&view, QSize(700, 720), "device view without screens");
        testshots::shoot(&view, "prototype-device-empty");
    }

    // The host's callbacks reach the renderer as given: a tap follows the node's link.
    void callbacksPassThrough()
    {
        MockupView view;
        view.resize(800, 900);
        QStringList calls;
        // The link leads to "s2", which this document does not have: the callback gets the link's
        // target as written, and going there is up to the host.
        MockupView::Fields fields = fieldsOf(docOf("{'screens':[{'id':'s1','platform':'ios','root':{'id':'p','type':'page','children':["
                                                   "{'id':'b','type':'button','props':{'label':'Далее'},'action':{'goto':'s2'}}]}}]}"));
        fields.renderer.onNavigate = [&calls](const QString &id) { calls << "navigate:" + id; };
        fields.renderer.onNodeDoubleTap = [&calls](const QString &id) { calls << "double:" + id; };
        fields.renderer.highlightId = "b";
        fields.renderer.comments.insert("b", {"Крупнее"});
        view.setFields(fields);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const std::vector<MockupBox> &boxes = view.canvas()->boxes();
        // A commented node gets a second box of kind bubble under the same id, so the kind has to
        // be asked for.
        QVERIFY(boxOf(boxes, "b", MockupBox::Kind::bubble));
        QVERIFY(view.canvas()->highlight());
        QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, boxOf(boxes, "b")->rect.center().toPoint());
        QCOMPARE(calls, QStringList{"navigate:s2"});
        // A simulated double click also sends ordinary presses and releases, which may add further
        // navigate entries. The check therefore looks for the double tap among the calls instead
        // of comparing the whole list.
        QTest::mouseDClick(view.canvas(), Qt::LeftButton, {}, boxOf(boxes, "b")->rect.center().toPoint());
        QVERIFY(calls.contains("double:b"));
    }

    // Only the shown screen is laid out: 200 screens open as a single one does, and a switch lays out the next.
    void manyScreensOpenAsOne()
    {
        // 200 screens of 60 cards make 12000 cards, while a single screen has only its page and 60
        // of them.
        Json screens = Json::array();
        for (int s = 0; s < 200; ++s) {
            Json cards = Json::array();
            for (int i = 0; i < 60; ++i)
                cards.push_back(Json{{"id", "c" + std::to_string(s) + "-" + std::to_string(i)}, {"type", "card"}, {"props", {{"title", "Карточка"}}}});
            // A braced list of name and value pairs becomes a JSON object, while cards was created
            // as an array and stays one.
            screens.push_back(Json{{"id", "s" + std::to_string(s)}, {"platform", "android"}, {"root", {{"id", "p" + std::to_string(s)}, {"type", "page"}, {"children", cards}}}});
        }
        // Parsing is done before the timer starts, and so is showing the window, so only setFields
        // is measured.
        const auto document = std::make_shared<const MockupDoc>(MockupDoc::fromJson(Json{{"screens", screens}}));
        MockupView view;
        view.resize(800, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const WorkTimer timer;
        view.setFields(fieldsOf(document, "s7"));
        const qint64 opened = timer.elapsed();
        QVERIFY2(opened < stallBound(16), qPrintable(QString::number(opened)));
        // Every box must belong to screen 7. The hyphen in "c7-" matters: without it, cards of
        // screens 70 to 79 such as "c70-1" would match too.
        const std::vector<MockupBox> &boxes = view.canvas()->boxes();
        for (const MockupBox &box : boxes)
            QVERIFY2(box.nodeId == "p7" || box.nodeId.startsWith("c7-"), qPrintable(box.nodeId));
        // The same document with another id: the layout of screen 7 must give way to that of
        // screen 150.
        view.setFields(fieldsOf(document, "s150"));
        QCOMPARE(view.canvas()->boxes().front().nodeId, "p150");
    }

    // Every kind on each platform, at the sizes the editor and the tab give the view, in both themes;
    // the drawing stays inside its frame.
    void everyKindLooksRight_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("longLabels");
        QTest::newRow("android") << "android" << QSize(700, 720) << false;
        QTest::newRow("ios") << "ios" << QSize(700, 720) << false;
        QTest::newRow("web") << "web" << QSize(1280, 720) << false;
        QTest::newRow("web, narrow") << "web" << QSize(600, 720) << false;
        QTest::newRow("android, labels of 300 characters") << "android" << QSize(700, 720) << true;
    }
    void everyKindLooksRight()
    {
        QFETCH(QString, platform);
        QFETCH(QSize, size);
        QFETCH(bool, longLabels);
        // The long variant swaps quoted values only, so numbers such as 'value':30 stay numbers.
        // The phrase is 24 characters long, and 13 repeats give 312, enough to cut 300 from.
        QString screen = everyKind(platform);
        if (longLabels) // every text the screen shows, 300 characters long
            screen.replace(QRegularExpression("'(label|title|text|placeholder|value|hint|action)':'[^']*'"),
                           "'\\1':'" + QString("Подпись в триста знаков ").repeated(13).left(300) + "'");
        MockupView view;
        MockupView::Fields fields = fieldsOf(docOf(screen));
        fields.renderer.comments.insert("buy", {"Крупнее", "Другой цвет"});
        view.setFields(fields);
        // The size reaches the view only through this call, so the widths and boxes below must be
        // read after it.
        const QStringList defects = layoutcheck::checkBothThemes(&view, size, "device view " + platform);
        QVERIFY2(defects.isEmpty(), qPrintable(defects.join('\n')));
        const qreal inner = view.canvas()->width();
        // The canvas is the frame less a 1 pixel border on each side: 390 gives 388 on a phone.
        // For the web at a viewport of 600 it is min(1100, 568) - 2 = 566.
        QCOMPARE(qRound(inner), std::min(platform == "web" ? 1100 : 390, view.surround()->viewport()->width() - 32) - 2);
        int cut = 0;
        for (const MockupBox &box : view.canvas()->boxes()) {
            // Comment bubbles are exempt from the width limits; the other boxes may overrun the
            // right edge by half a pixel of rounding.
            if (box.kind != MockupBox::Kind::bubble)
                QVERIFY2(box.rect.right() <= inner + 0.5 && box.rect.left() >= 0, qPrintable(box.type + " " + QString::number(box.rect.right())));
            cut += box.text.endsWith(QChar(0x2026)) ? 1 : 0;
        }
        // Works in both directions: ordinary labels may leave at most 10 texts ending in an
        // ellipsis, and the long ones must leave more than 10.
        QCOMPARE(cut > 10, longLabels);
        // Width and the "-long" suffix keep the rows apart, for example web-1280 from web-600 and
        // android-700 from android-700-long.
        const QString name = platform + "-" + QString::number(size.width()) + (longLabels ? "-long" : "");
        testshots::shoot(&view, "prototype-device-" + name);
        // The frame alone, whole, as a capture takes it.
        testshots::shoot(view.frame(), "prototype-frame-" + name);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class.
TRELK_TEST_MAIN(TestMockupView)
#include "test_mockup_view.moc"
