/*
 * Checks how Markdown source becomes widgets, pixels and clicks. Most cases put a MarkdownView in
 * a resizable QScrollArea, show it and call settleView, because text layout and formula conversion
 * go on after the constructor returns; heights, text and pixels mean something after that wait.
 * render wraps the same path and hands back a picture for the cases that count pixels. The global
 * thread pool, the laid-out piece counter and FormulaRenderer::instance() are shared by the whole
 * process, so the cases that use them restore a limit, subtract a starting value or use formulae
 * the sample does not contain.
 */
#include "core/trelk_tokens.h"
#include "services/shell/formula_renderer.h"
#include "ui/common/markdown_text.h"
#include "ui/common/markdown_view.h"
#include "ui/common/mermaid_view.h"
#include "test_env.h"
#include "url_catcher.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

namespace {

// The counts checked below are tied to this text: one inline and one display formula make two, and
// the two mermaid fences stand last, so everything before them forms a single MarkdownText. Words
// added between or after the fences would create another text and break that count.
const char *sample = R"(# Отчёт о сборке

Версия **1.4** собрана, см. [журнал](https://example.com/log) и `build.log`.

## Таблица

| Компонент | Статус | Время |
|---|---|---|
| api | готов | 12 с |
| web | ошибка | 40 с |

- [x] тесты прошли
- [ ] выкладка

> Цитата с замечанием.

```cpp
int main() { return 0; }
```

Формула $E = mc^2$ в строке и отдельно:

$$\int_0^\infty e^{-x}\,dx = 1$$

```mermaid
graph LR
A[Запрос] --> B{Проверка}
B -- да --> C([Готово])
B -.->|нет| D((Ошибка))
D --> D
```

```mermaid
sequenceDiagram
participant U as Пользователь
U->>S: запрос
S-->>U: ответ
Note over U, S: по HTTPS
```
)";

// Waits for every text of the view to be laid out and for its formulae.
bool settleView(QWidget *root, int timeoutMs = 20000)
{
    // Three conditions must hold together: the text is laid out, no formula is outstanding, and
    // the widget has been given the height its width asks for. The last one matters because the
    // parent layout resizes the text after its own layout is done. The children are looked up
    // again on each poll, and a view without texts counts as settled at once.
    return QTest::qWaitFor(
        [root] {
            for (const MarkdownText *text : root->findChildren<MarkdownText *>())
                if (!text->isLaidOut() || text->formulasPending() > 0 ||
                    text->height() < text->heightForWidth(text->width()))
                    return false;
            return true;
        },
        timeoutMs);
}

// Returns a null image when the view does not settle in time, so callers check isNull() before
// reading pixels. The area owns the view and dies on return; the picture is taken before that.
QImage render(const QString &markdown, bool dark, int width = 900)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    // Set on the area, the palette reaches the view by inheritance once setWidget makes it a
    // descendant.
    area.setPalette((dark ? trelkDarkTheme() : trelkLightTheme()).palette());
    auto *view = new MarkdownView(markdown);
    area.setWidget(view);
    // Shorter than the document, so the view is exactly as tall as its content.
    area.resize(width, 500);
    area.show();
    if (!settleView(view))
        return {};
    // Lets the resizes and repaints posted by the last layout step run before the picture is
    // taken.
    QApplication::processEvents();
    // Grabbing the view and not the area captures the whole document, including what lies below
    // the 500 pixel viewport.
    return view->grab().toImage();
}

} // namespace

class TestMarkdownView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A 4 MB text closed while its pieces are being laid out: the pieces not yet begun are never laid
    // out, so no core stays busy and the program's exit, which waits on the worker threads, does not
    // wait on them. Two worker threads, so that most pieces wait their turn when the view closes.
    void aClosedViewEndsItsWork_data()
    {
        QTest::addColumn<int>("rows"); // rows of each table, between short paragraphs
        // Both rows reach the same total size in opposite shapes. Twelve rows give a section of
        // roughly 700 characters, so about six thousand sections; 4000 rows give nearly 200 000
        // characters, so about twenty sections with huge tables.
        QTest::newRow("many small tables") << 12;
        QTest::newRow("long tables") << 4000;
    }
    void aClosedViewEndsItsWork()
    {
        QFETCH(int, rows);
        QString markdown;
        // size() counts UTF-16 units, not bytes. The limit is tested between sections, so the text
        // ends after a complete table and runs slightly over the limit.
        for (int section = 0; markdown.size() < 4 * 1024 * 1024; ++section) {
            markdown += QStringLiteral("## Раздел %1\n\nАбзац о разделе с **жирным** словом и `кодом`.\n\n| Поле | Значение | Примечание |\n|---|---|---|\n").arg(section);
            for (int row = 0; row < rows; ++row)
                markdown += QStringLiteral("| поле %1 | значение %2 | примечание к строке |\n").arg(row).arg(section);
            markdown += QLatin1Char('\n');
        }
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(2);
        // QVERIFY returns from the function on failure, so the guard is what puts the pool's limit
        // back on each way out; otherwise later cases would run with two threads.
        const auto restore = qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
        auto area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        area->setWidget(new MarkdownView(markdown));
        area->resize(900, 600);
        area->show();
        // The counter is static and includes pieces from earlier views, so progress is measured as
        // a difference from this value.
        const int before = MarkdownText::piecesLaidOut();
        // The piece layout is under way: some pieces began, most wait.
        QVERIFY(QTest::qWaitFor([before] { return MarkdownText::piecesLaidOut() > before + 2; }, 60000));
        // Destroys the area together with the view it owns, while pieces are still queued in the
        // pool.
        area.reset();
        const int atClose = MarkdownText::piecesLaidOut();
        QElapsedTimer exit;
        exit.start();
        // waitForDone covers queued tasks as well as running ones and returns false on timeout, so
        // work left over from the closed view shows up here as a long wait.
        QVERIFY(pool->waitForDone(180000));
        // Each of the two workers may have been in the middle of a piece at the close and may
        // finish it, hence 2 and not 0.
        QVERIFY2(MarkdownText::piecesLaidOut() - atClose <= 2,
                 qPrintable(QStringLiteral("%1 pieces laid out after the close, for %2 ms").arg(MarkdownText::piecesLaidOut() - atClose).arg(exit.elapsed())));
    }

    void blocksBecomeTextsAndDiagrams()
    {
        // The view is never shown or settled here: splitting the source into child widgets is
        // expected to be complete when the constructor returns.
        MarkdownView view(QString::fromUtf8(sample));
        QCOMPARE(view.findChildren<MermaidView *>().size(), 2);
        // Only blank lines stand between and after the diagrams.
        QCOMPARE(view.findChildren<MarkdownText *>().size(), 1);
        for (MermaidView *diagram : view.findChildren<MermaidView *>())
            QVERIFY(diagram->painting());

        MarkdownView empty(QString{});
        QVERIFY(empty.findChildren<QWidget *>().isEmpty());
        // A fence with an unsupported diagram type still gets its MermaidView, just without a
        // painting, and the line of spaces after it must not produce an empty text.
        MarkdownView blank(QStringLiteral("```mermaid\npie\n```\n   \n"));
        QCOMPARE(blank.findChildren<MarkdownText *>().size(), 0);
        QCOMPARE(blank.findChildren<MermaidView *>().size(), 1);
        QVERIFY(!blank.findChildren<MermaidView *>().front()->painting());
    }

    void rendersTextTablesAndFormulae()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *view = new MarkdownView(QString::fromUtf8(sample));
        area.setWidget(view);
        area.resize(900, 1200);
        area.show();
        QVERIFY(settleView(view));
        const auto texts = view->findChildren<MarkdownText *>();
        const QString text = texts.front()->plainText();
        QVERIFY(text.contains(QStringLiteral("Отчёт о сборке")));
        QVERIFY(text.contains(QStringLiteral("ошибка")));
        QVERIFY(text.contains(QStringLiteral("\u2611 тесты прошли")));
        QVERIFY(text.contains(QStringLiteral("\u2610 выкладка")));
        // The fence's info string must not leak into the text that precedes the diagrams.
        QVERIFY(!text.contains(QStringLiteral("mermaid")));
        QCOMPARE(texts.front()->formulaCount(), 2);
        QVERIFY(texts.front()->height() > 300);
    }

    void renderedImageHasContent_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renderedImageHasContent()
    {
        QFETCH(bool, dark);
        const QImage image = render(QString::fromUtf8(sample), dark);
        QVERIFY(!image.isNull());
        // Saving the picture is optional and depends on the environment variable; the checks below
        // run either way.
        if (const QByteArray dir = qgetenv("TRELK_SCREENSHOT_DIR"); !dir.isEmpty())
            image.save(QString::fromLocal8Bit(dir) + (dark ? u"/markdown-dark.png" : u"/markdown-light.png"));
        // Text, table rules, code fill, diagram colours and formula strokes: many colours, ink in every band.
        QSet<QRgb> colours;
        const int bands = 8;
        QList<int> ink(bands, 0);
        // Row 2, two pixels in from the right edge, is taken as plain background. Anything drawn
        // there would turn the real background into ink and make the band check meaningless.
        const QRgb background = image.pixel(image.width() - 2, 2);
        // Every second pixel in both directions is read, about a quarter of the picture, so the
        // limits of 60 colours and 100 ink pixels apply to samples. With a height of 1000, row 124
        // gives 124 * 8 / 1000 = 0 and row 126 gives 1, so a band is 125 rows tall.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb pixel = image.pixel(x, y);
                colours.insert(pixel);
                if (pixel != background)
                    ++ink[std::min(bands - 1, y * bands / image.height())];
            }
        }
        QVERIFY2(colours.size() > 60, qPrintable(QString::number(colours.size())));
        for (int band = 0; band < bands; ++band)
            QVERIFY2(ink[band] > 100, qPrintable(QStringLiteral("band %1 is empty").arg(band)));
    }

    void onlyWebAndMailLinksOpen()
    {
        // Only the link policy is checked here: the handler stands in for the browser.
        auto catcher = std::make_unique<testui::UrlCatcher>(QStringList{"http", "https", "mailto", "file", "ftp", "javascript"});
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *view = new MarkdownView(QStringLiteral("[w](https://a.io/x)\n\n[m](mailto:a@b.io)\n\n"
                                                     "[f](file:///etc/passwd)\n\n[j](javascript:alert(1))\n\n"
                                                     "[r](ftp://h/x)"));
        area.setWidget(view);
        area.resize(600, 600);
        area.show();
        QVERIFY(settleView(view));
        auto *text = view->findChildren<MarkdownText *>().front();
        // Each link is the first character of its paragraph; walk down the left edge and click each line once.
        for (int y = 1; y < text->height(); y += 3)
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(3, y));
        // The list is copied out before the catcher is destroyed on the next line.
        QStringList opened = catcher->texts();
        catcher.reset();
        // A step of 3 pixels hits one text line several times, so each opened address repeats.
        // What remains is in order of first click, top to bottom, which is why the comparison can
        // expect a fixed order.
        opened.removeDuplicates();
        QCOMPARE(opened, (QStringList{"https://a.io/x", "mailto:a@b.io"}));
    }

    void localImagesOnly()
    {
        // 12 by 12 pixels of pure red give the 144 expected at the end. An exact match means the
        // image was drawn once, unscaled and unblended, and that the remote image's place added no
        // pure red. It holds at a device pixel ratio of 1.
        QImage red(12, 12, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        const QString markdown = u"![red](data:image/png;base64," + QString::fromLatin1(png.toBase64()) +
                                 u")\n\n![remote](https://example.com/x.png)\n";
        const QImage image = render(markdown, false, 400);
        QVERIFY(!image.isNull());
        int reds = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                reds += image.pixel(x, y) == qRgb(255, 0, 0);
        QCOMPARE(reds, 144);
    }

    void buildReportScrollsInsideItsBox()
    {
        QString report;
        for (int i = 0; i < 80; ++i)
            report += QStringLiteral("- шаг %1 выполнен\n").arg(i);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *box = new BuildReportMarkdown(report, &page);
        column->addWidget(box);
        // The stretch takes the spare height of the 900 pixel page, so the box's height is its own
        // choice and not the result of filling the column.
        column->addStretch(1);
        page.resize(500, 900);
        page.show();
        QVERIFY(settleView(box));
        // The box adopts its height after its text has settled, so this is a second wait. Together
        // with the next line it puts a long report between 301 and 360 pixels, and the rest must
        // be reachable by scrolling.
        QVERIFY(QTest::qWaitFor([box] { return box->height() > 300; }, 5000));
        QVERIFY(box->height() <= 360);
        QVERIFY(box->findChild<QScrollArea *>()->verticalScrollBar()->maximum() > 0);

        BuildReportMarkdown shortReport(QStringLiteral("Готово."));
        shortReport.resize(500, 10);
        shortReport.show();
        QVERIFY(settleView(&shortReport));
        // Starting from a height of 10 shows that the box grows to fit its text; the limit of 60
        // shows that a short report does not take the long one's height.
        QVERIFY(QTest::qWaitFor([&] { return shortReport.height() > 10; }, 5000));
        QVERIFY(shortReport.height() < 60);
    }

    void formulaeConvertAndFail()
    {
        FormulaRenderer &renderer = FormulaRenderer::instance();
        // The spy is attached before the first request, so no signal can be missed.
        QSignalSpy ready(&renderer, &FormulaRenderer::ready);
        renderer.request(QStringLiteral("\\frac{a}{b}"), false);
        renderer.request(QStringLiteral("\\frac{1}{"), true);
        // Two signals for one valid and one broken formula: a failure is announced through ready
        // as well, so a waiting text is not left pending.
        QVERIFY(QTest::qWaitFor([&] { return ready.size() == 2; }, 20000));
        // The key is built from the source and the same flag that was passed to request.
        const FormulaSvg *good = renderer.find(FormulaRenderer::key(QStringLiteral("\\frac{a}{b}"), false));
        QVERIFY(good && good->ok);
        QVERIFY(good->svg.startsWith("<svg"));
        QVERIFY(good->width > 1 && good->height > 2 && good->depth > 0.5);
        const FormulaSvg *bad = renderer.find(FormulaRenderer::key(QStringLiteral("\\frac{1}{"), true));
        QVERIFY(bad && !bad->ok);
        QVERIFY(!bad->error.isEmpty());
        // Cached: asking again converts nothing. The worker converts in order, so a conversion of it
        // would be ready before the next formula's.
        renderer.request(QStringLiteral("\\frac{a}{b}"), false);
        renderer.request(QStringLiteral("x^2"), false);
        QVERIFY(QTest::qWaitFor([&] { return renderer.find(FormulaRenderer::key(QStringLiteral("x^2"), false)); }, 20000));
        // Two from the first pair plus one for x^2. A fourth signal would mean that the repeated
        // request had been converted again.
        QCOMPARE(ready.size(), 3);
    }
};

TRELK_TEST_MAIN(TestMarkdownView)
#include "test_markdown_view.moc"
