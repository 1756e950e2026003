/*
 * Tests the text steps around Markdown display: replacing formula commands with plain symbols,
 * cutting text into links and into diagram blocks, removing anchors, and turning Markdown into
 * HTML pieces. Most tests are tables of input and expected output, with lists of pieces flattened
 * to strings so that a failure prints readably. The last HTML test feeds random mixtures through
 * these functions and checks only what must hold for any input.
 */
#include "core/markdown_html.h"
#include "ui/common/link_text.h"
#include "ui/common/markdown_view.h"
#include "ui/common/plain_symbols.h"
#include "test_env.h"

#include <QRandomGenerator>
#include <QTest>

class TestTextHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plainSymbolsTable_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("result");
        QTest::newRow("dollar formula") << "see $\\rightarrow$ here" << "see → here";
        QTest::newRow("paren formula") << "see \\(\\rightarrow\\) here" << "see → here";
        QTest::newRow("bare") << "see \\rightarrow here" << "see → here";
        QTest::newRow("blanks in formula") << "$ \\le $" << "≤";
        // The caret goes along with the dollar signs, since the degree sign is already raised.
        QTest::newRow("degree formula") << "25$^\\circ$C" << "25°C";
        QTest::newRow("bare circ") << "\\circ" << "°";
        // Here \to and \le are only the beginnings of longer words; a letter after the name
        // prevents replacement.
        QTest::newRow("letter follows") << "\\today and \\left(" << "\\today and \\left(";
        // \leftarrow has to win over \le, which it begins with.
        QTest::newRow("longest name") << "\\leftarrow \\le \\leq \\Longrightarrow" << "← ≤ ≤ ⟹";
        QTest::newRow("case matters") << "\\Rightarrow \\rightarrow \\Leftrightarrow" << "⇒ → ⇔";
        QTest::newRow("digit follows") << "\\to1" << "→1";
        QTest::newRow("inline code") << "run `a \\to b` \\to c" << "run `a \\to b` → c";
        QTest::newRow("fenced code") << "```\nx \\to y\n```\n\\times" << "```\nx \\to y\n```\n×";
        QTest::newRow("mermaid source") << "```mermaid\nA[\\to] --> B\n```" << "```mermaid\nA[\\to] --> B\n```";
        QTest::newRow("unknown command") << "\\alpha \\cdot \\beta" << "\\alpha · \\beta";
        // Names may follow one another without blanks, because the next backslash ends the one
        // before.
        QTest::newRow("all of one table row") << "\\ldots\\dots\\checkmark\\degree\\infty\\approx\\pm"
                                              << "……✓°∞≈±";
    }
    void plainSymbolsTable()
    {
        QFETCH(QString, input);
        QFETCH(QString, result);
        QCOMPARE(plainSymbols(input), result);
    }
    void plainSymbolsKeepsTextWithoutBackslash()
    {
        const QString text = QStringLiteral("```mermaid\ngraph TD\nA-->B\n```\n$x$");
        const QString result = plainSymbols(text);
        QCOMPARE(result, text);
        // Equal data pointers prove that the result shares the input's buffer and no copy was
        // made. The comparison uses constData because data() on a non-const string could detach
        // it.
        QVERIFY(result.constData() == text.constData());
    }

    void splitLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces"); // text|url per piece
        QTest::newRow("plain") << "просто текст" << QStringList{"просто текст|"};
        QTest::newRow("empty") << "" << QStringList{};
        // The final full stop belongs to the sentence, so it becomes a piece of its own; an empty
        // part after the bar means text without a link.
        QTest::newRow("bare with stop") << "see https://a.io/x." << QStringList{"see |", "https://a.io/x|https://a.io/x", ".|"};
        QTest::newRow("markdown link") << "[Док](https://d.io/p?q=1) end"
                                       << QStringList{"Док|https://d.io/p?q=1", " end|"};
        // Links that are not http or https keep their Markdown spelling and stay in one piece with
        // the text around them.
        QTest::newRow("not web") << "[файл](ftp://x) and [b](/local)" << QStringList{"[файл](ftp://x) and [b](/local)|"};
        QTest::newRow("closing marks") << "(http://h.io/a) «http://h.io/b» http://h.io/c?!"
                                       << QStringList{"(|", "http://h.io/a|http://h.io/a", ") «|",
                                                      "http://h.io/b|http://h.io/b", "» |",
                                                      "http://h.io/c|http://h.io/c", "?!|"};
        QTest::newRow("quote ends") << "<a href=\"http://h.io\">" << QStringList{"<a href=\"|", "http://h.io|http://h.io", "\">|"};
        QTest::newRow("two in a row") << "http://a.io http://b.io"
                                      << QStringList{"http://a.io|http://a.io", " |", "http://b.io|http://b.io"};
        QTest::newRow("scheme only") << "http:// and https:" << QStringList{"http:// and https:|"};
    }
    void splitLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QStringList actual;
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        for (const LinkPiece &piece : ::splitLinks(text))
            actual << piece.text + u'|' + piece.url;
        QCOMPARE(actual, pieces);
    }

    void splitBlocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks"); // "M:" diagram or "T:" markdown
        QTest::newRow("empty") << "" << QStringList{};
        // The line break after the closing fence goes to the prose that follows, not to the
        // diagram.
        QTest::newRow("diagram and prose") << "```mermaid\ngraph TD\nA-->B\n```\nпроза"
                                           << QStringList{"M:graph TD\nA-->B\n", "T:\nпроза"};
        // The opening fence may be indented, longer than three backticks, and have blanks and a
        // carriage return around the word. Three backticks close the four here, and what follows
        // them on that line becomes text.
        QTest::newRow("indented long fence") << "x\n  ````  mermaid \r\nA\n ```tail\n"
                                             << QStringList{"T:x\n", "M:A\n", "T:tail\n"};
        QTest::newRow("capital M") << "```Mermaid\nA\n```" << QStringList{"T:```Mermaid\nA\n```"};
        QTest::newRow("further word") << "```mermaid x\nA\n```" << QStringList{"T:```mermaid x\nA\n```"};
        // Without a closing fence the whole text stays Markdown, opening line included.
        QTest::newRow("unclosed") << "```mermaid\nA-->B\n" << QStringList{"T:```mermaid\nA-->B\n"};
        QTest::newRow("two diagrams") << "```mermaid\nA\n```\n```mermaid\nB\n```"
                                      << QStringList{"M:A\n", "T:\n", "M:B\n"};
        QTest::newRow("empty diagram") << "```mermaid\n```" << QStringList{"M:"};
    }
    void splitBlocks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        QStringList actual;
        for (const MarkdownBlock &block : MarkdownView::split(text))
            actual << (block.mermaid ? u"M:" : u"T:") + block.text;
        QCOMPARE(actual, blocks);
    }

    void markdownHtmlPieces()
    {
        // Pieces are cut only between top-level blocks; formulae become numbered pictures.
        QString text = QStringLiteral("Начало $a+b$ и \\(c\\).\n\n\\[x^2\\]\n\n`\\(code\\)`\n\n");
        // Each round adds a nested list and a table, giving many places to cut and many where a
        // cut would break the markup.
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("- пункт %1\n  - вложенный\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n").arg(i);
        MarkdownHtmlOptions options;
        options.firstChunk = 512;
        options.chunk = 4096;
        const MarkdownHtml html = markdownToHtml(text, options);
        QVERIFY(html.chunks.size() > 5);
        // The flag is true for the \[...\] form only. The formula inside inline code is not
        // collected and keeps its backslashes in the HTML.
        QCOMPARE(html.formulas, (QList<MarkdownFormula>{{"a+b", false}, {"c", false}, {"x^2", true}}));
        // Pictures are numbered from 0, so formula:2 is x^2, the third one.
        QVERIFY(html.chunks.front().contains(u"<img src=\"formula:2\""));
        QVERIFY(html.chunks.front().contains(u"<code>\\(code\\)</code>"));
        for (const QString &chunk : html.chunks) {
            // A cut inside a list or table would leave one piece with an opening tag whose closing
            // tag is in the next, making the counts differ.
            QCOMPARE(chunk.count(u"<ul>"), chunk.count(u"</ul>"));
            QCOMPARE(chunk.count(u"<table"), chunk.count(u"</table>"));
        }
    }

    void arbitraryMarkdownNeverFails()
    {
        const QStringList pieces = {"#", " ", "\n", "\n\n", "|", "---", "```", "$", "$$", "\\(", "\\)", "\\[",
                                    "\\]", "*", "_", "[x]", "- ", "> ", "<a id=\"q\"></a>", "<div>", "</p>",
                                    "<x-equation>", "&amp;", "ё", "\\to", "`", "![i](data:,)", "[l](http://h)"};
        // The fixed seed yields the same 500 texts each run, so a failure can be repeated.
        QRandomGenerator random(777);
        for (int round = 0; round < 500; ++round) {
            QString text;
            // The upper bound is exclusive: 1 to 59 fragments.
            const int length = int(random.bounded(1, 60));
            for (int i = 0; i < length; ++i)
                text += pieces[int(random.bounded(qsizetype(pieces.size())))];
            MarkdownHtmlOptions options;
            // Such small limits force cuts even in short texts.
            options.firstChunk = 16;
            options.chunk = 32;
            const MarkdownHtml html = markdownToHtml(MarkdownView::prepare(text), options);
            int images = 0;
            for (const QString &chunk : html.chunks)
                images += int(chunk.count(u"src=\"formula:"));
            // Over all pieces there must be as many pictures as formulas, so none is lost or
            // doubled at a cut. The two calls after this only have to return.
            QCOMPARE(images, html.formulas.size());
            (void)MarkdownView::split(text);
            (void)::splitLinks(text);
        }
    }

    void prepare_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("result");
        QTest::newRow("anchor line") << "<a id=\"sec-1.2_x\"></a>  \n# Заголовок" << "# Заголовок";
        // Anchors are removed inside inline code too, leaving the empty pair of backticks.
        QTest::newRow("anchor in code") << "`<a id=\"x\"></a>`" << "``";
        QTest::newRow("cyrillic id") << "<a id=\"раздел\"></a>\nx" << "<a id=\"раздел\"></a>\nx";
        // The anchor takes one line break with it; the second stays, so a blank line after an
        // anchor is not swallowed.
        QTest::newRow("one line break only") << "<a id=\"a\"></a>\n\nx" << "\nx";
        QTest::newRow("symbols after anchors") << "<a id=\"a\"></a>\\to" << "→";
    }
    void prepare()
    {
        QFETCH(QString, data);
        QFETCH(QString, result);
        QCOMPARE(MarkdownView::prepare(data), result);
    }
};

TRELK_TEST_MAIN(TestTextHelpers)
#include "test_text_helpers.moc"
