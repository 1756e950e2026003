/*
 * Checks the AI log from the data it keeps to the pixels it draws. A test usually makes a fresh
 * log with onLog(), puts an AiLogState or a whole AiLogScreen on it, adds entries and calls
 * settled(), because additions reach the state through a throttled change signal. It then reads
 * the result through the state, the chips, the list's geometry or the clipboard. The wrapping test
 * renders the list into a paint device that records text instead of painting it. The last two
 * tests work on the program-wide AiLogPanel, which cleanup() closes so that an open panel does not
 * carry over.
 */
#include "core/app_settings.h"
#include "services/agents/ai_log.h"
#include "services/agents/ai_log_hotkey.h"
#include "services/shell/side_panels.h"
#include "ui/agents/ai_log_list_view.h"
#include "ui/agents/ai_log_screen.h"
#include "ui/agents/ai_log_state.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/shell/settings_host.h"

#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

using namespace std::chrono;

namespace {

// Stored as the access token in initTestCase(). One test searches the shown and copied text for
// it, and the hotkey test removes it and puts it back.
const QString canary = QStringLiteral("canary-tok-8c41d07e");

// Waits for the log's throttled notification to reach the state.
bool settled(AiLogState &state)
{
    // The spy sees signals sent after this line and no earlier ones, so call settled() right after
    // the addition, before anything else runs the event loop. If the notification has already gone
    // out, the wait runs its full two seconds and returns false.
    QSignalSpy spy(&state, &Notifier::changed);
    return spy.wait(2000);
}

// Reads visible(), so the result has the filters applied and keeps the order in which the list
// shows its rows.
QStringList titles(const AiLogState &state)
{
    QStringList out;
    for (const AiLogEntry &entry : state.visible())
        out << entry.title;
    return out;
}

// A checked chip gets a star after its text, so one comparison covers the chips' order, wording
// and checked state: "Все*" is checked, "Все" is not.
QStringList chipLabels(const AiLogScreen &screen)
{
    QStringList out;
    for (const QPushButton *chip : screen.chips())
        out << chip->text() + (chip->isChecked() ? QStringLiteral("*") : QString());
    return out;
}

// There is no line break after the last line, so the length is count * width + count - 1. For
// example, logLines(31, 1) has 31 letters and 30 breaks, 61 characters, the number shortForm()
// expects in the label.
QString logLines(int count, int width)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString(width, QLatin1Char('x'));
    return out.join(QLatin1Char('\n'));
}

// sendEvent() delivers the key before it returns and passes it through the application's event
// filters, so a caller can check the effect on its next line. The repeat flag marks the event as
// coming from a key that is held down.
void press(QWidget *target, Qt::KeyboardModifiers modifiers, bool repeat = false)
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_L, modifiers, QStringLiteral("L"), repeat);
    QCoreApplication::sendEvent(target, &event);
}

// Collects the text runs a widget draws, as its painter hands them to the paint engine.
class AiLogTextCatcher final : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating missing ones, which could turn text into
    // paths or pixmaps that never reach drawTextItem().
    AiLogTextCatcher() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &, const QTextItem &item) override { runs << item.text(); }
    Type type() const override { return QPaintEngine::User; }
    // Grows in drawing order and is never emptied here, so a separate rendering needs a new
    // device.
    QStringList runs;
};

// A target for QWidget::render() that has a size but no pixels; what is drawn on it ends up in
// engine.runs.
class AiLogTextDevice final : public QPaintDevice {
public:
    explicit AiLogTextDevice(QSize size) : _size(size) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    // Mutable because QPaintDevice declares paintEngine() const while it has to return a pointer
    // to a non-const engine.
    mutable AiLogTextCatcher engine;

protected:
    // Fixed answers of 96 dpi and a ratio of 1 keep the painter from scaling, whatever display the
    // test runs on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return _size.width();
        case PdmHeight: return _size.height();
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt expects the ratio multiplied by its own scale factor here. The ratio is 1, so the
        // factor itself is the answer.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    QSize _size;
};

} // namespace

class TestAiLogScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<AiLog> log;

    // Destroys the previous log, so the returned reference holds until the next onLog() or
    // cleanup(). Screens and states built on it must go first; the tests keep them as locals,
    // which end before cleanup() runs.
    AiLog &onLog()
    {
        log = std::make_unique<AiLog>();
        log->setEnabled(true);
        return *log;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        // As in the program: the theme (its pixel fonts) is in place before any screen is built.
        applyTrelkTheme(false);
        // instance() is used on the next lines, so init() has to finish first. Each setting is
        // awaited too, because the tests depend on the stored token.
        QVERIFY(testenv::await(AppSettings::init()));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setServerUrl(QStringLiteral("http://127.0.0.1:9"))));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setToken(canary)));
    }

    // Qt Test calls this after each test function and data row, also after a failed one, so a test
    // that stops half way still leaves the panel closed.
    void cleanup()
    {
        log.reset();
        AiLogPanel::instance().close();
    }

    void filtersAndSources()
    {
        AiLog &entries = onLog();
        AiLogScreen screen(&entries);
        AiLogState &state = screen.state();
        QVERIFY(screen.emptyLabel()->isVisibleTo(&screen));
        QVERIFY(!screen.clearButton()->isEnabled());
        // Codex is added first, yet Claude Code comes first among the sources below: they are not
        // listed in order of appearance.
        entries.add(QStringLiteral("Codex"), AiLogKind::tool, QStringLiteral("Команда"), QStringLiteral("$ ls"));
        entries.add(QStringLiteral("Claude Code"), AiLogKind::response, QStringLiteral("Ответ"), QStringLiteral("Готово"));
        entries.add(QStringLiteral("Codex"), AiLogKind::toolResult, QStringLiteral("Команда · код 0"), QStringLiteral("a"));
        entries.add(QStringLiteral("Claude Code"), AiLogKind::info, QStringLiteral("Итог хода"), QString());
        QVERIFY(settled(state));
        QCOMPARE(state.sources(), (QStringList{"Claude Code", "Codex"}));
        QCOMPARE(chipLabels(screen), (QStringList{"Все*", "Claude Code", "Codex", "Инструменты*"}));
        QCOMPARE(titles(state), (QStringList{"Команда", "Ответ", "Команда · код 0", "Итог хода"}));

        // The clicks go by position: 0 is "Все", then the sources, then the tools chip. With two
        // sources Codex is 2 and tools is 3; another source would move them.
        screen.chips()[2]->click();
        QCOMPARE(state.sourceFilter(), QStringLiteral("Codex"));
        QCOMPARE(chipLabels(screen), (QStringList{"Все", "Claude Code", "Codex*", "Инструменты*"}));
        // Tools hidden and only tool entries left: the empty text, while the log can still be cleared.
        screen.chips()[3]->click();
        QVERIFY(!state.showTools());
        // The Codex entries are one tool and one toolResult, so an empty list shows that the tools
        // chip hides both kinds.
        QVERIFY(state.visible().isEmpty());
        QVERIFY(screen.emptyLabel()->isVisibleTo(&screen));
        QVERIFY(!screen.list()->isVisibleTo(&screen));
        QVERIFY(screen.clearButton()->isEnabled());
        // Copying needs visible entries, while clearing needs entries in the log, so the two
        // buttons differ here.
        QVERIFY(!screen.copyAllButton()->isEnabled());
        screen.chips()[3]->click();
        screen.chips()[2]->click(); // the chip of the current filter shows all again
        QCOMPARE(state.sourceFilter(), QString());
        QCOMPARE(state.visible().size(), 4);

        state.chooseSource(QStringLiteral("Claude Code"));
        // The checks below do not wait with settled(): clearing reaches the state and the chips at
        // once, unlike an addition.
        entries.clear();
        // The source is gone from the chips; the filter still names it until "Все".
        QCOMPARE(state.sources(), QStringList{});
        QCOMPARE(chipLabels(screen), (QStringList{"Все", "Инструменты*"}));
        entries.add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("новое"), QString());
        QVERIFY(settled(state));
        // The filter still names Claude Code, so the new Codex entry stays hidden although it is
        // the only one in the log.
        QVERIFY(state.visible().isEmpty());
        screen.chips()[0]->click();
        QCOMPARE(titles(state), QStringList{"новое"});
        QVERIFY(screen.clearButton()->isEnabled());
        screen.clearButton()->click();
        QVERIFY(entries.entries().isEmpty());
    }

    // Appended output and trimming change the visible list in place; anything else rebuilds it in log order.
    void growthAndTrimming()
    {
        AiLog &entries = onLog();
        AiLogState state(entries);
        // Fills the log exactly to its limit, so the next addition is the first to push an entry
        // out. Even numbers are info and odd ones tool, which leaves half of them visible once
        // tools are hidden.
        for (int i = 0; i < AiLog::maxEntries; ++i)
            entries.add(QStringLiteral("Codex"), i % 2 ? AiLogKind::tool : AiLogKind::info, QString::number(i), QString());
        QVERIFY(settled(state));
        state.setShowTools(false);
        QCOMPARE(state.visible().size(), AiLog::maxEntries / 2);
        entries.add(QStringLiteral("Kimi"), AiLogKind::info, QStringLiteral("a"), QString());
        entries.add(QStringLiteral("Kimi"), AiLogKind::tool, QStringLiteral("b"), QString());
        entries.add(QStringLiteral("Kimi"), AiLogKind::info, QStringLiteral("c"), QString());
        QVERIFY(settled(state));
        // The three additions arrive as one change, and its counts cover visible entries only: of
        // a, b and c the tool entry b is not counted, so two were appended.
        const AiLogState::Change grown = state.lastChange();
        QVERIFY(!grown.rebuilt);
        QCOMPARE(grown.trimmed, 2); // "0" and "2" left; "1" was a hidden tool entry
        QCOMPARE(grown.appended, 2);
        QCOMPARE(state.visible().first().title, QStringLiteral("4"));
        QCOMPARE(titles(state).mid(titles(state).size() - 2), (QStringList{"a", "c"}));
        QCOMPARE(state.sources(), (QStringList{"Codex", "Kimi"}));

        // A platform request placed at the start of its call lands among older entries.
        entries.add(QStringLiteral("Платформа · qwen"), AiLogKind::request, QStringLiteral("раньше"), QString(),
                    {.at = entries.entries().at(10).at});
        QVERIFY(settled(state));
        // The request takes the time of the entry at index 10, so it belongs in the middle and
        // cannot be reported as appended at the end.
        QVERIFY(state.lastChange().rebuilt);
        // The expected order is read from the log itself. Leaving out AiLogKind::tool is enough
        // because this test adds no toolResult entries, which the state would hide as well.
        QStringList expected;
        for (const AiLogEntry &entry : entries.entries())
            if (entry.kind != AiLogKind::tool)
                expected << entry.title;
        QCOMPARE(titles(state), expected);
    }

    void longEntries_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("isLong");
        QTest::newRow("2,000 characters in 30 lines") << logLines(29, 66) + QStringLiteral("\n") + QString(57, QLatin1Char('y')) << false;
        QTest::newRow("2,001 characters") << QString(2001, QLatin1Char('z')) << true;
        // Only 61 characters, so here the number of lines alone makes the entry long.
        QTest::newRow("31 short lines") << logLines(31, 1) << true;
    }
    void longEntries()
    {
        QFETCH(QString, body);
        QFETCH(bool, isLong);
        QCOMPARE(AiLogState::isLong(body), isLong);
    }

    void shortForm()
    {
        QCOMPARE(AiLogState::shortBody(logLines(40, 3)), logLines(30, 3) + QStringLiteral("…"));
        QCOMPARE(AiLogState::shortBody(QString(2500, QLatin1Char('q'))), QString(2000, QLatin1Char('q')) + QStringLiteral("…"));
        QCOMPARE(AiLogState::expandLabel(logLines(31, 1), false), QStringLiteral("Показать целиком: 61 символ, строк 31"));
        QCOMPARE(AiLogState::expandLabel(logLines(31, 1), true), QStringLiteral("Свернуть"));
    }

    void copyMarks()
    {
        AiLog &entries = onLog();
        AiLogState state(entries);
        entries.add(QStringLiteral("Codex"), AiLogKind::request, QStringLiteral("Задача"), QStringLiteral("сделай"),
                    {.context = QStringLiteral("Альфа")});
        entries.add(QStringLiteral("Codex"), AiLogKind::response, QStringLiteral("Ответ"), QStringLiteral("готово"),
                    {.meta = QStringLiteral("ответ 3 ток.")});
        QVERIFY(settled(state));
        // Held by value, so both entries stay usable whatever the state does with its visible list
        // during the waits below.
        const AiLogEntry first = state.visible().at(0);
        const AiLogEntry second = state.visible().at(1);
        state.copyEntry(first.seq);
        QCOMPARE(QGuiApplication::clipboard()->text(), first.copyText());
        QCOMPARE(state.copiedSeq(), first.seq);
        state.copyEntry(second.seq);
        QCOMPARE(state.copiedSeq(), second.seq);
        QElapsedTimer marked;
        marked.start();
        // The mark goes away by itself, and 0 means that nothing is marked. The clock starts just
        // after the second copy, so it reads slightly less than the time the mark really lasted.
        QTRY_COMPARE_WITH_TIMEOUT(state.copiedSeq(), 0, 3000);
        QVERIFY(marked.elapsed() >= 1400);

        state.copyVisible();
        QCOMPARE(QGuiApplication::clipboard()->text(), first.copyText() + QStringLiteral("\n\n") + second.copyText());
        // The meta line stands between the entry's heading and its body.
        QVERIFY(second.copyText().contains(QStringLiteral("\nответ 3 ток.\nготово")));
        // Copying the whole visible list is marked with -1 instead of an entry's number.
        QCOMPARE(state.copiedSeq(), -1);
    }

    // The list shows the log without holding it in a text widget, follows the end, and leaves a user
    // who scrolled up where they are.
    void listFollowsTheEnd()
    {
        AiLog &entries = onLog();
        // Bodies have one to seven lines, so row heights differ and a position cannot be had by
        // multiplying one height.
        for (int i = 0; i < 200; ++i)
            entries.add(QStringLiteral("Claude Code"), AiLogKind::response, QStringLiteral("Ответ ") + QString::number(i),
                        logLines(i % 7 + 1, 50));
        AiLogScreen screen(&entries);
        screen.resize(600, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        AiLogListView *list = screen.list();
        QScrollBar *bar = list->verticalScrollBar();
        // The range must be above zero first: before the layout both value and maximum are 0, and
        // comparing them alone would pass at once.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QVERIFY(screen.findChildren<QPlainTextEdit *>().isEmpty());
        QVERIFY(screen.findChildren<QTextEdit *>().isEmpty());
        // Two pixels above the lower edge must lie in the last row. Rows count from 0, so 200
        // entries end at 199.
        QCOMPARE(list->rowAt(list->viewport()->height() - 2), 199);

        entries.add(QStringLiteral("Claude Code"), AiLogKind::response, QStringLiteral("ещё"), QStringLiteral("x"));
        QVERIFY(settled(screen.state()));
        QTRY_VERIFY(bar->value() == bar->maximum());
        QCOMPARE(list->rowAt(list->viewport()->height() - 2), 200);

        bar->setValue(bar->maximum() - 300);
        const int kept = bar->value();
        entries.add(QStringLiteral("Claude Code"), AiLogKind::response, QStringLiteral("и ещё"), QStringLiteral("y"));
        QVERIFY(settled(screen.state()));
        // Gives a scroll queued for a later turn the chance to run; without these turns the check
        // could pass before an unwanted jump.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), kept);

        // Follow off: no jump even at the end; on again: at the end at once.
        screen.followButton()->click();
        QVERIFY(!screen.state().follow());
        QCOMPARE(screen.followButton()->toolTip(), QStringLiteral("Прокручивать к новым"));
        screen.followButton()->click();
        // Compared without waiting: switching follow on scrolls during the click itself, from the
        // place 300 pixels up where the list was left.
        QCOMPARE(bar->value(), bar->maximum());

        // The controls of an entry: expand a long one, copy one.
        entries.add(QStringLiteral("Codex"), AiLogKind::toolResult, QStringLiteral("длинный"), logLines(80, 10));
        QVERIFY(settled(screen.state()));
        QTRY_VERIFY(bar->value() == bar->maximum());
        const int row = int(screen.state().visible().size()) - 1;
        // The expanded state is kept by the entry's number, not by its row.
        const qint64 seq = screen.state().visible().at(row).seq;
        const int before = list->rowRect(row).height();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->expandRect(row).center());
        QVERIFY(screen.state().isExpanded(seq));
        // The short form shows 30 of the 80 lines, so 50 are added. Asking for more than 400
        // pixels needs just over 8 per line, which leaves room for different fonts.
        QVERIFY(list->rowRect(row).height() > before + 40 * 10);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->copyRect(list->rowAt(10)).center());
        // Asks for the row at y 10 again, which is right only as long as the click on the copy
        // control does not scroll the list.
        QCOMPARE(screen.state().copiedSeq(), screen.state().visible().at(list->rowAt(10)).seq);

        // A double click opens that one entry's text for selection; new output keeps it open, Escape closes it.
        const int picked = list->rowAt(300);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(200, list->rowRect(picked).bottom() - 30));
        QVERIFY(list->selection());
        QCOMPARE(list->selection()->toPlainText(), screen.state().visible().at(picked).body);
        entries.add(QStringLiteral("Claude Code"), AiLogKind::info, QStringLiteral("поток"), QStringLiteral("z"));
        QVERIFY(settled(screen.state()));
        QVERIFY(list->selection());
        QTest::keyClick(list->selection(), Qt::Key_Escape);
        QVERIFY(!list->selection());
    }

    // A wrapped body line never parts a character made of two UTF-16 units: each drawn piece is whole
    // text, and the pieces together are the body, at any width.
    void wrapKeepsWholeCharacters()
    {
        AiLog &entries = onLog();
        // Emoji pairs start at odd units in the first line and at even ones in the second, so a cut every
        // `columns` units falls inside a pair in one of them, whatever the width.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        // The x takes unit 0, so the first line's pairs start at 1, 3, 5 and so on. A cut after 40
        // units would part the pair at 39 and 40 there, while in the second line the pairs at 38
        // and 40 stay whole; a cut after 41 does the opposite.
        const QString body = QStringLiteral("x") + emoji.repeated(60) + QStringLiteral("\n") + emoji.repeated(60);
        entries.add(QStringLiteral("Claude Code"), AiLogKind::response, QStringLiteral("Ответ"), body);
        AiLogScreen screen(&entries);
        QVERIFY(settled(screen.state()));
        auto *list = screen.findChild<AiLogListView *>();
        QVERIFY(list);
        for (const int width : {600, 451, 420}) {
            screen.resize(width, 720);
            screen.show();
            QCoreApplication::processEvents();
            // A new device for each width, so the pieces of one rendering do not mix with those of
            // the next.
            AiLogTextDevice device(list->size());
            list->render(&device);
            QString drawn;
            for (const QString &run : std::as_const(device.engine.runs)) {
                QVERIFY2(run.isValidUtf16(), qPrintable(QStringLiteral("a piece parts a pair at %1 px").arg(width)));
                // Keeps a piece only if nothing is left after removing the emoji and x, which
                // picks out the body and skips text such as the entry's title.
                if (!run.isEmpty() && QString(run).remove(emoji).remove(QLatin1Char('x')).isEmpty())
                    drawn += run;
            }
            QCOMPARE(drawn, QString(body).remove(QLatin1Char('\n')));
        }
        testshots::shoot(&screen, QStringLiteral("ai-log-wrapped-emoji"));
    }

    // A stored token shows nowhere: not in the entries, the chips, the copied text.
    void canaryNeverShows()
    {
        AiLog &entries = onLog();
        AiLogScreen screen(&entries);
        // Puts the token into each text field of an entry: source, title, body, context and meta,
        // and in the body both after a header name and in a URL parameter.
        entries.add(QStringLiteral("Платформа · ") + canary, AiLogKind::error, QStringLiteral("Ошибка ") + canary,
                    QStringLiteral("Authorization: Bearer ") + canary + QStringLiteral("\nurl ?t=") + canary,
                    {.context = canary, .meta = QStringLiteral("ключ ") + canary});
        // The second way in is a platform record. Its message holds the token in Base64 behind
        // "me:", and those three bytes encode to exactly four characters, so the token's own
        // encoding follows unchanged and can be searched for below.
        entries.addPlatform(Json{{"id", 1}, {"model", canary.toStdString()}, {"project", "p"},
                                 {"messages", Json::array({Json{{"role", "user"}, {"text", QByteArray(QByteArray("Basic ") + QByteArray(QByteArray("me:") + canary.toUtf8()).toBase64()).toStdString()}}})},
                                 {"error", canary.toStdString()}});
        QVERIFY(settled(screen.state()));
        screen.state().copyVisible();
        // With nothing visible the searches below would find nothing and prove nothing.
        QVERIFY(!screen.state().visible().isEmpty());
        QString seen = QGuiApplication::clipboard()->text();
        for (const AiLogEntry &entry : screen.state().visible())
            seen += entry.source + entry.title + entry.body + entry.context + entry.meta;
        seen += chipLabels(screen).join(QLatin1Char(' '));
        QVERIFY2(!seen.contains(QStringLiteral("8c41d07e")), qPrintable(seen));
        // Sixteen Base64 characters stand for the first twelve bytes of the token, so a shortened
        // copy of the encoded form is found as well.
        QVERIFY2(!seen.contains(QString::fromLatin1(canary.toUtf8().toBase64()).left(16)), qPrintable(seen));
    }

    // At the panel's real size every control and text fits, in both themes, empty and with entries
    // from two sources (their chips).
    void layoutAtPanelSize_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::newRow("empty") << false;
        QTest::newRow("with entries") << true;
    }
    void layoutAtPanelSize()
    {
        QFETCH(bool, filled);
        AiLog &entries = onLog();
        if (filled) {
            entries.add(QStringLiteral("Claude Code"), AiLogKind::response, QStringLiteral("Ответ"), logLines(3, 60));
            entries.add(QStringLiteral("Codex"), AiLogKind::tool, QStringLiteral("Команда"), QStringLiteral("$ ls -la"));
            entries.add(QStringLiteral("Codex"), AiLogKind::toolResult, QStringLiteral("Команда · код 0"), logLines(40, 20));
        }
        AiLogScreen screen(&entries);
        // An empty log sends no change, so waiting for one would time out and fail the "empty"
        // row.
        if (filled)
            QVERIFY(settled(screen.state()));
        LAYOUT_CHECK(&screen, layoutcheck::aiLogPanelSize, QStringLiteral("AI log"));
    }

    void hostShowsTheScreen()
    {
        SettingsHost host(new QWidget);
        host.resize(1280, 800);
        // Unlike the tests above, this one goes through AiLog::instance(), and access depends on
        // the token stored in initTestCase().
        QVERIFY(AiLog::instance().refreshAccess());
        AiLogPanel::instance().open();
        // Looked up straight after open(), with no turn of the event loop: the host builds the
        // screen during that call.
        AiLogScreen *screen = host.findChild<AiLogScreen *>();
        QVERIFY(screen);
        screen->closeButton()->click();
        QVERIFY(!AiLogPanel::instance().isOpen());
    }

    void hotkey()
    {
        QWidget target;
        AiLogHotkey::listen();
        // A second listen() must not add a second handler. With two, one press would open the
        // panel and close it again, and the first isOpen() check below would fail.
        AiLogHotkey::listen();
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setToken(QString())));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!AiLogHotkey::onKey(key)); // no token, nothing
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setToken(canary)));
        // These three events each differ from the right one in a single point: the modifier, the
        // event type or the key.
        QVERIFY(!AiLogHotkey::onKey(QKeyEvent(QEvent::KeyPress, Qt::Key_L, Qt::MetaModifier | Qt::ShiftModifier)));
        QVERIFY(!AiLogHotkey::onKey(QKeyEvent(QEvent::KeyRelease, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier)));
        QVERIFY(!AiLogHotkey::onKey(QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier)));
        // Through the program's key handling: open, then closed by the second press; a held key does nothing.
        press(&target, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(AiLogPanel::instance().isOpen());
        // If the repeat counted as a press, it would close the panel that the first press opened.
        press(&target, Qt::ControlModifier | Qt::ShiftModifier, true);
        QVERIFY(AiLogPanel::instance().isOpen());
        press(&target, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!AiLogPanel::instance().isOpen());
    }
};

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included here
// for the slots to be found.
TRELK_TEST_MAIN(TestAiLogScreen)
#include "test_ai_log_screen.moc"
