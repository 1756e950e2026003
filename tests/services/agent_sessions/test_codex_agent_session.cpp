/*
 * Drives a CodexAgentSession through whole turns and compares three outcomes: the events it emits,
 * shown as strings, the command line the agent program received, and the entries left in the AI
 * log. A test describes the agent's output with a scenario, sends a text and waits for the event
 * that closes the turn. The scenario has to be in place before the send, because a turn runs its
 * own process, while start() succeeds even when the program is missing. Events gather in _events
 * and log entries in one shared instance, so both are emptied between uses. The last test runs the
 * real program instead of the fake one.
 */
#include "services/agent_sessions/claude_login.h"
#include "services/agent_sessions/codex_agent_session.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agents/agent_launch.h"
#include "services/agents/ai_log.h"

#include "core/app_error.h"
#include "fake_agent_session_test.h"
#include "real_agents.h"
#include "test_env.h"
#include "test_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString fixture(const QString &name) { return testfiles::fixture(QStringLiteral("agents/") + name); }

// Titles come in log order and from the "Codex" source alone, so first() is the earliest Codex
// entry and entries of other sources cannot disturb a count.
QStringList logTitles()
{
    QStringList titles;
    for (const AiLogEntry &entry : AiLog::instance().entries())
        if (entry.source == QLatin1String("Codex"))
            titles << entry.title;
    return titles;
}

// The quotes are part of the values, as no shell strips them. The temporary folders here hold no
// ".git", so no writable_roots setting follows.
const QString sandbox = "-c sandbox_mode=\"workspace-write\" -c sandbox_workspace_write.network_access=true";

} // namespace

class TestCodexAgentSession : public FakeAgentSessionTest {
    Q_OBJECT

public:
    TestCodexAgentSession() : FakeAgentSessionTest(60) {}

private:
    // Runs one turn and waits for its end.
    bool turn(CodexAgentSession &session, const QString &text, const QString &end = "done")
    {
        // Emptied before the send; otherwise an end left over from the previous turn would satisfy
        // the wait at once.
        _events.clear();
        // False when the send does not complete or the end is not seen within 10 seconds. The end
        // is compared as a whole string, so a wait for "exit 1" is not met by "exit 3".
        return testenv::awaitVoid(session.send(text)) && QTest::qWaitFor([&] { return _events.contains(end); }, 10000);
    }

private Q_SLOTS:
    // The log assertions need entries to be recorded, so logging goes on once, before the first
    // test.
    void initTestCase() { AiLog::instance().setEnabled(true); }
    // Runs before each test and each data row, so one row's entries are not counted in the next.
    void init() { AiLog::instance().clear(); }

    // A new thread, then its resumption; events come out in Claude Code's vocabulary.
    void turnsKeepTheThread()
    {
        QTemporaryDir folder;
        // The stored id carries another agent's prefix, so it yields no Codex thread and the first
        // turn below must be a plain "exec", not a "resume".
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "gpt-5", "high", "kimi:s-1");
        QVERIFY(session.threadId().isEmpty());
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        QVERIFY(session.alive());
        // The model is announced on start, before any turn. It may arrive after start() has
        // finished, hence the retrying comparison.
        QTRY_COMPARE(_events, QStringList{"model gpt-5"});

        // Events are mixed with noise on purpose: a file listed both when the change starts and
        // when it completes, a stray 7 among the changes, a tool call with no server or tool, a
        // passing reconnect notice, lines that are no JSON object, and a blank line on standard
        // error.
        scenario({"expect привет",
                  "out {\"type\":\"thread.started\",\"thread_id\":\"th-1\"}",
                  "out {\"type\":\"turn.started\"}",
                  "out {\"type\":\"item.started\",\"item\":{\"id\":\"c1\",\"type\":\"command_execution\",\"command\":\"ls -la\"}}",
                  "out {\"type\":\"item.completed\",\"item\":{\"id\":\"c1\",\"type\":\"command_execution\",\"command\":\"ls -la\",\"exit_code\":0}}",
                  "out {\"type\":\"item.started\",\"item\":{\"type\":\"file_change\",\"changes\":[{\"path\":\"a.txt\",\"kind\":\"add\"}]}}",
                  "out {\"type\":\"item.completed\",\"item\":{\"type\":\"file_change\",\"changes\":[{\"path\":\"a.txt\",\"kind\":\"add\"},"
                  "{\"path\":\"b.txt\",\"kind\":\"update\"},7]}}",
                  "out {\"type\":\"item.started\",\"item\":{\"type\":\"mcp_tool_call\",\"server\":\"trelk\",\"tool\":\"docs\",\"arguments\":{\"id\":3}}}",
                  "out {\"type\":\"item.started\",\"item\":{\"type\":\"mcp_tool_call\",\"arguments\":[1]}}",
                  "out {\"type\":\"item.started\",\"item\":{\"type\":\"web_search\",\"query\":\"qt6\"}}",
                  "out {\"type\":\"item.completed\",\"item\":{\"type\":\"error\",\"message\":\"  файл велик  \"}}",
                  "out {\"type\":\"error\",\"message\":\"Reconnecting... 1/5\"}",
                  "out not json at all",
                  "out [1,2]",
                  "out {\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"  Готово  \"}}",
                  "err 2026-12-15T10:00:00.123Z WARN codex_core: slow",
                  "err   ",
                  "err предупреждение",
                  "out {\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":1234.0,\"output_tokens\":5}}",
                  "exit 0"});
        QVERIFY(turn(session, "привет"));
        // Standard error comes on its own pipe, so its place among the events is not fixed.
        QCOMPARE(_events.removeAll("status предупреждение"), 1);
        // The command and a.txt are each reported twice but shown once. Kind "add" becomes Write
        // and "update" becomes Edit, while the 7 is skipped. A call without names falls back to
        // "mcp" and "?", and its array arguments become {}. The reconnect notice gives nothing,
        // texts are trimmed, lines that are no JSON object pass through as status, and 1234.0
        // tokens read as 1234.
        QCOMPARE(_events, (QStringList{"session codex:th-1",
                                       "tool Bash {\"command\":\"ls -la\"}",
                                       "tool Write {\"file_path\":\"a.txt\"}",
                                       "tool Edit {\"file_path\":\"b.txt\"}",
                                       "tool mcp__trelk__docs {\"id\":3}",
                                       "tool mcp__mcp__? {}",
                                       "tool WebSearch {\"query\":\"qt6\"}",
                                       "status файл велик",
                                       "status not json at all",
                                       "status [1,2]",
                                       "text Готово",
                                       "usage 1234",
                                       "done"}));
        // No "resume" and no thread id, since the thread did not exist when this command was
        // built. The closing "-" makes Codex read the prompt from standard input.
        QCOMPARE(receivedLines().value(0), "args: exec --skip-git-repo-check --json " + sandbox
                                               + " -m gpt-5 -c model_reasoning_effort=\"high\" -");
        // The text arrives as input after the arguments line, so it does not appear on the command
        // line.
        QCOMPARE(receivedLines().value(1), QStringLiteral("привет"));
        QVERIFY(session.alive());
        // The process belongs to the turn, not to the session: the session stays alive between
        // turns with no pid.
        QVERIFY(!session.pid());
        QCOMPARE(session.lastError(), QString());
        // The stamped line is logged though not shown; without a tick id no timing entries at all.
        QVERIFY(logTitles().contains("stderr"));
        QVERIFY(!logTitles().contains("Первое событие Codex"));
        // The outgoing message is logged before anything the process prints.
        QCOMPARE(logTitles().first(), QStringLiteral("Сообщение агенту"));

        // The next turn resumes the thread; a known thread id is not announced again.
        scenario({"out {\"type\":\"thread.started\",\"thread_id\":\"th-1\"}", "out {\"type\":\"turn.completed\"}", "exit 3"});
        // The process exits with 3, yet the turn ends with "done": a "turn.completed" report
        // outweighs the exit code.
        QVERIFY(turn(session, "дальше"));
        QCOMPARE(_events, QStringList{"done"});
        // The "--" closes the options, so what follows it is taken as the thread id and the prompt
        // marker.
        QCOMPARE(receivedLines().value(0), "args: exec resume --skip-git-repo-check --json " + sandbox
                                               + " -m gpt-5 -c model_reasoning_effort=\"high\" -- th-1 -");
        QVERIFY(session.alive());
    }

    void failedTurns_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The last event of a row has to be "exit N": the test waits for it and reads the code out
        // of it.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("exitText");
        // A reported failure cannot end as success: exit code 0 is raised to 1. The numeric code
        // 429 is already in the message, so it is not appended a second time.
        QTest::newRow("turn.failed, exit 0 reports 1")
            << QStringList{"out {\"type\":\"turn.failed\",\"error\":{\"message\":\"usage limit 429\",\"code\":429}}", "exit 0"}
            << QStringList{"status usage limit 429", "exit 1"} << "Codex: usage limit 429";
        // With no error reported, the exit text falls back to general advice about sign-in, limits
        // and the network.
        QTest::newRow("exit 3 without a report")
            << QStringList{"out {\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"x\"}}", "exit 3"}
            << QStringList{"text x", "exit 3"}
            << "Codex: ход не удался — проверьте вход (codex login), лимит подписки ChatGPT и сеть";
        // An "error" event without "turn.failed" is enough to supply the exit text; the exit code
        // 2 is kept.
        QTest::newRow("error event then failure")
            << QStringList{"out {\"type\":\"error\",\"message\":\"stream disconnected\"}", "exit 2"}
            << QStringList{"status stream disconnected", "exit 2"} << "Codex: stream disconnected";
    }
    // A failed turn ends the session.
    void failedTurns()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, events);
        QFETCH(QString, exitText);
        QTemporaryDir folder;
        // The "codex:" prefix is stripped to give thread th-9, so even this session's first turn
        // is a resumption.
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "", "", "codex:th-9");
        QCOMPARE(session.threadId(), QStringLiteral("th-9"));
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        // No model was given, so start has nothing to announce.
        QVERIFY(_events.isEmpty());
        scenario(steps);
        QVERIFY(turn(session, "x", events.last()));
        QCOMPARE(_events, events);
        QVERIFY(!session.alive());
        // Dropping the five characters of "exit " leaves the number: "exit 3" gives 3.
        QCOMPARE(session.exitText(events.last().mid(5).toInt()), exitText);
        // Code 0 has no text, even right after a failure whose message the session still holds.
        QCOMPARE(session.exitText(0), QString());
        // An empty model and an empty effort leave out their options altogether instead of passing
        // empty values.
        QCOMPARE(receivedLines().value(0), "args: exec resume --skip-git-repo-check --json " + sandbox + " -- th-9 -");
    }

    // A thread id that is no plain id, stored or printed by the agent, never reaches the command line: the
    // turn starts a new thread instead.
    void threadIdsThatAreNoIds_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("printed");
        QTest::newRow("stored help") << "codex:--help" << "";
        // Would be read as a sandbox override if it reached the command line as an option.
        QTest::newRow("stored setting") << "codex:-csandbox_mode=\"danger-full-access\"" << "";
        // Differs from a plain id only by the line break at its end, so a check that overlooks the
        // end of the string would accept it.
        QTest::newRow("stored with a line break") << "codex:th-1\n" << "";
        // Nothing is stored here; the bad id comes from the agent's own "thread.started" line.
        QTest::newRow("printed option") << "" << "--help";
    }
    void threadIdsThatAreNoIds()
    {
        QFETCH(QString, stored);
        QFETCH(QString, printed);
        QTemporaryDir folder;
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "", "", stored);
        QCOMPARE(session.threadId(), QString());
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        // Built with the JSON writer so that any character in the id is escaped. In the "stored"
        // rows the printed id is empty, which also shows that an empty id sets no thread.
        const QString started = QString::fromUtf8(json::dump(Json{{"type", "thread.started"}, {"thread_id", printed.toStdString()}}));
        scenario({"out " + started, "out {\"type\":\"turn.completed\"}", "exit 0"});
        // Refusing the id does not fail the turn; it still ends with "done".
        QVERIFY(turn(session, "x"));
        QCOMPARE(receivedLines().value(0), "args: exec --skip-git-repo-check --json " + sandbox + " -");
        QCOMPARE(session.threadId(), QString());
        // Joined first, because contains() on the list looks for a whole entry, while here an
        // announcement with any id has to be ruled out.
        QVERIFY(!_events.join(' ').contains("session "));
        // The second turn is the proof for the printed id: had it been kept, this command would be
        // a "resume".
        scenario({"out {\"type\":\"turn.completed\"}", "exit 0"});
        QVERIFY(turn(session, "y"));
        QCOMPARE(receivedLines().value(0), "args: exec --skip-git-repo-check --json " + sandbox + " -");
    }

    // An interrupted turn ends the turn whatever the code; the session stays.
    void interruptKeepsTheSession()
    {
        QTemporaryDir folder;
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "", "", "");
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        // With no turn running, an interrupt still completes and leaves the session usable for the
        // send below.
        QVERIFY(testenv::awaitVoid(session.interrupt()));
        scenario({"out {\"type\":\"item.started\",\"item\":{\"type\":\"command_execution\",\"command\":\"sleep\"}}", "sleep 60"});
        // Sent without the turn helper, which would wait for an end that only the interrupt brings
        // about.
        QVERIFY(testenv::awaitVoid(session.send("долго")));
        // Waiting for the tool event makes sure the interrupt meets a process that is already
        // running.
        QTRY_VERIFY(_events.contains("tool Bash {\"command\":\"sleep\"}"));
        QVERIFY(session.pid());
        QVERIFY(testenv::awaitVoid(session.interrupt()));
        QTRY_VERIFY(_events.contains("done"));
        // Joined so that "exit" with any code is caught: an interrupt must not look like a failed
        // turn, which would end the session.
        QVERIFY(!_events.join(' ').contains("exit"));
        QVERIFY(session.alive());
        QVERIFY(!session.pid());
    }

    // A turn sent while the earlier turn's process still runs ends that process; only the new one counts.
    void newTurnEndsTheEarlierProcess()
    {
        QTemporaryDir folder;
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "", "", "");
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        scenario({"out {\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"первый\"}}", "sleep 60"});
        QVERIFY(testenv::awaitVoid(session.send("1")));
        QTRY_VERIFY(_events.contains("text первый"));
        // Taken while the process sleeps; once a turn is over, pid() is empty and could not be
        // dereferenced.
        const qint64 first = *session.pid();
        scenario({"out {\"type\":\"turn.completed\"}", "exit 0"});
        QVERIFY(turn(session, "2"));
        // The entry in /proc stays until an ended process has been reaped, so this checks that it
        // was both ended and collected.
        QTRY_VERIFY(!QFileInfo::exists("/proc/" + QString::number(first)));
        // The helper emptied the list before the second send, so any late output or exit event of
        // the first process would show up here.
        QCOMPARE(_events, QStringList{"done"});
        QVERIFY(session.alive());
    }

    // A process that lingers after "turn.completed" is ended after the settle time.
    void lingeringProcessIsKilled()
    {
        QTemporaryDir folder;
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "", "", "");
        // Set to a known second, so the test can tell waiting out the settle time from ending the
        // process at once.
        session.limits().settle = std::chrono::milliseconds(1000);
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        // The tick id switches on the timing entries checked below.
        session.setTickId("chat-1/1700000000000000");
        scenario({"out {\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":0}}", "sleep 60"});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(testenv::awaitVoid(session.send("x")));
        QVERIFY(QTest::qWaitFor([&] { return _events.contains("done"); }, 20000));
        // The bound is 950 and not 1000 because Qt's coarse timers may fire up to 5 percent early.
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        // A count of 0 input tokens gives no usage event.
        QCOMPARE(_events, QStringList{"done"});
        QVERIFY(session.alive());
        const QStringList titles = logTitles();
        // Matches by substring: only the titles of the first event and of the completion contain
        // "Codex", so each was logged once.
        QCOMPARE(titles.filter("Codex").size(), 2);
        QVERIFY(titles.contains("Первое событие Codex"));
        QVERIFY(titles.contains("Codex завершил поручение"));
        const auto sent = std::find_if(AiLog::instance().entries().begin(), AiLog::instance().entries().end(),
                                       [](const AiLogEntry &entry) { return entry.title == QStringLiteral("Отправка поручения"); });
        QVERIFY(sent != AiLog::instance().entries().end());
        // No model, so nothing after the duration.
        static const QRegularExpression body("^\\{\"tick_id\":\"chat-1/1700000000000000\",\"ms\":\\d+\\}$");
        QVERIFY2(body.match(sent->body).hasMatch(), qPrintable(sent->body));
    }

    // Command durations for an express tick; collaborators come and go; sign-in is told once a turn.
    void timingCollaboratorsAndSignIn()
    {
        QTemporaryDir folder;
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "gpt-5", "", "");
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        QTRY_COMPARE(_events, QStringList{"model gpt-5"});
        session.setTickId("t/1");
        // Longer than the 160 characters kept of a prompt, and not ASCII, so cutting by bytes
        // would give a different result.
        const QString longPrompt(200, QChar(u'п'));
        // Agent a1 stays running, the empty receiver id is dropped, and a2, first given by a bare
        // status string, is completed by the next item. Both the stderr line and the 401 failure
        // speak of sign-in, yet a single login event is expected.
        scenario({"out {\"type\":\"item.started\",\"item\":{\"id\":\"c7\",\"type\":\"command_execution\",\"command\":\"make\"}}",
                  "out {\"type\":\"item.completed\",\"item\":{\"id\":\"c7\",\"type\":\"command_execution\",\"command\":\"make\",\"exit_code\":2}}",
                  "out {\"type\":\"item.started\",\"item\":{\"type\":\"collab_tool_call\",\"prompt\":\"" + longPrompt
                      + "\",\"receiver_thread_ids\":[\"a1\",\"\"],\"agents_states\":{\"a1\":{\"status\":\"running\"},\"a2\":\"pending_init\"}}}",
                  "out {\"type\":\"item.completed\",\"item\":{\"type\":\"collab_tool_call\",\"agents_states\":{\"a2\":{\"status\":\"completed\"}}}}",
                  "err Error: Not logged in. Run `codex login` or set CODEX_API_KEY.",
                  "out {\"type\":\"turn.failed\",\"error\":{\"message\":\"401 Unauthorized: token_expired\"}}",
                  "exit 1"});
        QVERIFY(turn(session, "x", "exit 1"));
        QCOMPARE(_events.filter("login codex ").size(), 1);
        QCOMPARE(_events.filter("status Error: Not logged in.").size(), 1);
        // These two stem from standard error, whose place among the other events varies, so they
        // are taken out before the exact comparison.
        _events.removeIf([](const QString &e) { return e.startsWith("login codex ") || e.startsWith("status Error: Not logged"); });
        QCOMPARE(_events, (QStringList{"tool Bash {\"command\":\"make\"}", "status 401 Unauthorized: token_expired", "exit 1"}));
        // Only a1 is left, with its prompt cut from 200 characters to 160.
        QCOMPARE(session.collaborators(), (QList<CodexCollaborator>{{"a1", longPrompt.left(160)}}));
        QString command;
        for (const AiLogEntry &entry : AiLog::instance().entries())
            if (entry.title == QStringLiteral("Выполнение команды"))
                command = entry.body;
        // Checked from both ends, because the measured milliseconds in between differ from run to
        // run.
        QVERIFY2(command.startsWith("{\"tick_id\":\"t/1\",\"ms\":"), qPrintable(command));
        // The 2 is the command's own exit code, not the turn's, which is 1. The model comes last
        // and is present because this session has one.
        QVERIFY2(command.endsWith(",\"command\":\"make\",\"exit_code\":2,\"model\":\"gpt-5\"}"), qPrintable(command));
        QVERIFY(logTitles().contains("Codex сообщил о сбое"));
    }

    void missingProgram()
    {
        CodexAgentSession session(QDir::tempPath(), "/nonexistent/codex", "", "", "");
        QVERIFY(testenv::awaitVoid(session.start()));
        // The missing program shows only when a turn has to launch it, and the failure reaches the
        // caller of send().
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::awaitVoid(session.send("x")));
        // Unlike a turn that ran and failed, a launch that failed leaves the session alive.
        QVERIFY(session.alive());
    }

    // What the real signed-out Codex prints, through the fake: the sign-in tracker ends up expired.
    void capturedSignedOutOutput()
    {
        QStringList steps;
        for (const QString &line : fixture("codex-exec-json-nologin.err").split('\n'))
            steps << "err " + line;
        // Splitting an empty text still gives one line, so this catches an empty or truncated
        // fixture.
        QVERIFY(steps.size() > 3);
        steps << "exit 1";
        QTemporaryDir folder;
        CodexAgentSession session(folder.path(), testenv::fakeAgent(), "", "", "");
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        scenario(steps);
        QVERIFY(turn(session, "hello", "exit 1"));
        // However many captured lines speak of sign-in, the turn reports it once.
        QCOMPARE(_events.filter("login ").size(), 1);
        QCOMPARE(_events.filter("status Error: Not logged in.").size(), 1);
        // The exit event comes after the output has been handled, so no line of the process
        // follows it.
        QCOMPARE(_events.last(), QStringLiteral("exit 1"));
    }

    // The real Codex, signed out and offline, run by the session.
    void realSignedOutCodex()
    {
        REAL_AGENT_BIN(bin);
        QTemporaryDir folder;
        // An empty home of its own keeps Codex from finding a sign-in stored on this machine. The
        // variable is set for this whole process and inherited by the agent.
        qputenv("CODEX_HOME", _dir.filePath("codex-home").toUtf8());
        QDir().mkpath(_dir.filePath("codex-home"));
        ClaudeLogin &login = ClaudeLogin::codex();
        // The sign-in tracker is shared, so it is cleared here and again at the end to keep state
        // from passing between tests.
        login.dismiss();
        CodexAgentSession session(folder.path(), bin + "/codex", "", "", "");
        session.setContext("Проект · Чат 1");
        QList<AgentLoginExpired> expired;
        // Listens by itself instead of through listen(), because it needs the event object: its
        // text is checked, and its agent picks the tracker to which the session's context is
        // reported.
        session.events().listen(&_context, [&](const AgentEvent &event) {
            _events << show(event);
            if (const auto *e = std::get_if<AgentLoginExpired>(&event)) {
                expired << *e;
                ClaudeLogin::of(e->agent).report(session.context());
            }
        });
        _events.clear();
        QVERIFY(testenv::awaitVoid(session.start()));
        QVERIFY(testenv::awaitVoid(session.send("hello"), 30000));
        // Any exit code will do here; the next check rules out 0.
        QVERIFY(QTest::qWaitFor([&] { return _events.join(' ').contains("exit "); }, 60000));
        QVERIFY2(!_events.contains("exit 0"), qPrintable(_events.join(" | ")));
        QCOMPARE(expired.size(), 1);
        QVERIFY2(isCodexLoginText(expired.first().text), qPrintable(expired.first().text));
        QVERIFY(!session.alive());
        QVERIFY(login.expired());
        QCOMPARE(login.contexts(), QStringList{"Проект · Чат 1"});
        login.dismiss();
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it; without it
// the Q_OBJECT members are undefined at link time.
TRELK_TEST_MAIN(TestCodexAgentSession)
#include "test_codex_agent_session.moc"
