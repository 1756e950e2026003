/*
 * Runs the helpers of agent setup against real child processes and fixed strings. Terminal output
 * is reduced to plain text, a program is run to its end or its time limit, another is kept open
 * for typed input, and a console window is opened through a recorder. The asynchronous calls are
 * driven to their result by testenv::await, which gives an optional, so a case checks that first
 * and the value inside it second.
 */
#include "services/agent_sessions/claude_login.h"
#include "services/agent_setup/console_windows.h"
#include "services/agent_setup/setup_process.h"
#include "services/agent_setup/terminal_text.h"

#include "console_recorder.h"
#include "test_env.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;

class TestSetupProcess : public QObject {
    Q_OBJECT
    SavedPath _path;

private Q_SLOTS:
    // Qt Test calls this after every case, also a failed one, so the restore does not depend on a
    // case reaching its last line.
    void cleanup()
    {
        _path.restore();
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        // A move to the right becomes one space whatever its distance, here 3 columns, so that
        // words drawn apart do not run together.
        QTest::newRow("cursor forward") << "a\x1B[3Cb" << "a b";
        QTest::newRow("cursor position") << "a\x1B[12;1Hb" << "a\nb";
        QTest::newRow("colours") << "\x1B[1;32mgreen\x1B[0m" << "green";
        QTest::newRow("hyperlink with its target") << "go \x1B]8;;https://example.com/x\x07here\x1B]8;;\x07 now"
                                                   << "go here now";
        // The x after the ESC backslash terminator is the text of the link, the only part that
        // survives.
        QTest::newRow("hyperlink ended by ESC backslash") << "\x1B]8;;https://a.b\x1B\\x\x1B]8;;\x1B\\" << "x";
        // The literal is split because D and b are hex digits: written together, the compiler
        // would read them as part of the \x1B escape.
        QTest::newRow("two-character escape") << "a\x1B" "Db" << "ab";
        QTest::newRow("control characters, tab kept") << QString("a\x07\tb\x7F") << "a\tb";
        QTest::newRow("line endings") << "one\r\ntwo\rthree" << "one\ntwo\nthree";
    }
    void plainText()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(plain(raw), shown);
    }

    void lastLinesOfText()
    {
        QCOMPARE(lastLine("  \n  first  \n\n  second  \n   "), QString("second"));
        QCOMPARE(lastLine(""), QString());
        QCOMPARE(lastLine("\x1B[31mfailed\x1B[0m\r\n"), QString("failed"));
        QStringList ten;
        for (int i = 1; i <= 10; ++i)
            ten << QString("  line %1  ").arg(i);
        // Of ten lines the last six remain. The blank tail does not count towards them, and
        // trailing spaces go while the indentation stays.
        QCOMPARE(lastLines(ten.join("\n") + "\n\n"), QString("  line 5\n  line 6\n  line 7\n  line 8\n  line 9\n  line 10"));
        QCOMPARE(lastLines("a\n\nb"), QString("a\nb"));
    }

    void typedCommand()
    {
        // Only the argument with a space gets quotes.
        QCOMPARE(ConsoleWindows::typed({"C:\\Program Files\\claude.exe", "auth", "login"}),
                 QString("\"C:\\Program Files\\claude.exe\" auth login"));
    }

    void runToTheEnd()
    {
        const std::optional<SetupRun> missing = testenv::await(SetupProcess::run({"x-no-such-program"}));
        QVERIFY(missing);
        // A program that cannot be started still yields a run, with 127 as a shell gives for an
        // unknown command. The prefix is 19 characters long, so a longer output proves that a
        // reason follows it.
        QCOMPARE(missing->exitCode, 127);
        QVERIFY2(missing->output.startsWith("x-no-such-program: ") && missing->output.size() > 19, qPrintable(missing->output));

        // The pauses keep the writes to the two streams apart, so their order in the joined output
        // is predictable. The last piece has no line end and must arrive all the same.
        const std::optional<SetupRun> both =
            testenv::await(SetupProcess::run({"sh", "-c", "printf 'out\\n'; sleep 0.2; printf 'err\\n' >&2; sleep 0.2; printf 'end'; exit 3"}));
        QVERIFY(both);
        QCOMPARE(both->exitCode, 3);
        QCOMPARE(both->output, QString("out\nerr\nend"));

        // Standard input is closed at once: a program reading it ends instead of hanging.
        const std::optional<SetupRun> reader = testenv::await(SetupProcess::run({"sh", "-c", "cat; echo done"}, 5s));
        QVERIFY(reader);
        QCOMPARE(reader->exitCode, 0);
        QCOMPARE(reader->output, QString("done\n"));
    }

    void runPastItsLimit()
    {
        QElapsedTimer clock;
        clock.start();
        const std::optional<SetupRun> slow = testenv::await(SetupProcess::run({"sh", "-c", "echo started; sleep 30"}, 2s), 15000);
        QVERIFY(slow);
        // Waiting for the sleep would take 30 s; the bound of 10 s tells that from a stop at the 2
        // s limit and leaves room for a slow machine.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(slow->exitCode, 124);
        // What the program printed before the limit is kept, and the notice follows after a blank
        // line.
        QCOMPARE(slow->output, QString("started\n\nне закончилось за 2 с (timed out)"));
    }

    // A sign-in command: output piece by piece, a code written to it, its end.
    void interactiveProcess()
    {
        QTemporaryDir dir;
        const QString scenario = dir.filePath("scenario.txt");
        const QString received = dir.filePath("received.txt");
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("expect go\nout Откройте страницу\nerr warning on stderr\nexpect ABCD\nout thanks\nexit 5\n");
        file.close();
        // The child takes its environment at launch, so both variables have to be set before
        // start().
        qputenv("FAKE_AGENT_SCENARIO", scenario.toUtf8());
        qputenv("FAKE_AGENT_RECEIVED", received.toUtf8());

        QString startError;
        const auto started = testenv::await(SetupProcess::start({testenv::fakeAgent(), "login"}, &startError));
        QVERIFY(started && *started);
        const std::shared_ptr<SetupProcess> process = *started;
        QString output;
        // Connecting after the start loses nothing, because the script prints only once it has
        // received "go".
        connect(process.get(), &SetupProcess::output, this, [&](const QString &piece) { output += piece; });
        process->write("go\n");
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("warning on stderr"), 10000);
        QVERIFY(output.contains("Откройте страницу"));
        process->write("ABCD\r\n");
        const std::optional<int> code = testenv::await(process->exitCode());
        QCOMPARE(code, 5);
        QVERIFY(output.contains("thanks"));
        process->write("late"); // a closed pipe is no failure
        process->closeInput();
        QFile got(received);
        QVERIFY(got.open(QIODevice::ReadOnly));
        // Input arrives byte for byte, with the \r\n kept, and "late" is absent since the program
        // had already ended.
        QCOMPARE(QString::fromUtf8(got.readAll()), QString("args: login\ngo\nABCD\r\n"));

        QString reason;
        const auto none = testenv::await(SetupProcess::start({"x-no-such-program", "login"}, &reason));
        // A failed start still completes: the outer optional holds a value, the pointer in it is
        // null and the reason is filled in.
        QVERIFY(none && !*none);
        QVERIFY(!reason.isEmpty());
    }

    void killedProcessEnds()
    {
        QString startError;
        const auto started = testenv::await(SetupProcess::start({"sh", "-c", "sleep 30"}, &startError));
        QVERIFY(started && *started);
        (*started)->kill();
        const std::optional<int> code = testenv::await((*started)->exitCode());
        QVERIFY(code && *code != 0);
        // ended() has to be true by the time the exit code is delivered.
        QVERIFY((*started)->ended());
    }

    // The setup's console windows and the relogin of an expired agent open through the same launchers.
    void consoleWindowsOpen()
    {
        ConsoleRecorder console;
        const std::optional<bool> opened = testenv::await(ConsoleWindows::open({"claude", "auth", "login"}, "Вход в Claude Code"));
        QCOMPARE(opened, true);
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), 10000);
        QCOMPARE(console.arguments(), (QStringList{"-T", "Вход в Claude Code", "-e", "claude", "auth", "login"}));

        // Without this the wait below would be satisfied by the first window's record.
        console.forget();
        QVERIFY(!ClaudeLogin::codex().windowLaunchers());
        const std::optional<bool> relogin = testenv::await(ClaudeLogin::codex().relogin());
        QCOMPARE(relogin, true);
        QTRY_VERIFY_WITH_TIMEOUT(console.recorded(), 10000);
        QCOMPARE(console.arguments(), (QStringList{"-T", "Вход в Codex", "-e", "codex", "login"}));
    }

    void noConsoleWindow()
    {
        ConsoleRecorder none(false);
        // An empty optional does not equal false, so a call that never finishes fails here too.
        QCOMPARE(testenv::await(ConsoleWindows::open({"codex", "login"}, "Вход в Codex")), false);
        QVERIFY(!ConsoleWindows::openTerminal());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output is included after it.
TRELK_TEST_MAIN(TestSetupProcess)
#include "test_setup_process.moc"
