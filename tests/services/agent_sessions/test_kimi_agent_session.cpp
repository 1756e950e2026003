/*
 * Checks the Kimi session on two levels: free functions that build argument lists, find session
 * ids and render tool calls are compared with literal results, and whole sessions run against the
 * program at testenv::fakeAgent(). The help text in FAKE_AGENT_HELP decides whether a session
 * keeps one process open or starts one per message, so the tests that run the fake set it before
 * start(). scenario() scripts what the fake does, receivedLines() shows the arguments and input it
 * got, and listen() gathers the session's events in _events as short strings.
 */
#include "services/agent_sessions/kimi_agent_session.h"
#include "services/agent_sessions/kimi_cli.h"
#include "services/agents/agent_launch.h"

#include "core/app_error.h"
#include "fake_agent_session_test.h"
#include "test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Names --input-format with stream-json besides --print, so fromHelp() sets both capabilities and
// the session uses stream mode. turnHelp lacks that option and leads to turn mode.
const char *streamHelp = "Usage: kimi [OPTIONS]\n  --print\n  --input-format [text|stream-json]";
const char *turnHelp = "Usage: kimi [OPTIONS]\n  --print  run once";

} // namespace

class TestKimiAgentSession : public FakeAgentSessionTest {
    Q_OBJECT

public:
    TestKimiAgentSession() : FakeAgentSessionTest(40) {}

private Q_SLOTS:
    void init()
    {
        // Without this, receivedLines().value(0) could still hold the arguments of an earlier
        // test's process.
        QFile::remove(received());
        // The tests give one and the same program path different help texts, so capabilities
        // remembered from one test would choose the wrong mode in the next.
        KimiCaps::forget();
    }

    void arguments()
    {
        const KimiCaps print{true, false};
        QCOMPARE(kimiSessionArgs("", false, ""),
                 (QStringList{"--print", "--input-format", "stream-json", "--output-format", "stream-json"}));
        // mid(5) skips the five fixed arguments checked just above, leaving the order of the
        // optional ones: the session first, then the model.
        QCOMPARE(kimiSessionArgs("k2", true, "s-1").mid(5), (QStringList{"--session", "s-1", "-m", "k2"}));
        QCOMPARE(kimiTaskArgs("сделай", print, "k2"), (QStringList{"--print", "-p", "сделай", "--output-format", "stream-json", "-m", "k2"}));
        // With default capabilities --print is left out and -p alone carries the task.
        QCOMPARE(kimiTaskArgs("x", {}, ""), (QStringList{"-p", "x", "--output-format", "stream-json"}));
        // The flag with an empty id asks for the latest session through --continue. Once an id is
        // known, as in the next check, --session replaces it; mid(4) there skips -p, the text and
        // the output format pair.
        QCOMPARE(kimiTurnArgs("x", {}, "", true, ""), (QStringList{"-p", "x", "--output-format", "stream-json", "--continue"}));
        QCOMPARE(kimiTurnArgs("x", {}, "", true, "s-2").mid(4), (QStringList{"--session", "s-2"}));
        // Four arguments are just the text and the output format, so neither --continue nor
        // --session was added.
        QCOMPARE(kimiTurnArgs("x", {}, "", false, "").size(), 4);
        QCOMPARE(KimiCaps::fromHelp(streamHelp), (KimiCaps{true, true}));
        QCOMPARE(KimiCaps::fromHelp(turnHelp), (KimiCaps{true, false}));
    }

    // An id counts only after wording that announces it, and it must be long enough and contain a
    // digit. The seven characters of ab12345 are refused while the nine of x_1234567 pass. The
    // announcing words match in any letter case, but the id keeps its own case.
    void sessionIn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::newRow("resume hint") << "To resume this session: kimi -r abc12345-ff" << "abc12345-ff";
        QTest::newRow("long option") << "run KIMI --session Sess_2024x later" << "Sess_2024x";
        QTest::newRow("resuming session") << "Resuming session:: 9f8e7d6c5b" << "9f8e7d6c5b";
        QTest::newRow("session id json") << "{\"session_id\": \"a1b2c3d4e5\"}" << "a1b2c3d4e5";
        QTest::newRow("session-id equals") << "session-id='x_1234567'" << "x_1234567";
        // Ten letters are long enough, so it is the missing digit that rules this out; an ordinary
        // word after -r must not become an id.
        QTest::newRow("no digit") << "kimi -r abcdefghij" << "";
        QTest::newRow("too short") << "kimi -r ab12345" << "";
        // The number would pass as an id, but nothing before it announces a session.
        QTest::newRow("nothing") << "hello 12345678" << "";
    }
    void sessionIn()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QCOMPARE(kimiSessionIn(text), id);
    }

    void freshIdsAndTexts()
    {
        // The fixed 4 and the [89ab] class are the version and variant digits of a random UUID, so
        // an id of the right shape but another UUID version fails.
        static const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        const QString first = newKimiSessionId();
        QVERIFY2(uuid.match(first).hasMatch(), qPrintable(first));
        QVERIFY(first != newKimiSessionId());
        // A clean exit has no text. Code 1 is described as not worth repeating, 75 as temporary,
        // and a code without its own text, such as 2, is reported by number.
        QCOMPARE(kimiExitText(0), QString());
        QCOMPARE(kimiExitText(1), QStringLiteral("Kimi: ошибка без повтора — проверьте вход в Kimi (kimi login), квоту подписки и настройки Kimi"));
        QCOMPARE(kimiExitText(75), QStringLiteral("Kimi: временный сбой — лимит запросов, ошибка сервера или сети. Повторите чуть позже"));
        QCOMPARE(kimiExitText(2), QStringLiteral("Kimi завершился с кодом 2"));
    }

    // Kimi's tool names and arguments are mapped to the names the rest of the program shows. File
    // tools get file_path from path, Glob gets path from directory, and a target key that is
    // already present is kept. An unmapped tool such as Think keeps its name.
    void toolView()
    {
        const auto read = kimiToolView("ReadFile", Json{{"path", "src/a.txt"}});
        QCOMPARE(read.first, QStringLiteral("Read"));
        // Sorted keys would put file_path first, so this text also relies on Json keeping
        // insertion order and on the new key being appended.
        QCOMPARE(QString::fromUtf8(json::dump(read.second)), QStringLiteral("{\"path\":\"src/a.txt\",\"file_path\":\"src/a.txt\"}"));
        const auto shell = kimiToolView("Shell", Json{{"command", "ls"}, {"path", "x"}});
        QCOMPARE(shell.first, QStringLiteral("Bash"));
        // path is copied for file tools only; a shell call that happens to have one stays as it
        // is.
        QVERIFY(!shell.second.contains("file_path"));
        QVERIFY(kimiToolView("StrReplaceFile", Json{{"path", "a"}, {"file_path", "b"}}).second["file_path"] == Json("b"));
        QCOMPARE(kimiToolView("SearchWeb", Json::object()).first, QStringLiteral("WebSearch"));
        QCOMPARE(kimiToolView("FetchURL", Json::object()).first, QStringLiteral("WebFetch"));
        QVERIFY(kimiToolView("Glob", Json{{"directory", "src"}}).second["path"] == Json("src"));
        QVERIFY(kimiToolView("Glob", Json{{"directory", "src"}, {"path", "p"}}).second["path"] == Json("p"));
        QCOMPARE(kimiToolView("Think", Json{{"a", 1}}).first, QStringLiteral("Think"));

        QCOMPARE(kimiLine(QString("  plain  ")), QStringLiteral("plain"));
        QCOMPARE(kimiLine(QString("{\"role\":\"tool\",\"content\":\"x\"}")), QString());
        // Cut-off JSON gives an empty line instead of showing raw braces to the user.
        QCOMPARE(kimiLine(QString("{\"role\":\"assistant\"")), QString());
        // Arguments may be a string holding JSON or a plain object, and both forms occur here. The
        // eight backslashes in the source are four in the line, two after the outer parse and one
        // after the inner, giving C:\p\a.txt, which is shortened to a.txt.
        QCOMPARE(kimiLine(QString("{\"role\":\"assistant\",\"content\":\"Смотрю\",\"tool_calls\":[{\"function\":{\"name\":\"ReadFile\","
                          "\"arguments\":\"{\\\"path\\\":\\\"C:\\\\\\\\p\\\\\\\\a.txt\\\"}\"}},{\"function\":{\"name\":\"Shell\",\"arguments\":{\"command\":\"ls -la\"}}}]}")),
                 QStringLiteral("Смотрю\n· ReadFile a.txt\n· Shell ls -la"));
    }

    // Stream mode: one process for the chat; a message with tool calls does not end the turn.
    void streamMode()
    {
        qputenv("FAKE_AGENT_HELP", streamHelp);
        // The fake waits for the user message before answering, so the events of the start can be
        // checked on their own first.
        scenario({"expect \"role\":\"user\"",
                  "out {\"role\":\"assistant\",\"content\":\"Смотрю\",\"tool_calls\":[{\"id\":\"1\",\"function\":{\"name\":\"ReadFile\",\"arguments\":\"{\\\"path\\\":\\\"a.txt\\\"}\"}}]}",
                  "out {\"role\":\"tool\",\"content\":\"…\"}",
                  "out {\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"Готово\"}]}",
                  "err To resume this session: kimi -r 7a7a7a7a-1"});
        QTemporaryDir folder;
        // The stored id carries another agent's prefix, so it is not resumed and the session makes
        // a fresh id.
        KimiAgentSession session(folder.path(), testenv::fakeAgent(), "k2", "codex:th-1");
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        QVERIFY(session.streamMode());
        QVERIFY(session.alive());
        QTRY_COMPARE(_events.size(), 2);
        QCOMPARE(_events.at(0), QStringLiteral("model k2"));
        // What follows the prefix is the new id; 36 is the length of a UUID with its hyphens.
        const QString fresh = _events.at(1).mid(QString("session kimi:").size());
        QVERIFY2(_events.at(1).startsWith("session kimi:") && fresh.size() == 36, qPrintable(_events.at(1)));
        QVERIFY(testenv::awaitVoid(session.send("привет")));
        QTRY_VERIFY(_events.contains("session kimi:7a7a7a7a-1"));
        QTRY_VERIFY(_events.contains("done"));
        // The events at indexes 2 to 5 must be adjacent: the tool's own reply adds none, and the
        // id read from the error stream may not fall between them.
        QCOMPARE(_events.mid(2, 4), (QStringList{"text Смотрю", "tool Read {\"path\":\"a.txt\",\"file_path\":\"a.txt\"}",
                                                  "text Готово", "done"}));
        // The id announced to listeners must be the one given to the program, or a later resume
        // would name a session that does not exist.
        QCOMPARE(receivedLines().value(0),
                 "args: --print --input-format stream-json --output-format stream-json --session " + fresh + " -m k2");
        QCOMPARE(receivedLines().value(1), QStringLiteral("{\"role\":\"user\",\"content\":\"привет\"}"));
        // An interrupt ends the stream; the chat starts a new session for the next message.
        QVERIFY(testenv::awaitVoid(session.interrupt()));
        QTRY_VERIFY(_events.contains("exit 0"));
        QVERIFY(!session.alive());
        QVERIFY_THROWS_EXCEPTION(AppError, testenv::awaitVoid(session.send("ещё")));
    }

    // Turn mode: a process per message; the first answer without an id continues the latest session.
    void turnMode()
    {
        qputenv("FAKE_AGENT_HELP", turnHelp);
        QTemporaryDir folder;
        KimiAgentSession session(folder.path(), testenv::fakeAgent(), "", "");
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        QVERIFY(!session.streamMode());
        QVERIFY(session.alive());
        // Between messages the session is alive without a process, so callers cannot take a
        // missing pid as the end of the chat.
        QVERIFY(!session.pid());

        scenario({"out {\"role\":\"assistant\",\"content\":\"Ответ 1\"}", "exit 0"});
        // Exactly at the limit the text still goes on the command line. The letter takes two bytes
        // in UTF-8, so a limit counted in bytes would fail here.
        const QString exact(KimiAgentSession::longMessage, QChar(u'я'));
        QVERIFY(testenv::awaitVoid(session.send(exact)));
        QTRY_VERIFY(_events.contains("done"));
        // No id came from the program, so an empty one is announced; it stands for the latest
        // session and makes the next turn use --continue.
        QCOMPARE(_events, (QStringList{"text Ответ 1", "session kimi:", "done"}));
        QCOMPARE(receivedLines().value(0), "args: --print -p " + exact + " --output-format stream-json");

        // Longer than the limit: through the message file, which is gone after the turn.
        _events.clear();
        QFile::remove(received());
        scenario({"file " + KimiAgentSession::messageFile, "exit 0"});
        const QString longer = exact + QStringLiteral("!");
        QVERIFY(testenv::awaitVoid(session.send(longer)));
        QTRY_VERIFY(_events.contains("done"));
        // The status shows the first 40 characters of the message, which proves the fake could
        // read the file during the turn. The empty session id is not announced a second time.
        QCOMPARE(_events, (QStringList{"status " + longer.left(40), "done"}));
        QCOMPARE(receivedLines().value(0), QStringLiteral("args: --print -p Прочитай файл .trelk-message.md в этой папке — в нём "
                                                          "сообщение целиком — и выполни написанное в нём. --output-format stream-json --continue"));
        // Removed on a worker once the turn is over.
        QTRY_VERIFY(!QFile::exists(folder.filePath(".trelk-message.md")));

        // A failed turn ends the session with its code.
        _events.clear();
        scenario({"err rate limited, try later", "exit 75"});
        QVERIFY(testenv::awaitVoid(session.send("снова")));
        QTRY_VERIFY(_events.contains("exit 75"));
        // A failed turn gives no done event, so a listener has to treat the exit as the end of the
        // turn as well.
        QCOMPARE(_events, (QStringList{"status rate limited, try later", "exit 75"}));
        QVERIFY(!session.alive());
    }

    // A stored id resumes by name; an interrupted turn ends the turn, not the session.
    void turnModeResumesAndInterrupts()
    {
        qputenv("FAKE_AGENT_HELP", turnHelp);
        QTemporaryDir folder;
        KimiAgentSession session(folder.path(), testenv::fakeAgent(), "k2", "kimi:s-12345678");
        QCOMPARE(session.sessionId(), QStringLiteral("s-12345678"));
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        // The awaited input never comes, which keeps the process running until the interrupt
        // reaches it in the middle of a turn.
        scenario({"out {\"role\":\"assistant\",\"content\":\"думаю\"}", "expect never"});
        QVERIFY(testenv::awaitVoid(session.send("долгая задача")));
        QTRY_VERIFY(_events.contains("text думаю"));
        QVERIFY(session.pid().has_value());
        QVERIFY(testenv::awaitVoid(session.interrupt()));
        QTRY_VERIFY(_events.contains("done"));
        QVERIFY(session.alive());
        QVERIFY(!_events.contains("session kimi:"));
        // In turn mode the session comes after the model, the reverse of the stream mode order.
        QVERIFY(receivedLines().value(0).endsWith("--session s-12345678"));
        QVERIFY(testenv::awaitVoid(session.stop()));
        QVERIFY(!session.alive());

        KimiAgentSession latest(folder.path(), testenv::fakeAgent(), "", "kimi:");
        // A prefix with nothing after it is valid and means the latest session, unlike the
        // malformed ids below.
        QVERIFY(latest.continuesLast());
        QVERIFY(latest.sessionId().isEmpty());

        // A stored id that is no plain id is never resumed: the session starts afresh.
        for (const char *stored : {"kimi:--help", "kimi:-x", "kimi:s-1\n"}) {
            // The first two would reach the command line looking like options. The last ends in a
            // line break, which a pattern closed with a plain $ would let through.
            KimiAgentSession odd(folder.path(), testenv::fakeAgent(), "", QString::fromUtf8(stored));
            QVERIFY(odd.sessionId().isEmpty());
            QVERIFY(!odd.continuesLast());
        }
    }

    void missingProgram()
    {
        KimiAgentSession session(QDir::tempPath(), "/nonexistent/kimi", "", "");
        // Asking a missing program for its help does not fail the start; the capabilities stay at
        // their defaults and the error appears at the first message.
        QVERIFY(testenv::awaitVoid(session.start()));
        QCOMPARE(session.caps(), KimiCaps{});
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::awaitVoid(session.send("x")));
    }
};

TRELK_TEST_MAIN(TestKimiAgentSession)
#include "test_kimi_agent_session.moc"
