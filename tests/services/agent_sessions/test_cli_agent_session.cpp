/*
 * Runs CliAgentSession against a small shell script that echoes its arguments and behaves as
 * environment variables tell it. The settings stored in initTestCase() supply the values for
 * {model}, {token} and {base}. Events from the session are turned into strings by cliEventLine()
 * and gathered in _events, where "done" marks the end of a turn. A test calls listen() before its
 * first message, or the events are lost to it.
 */
#include "services/agent_sessions/cli_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_launch.h"
#include "services/agents/ai_log.h"

#include "core/app_settings.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using EnvMap = QMap<QString, QString>;

namespace {

// Flattens an event to a prefix and its text, so that a whole turn can be compared as one list.
// Kinds without a branch become "other", which makes an unexpected event fail the comparison
// instead of vanishing.
QString cliEventLine(const AgentEvent &event)
{
    if (const auto *e = std::get_if<AgentStatus>(&event))
        return "status " + e->text;
    if (const auto *e = std::get_if<AgentText>(&event))
        return "text " + e->text;
    if (const auto *e = std::get_if<AgentTextDelta>(&event))
        return "delta " + e->text;
    if (std::holds_alternative<AgentTurnDone>(event))
        return "done";
    return "other";
}

// A stand-in agent program: every argument in brackets on its own line (and, one a line, into the file
// CLI_RECORD names), and what the scenario variables ask for.
const char *program = "#!/bin/sh\n"
                      "[ -n \"$CLI_SILENT\" ] || for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                      "[ -z \"$CLI_RECORD\" ] || printf '%s\\n' \"$@\" > \"$CLI_RECORD\"\n"
                      "[ -z \"$CLI_WARN\" ] || { echo \"$CLI_WARN\" >&2; echo '  ' >&2; }\n"
                      "[ -z \"$CLI_SLEEP\" ] || { echo started; exec sleep \"$CLI_SLEEP\"; }\n"
                      "exit ${CLI_EXIT:-0}\n";

} // namespace

class TestCliAgentSession : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    // The path has spaces in both the folder and the file name, so every template has to quote it.
    QString _program;
    QStringList _events;
    QObject _context;

    // Called once for each session; clearing here drops what an earlier test's session left
    // behind.
    void listen(CliAgentSession &session)
    {
        _events.clear();
        session.events().listen(&_context, [this](const AgentEvent &event) { _events << cliEventLine(event); });
    }
    // Runs one message and waits for the end of its turn; the events of the turn.
    QStringList turn(CliAgentSession &session, const QString &text)
    {
        // Cleared before sending, since a "done" left from the previous turn would end the wait at
        // once.
        _events.clear();
        // A failed send or ten seconds without an end gives a list that matches no expected
        // events, so the caller's comparison fails and names the reason.
        if (!testenv::awaitVoid(session.send(text)) || !QTest::qWaitFor([&] { return _events.contains("done"); }, 10000))
            return {"no turn end"};
        return _events;
    }
    AppSettings &settings() { return *AppSettings::instance(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::await(AppSettings::init()));
        QVERIFY(testenv::awaitVoid(settings().setAgentServerModel("qwen-7b")));
        QVERIFY(testenv::awaitVoid(settings().setAgentServerToken("sk-cli-4471")));
        // The doubled slash at the end is deliberate: the {base} row expects the address to stop
        // at /v1.
        QVERIFY(testenv::awaitVoid(settings().setAgentServerUrl("http://127.0.0.1:8080/v1//")));
        QVERIFY(QDir().mkpath(_dir.filePath("my agent")));
        _program = _dir.filePath("my agent/echo args.sh");
        QFile file(_program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(program);
        // Closing flushes the script and releases it; the system can refuse to execute a file that
        // is still open for writing.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        AiLog::instance().setEnabled(true);
    }

    void templates_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("arguments");
        // The two spaces before the quoted part produce no empty argument, and the single quotes
        // group "one two" and are then removed.
        QTest::newRow("no prompt: the message goes last")
            << " --model={model}  'one two'" << "привет мир" << QStringList{"--model=qwen-7b", "one two", "привет мир"};
        // The message is put in after the template has been split, so its own quotes, semicolon
        // and dollar sign neither split it nor get expanded.
        QTest::newRow("prompt as a whole argument keeps quotes and shell signs")
            << " -p {prompt} --fast" << "a \"b\" 'c'; rm -rf $HOME `x`" << QStringList{"-p", "a \"b\" 'c'; rm -rf $HOME `x`", "--fast"};
        // Two placeholders in one quoted element are both filled, and the element remains a single
        // argument.
        QTest::newRow("prompt inside a quoted argument")
            << " \"ask: {prompt} (via {model})\"" << "что нового" << QStringList{"ask: что нового (via qwen-7b)"};
        QTest::newRow("token filled in")
            << " --key={token} {prompt}" << "x" << QStringList{"--key=sk-cli-4471", "x"};
        // The template has no {prompt}, so the message "y" is appended after the token.
        QTest::newRow("token as the value of an option") << " --openai-api-key {token}" << "y" << QStringList{"--openai-api-key", "sk-cli-4471", "y"};
        QTest::newRow("base filled in") << " --base {base}" << "y" << QStringList{"--base", "http://127.0.0.1:8080/v1", "y"};
    }
    // The template is split once and each element stays one argument; no shell runs it.
    void templates()
    {
        QFETCH(QString, tail);
        QFETCH(QString, message);
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        const QString record = folder.filePath("received.txt");
        // The tail follows the quoted program path; CLI_RECORD makes the script save its raw
        // arguments, apart from the output that the session shows.
        CliAgentSession session("\"" + _program + "\"" + tail, folder.path(), {{"CLI_RECORD", record}});
        QCOMPARE(session.logSource(), QStringLiteral("echo args.sh"));
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        QVERIFY(session.alive());
        // The program gets the token; what it prints back is shown with the token hidden.
        QStringList lines;
        for (const QString &argument : arguments)
            lines << "[" + QString(argument).replace("sk-cli-4471", "••••••") + "]";
        QStringList expected;
        // Each printed line arrives as a delta with its line break, while the final text joins the
        // same lines without a trailing one.
        for (const QString &line : lines)
            expected << "delta " + line + "\n";
        expected << "text " + lines.join('\n') << "done";
        QCOMPARE(turn(session, message), expected);
        QFile received(record);
        QVERIFY(received.open(QIODevice::ReadOnly));
        // The recorded file must hold the real token, which proves that hiding applies to the
        // output only and not to what the program receives.
        QCOMPARE(QString::fromUtf8(received.readAll()).split('\n', Qt::SkipEmptyParts), arguments);
        QVERIFY(session.alive());
        // The program lives for one message: after the turn there is no process, yet the session
        // is still alive.
        QVERIFY(!session.pid());
    }

    void answers_data()
    {
        QTest::addColumn<EnvMap>("env");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("silent, code 0") << EnvMap{{"CLI_SILENT", "1"}} << QStringList{"text Готово.", "done"};
        QTest::newRow("silent, code 2") << EnvMap{{"CLI_SILENT", "1"}, {"CLI_EXIT", "2"}}
                                        << QStringList{"text Программа агента завершилась с кодом 2", "done"};
        // The warning is trimmed before it becomes a status. The script also writes a line of
        // spaces to stderr, and that one must produce no event.
        QTest::newRow("stderr, code 5: a status, the turn still ends")
            << EnvMap{{"CLI_SILENT", "1"}, {"CLI_WARN", "  нет сети  "}, {"CLI_EXIT", "5"}}
            << QStringList{"status нет сети", "text Программа агента завершилась с кодом 5", "done"};
    }
    // A failing program ends the turn with a text, never the session; the session's env reaches it.
    void answers()
    {
        QFETCH(EnvMap, env);
        QFETCH(QStringList, events);
        // Emptied so that the last entry read below belongs to this turn.
        AiLog::instance().clear();
        QTemporaryDir folder;
        CliAgentSession session("'" + _program + "'", folder.path(), env);
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        QCOMPARE(turn(session, "x"), events);
        QVERIFY(session.alive());
        const AiLogEntry &answer = AiLog::instance().entries().last();
        // The event before "done" ends with the exit code: "text Программа агента завершилась с
        // кодом 5" gives "5" and the title "Ответ · код 5". The silent success ends with
        // "Готово.", which is mapped to "0".
        QCOMPARE(answer.title, "Ответ · код " + events.at(events.size() - 2).section(' ', -1).replace("Готово.", "0"));
        QCOMPARE(answer.kind, env.contains("CLI_EXIT") ? AiLogKind::error : AiLogKind::response);
    }

    // An interrupt ends the running program's turn; the session stays for the next message.
    void interruptAndStop()
    {
        QTemporaryDir folder;
        CliAgentSession session("\"" + _program + "\"", folder.path(), {{"CLI_SILENT", "1"}, {"CLI_SLEEP", "30"}});
        listen(session);
        QVERIFY(testenv::awaitVoid(session.start()));
        // An interrupt with nothing running must not disturb the session; the next message still
        // starts the program.
        QVERIFY(testenv::awaitVoid(session.interrupt()));
        QVERIFY(testenv::awaitVoid(session.send("долго")));
        // Waiting for the script's first output makes sure the interrupt hits a running program,
        // not one that is still starting.
        QTRY_VERIFY(_events.contains("delta started\n"));
        QVERIFY(session.pid());
        QVERIFY(testenv::awaitVoid(session.interrupt()));
        QTRY_VERIFY(_events.contains("done"));
        // Output received before the interrupt still becomes the turn's final text.
        QVERIFY(_events.contains("text started"));
        QVERIFY(session.alive());

        _events.clear();
        QVERIFY(testenv::awaitVoid(session.send("ещё")));
        QTRY_VERIFY(session.pid());
        // stop() is called while the script sleeps for 30 seconds; once it completes, both the
        // process and the session must be gone.
        QVERIFY(testenv::awaitVoid(session.stop()));
        QVERIFY(!session.alive());
        QVERIFY(!session.pid());
    }

    void startFailures()
    {
        CliAgentSession missing("/nonexistent/agent --x", QDir::tempPath());
        // start() succeeds even for a missing program, because the program is launched per
        // message; the failure comes from send() and leaves the session alive.
        QVERIFY(testenv::awaitVoid(missing.start()));
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::awaitVoid(missing.send("x")));
        QVERIFY(missing.alive());
        CliAgentSession empty("  ", QDir::tempPath());
        // A blank template has no program name to show, so the log source falls back to a general
        // word.
        QCOMPARE(empty.logSource(), QStringLiteral("агент"));
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::awaitVoid(empty.send("x")));
    }
};

TRELK_TEST_MAIN(TestCliAgentSession)
#include "test_cli_agent_session.moc"
