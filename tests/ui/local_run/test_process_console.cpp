/*
 * Runs real shell scripts in the process console and checks the text it shows, its status line,
 * its buttons and the answer it gives when closed. Most tests open it through
 * ProcessConsole::show() on a Navigator, find the window with openConsole(), wait for a state,
 * press a button and await the answer last, since it arrives only once the console is closed.
 * Others build the console or its ProcessConsoleState directly where no navigation is needed. The
 * checks on process trees read /proc and so need Linux.
 */
#include "layout_check.h"
#include "services/agents/child_process.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/local_run/process_console.h"

#include "test_env.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// Returns a function and starts nothing itself: the process begins when the console calls it. The
// script is captured by value, so it stays valid after this function has returned.
ProcessStarter shell(const QString &script)
{
    return [script] { return ChildProcess::start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {}); };
}

// A process that still runs (a zombie has ended).
bool alive(qint64 pid)
{
    // A file that can't be opened means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain spaces or a ")", so the last ")" is searched. In "42 (sleep) Z 1" it is at index 9,
    // and the letter is at 11.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// Joins the visible labels with "|", for example "Сборка|готово|" and then the hint. Comparing the
// whole string also proves that no further label is showing.
QString statusOf(ProcessConsole *console)
{
    QStringList texts;
    for (QLabel *label : console->findChildren<QLabel *>())
        if (label->isVisibleTo(console))
            texts << label->text();
    return texts.join(QLatin1Char('|'));
}

// Finds a visible button by its exact text, or returns null, which the tests use to check that a
// button is absent.
QPushButton *button(ProcessConsole *console, const QString &text)
{
    for (QPushButton *candidate : console->findChildren<QPushButton *>())
        if (candidate->text() == text && candidate->isVisibleTo(console))
            return candidate;
    return nullptr;
}

} // namespace

// The console streams a child's output, caps it, reports how it ended and ends the child's whole tree.
class TestProcessConsole : public QObject {
    Q_OBJECT

    QStackedWidget *stack = nullptr;
    // Works on the stack, so it is created after it and deleted before it.
    Navigator *navigator = nullptr;

    // Waits up to five seconds for a console to be visible. The result of the wait is dropped and
    // the last console found is returned, so it is null when there was none, and callers check it
    // before use.
    ProcessConsole *openConsole()
    {
        ProcessConsole *found = nullptr;
        (void)QTest::qWaitFor([&] {
            found = stack->window()->findChild<ProcessConsole *>();
            return found && found->isVisible();
        }, 5000);
        return found;
    }

private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    void init()
    {
        // Each test gets a fresh stack, so the search in openConsole() can't come upon a console
        // of an earlier test.
        stack = new QStackedWidget;
        stack->resize(900, 700);
        navigator = new Navigator(stack);
        stack->show();
    }

    void cleanup()
    {
        delete navigator;
        delete stack;
    }

    // Covers the shortening of long output: up to 200,000 characters stay as they are, and beyond
    // that about the last 100,000 are kept behind a notice, starting at a whole line where
    // possible.
    void tail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // 250,000 characters in all, so the cut falls at index 150,000, which is exactly the line
        // feed after "x". A line feed at the cut itself counts, and the kept text starts with
        // "kept".
        const QString lines = QString(149999, QLatin1Char('a')) + QStringLiteral("x\nkept") + QString(99995, QLatin1Char('b'));
        QTest::newRow("exactly the cap") << QString(200000, QLatin1Char('a')) << QString(200000, QLatin1Char('a'));
        QTest::newRow("behind the first line feed from the cut on")
            << lines << QStringLiteral("… начало вывода обрезано …\nkept") + QString(99995, QLatin1Char('b'));
        // With no line to start from, exactly the last 100,000 characters are kept.
        const QString noBreak = QString(250000, QLatin1Char('c'));
        QTest::newRow("no line feed after the cut")
            << noBreak << QStringLiteral("… начало вывода обрезано …\n") + QString(100000, QLatin1Char('c'));
        // Starting behind this line feed would leave nothing, so the text is kept from the cut:
        // 99,999 letters and the line feed.
        QTest::newRow("the only line feed is the last character")
            << QString(249999, QLatin1Char('d')) + QLatin1Char('\n')
            << QStringLiteral("… начало вывода обрезано …\n") + QString(99999, QLatin1Char('d')) + QLatin1Char('\n');
    }

    void tail()
    {
        QFETCH(QString, text);
        QTEST(ProcessConsole::tail(text), "expected");
    }

    // The hint and the true answer both depend on exit code 0. The script prints nothing, so the
    // field stays empty and its placeholder is not part of the text.
    void quietSuccessShowsTheHint()
    {
        auto answer = ProcessConsole::show(navigator, QStringLiteral("Сборка"), shell(QStringLiteral("exit 0")),
                                           QStringLiteral("Откройте http://127.0.0.1:8080"));
        ProcessConsole *console = openConsole();
        QVERIFY(console);
        auto *output = console->findChild<QPlainTextEdit *>();
        QCOMPARE(output->placeholderText(), QStringLiteral("Ожидание вывода…"));
        QCOMPARE(output->size(), QSize(780, 460));
        QTRY_COMPARE(statusOf(console), QStringLiteral("Сборка|готово|Откройте http://127.0.0.1:8080"));
        QCOMPARE(output->toPlainText(), QString());
        // Once the process has ended there is nothing to stop, and the button is gone.
        QVERIFY(!button(console, QStringLiteral("Остановить")));
        button(console, QStringLiteral("Закрыть"))->click();
        QCOMPARE(testenv::await(std::move(answer)), std::optional<bool>(true));
    }

    // Prints 25,000 times 10 characters, 250,000 in all, which is above the cap, so the start must
    // be cut while the last line, number 24999, survives. The failure must also hide the hint and
    // give the answer false.
    void longOutputFailing()
    {
        // 25,000 lines of ten characters, then exit 3.
        auto answer = ProcessConsole::show(navigator, QStringLiteral("Лог"),
                                           shell(QStringLiteral("i=0; while [ $i -lt 25000 ]; do printf '%09d\\n' $i; i=$((i+1)); done; exit 3")),
                                           QStringLiteral("не показывать"));
        ProcessConsole *console = openConsole();
        QVERIFY(console);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(console).contains(QStringLiteral("ошибка, код 3")), 30000);
        const QString output = console->state()->output();
        QVERIFY(output.size() <= 200000);
        QVERIFY(output.startsWith(QStringLiteral("… начало вывода обрезано …\n")));
        QVERIFY(output.endsWith(QStringLiteral("000024999\n")));
        // The field must match the state after shortening as well, so text cut from the state has
        // to leave the field too.
        QCOMPARE(console->findChild<QPlainTextEdit *>()->toPlainText(), output);
        QVERIFY(!statusOf(console).contains(QStringLiteral("не показывать")));
        button(console, QStringLiteral("Скопировать"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), output);
        button(console, QStringLiteral("Закрыть"))->click();
        QCOMPARE(testenv::await(std::move(answer)), std::optional<bool>(false));
    }

    // The bytes 320 and 237 (octal) form one letter, "П", but arrive 0.2 s apart, so the decoder
    // has to keep the first half until the second comes. The byte 377 is never valid in UTF-8 and
    // becomes U+FFFD without disturbing the text around it.
    void utf8AcrossPiecesAndMalformed()
    {
        ProcessConsoleState state(shell(QStringLiteral("printf '\\320'; sleep 0.2; printf '\\237 ok \\377\\n'")));
        QTRY_VERIFY(!state.running());
        QCOMPARE(state.output(), QStringLiteral("П ok \uFFFD\n"));
        QCOMPARE(state.exitCode(), std::optional<int>(0));
    }

    // A carriage return takes the cursor back to the line's start, as a terminal shows it: a progress bar
    // stays one line, a shorter text overwrites the start of a longer one, "\r\n" is a plain line break,
    // also when the two come in different pieces.
    void carriageReturnRewritesTheLine()
    {
        auto answer = ProcessConsole::show(navigator, QStringLiteral("Сборка"),
                                           shell(QStringLiteral("i=0; while [ $i -le 1000 ]; do printf 'загрузка %d%%\\r' $i; i=$((i+1)); done; "
                                                                "printf '\\nab\\r\\nabcdef\\rXY\\nhalf\\r'; sleep 0.2; printf '\\nnext\\n'")));
        ProcessConsole *console = openConsole();
        QVERIFY(console);
        QTRY_VERIFY_WITH_TIMEOUT(!console->state()->running(), 30000);
        // The 1,001 progress texts leave just the last one. "XY" replaces the first two letters of
        // "abcdef" and the rest stays, giving "XYcdef". The "\r" after "half" and the "\n" that
        // follows 0.2 s later make a single line break.
        const QString expected = QStringLiteral("загрузка 1000%\nab\nXYcdef\nhalf\nnext\n");
        QCOMPARE(console->state()->output(), expected);
        auto *output = console->findChild<QPlainTextEdit *>();
        QCOMPARE(output->toPlainText(), expected);
        // Five lines that each end in a line feed, plus the empty block after the last one.
        QCOMPARE(output->document()->blockCount(), 6);
        button(console, QStringLiteral("Закрыть"))->click();
        QCOMPARE(testenv::await(std::move(answer)), std::optional<bool>(true));
    }

    // The shell starts a sleep in the background and writes down its pid, so the test can tell
    // whether closing the console reaches a grandchild and not just the shell. An interrupted
    // process gives the answer false.
    void closingEndsTheWholeTree()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        auto answer = ProcessConsole::show(navigator, QStringLiteral("Приложение"),
                                           shell(QStringLiteral("sleep 300 & echo $! > '%1'; echo started; wait").arg(pidFile)));
        ProcessConsole *console = openConsole();
        QVERIFY(console);
        // "started" is printed after the pid has been written, so the file is complete once this
        // text arrives.
        QTRY_VERIFY(console->state()->output().contains(QStringLiteral("started")));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 grandchild = file.readAll().trimmed().toLongLong();
        QVERIFY(alive(grandchild));
        QCOMPARE(statusOf(console), QStringLiteral("Приложение|выполняется"));
        LAYOUT_CHECK(console, console->size(), QStringLiteral("process console, running"));
        // While the process runs, the close button has a different text, which warns that closing
        // interrupts it.
        button(console, QStringLiteral("Закрыть и прервать"))->click();
        QCOMPARE(testenv::await(std::move(answer)), std::optional<bool>(false));
        // The process may take a moment to disappear, so its end is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(grandchild), 10000);
    }

    // Unlike closing, stopping leaves the console open: the whole tree ends, the status turns to
    // an error and the plain close button appears.
    void stopEndsTheTree()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        ProcessConsole console(QStringLiteral("Задача"), shell(QStringLiteral("sleep 300 & echo $! > '%1'; echo started; wait").arg(pidFile)), {});
        console.show();
        QTRY_VERIFY(console.state()->output().contains(QStringLiteral("started")));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 grandchild = file.readAll().trimmed().toLongLong();
        button(&console, QStringLiteral("Остановить"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!console.state()->running(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(grandchild), 10000);
        // Only the start of the text is compared, so the test does not depend on the exact code of
        // a stopped process.
        QVERIFY(statusOf(&console).startsWith(QStringLiteral("Задача|ошибка, код ")));
        QVERIFY(button(&console, QStringLiteral("Закрыть")));
    }

    // A stop asked for while the process is still starting ends it once it is there.
    void stopWhileStarting()
    {
        ProcessConsoleState state(shell(QStringLiteral("sleep 300")));
        state.stop();
        // The script would sleep for 300 seconds, so ending within ten shows that the early stop
        // was not lost.
        QTRY_VERIFY_WITH_TIMEOUT(!state.running(), 10000);
        QCOMPARE(state.exitCode(), std::optional<int>(-1));
    }

    // When the program can't be started, the console reports code -1 and puts the reason into the
    // output, where a user can read and copy it.
    void failedStart()
    {
        auto answer = ProcessConsole::show(navigator, QStringLiteral("Запуск"), [] {
            return ChildProcess::start(QStringLiteral("/nonexistent/tool"), {}, {});
        }, QStringLiteral("подсказка"));
        ProcessConsole *console = openConsole();
        QVERIFY(console);
        QTRY_VERIFY(statusOf(console).contains(QStringLiteral("ошибка, код -1")));
        QVERIFY(console->state()->output().startsWith(QLatin1Char('\n')));
        QVERIFY(console->state()->output().endsWith(QLatin1Char('\n')));
        // More than the two line feeds checked above, so there is some message between them.
        QVERIFY(console->state()->output().size() > 2);
        LAYOUT_CHECK(console, console->size(), QStringLiteral("process console, failed"));
        QVERIFY(button(console, QStringLiteral("Закрыть")));
        // Dismissed without the button: this way of closing must complete the answer as well.
        console->reject();
        QCOMPARE(testenv::await(std::move(answer)), std::optional<bool>(false));
    }

    // Checks that a very long title and a long hint fit into the console's own size after a
    // success, the case in which the hint is visible.
    void layoutWithHintAndOutput()
    {
        ProcessConsole console(QStringLiteral("Сборка компонента «Очень длинное имя компонента для проверки заголовка»"),
                               shell(QStringLiteral("echo 'строка вывода'; exit 0")),
                               QStringLiteral("Готово: откройте приложение в браузере по адресу http://127.0.0.1:5173 и "
                                              "проверьте, что главная страница открывается без ошибок в консоли."));
        console.show();
        QTRY_VERIFY(!console.state()->running());
        LAYOUT_CHECK(&console, console.size(), QStringLiteral("process console, done with hint"));
    }
};

TRELK_TEST_MAIN(TestProcessConsole)
#include "test_process_console.moc"
