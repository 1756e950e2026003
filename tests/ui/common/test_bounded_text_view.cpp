// The one view of a long text from outside: whatever the text's size it opens at once with its start,
// gives the rest a piece at a time on demand, stays read-only and selectable, and fits a 420 px panel
// in both themes.
#include "ui/common/bounded_text_view.h"

#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui_stall.h"
#include "ui/common/app_style.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// `lines` lines of `width` characters, each ending in a line feed, numbered so a piece's end shows.
QString numberedLines(int lines, int width)
{
    QString text;
    text.reserve(qsizetype(lines) * (width + 1));
    for (int line = 0; line < lines; ++line) {
        QString row = QString::number(line).rightJustified(8, QLatin1Char('0')) + QLatin1Char(' ');
        row += QString(std::max(0, width - int(row.size())), QLatin1Char('x'));
        text += row + QLatin1Char('\n');
    }
    return text;
}

// What a copy of everything shown gives.
QString copied(BoundedTextView *view)
{
    view->editor()->selectAll();
    return view->selectedText();
}

// A 420 px panel holding the view as a dialog or a side panel would.
struct Panel {
    QWidget window;
    BoundedTextView *view;
    Panel()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        auto *title = new QLabel(QStringLiteral("Вывод проверки"), &window);
        column->addWidget(title);
        view = new BoundedTextView(QStringLiteral("check.output"), &window);
        column->addWidget(view, 1);
    }
};

} // namespace

class TestBoundedTextView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    // A piece stops at 64 K characters or 2,000 lines, keeps a line whole when one ends in its second
    // half, and never splits a surrogate pair.
    void pieceEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("end");
        QTest::newRow("short, whole") << QStringLiteral("одна строка\nвторая") << qsizetype(0) << qsizetype(18);
        QTest::newRow("2,000 lines of 10") << numberedLines(3000, 9) << qsizetype(0) << qsizetype(20000);
        QTest::newRow("the next 2,000") << numberedLines(5000, 9) << qsizetype(20000) << qsizetype(40000);
        QTest::newRow("long lines: the last whole one") << numberedLines(100, 999) << qsizetype(0) << qsizetype(65000);
        QTest::newRow("one long line: 64 K") << QString(100000, QLatin1Char('a')) << qsizetype(0) << qsizetype(65536);
        QTest::newRow("a line feed early only") << (QStringLiteral("ab\n") + QString(100000, QLatin1Char('a'))) << qsizetype(0)
                                                << qsizetype(65536);
        QString pairs = QString(65535, QLatin1Char('a')) + QString::fromUtf8("😀😀");
        QTest::newRow("no split pair") << pairs << qsizetype(0) << qsizetype(65535);
    }
    void pieceEnd()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, end);
        QCOMPARE(BoundedTextView::pieceEnd(text, from), end);
    }

    // A text of any size opens without holding the UI thread, showing its start; "Показать ещё"
    // adds the next piece, again at once, and goes once everything is shown. A copy gives the text as
    // it is, a long line in one piece.
    void opensAtOnceAndShowsMore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("first");
        QTest::addColumn<QString>("count");
        QTest::newRow("30 MB of lines") << numberedLines(300000, 99) << qsizetype(65500)
                                        << QStringLiteral("Показано 65 тыс. из 30,0 млн знаков");
        QTest::newRow("30 MB on one line") << QString(30000000, QLatin1Char('z')) << qsizetype(65536)
                                           << QStringLiteral("Показано 65 тыс. из 30,0 млн знаков");
        QTest::newRow("5,000 short lines") << numberedLines(5000, 9) << qsizetype(20000) << QStringLiteral("Показано 20 тыс. из 50 тыс. знаков");
        QTest::newRow("short") << QStringLiteral("3 теста прошли\n") << qsizetype(15) << QString();
    }
    void opensAtOnceAndShowsMore()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, first);
        QFETCH(QString, count);
        Panel panel;
        panel.window.resize(layoutcheck::panelSize);
        panel.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
        UiStallMeter meter;
        meter.restart();
        panel.view->setText(text);
        QCoreApplication::processEvents();
        panel.view->repaint();
        QVERIFY2(meter.longest() < stallBound(100), qPrintable(QString::number(meter.longest()) + " ms to open"));
        QCOMPARE(panel.view->shownLength(), first);
        QVERIFY(copied(panel.view) == text.left(first));
        QCOMPARE(panel.view->text().size(), text.size());
        QPushButton *more = panel.view->moreButton();
        QCOMPARE(more->isVisible(), first < text.size());
        if (first == text.size())
            return;
        QCOMPARE(panel.view->countLabel()->text(), count);
        QVERIFY(panel.view->editor()->isReadOnly());
        QVERIFY(panel.view->editor()->textInteractionFlags() & Qt::TextSelectableByMouse);

        meter.restart();
        more->click();
        QCoreApplication::processEvents();
        panel.view->repaint();
        QVERIFY2(meter.longest() < stallBound(100), qPrintable(QString::number(meter.longest()) + " ms for the next piece"));
        const qsizetype second = panel.view->shownLength();
        QVERIFY(second > first && second <= first + BoundedTextView::pieceChars);
        QVERIFY(copied(panel.view) == text.left(second));
        // To the end: the button goes with the last piece.
        for (int guard = 0; panel.view->hasMore() && guard < 10; ++guard)
            more->click();
        if (text.size() <= 200000) {
            QVERIFY(!panel.view->hasMore());
            QVERIFY(!more->isVisibleTo(&panel.window));
            QVERIFY(copied(panel.view) == text);
        }
    }

    // A short text in a list takes the height of its lines; a long one stops at the bound and scrolls.
    void fitHeight()
    {
        Panel panel;
        panel.view->setFitHeight(260);
        panel.view->setText(QStringLiteral("Редакция r2\nGit: 1a2b3c4 → 5d6e7f8"));
        panel.window.resize(layoutcheck::panelSize);
        panel.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
        QTRY_VERIFY(panel.view->editor()->height() < 120);
        QVERIFY(panel.view->editor()->height() >= 2 * panel.view->editor()->fontMetrics().lineSpacing());
        QVERIFY(!panel.view->editor()->verticalScrollBar()->isVisible());
        panel.view->setText(numberedLines(400, 40));
        QTRY_COMPARE(panel.view->editor()->height(), 260);
    }

    // At the panel's 420 px in both themes: nothing cut, the button reachable; screenshots with
    // TRELK_SCREENSHOT_DIR.
    void layoutInAPanel()
    {
        Panel panel;
        panel.view->setText(QStringLiteral("$ npm test\n> clinic@1.0.0 test\n> vitest run\n\n ✓ запись к врачу (12 тестов) 340 мс\n ✗ напоминание "
                                           "за два часа до визита: ожидалось «отправлено», получено «в очереди»\n")
                            + numberedLines(4000, 60));
        LAYOUT_CHECK(&panel.window, layoutcheck::panelSize, QStringLiteral("bounded text view in a panel"));
        panel.window.resize(layoutcheck::panelSize);
        panel.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
        testshots::shoot(&panel.window, QStringLiteral("bounded-text-view"));
    }
};

TRELK_TEST_MAIN(TestBoundedTextView)
#include "test_bounded_text_view.moc"
