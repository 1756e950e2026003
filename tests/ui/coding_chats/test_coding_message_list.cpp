/*
 * Checks that the message list stays responsive with huge, streaming and table-heavy replies, and
 * that a reply can still be selected, copied and opened whole. Most tests build a ShownChat,
 * refresh it and wait in settled() before they use row geometry or time a paint, because until
 * then rows may have estimated heights. Stall tests keep a meter running across layout, scrolling
 * and resizing, while the paint test times repaints alone. The cutting and wrapping tests need no
 * view and ask the delegate directly.
 */
#include "ui/coding_chats/coding_message_view.h"
#include "ui/common/app_style.h"

#include "screenshots.h"
#include "queued_run.h"
#include "test_env.h"
#include "ui_stall.h"
#include "url_catcher.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QFile>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QUrl>

#include <ctime>
#include <memory>

namespace {

// A chat holding one agent reply between a question and a short answer, as a list shows it.
struct ShownChat {
    // Shared with the model's source, so a test edits these messages in place and then calls
    // refresh() to show the change.
    ChatPtr chat = std::make_shared<CodingChat>();
    CodingMessageView view;

    // Row 0 is the question and row 1 the reply, which is why tests ask for index 1. The first
    // refresh is left to the test, so a stall meter can be started ahead of the first layout.
    explicit ShownChat(const QString &reply, const QString &role = QStringLiteral("assistant"))
    {
        const QDateTime at = QDateTime::currentDateTime();
        chat->messages << CodingMsg(QStringLiteral("user"), QStringLiteral("Покажи отчёт"), {}, {}, at)
                       << CodingMsg(role, reply, {}, {}, at);
        view.resize(1280, 720);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }
    void refresh()
    {
        CodingMessageModel::Source source;
        source.chat = chat;
        view.refresh(source);
    }
    bool settled(int timeoutMs = 60000)
    {
        // Both conditions matter: no layout job is pending, and no row still has an estimated
        // height (a negative index means none). The wait keeps the event loop turning and gives
        // false on timeout.
        return QTest::qWaitFor([this] { return view.painter()->jobs() == 0 && view.painter()->nextEstimated() < 0; }, timeoutMs);
    }
    void scrollThrough()
    {
        QScrollBar *bar = view.verticalScrollBar();
        // Eleven stops from top to bottom. Multiplying before dividing makes the last stop exactly
        // the maximum: with 995 the stops are 0, 99, 199 and so on to 995. The maximum is read
        // anew at each stop, since it can move as events are processed.
        for (int step = 0; step <= 10; ++step) {
            bar->setValue(bar->maximum() * step / 10);
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

// How the message rows lay out their text at a given width.
class TestCodingMessageList : public QObject {
    Q_OBJECT

    static int rowHeight(const QString &text, int width)
    {
        // A one-row model with the roles set by hand stands in for a chat, so the height depends
        // on the text and width alone.
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        model.setData(index, int(CodingMessageModel::Kind::agent), CodingMessageModel::KindRole);
        model.setData(index, text, CodingMessageModel::TextRole);
        model.setData(index, QStringLiteral("01:59"), CodingMessageModel::TimeRole);
        CodingMessageDelegate delegate;
        delegate.reset(1);
        delegate.setWidth(width);
        // Must follow setWidth() and precede sizeHint(), so that the height returned comes from
        // text laid out at this width and not from an estimate.
        delegate.makeExact(index);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, 10);
        return delegate.sizeHint(option, index).height();
    }

private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    // Whatever one reply holds, opening the chat, scrolling it and narrowing the view never stop the UI
    // thread for long; the reply shows its beginning with a link to the rest.
    void oneReplyNeverFreezesTheList_data()
    {
        QTest::addColumn<QString>("reply");
        // Ten thousand list markers on one line, each opening a list inside the one before, which
        // strains code that recurses by depth.
        QTest::newRow("lists nested 10,000 deep") << QStringLiteral("- ").repeated(10000) + QStringLiteral("дно");
        QString table = QStringLiteral("|") + QStringLiteral(" к |").repeated(50) + QStringLiteral("\n|") + QStringLiteral("---|").repeated(50);
        for (int row = 0; row < 2000; ++row)
            table += QStringLiteral("\n|") + QStringLiteral(" %1 |").arg(row).repeated(50);
        QTest::newRow("2,000 × 50 table") << table;
        // The line is 70 characters with its break, so 70,000 of them make 4.9 million characters
        // inside a single block.
        QTest::newRow("5 MB code block") << QStringLiteral("```cpp\n")
                                                + QStringLiteral("for (int i = 0; i < limit; ++i) total += weight[i] * value[i]; // шаг\n").repeated(70000)
                                                + QStringLiteral("```");
        // Seven characters repeated 750,000 times give 5.25 million without one line break, so
        // cutting at line ends alone would not help.
        QTest::newRow("one 5 MB line") << QStringLiteral("слово, ").repeated(750000);
    }

    void oneReplyNeverFreezesTheList()
    {
        QFETCH(QString, reply);
        ShownChat shown(reply);
        // Started before the first refresh, so that the initial layout counts towards the longest
        // stall.
        UiStallMeter meter;
        shown.refresh();
        QVERIFY(shown.settled());
        shown.scrollThrough();
        // The view opens at 1280, so both passes change the width and force a new layout: first
        // narrower, then wide again.
        for (const int width : {420, 1280}) {
            shown.view.resize(width, 720);
            QVERIFY(shown.settled());
            shown.scrollThrough();
        }
        QVERIFY2(meter.longest() < stallBound(500), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        bool cut = false;
        // The && makes shownPart() finish before `cut` is read, so the flag is the one set by this
        // call.
        QVERIFY(CodingMessageDelegate::shownPart(reply, &cut).size() < reply.size() && cut);
    }

    // A reply streaming in, refreshed as the chat refreshes it, costs the same at a million characters
    // as at the start.
    void streamingReplyStaysSmooth()
    {
        ShownChat shown(QString(), QStringLiteral("assistant-live"));
        shown.refresh();
        QVERIFY(shown.settled());
        // The text is 65 characters, so a chunk is 45,500 and the loop below ends after 22 chunks,
        // at 1,001,000 characters.
        const QString chunk = QStringLiteral("Проверяю модуль оплаты: **тесты** проходят, `npm test` зелёный.\n\n").repeated(700);
        UiStallMeter meter;
        while (shown.chat->messages.last().text.size() < 1000000) {
            shown.chat->messages.last().text += chunk;
            shown.refresh();
            // A turn of the loop between two pieces of the stream.
            QVERIFY(testenv::queuedRun());
        }
        QVERIFY(shown.settled());
        QVERIFY2(meter.longest() < stallBound(500), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        // The shown part of the finished reply is laid out, not a stale one from the stream.
        QVERIFY(shown.view.painter()->exact(1));
    }

    // The link under a cut reply opens the whole of it outside the list.
    void cutReplyOpensWhole()
    {
        // arg() runs before repeated(), so the 2,000 lines are identical. The different last line
        // shows whether the opened file reaches the real end of the reply.
        const QString reply = QStringLiteral("Строка отчёта номер %1.\n").arg(7).repeated(2000) + QStringLiteral("Конец отчёта.");
        ShownChat shown(reply);
        shown.refresh();
        QVERIFY(shown.settled());
        shown.view.jumpToEnd();
        QCoreApplication::processEvents();
        const QModelIndex index = shown.view.messages()->index(1);
        const QRect row = shown.view.visualRect(index);
        QPoint link;
        // Searched upwards from the lowest visible pixel of the row, since the link sits under the
        // text. Clamping to the viewport keeps the later click inside it. A null point means not
        // found yet; with the row starting at 0, a hit has x of at least 20 and cannot be mistaken
        // for one.
        for (int y = std::min(row.bottom(), shown.view.viewport()->height() - 1); y > row.top() && link.isNull(); --y)
            for (int x = row.left() + 20; x < row.left() + 200 && link.isNull(); x += 4)
                if (shown.view.painter()->spotAt(index, row, QPoint(x, y)) == CodingMessageDelegate::Spot::whole)
                    link = QPoint(x, y);
        QVERIFY2(!link.isNull(), "no link to the whole reply");
        // Takes `file` links for as long as it lives, so the click is recorded here and not passed
        // to the desktop.
        auto opened = std::make_unique<testui::UrlCatcher>(QStringList{"file"});
        QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, link);
        QVERIFY(QTest::qWaitFor([&] { return !opened->urls.isEmpty(); }, 10000));
        // Copied before reset() destroys the catcher together with its list.
        const QUrl cut = opened->urls.first();
        opened.reset();
        QFile file(cut.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), reply);
        testshots::shoot(&shown.view, QStringLiteral("coding-cut-reply-1280"));
        shown.view.resize(420, 720);
        QVERIFY(shown.settled());
        // Narrowing changes the row heights, so the view has to go to the end again, after it has
        // settled.
        shown.view.jumpToEnd();
        testshots::shoot(&shown.view, QStringLiteral("coding-cut-reply-420"));
    }

    // A screen of replies with many table cells each paints within a frame once laid out, at every
    // step of a scroll through them, in either theme.
    void tableRepliesPaintWithinAFrame()
    {
        // Fifty columns by 40 rows is 2,000 body cells per reply. With the five added below, six
        // such replies fill the list.
        QString table = QStringLiteral("| Поле | ") + QStringLiteral("к | ").repeated(49) + QStringLiteral("\n|") + QStringLiteral("---|").repeated(50);
        for (int row = 0; row < 40; ++row)
            table += QStringLiteral("\n| строка %1 |").arg(row) + QStringLiteral(" %1 |").arg(row).repeated(49);
        ShownChat shown(table);
        const QDateTime at = QDateTime::currentDateTime();
        for (int i = 0; i < 5; ++i)
            shown.chat->messages << CodingMsg(QStringLiteral("user"), QStringLiteral("Ещё отчёт"), {}, {}, at)
                                 << CodingMsg(QStringLiteral("assistant"), table, {}, {}, at);
        shown.refresh();
        QVERIFY(shown.settled());
        // With following off, the view should stay at the positions the loop sets and not return
        // to the end.
        shown.view.setFollow(false);
        QScrollBar *bar = shown.view.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        for (const bool dark : {false, true}) {
            applyTrelkTheme(dark);
            // Drops the finished layouts, so the dark pass measures rows laid out under its own
            // theme.
            shown.view.painter()->reset(shown.view.messages()->rowCount());
            shown.view.jumpToEnd();
            QVERIFY(shown.settled());
            std::clock_t worst = 0;
            // Moves by a third of a page and clamps to the maximum, so the very end is measured
            // too. With a page of 720 and a maximum of 1000 the stops are 0, 240, 480, 720, 960
            // and 1000.
            for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep() / 3)) {
                bar->setValue(value);
                // Layout has to be finished here, or its cost would be counted as painting.
                QVERIFY(shown.settled());
                const std::clock_t before = std::clock();
                // repaint() draws before it returns, whereas update() would only queue the work
                // and leave nothing between the two clock readings.
                shown.view.viewport()->repaint();
                worst = std::max(worst, std::clock() - before);
                if (value == bar->maximum())
                    break;
            }
            // Widened before multiplying, so the product cannot overflow a 32-bit clock_t. At
            // 1,000,000 ticks a second, 12,000 ticks give 12 ms.
            const qint64 worstMs = qint64(worst) * 1000 / CLOCKS_PER_SEC;
            QVERIFY2(worstMs < stallBound(16), qPrintable(QStringLiteral("a paint took %1 ms").arg(worstMs)));
        }
        // The theme applies to the whole application, so the light one set in initTestCase() is
        // put back for the tests that follow.
        applyTrelkTheme(false);
        bar->setValue(0);
        testshots::shoot(&shown.view, QStringLiteral("coding-table-replies"));
    }

    // Each table cell costs its own drawing: a reply with more cells than a row draws in a frame shows
    // its beginning (the link opens the rest), while bars inside code and a table of usual size stay.
    void manyTableCellsAreCut_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("cut");
        const auto table = [](int rows, int columns) {
            QString text = QStringLiteral("|") + QStringLiteral(" к |").repeated(columns) + QStringLiteral("\n|") + QStringLiteral("---|").repeated(columns);
            for (int row = 0; row < rows; ++row)
                text += QStringLiteral("\n|") + QStringLiteral(" %1 |").arg(row).repeated(columns);
            return text;
        };
        QTest::newRow("200 × 50 table") << table(200, 50) << true;
        // With no body rows, section() keeps just the header line: 2,000 cells and no separator
        // under it. The cut must therefore also work within a single line.
        QTest::newRow("one row of 2,000 cells") << table(0, 2000).section(u'\n', 0, 0) << true;
        QTest::newRow("40 × 6 table") << table(40, 6) << false;
        // 300 lines with three bars each hold 900 bars, yet none is a table cell, so the reply
        // must come back whole.
        QTest::newRow("bars in a code block") << QStringLiteral("```sh\n") + QStringLiteral("ps aux | grep node | sort | head\n").repeated(300) + QStringLiteral("```") << false;
    }

    void manyTableCellsAreCut()
    {
        QFETCH(QString, reply);
        QFETCH(bool, cut);
        bool wasCut = false;
        const QString shown = CodingMessageDelegate::shownPart(reply, &wasCut);
        QCOMPARE(wasCut, cut);
        // Bars stand in for cells. A row of n cells written this way has n + 1 bars, so the check
        // is slightly stricter than the cell limit. The test for emptiness rules out a cut that
        // leaves nothing to show.
        if (cut)
            QVERIFY2(!shown.isEmpty() && shown.count(u'|') <= CodingMessageDelegate::cutCells, qPrintable(QString::number(shown.count(u'|'))));
        else
            QCOMPARE(shown, reply);
    }

    // Dragging over a reply selects its text, code block included, and the copy key copies it.
    void replyTextIsSelectable()
    {
        ShownChat shown(QStringLiteral("Первый абзац.\n\n```ts\nconst lifetimeMs = 600000;\n```\n\nПоследний абзац."));
        shown.refresh();
        QVERIFY(shown.settled());
        const QRect row = shown.view.visualRect(shown.view.messages()->index(1));
        QWidget *viewport = shown.view.viewport();
        const QPoint from = row.topLeft() + QPoint(29, 20);
        // Near the bottom edge but just 100 pixels across; the drag is still expected to take in
        // the whole last paragraph.
        const QPoint to(row.left() + 100, row.bottom() - 2);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // Built by hand so that the move carries the held left button, which is what makes it a
        // drag. The button that changed is none, as for any move.
        QMouseEvent drag(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drag);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        // Emptied first, so text left from earlier cannot pass for a successful copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&shown.view, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.startsWith(QStringLiteral("Первый абзац.")) && copied.contains(QStringLiteral("const lifetimeMs = 600000;"))
                     && copied.endsWith(QStringLiteral("Последний абзац.")),
                 qPrintable(copied));
        testshots::shoot(&shown.view, QStringLiteral("coding-selection"));
        // A click elsewhere ends the selection.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 5, 5));
        // Emptied again, so that an empty clipboard afterwards shows the copy key found no
        // selection.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&shown.view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    // A bubble cannot scroll sideways: a long line, in code as in prose, wraps in a narrow view.
    void longLinesWrapInANarrowView_data()
    {
        QTest::addColumn<QString>("text");
        // The same line is used in code and in prose, so the two rows differ in the kind of block
        // around it.
        const QString line = QStringLiteral("export function codeExpired(issuedAt: Date, now = new Date()): boolean { return now - issuedAt > limit; }");
        QTest::newRow("code block") << QStringLiteral("Набросок:\n\n```ts\n") + line + QStringLiteral("\n```");
        QTest::newRow("paragraph") << QStringLiteral("Набросок: ") + line;
    }

    void longLinesWrapInANarrowView()
    {
        QFETCH(QString, text);
        // Comparing two heights avoids depending on font metrics. A line that did not wrap would
        // give equal heights, and the strict comparison would fail.
        QVERIFY(rowHeight(text, 420) > rowHeight(text, 1000));
    }
};

TRELK_TEST_MAIN(TestCodingMessageList)
#include "test_coding_message_list.moc"
