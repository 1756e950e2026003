#include "services/agent_sessions/agent_run_process.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/claude_login.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agent_sessions/kimi_cli.h"
#include "services/agents/agent_failure.h"
#include "services/agents/agent_registry.h"
#include "services/agents/ai_log.h"
#include "services/platform_client/account.h"

#include "../agents/stored_settings.h"
#include "fake_platform.h"
#include "model_replies.h"
#include "real_agents.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Each run names its own task file; the tests see every such name as ".trelk-task-N.md".
const QString prompt = QStringLiteral("Прочитай файл .trelk-task-N.md в этой папке и выполни задание из него.");

// Takes a copy and replaces names with exactly eight lowercase hex digits:
// ".trelk-task-0a1b2c3d.md" becomes ".trelk-task-N.md". A name of another form stays as it is and
// makes the comparison fail.
QString anyTaskFile(QString text)
{
    static const QRegularExpression name(QStringLiteral("\\.trelk-task-[0-9a-f]{8}\\.md"));
    return text.replace(name, QStringLiteral(".trelk-task-N.md"));
}

// JSON with ' for " (moc misreads raw strings holding "//" or "/*").
using testenv::jsonLine;

// A step without a name is the agent's text; one with a name is a tool use and is shown with its
// input as JSON.
QString described(const AgentStep &step)
{
    return step.name.isEmpty() ? QString(QStringLiteral("text: ") + step.text)
                               : QString(step.name + QLatin1Char(' ') + QString::fromUtf8(json::dump(step.input)));
}

// An entry becomes "source · title · body" with the body cut to 60 characters, so an expected line
// must not hold more of the body than that. An empty body leaves the last separator at the end.
QStringList logLines()
{
    QStringList out;
    for (const AiLogEntry &entry : AiLog::instance().entries())
        out << entry.source + QStringLiteral(" · ") + anyTaskFile(entry.title) + QStringLiteral(" · ") + entry.body.left(60);
    return out;
}


} // namespace

class TestAgentRun : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

    // The last two folders are what runs report as their context, "shop/api". The tree is removed
    // before a case, and claudeRun() for one leaves it to the run to create it.
    QString work() const { return _dir.filePath("work/shop/api"); }
    QString received() const { return _dir.filePath("received.txt"); }
    // Empty lines are dropped, so positions count lines with text; a file that was not written
    // gives an empty list.
    QStringList receivedLines() const
    {
        QFile file(received());
        return file.open(QIODevice::ReadOnly) ? anyTaskFile(QString::fromUtf8(file.readAll())).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
    // Replaces the steps for runs started from now on. What was received earlier in the same case
    // is kept; init() is where it is removed.
    void scenario(const QStringList &steps)
    {
        const QString path = _dir.filePath("scenario.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(steps.join('\n').toUtf8() + '\n');
        qputenv("FAKE_AGENT_SCENARIO", path.toUtf8());
        qputenv("FAKE_AGENT_RECEIVED", received().toUtf8());
    }
    // The stand-in is every local engine; the PATH has no agent of its own.
    void useFake(const QString &engine, Stored extra = {})
    {
        // Set here last, so the engine named in the call wins over one in `extra`.
        extra.insert("coding_engine", engine);
        // Signed in: the AI log goes off whenever the settings change without an account token.
        if (!extra.contains("token"))
            extra.insert("token", "account-token-1");
        extra.insert("agent_path", testenv::fakeAgent());
        extra.insert("codex_path", testenv::fakeAgent());
        extra.insert("kimi_path", testenv::fakeAgent());
        QVERIFY(storeOnly(extra));
    }
    bool taskFileThere() const
    {
        // The name begins with a dot, which hides the file on Unix, so the listing has to ask for
        // hidden files. A missing folder counts as no task file.
        return !QDir(work()).entryList({".trelk-task-*.md"}, QDir::Files | QDir::Hidden).isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(testenv::systemPathOnly());
    }

    void init()
    {
        QFile::remove(received());
        QDir(_dir.filePath("work")).removeRecursively();
        AiLog::instance().reset();
        AiLog::instance().setEnabled(true);
        // Back to the default limits, since codexReconnects() shortens them.
        AgentRunProcess::limits() = {};
        AgentRunPaths::limits() = {};
        Account::instance().reset();
        ClaudeLogin::instance().dismiss();
        ClaudeLogin::codex().dismiss();
        // Cases describe the installed program through their own help text, so what was learnt
        // from an earlier one must be dropped.
        CodexCaps::forget();
        KimiCaps::forget();
    }

    // Claude Code reads the task from its file, its lines become notes, steps and log entries, and the
    // run is listed in the registry while it goes on.
    void claudeRun()
    {
        useFake("claude");
        // The output mixes a plain line, a message with a text and a tool use, a blank and a
        // filled line on standard error, and a final result; the checks below follow where each of
        // them ends up.
        scenario({"task", "out Начинаю",
                  jsonLine("out {'type':'assistant','message':{'content':[{'type':'text','text':' Читаю '},"
                       "{'type':'tool_use','name':'Read','input':{'file_path':'/p/a.ts'}}]}}"),
                  "err   ", "err warning: slow", jsonLine("out {'type':'result','is_error':false}"), "exit 0"});
        AgentRunner runner;
        QStringList steps;
        QList<AgentRunRef> listed;
        runner.onStep = [&](const AgentStep &step) {
            steps << described(step);
            // Copied during a step because the registry is empty again once the run is over.
            listed = AgentRegistry::instance().runs();
        };
        const std::optional<bool> done = testenv::await(runner.run("Сделай макет\nвторая строка", work(), "", "design"));
        QCOMPARE(done, std::optional(true));
        QCOMPARE(runner.phase(), AgentPhase::done);
        QCOMPARE(runner.error(), QString());
        QCOMPARE(runner.context(), QStringLiteral("shop/api"));
        // The command line carries just the request to read the task file; the task's own text
        // reaches the agent through that file.
        QCOMPARE(receivedLines().value(0), "args: -p " + prompt + " --output-format stream-json --verbose --permission-mode acceptEdits "
                                           "--model opus --strict-mcp-config");
        QCOMPARE(receivedLines().mid(1, 2), (QStringList{"task: Сделай макет", "вторая строка"}));
        QTRY_VERIFY(!taskFileThere()); // removed on a worker after the run
        QCOMPARE(steps, (QStringList{"text: Читаю", R"(Read {"file_path":"/p/a.ts"})"}));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0]->agent, QStringLiteral("claude"));
        QCOMPARE(listed[0]->work, QStringLiteral("design"));
        QCOMPARE(listed[0]->context, QStringLiteral("shop/api"));
        QVERIFY(AgentRegistry::instance().runs().isEmpty());
        // Standard error keeps no order with standard output.
        QStringList notes = anyTaskFile(runner.notes().join('\n')).split('\n');
        // The line from standard error is taken out wherever it landed, and the remaining notes
        // are then compared in order.
        QVERIFY(notes.removeOne("warning: slow"));
        QCOMPARE(notes, (QStringList{"fake_agent -p " + prompt + "…", "Начинаю", "Читаю", "Агент закончил (готово)"}));
        const QStringList log = logLines();
        QCOMPARE(log.first(), QStringLiteral("Claude Code · Задание (файл .trelk-task-N.md) · Сделай макет\nвторая строка"));
        QVERIFY(log.contains("Claude Code · stderr · warning: slow"));
        // The blank line on standard error must not make a log entry; if it did, the entry would
        // read exactly like this, with nothing after the last separator.
        QCOMPARE(log.count("Claude Code · stderr · "), 0);
        QCOMPARE(log.last(), QStringLiteral("Claude Code · Процесс завершился · код 0"));
    }

    // Big lines of the agent reach the run's notes and steps without holding up the window: each is
    // decoded once, off the UI thread, and no reader of the line decodes it again.
    void bigLinesHoldNoWindow_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("message"); // %1 is the big text
        QTest::addColumn<QString>("final");
        QTest::newRow("claude") << "claude" << jsonLine("out {'type':'assistant','message':{'content':[{'type':'text','text':'%1'}]}}")
                                << jsonLine("out {'type':'result','is_error':false}");
        QTest::newRow("codex") << "codex" << jsonLine("out {'type':'item.completed','item':{'type':'agent_message','text':'%1'}}")
                               << jsonLine("out {'type':'turn.completed'}");
    }
    void bigLinesHoldNoWindow()
    {
        QFETCH(QString, engine);
        QFETCH(QString, message);
        QFETCH(QString, final);
        useFake(engine);
        // Four million characters in each of two messages, enough for repeated decoding on the UI
        // thread to show up as a stall.
        const QString big(4'000'000, QLatin1Char('b'));
        scenario({"task", message.arg(big), message.arg(big), final, "exit 0"});
        AgentRunner runner;
        QList<qsizetype> steps;
        // Keeps the sizes alone, so the check adds no copies of the big texts to the time being
        // measured.
        runner.onStep = [&](const AgentStep &step) { steps << step.text.size(); };
        UiStallMeter meter;
        const std::optional<bool> done = testenv::await(runner.run("Сделай", work(), "", "coding"), 60000);
        // Read before the comparisons, so that they do not count towards the longest stall.
        const qint64 stall = meter.longest();
        QCOMPARE(done, std::optional(true));
        QCOMPARE(steps, (QList<qsizetype>{4'000'000, 4'000'000}));
        // The measured time is added to the failure text, as the bare condition would not show how
        // far off it was.
        QVERIFY2(stall < stallBound(400), qPrintable(QStringLiteral("%1 ms").arg(stall)));
    }

    // The real exit code decides when the process exits in time, even after a successful final line.
    void exitCodeDecides_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("error");
        // The error text ends with the run's last note, here the plain line the agent printed.
        QTest::newRow("code 3") << QStringList{"out plain words", "exit 3"} << "Агент завершился с кодом 3: plain words";
        // The agent prints nothing, so the last note is the shortened command line the run began
        // with.
        QTest::newRow("code 2 without notes of its own") << QStringList{"exit 2"} << "Агент завершился с кодом 2: fake_agent -p " + prompt + "…";
        // The result line reports success, but the process exits with 4 in time, so the run fails
        // and the cheerful note becomes the detail of the error.
        QTest::newRow("a final line, then code 4") << QStringList{jsonLine("out {'type':'result','is_error':false}"), "exit 4"}
                                                   << "Агент завершился с кодом 4: Агент закончил (готово)";
        // The opposite case: the exit code is 0, yet an expired sign-in on standard error fails
        // the run.
        QTest::newRow("the sign-in expired, code 0")
            << QStringList{"err Error: OAuth token has expired. Please run /login", "exit 0"}
            << "Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа";
    }
    void exitCodeDecides()
    {
        QFETCH(QStringList, steps);
        useFake("claude");
        scenario(steps);
        AgentRunner runner;
        QCOMPARE(testenv::await(runner.run("t", work(), "Ревью кода", "")), std::optional(false));
        QTEST(anyTaskFile(runner.error()), "error");
        QCOMPARE(runner.phase(), AgentPhase::failed);
        // The sign-in notice remembers the context given to run(), and the other failures must
        // leave it empty.
        QCOMPARE(ClaudeLogin::instance().contexts(),
                 QString(QTest::currentDataTag()).startsWith("the sign-in") ? QStringList{"Ревью кода"} : QStringList{});
    }

    // The custom command line: split with quotes, the prompt and the token filled in,
    // standard input open; it is waited for until it exits.
    void customCommandLine()
    {
        // The program's path stands in double quotes and one argument in single quotes, so both
        // kinds have to be understood when the line is split.
        useFake("cli", {{"agent_cli", QString(u'"' + testenv::fakeAgent() + QStringLiteral("\" --key={token} --say 'два слова' {prompt}"))},
                        {"agent_server_token", "tok-secret-1"}});
        // Output goes on 0.3 s after the final line. Its appearance as the last note proves that
        // the run waited for the exit and was not ended by the result line.
        scenario({jsonLine("out {'type':'result','is_error':false}"), "sleep 0.3", "out after the final line", "exit 0"});
        AgentRunner runner;
        // An empty engine name means the one from the settings; a given name is kept.
        QCOMPARE(AgentRunner::agentOf(""), QStringLiteral("cli"));
        QCOMPARE(AgentRunner::agentOf("claude"), QStringLiteral("claude"));
        QCOMPARE(testenv::await(runner.run("t", work(), "c", "")), std::optional(true));
        // The placeholders are filled in and the quotes are gone by the time the arguments arrive.
        QCOMPARE(receivedLines().value(0), "args: --key=tok-secret-1 --say два слова " + prompt);
        // The key is in the command line, never in what the user sees.
        QCOMPARE(runner.notes().first(), QStringLiteral("fake_agent --key=•••••• --say…"));
        QCOMPARE(runner.notes().last(), QStringLiteral("after the final line"));
        const QStringList log = logLines();
        QVERIFY(!log.isEmpty());
        // With a custom command the log entry carries the program's file name as its source.
        QCOMPARE(log.first().section(" · ", 0, 1), QStringLiteral("fake_agent · Задание (файл .trelk-task-N.md)"));
    }

    // Two runs in one folder at once: each agent reads its own task, and both task files go.
    void runsInOneFolderReadTheirOwnTasks()
    {
        useFake("claude");
        // The pause before reading keeps both runs alive together: were they to share one file
        // name, the later task would replace the earlier one before either agent read it.
        scenario({"sleep 0.4", "task", "exit 0"});
        AgentRunner first;
        AgentRunner second;
        // Both runs are started before the first is awaited, so they overlap.
        auto one = first.run("первое", work(), "c", "");
        auto two = second.run("второе", work(), "c", "");
        QCOMPARE(testenv::await(std::move(one), 30000), std::optional(true));
        QCOMPARE(testenv::await(std::move(two), 30000), std::optional(true));
        QStringList tasks = receivedLines().filter("task: ");
        // Which agent finishes first is not fixed, so the lines are sorted before they are
        // compared.
        tasks.sort();
        QCOMPARE(tasks, (QStringList{"task: второе", "task: первое"}));
        QTRY_VERIFY(!taskFileThere()); // removed on a worker after the run
    }

    void missingOrBrokenAgent()
    {
        QVERIFY(storeOnly({{"coding_engine", "claude"}, {"agent_path", _dir.filePath("none/claude")}}));
        AgentRunner runner;
        // The context is the last two parts of the folder whichever separators it uses:
        // "C:\Work\shop\api" gives "shop/api", and the short "C:\a" below gives "C:/a".
        QCOMPARE(testenv::await(runner.run("t", "C:\\Work\\shop\\api", "", "")), std::optional(false));
        QCOMPARE(runner.context(), QStringLiteral("shop/api"));
        QCOMPARE(runner.error(), QStringLiteral("Программа агента не найдена. Подключите Claude Code или укажите адрес вызова: "
                                                "«Настройки» → «Работа с ИИ» → «Подключения»"));
        QCOMPARE(runner.phase(), AgentPhase::failed);
        // For this kind of account the same failure is told in a shorter text without the way
        // through the settings.
        Account::instance().apply(Json{{"express", true}});
        QCOMPARE(testenv::await(runner.run("t", "C:\\a", "", "")), std::optional(false));
        QCOMPARE(runner.context(), QStringLiteral("C:/a"));
        QCOMPARE(runner.error(), QStringLiteral("Для этого нужен Claude Code — на этом компьютере он не найден"));
        QVERIFY(AgentRegistry::instance().runs().isEmpty());

        // A file that cannot be started: the start-failure text, and the task file stays.
        const QString broken = _dir.filePath("broken/claude");
        QDir().mkpath(QFileInfo(broken).path());
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program");
        file.close();
        // Without the execute permission the existing file is found but cannot be started as a
        // program.
        QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(storeOnly({{"coding_engine", "claude"}, {"agent_path", broken}}));
        QCOMPARE(testenv::await(runner.run("t", work(), "", "")), std::optional(false));
        // Either text is accepted: the general start failure or the hint to check the path.
        QVERIFY2(runner.error().startsWith("Не удалось запустить агента.\n(" + broken + ")") ||
                     runner.error().startsWith("Программа агента не найдена. Проверьте путь к claude"),
                 qPrintable(runner.error()));
        QCOMPARE(runner.phase(), AgentPhase::failed);
        // A run that could not start leaves its task file behind, whereas finished runs remove
        // theirs.
        QVERIFY(taskFileThere());
    }

    // A second run waits for nobody; a stop by the owner ends Claude Code's run by its exit code, a stop
    // from the registry with the stopped text.
    void secondRunAndStops()
    {
        useFake("claude");
        // There is no exit step, so the agent stays at work until the case stops it.
        scenario({"out working"});
        AgentRunner runner;
        bool done = true;
        bool finished = false;
        // The coroutine goes on using the lambda's captures after it is suspended, so `run` and
        // the locals it refers to must live until `finished` is set.
        auto run = [&]() -> QCoro::Task<void> {
            auto running = runner.run("t", work(), "c", "");
            done = co_await std::move(running);
            finished = true;
        };
        run();
        // Waiting for the note makes sure that the program is up and being read before the stop.
        QTRY_VERIFY(runner.notes().contains("working"));
        QVERIFY(runner.running());
        QVERIFY(taskFileThere());
        // The second call returns false without disturbing the first run, which is still going
        // afterwards.
        QCOMPARE(testenv::await(runner.run("again", work(), "c", "")), std::optional(false));
        QVERIFY(runner.running());
        QVERIFY(testenv::awaitVoid(runner.stop()));
        QTRY_VERIFY(finished);
        QVERIFY(!done);
        QCOMPARE(runner.phase(), AgentPhase::failed);
        // A stop through the runner is reported like another exit of Claude Code, with the code in
        // the text; the number is left out of the check.
        QVERIFY2(runner.error().startsWith("Агент завершился с кодом "), qPrintable(runner.error()));

        // Lowered before the second run, or the wait for its end would pass at once.
        finished = false;
        run();
        QTRY_VERIFY(runner.notes().contains("working"));
        QCOMPARE(AgentRegistry::instance().runs().size(), 1);
        // The reference is kept because stop() needs the entry, and the list is empty after the
        // run.
        const AgentRunRef listed = AgentRegistry::instance().runs().first();
        QVERIFY(listed->pid().has_value());
        QVERIFY(listed->busy());
        QVERIFY(testenv::awaitVoid(AgentRegistry::instance().stop(listed)));
        QTRY_VERIFY(finished);
        // A stop through the registry has its own text, which tells the user where the agent was
        // stopped.
        QCOMPARE(runner.error(), QStringLiteral("Агент остановлен вручную («Работа с ИИ» → «Запущенные агенты»)"));
        QVERIFY(AgentRegistry::instance().runs().isEmpty());
    }

    // A stop before the agent's program has started still ends the run once the program is there.
    void stopWhileStarting()
    {
        useFake("claude");
        scenario({"out working"});
        AgentRunner runner;
        bool finished = false;
        bool done = true;
        auto run = [&]() -> QCoro::Task<void> {
            auto running = runner.run("t", work(), "c", "");
            done = co_await std::move(running);
            finished = true;
        };
        run();
        // Control has not gone back to the event loop since run(), so the stop below arrives while
        // the run is still starting.
        QVERIFY(!finished);
        QVERIFY(testenv::awaitVoid(runner.stop()));
        // The run must end by itself after the early stop: a forgotten request would leave the
        // agent working, as its steps have no exit.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        QVERIFY(!done);
        QVERIFY(!runner.running());
    }

    // Each line is given to the readers of both agents. A line in one agent's format is expected
    // to give the other neither a note nor a verdict, while plain text is a note for both.
    void lineReading_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("claudeNote");
        QTest::addColumn<QString>("codexNote");
        QTest::addColumn<int>("claudeFinal"); // -1 none, 0 false, 1 true
        QTest::addColumn<int>("codexFinal");

        QTest::newRow("blank") << "  " << "" << "" << -1 << -1;
        QTest::newRow("plain") << " plain text " << "plain text" << "plain text" << -1 << -1;
        // Text that starts like JSON but does not parse is dropped and not shown as a plain line.
        QTest::newRow("broken JSON") << "{\"type\":" << "" << "" << -1 << -1;
        // The tool use stands before the text in the message, and the note names the tool alone.
        QTest::newRow("claude tool first") << jsonLine("{'type':'user','message':{'content':[{'type':'tool_use','name':'Bash'},{'type':'text','text':'x'}]}}")
                                           << "· Bash" << "" << -1 << -1;
        QTest::newRow("claude result error") << jsonLine("{'type':'result','is_error':true}") << "Агент закончил (с ошибкой)" << "" << 0 << -1;
        QTest::newRow("claude result") << jsonLine("{'type':'result'}") << "Агент закончил (готово)" << "" << 1 << -1;
        QTest::newRow("codex message") << jsonLine("{'type':'item.completed','item':{'type':'agent_message','text':' Сделал '}}") << ""
                                       << "Сделал" << -1 << -1;
        QTest::newRow("codex command") << jsonLine("{'type':'item.started','item':{'type':'command_execution'}}") << "" << "· команда" << -1 << -1;
        // File names are cut from paths with either separator. The element 1 is no object and
        // leaves an empty name, hence the two commas in a row.
        QTest::newRow("codex files") << jsonLine("{'type':'item.completed','item':{'type':'file_change','changes':[{'path':'C:\\\\p\\\\a.ts'},1,{'path':'b/c.md'}]}}")
                                     << "" << "· файлы: a.ts, , c.md" << -1 << -1;
        // The reason is read from an object's message here and from a bare string in the next row;
        // both forms end the turn as failed.
        QTest::newRow("codex turn failed") << jsonLine("{'type':'turn.failed','error':{'message':'boom'}}") << "" << "Codex: ошибка — boom" << -1 << 0;
        QTest::newRow("codex turn failed, text") << jsonLine("{'type':'turn.failed','error':'bad'}") << "" << "Codex: ошибка — bad" << -1 << 0;
        // An error event by itself is no verdict, since Codex may still reconnect and go on.
        QTest::newRow("codex error") << jsonLine("{'type':'error','message':'Reconnecting... 1/5'}") << "" << "Codex: Reconnecting... 1/5" << -1 << -1;
        QTest::newRow("codex turn completed") << jsonLine("{'type':'turn.completed'}") << "" << "Агент закончил (готово)" << -1 << 1;
        // In the older format the event sits under "msg", and the command comes as a list that is
        // joined with spaces.
        QTest::newRow("codex older command") << jsonLine("{'msg':{'type':'exec_command_begin','command':['git','status']}}") << ""
                                             << "· git status" << -1 << -1;
        QTest::newRow("codex older complete") << jsonLine("{'msg':{'type':'task_complete'}}") << "" << "Агент закончил (готово)" << -1 << 1;
        QTest::newRow("codex older error") << jsonLine("{'msg':{'type':'error','message':'x'}}") << "" << "Codex: x" << -1 << -1;
    }
    void lineReading()
    {
        QFETCH(QString, line);
        // Turns the three possible answers into numbers for the table: no value is -1, false is 0
        // and true is 1.
        const auto code = [](std::optional<bool> value) { return value ? int(*value) : -1; };
        QTEST(AgentRunNotes::agentLine(line), "claudeNote");
        QTEST(AgentRunNotes::codexLine(line), "codexNote");
        QTEST(code(AgentRunPaths::claudeFinal(line)), "claudeFinal");
        QTEST(code(AgentRunPaths::codexFinal(line)), "codexFinal");
    }

    // Codex: the task arguments for the installed program's help, input closed at once, events as
    // notes and steps.
    void codexRun()
    {
        useFake("codex");
        // The arguments are chosen by what the program's help offers, so the text names the
        // options expected in the command line below.
        qputenv("FAKE_AGENT_HELP", "Usage: codex exec [OPTIONS]\n  --sandbox <MODE>\n  --json");
        scenario({"task", jsonLine("out {'type':'thread.started','thread_id':'t-1'}"),
                  jsonLine("out {'type':'item.started','item':{'type':'command_execution','command':'ls -la'}}"),
                  jsonLine("out {'type':'item.completed','item':{'type':'file_change','changes':[{'path':'a.txt'},{'path':'src/b.ts'}]}}"),
                  jsonLine("out {'type':'item.completed','item':{'type':'agent_message','text':'Готово'}}"),
                  jsonLine("out {'type':'turn.completed','usage':{}}")});
        AgentRunner runner;
        QStringList steps;
        runner.onStep = [&](const AgentStep &step) { steps << described(step); };
        // The engine is named for this run through its options, which is how a caller can choose
        // one apart from the settings.
        QCOMPARE(testenv::await(runner.run("Задача Codex", work(), "c", "", {.engine = "codex"})), std::optional(true));
        QCOMPARE(runner.phase(), AgentPhase::done);
        const QString args = receivedLines().value(0);
        QVERIFY2(args.startsWith("args: exec --sandbox workspace-write --skip-git-repo-check --json -C " + work()), qPrintable(args));
        QVERIFY(args.endsWith(" " + prompt));
        QCOMPARE(receivedLines().value(1), QStringLiteral("task: Задача Codex"));
        // One line of arguments and one of the task.
        QCOMPARE(receivedLines().size(), 2); // its input was closed, nothing came in
        // Codex events are put in the same terms as other agents' tool uses: a command becomes
        // Bash, and one change of two files becomes two Write steps.
        QCOMPARE(steps, (QStringList{R"(Bash {"command":"ls -la"})", R"(Write {"file_path":"a.txt"})", R"(Write {"file_path":"src/b.ts"})",
                                     "text: Готово"}));
        // The two changed files share one note, shown without their folders, although they made
        // two steps.
        QCOMPARE(runner.notes(), (QStringList{"codex exec…", "· ls -la", "· файлы: a.txt, b.ts", "Готово", "Агент закончил (готово)"}));
        QCOMPARE(logLines().first().section(" · ", 0, 1), QStringLiteral("Codex · Задание (файл .trelk-task-N.md)"));
        QCOMPARE(logLines().last(), QStringLiteral("Codex · Процесс завершился · код 0"));
        QTRY_VERIFY(!taskFileThere()); // removed on a worker after the run
    }

    void codexOutcomes_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("error");
        const QString limit = QStringLiteral("exceeded retry limit, last status: 429 Too Many Requests");
        // Makes sure the sample text really counts as a rate limit; otherwise the row using it
        // would be checking some other message.
        QVERIFY(classifyAgentFailure(limit) == AgentFailure::rateLimit);
        // An exit with 0 is enough for success, even if the closing event did not come.
        QTest::newRow("code 0 without turn.completed") << QStringList{jsonLine("out {'type':'thread.started'}")} << true << "";
        // A failed turn outweighs the exit code 0, and the reason from the event goes under the
        // first line of the error.
        QTest::newRow("turn.failed, code 0") << QStringList{jsonLine("out {'type':'turn.failed','error':{'message':'boom'}}")} << false
                                             << "Codex завершился с кодом 0.\nboom";
        QTest::newRow("code 3 after a plain line") << QStringList{"out plain", "exit 3"} << false << "Codex завершился с кодом 3.\nplain";
        QTest::newRow("a rate limit")
            << QStringList{"out {\"type\":\"turn.failed\",\"error\":{\"message\":\"" + limit + "\"}}", "exit 1"} << false
            << "Codex временно ограничил запросы (429). Подождите и повторите действие или выберите другого агента в настройках.\n" + limit;
        // The sign-in text on standard error replaces the general message about the exit code.
        QTest::newRow("signed out") << QStringList{"err Error: Not logged in. Run codex login", "exit 1"} << false
                                    << "Codex не вошёл в аккаунт ChatGPT — нажмите «Войти заново»: откроется терминал и страница входа";
    }
    void codexOutcomes()
    {
        QFETCH(QStringList, steps);
        useFake("codex");
        scenario(steps);
        AgentRunner runner;
        QTEST(testenv::await(runner.run("t", work(), "Codex-задача", "", {.engine = "codex"})).value_or(true), "done");
        QTEST(runner.error(), "error");
        // The row about signing in must leave its context with the Codex notice, and the others
        // must leave none.
        QCOMPARE(ClaudeLogin::codex().contexts(),
                 QString(QTest::currentDataTag()) == "signed out" ? QStringList{"Codex-задача"} : QStringList{});
    }

    // Reconnecting after a rate limit gives up after the reconnect wait; a new item before it keeps the run.
    void codexReconnects()
    {
        useFake("codex");
        // `settle` is how long a process may take to close after the work is over, `reconnect` how
        // long a reconnecting Codex is waited for. Both are cut to 300 ms to keep the case short.
        AgentRunProcess::limits().settle = 300ms;
        AgentRunPaths::limits().reconnect = 300ms;
        const QString reconnect = QStringLiteral("Reconnecting... 2/5 (exceeded retry limit, last status: 429 Too Many Requests)");
        scenario({"out {\"type\":\"error\",\"message\":\"" + reconnect + "\"}", "sleep 30"});
        AgentRunner runner;
        // The agent sleeps for 30 s and the test waits 8 s, so a result in time means that the run
        // gave up by itself.
        QCOMPARE(testenv::await(runner.run("t", work(), "c", "", {.engine = "codex"}), 8000), std::optional(false));
        QCOMPARE(runner.error(), "Codex временно ограничил запросы (429). Подождите и повторите действие или выберите другого агента в "
                                 "настройках.\n" + reconnect);
        // The sleeping process outlasts the settle time, so it is ended together with its
        // children, and the log says so.
        QVERIFY(logLines().contains("Helper · Процесс агента не закрылся сам · работа закончена — гасим его с потомками"));

        // The agent is silent for 0.6 s, longer than the first limit of 300 ms but well within the
        // 3000 ms set below. The new item then ends the reconnect wait, and the exit with 0 makes
        // the run a success.
        scenario({"out {\"type\":\"error\",\"message\":\"" + reconnect + "\"}", "sleep 0.6",
                  jsonLine("out {'type':'item.started','item':{'type':'reasoning'}}"), "exit 0"});
        AgentRunProcess::limits().settle = 300ms;
        AgentRunPaths::limits().reconnect = 3000ms;
        QCOMPARE(testenv::await(runner.run("t", work(), "c", "", {.engine = "codex"}), 8000), std::optional(true));
    }

    // A stop by the owner leaves the phase of a Codex or Kimi Code run idle with no error.
    void stopLeavesIdle_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("codex") << "codex";
        QTest::newRow("kimi") << "kimi";
    }
    void stopLeavesIdle()
    {
        QFETCH(QString, engine);
        useFake(engine);
        // The long sleep keeps the agent busy, so the run can end in time just by being stopped.
        scenario({"out working", "sleep 30"});
        AgentRunner runner;
        bool finished = false;
        bool done = true;
        auto run = [&]() -> QCoro::Task<void> {
            // Awaited from a named task: g++ 12 mishandles temporaries inside a co_await expression.
            auto running = runner.run("t", work(), "c", "", {.engine = engine});
            done = co_await std::move(running);
            finished = true;
        };
        run();
        QTRY_VERIFY(runner.notes().contains("working"));
        QVERIFY(testenv::awaitVoid(runner.stop()));
        QTRY_VERIFY(finished);
        QVERIFY(!done);
        // Differs from Claude Code, whose run stopped by the owner counts as failed with an exit
        // code, as secondRunAndStops() checks.
        QCOMPARE(runner.phase(), AgentPhase::idle);
        QCOMPARE(runner.error(), QString());
    }

    void kimiRun()
    {
        useFake("kimi");
        // The help offers "--print", and the command line checked below begins with it.
        qputenv("FAKE_AGENT_HELP", "Usage: kimi [OPTIONS]\n  --print  run once");
        // The tool's arguments arrive as JSON inside a JSON string, so they have to be decoded a
        // second time to reach the path.
        scenario({"task",
                  jsonLine("out {'role':'assistant','content':'Смотрю','tool_calls':[{'id':'c1','type':'function',"
                       "'function':{'name':'ReadFile','arguments':'{\\'path\\':\\'a.md\\'}'}}]}"),
                  "exit 0"});
        AgentRunner runner;
        QStringList steps;
        runner.onStep = [&](const AgentStep &step) { steps << described(step); };
        QCOMPARE(testenv::await(runner.run("Задача Kimi", work(), "c", "")), std::optional(true));
        QVERIFY2(receivedLines().value(0).startsWith("args: --print -p " + prompt + " --output-format stream-json"),
                 qPrintable(receivedLines().value(0)));
        QCOMPARE(receivedLines().value(1), QStringLiteral("task: Задача Kimi"));
        // ReadFile is renamed to Read, and its "path" is repeated as "file_path", the key the
        // other agents' steps use.
        QCOMPARE(steps, (QStringList{"text: Смотрю", R"(Read {"path":"a.md","file_path":"a.md"})"}));
        // One message with a text and a tool call makes a single note of two lines, while it makes
        // two separate steps.
        QCOMPARE(runner.notes(), (QStringList{"kimi -p…", "Смотрю\n· ReadFile a.md"}));
        QCOMPARE(logLines().first().section(" · ", 0, 1), QStringLiteral("Kimi · Задание (файл .trelk-task-N.md)"));

        // The same runner is used again, so its error must come from this run and its last note.
        scenario({"out сломалось", "exit 2"});
        QCOMPARE(testenv::await(runner.run("t", work(), "c", "")), std::optional(false));
        QCOMPARE(runner.error(), QStringLiteral("Kimi завершился с кодом 2: сломалось"));
    }

    void missingEngines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("error");
        QTest::newRow("codex") << "codex"
                               << "Codex не найден. Установите: npm i -g @openai/codex, войдите: codex login — или укажите адрес вызова: "
                                  "«Настройки» → «Работа с ИИ» → «Подключения»";
        QTest::newRow("kimi") << "kimi" << "Kimi не найден — подключите в «Настройки» → «Работа с ИИ» → «Подключения»";
        QTest::newRow("remote") << "remote" << "Удалённая модель не настроена: «Настройки» → «Работа с ИИ» — адрес API и модель";
    }
    void missingEngines()
    {
        QFETCH(QString, engine);
        // The paths lead to programs that do not exist and no remote model is stored, so each of
        // the three engines is missing what it needs.
        QVERIFY(storeOnly({{"codex_path", _dir.filePath("none/codex")}, {"kimi_path", _dir.filePath("none/kimi")}}));
        AgentRunner runner;
        QCOMPARE(testenv::await(runner.run("t", work(), "c", "", {.engine = engine})), std::optional(false));
        QCOMPARE(runner.phase(), AgentPhase::failed);
        QTEST(runner.error(), "error");
        // The refusal comes before the run prepares its folder, so nothing is left on the disk.
        QVERIFY(!QFileInfo::exists(work()));
    }

    // A remote run sends the task itself as the message and writes no task file; the session's tool uses
    // and texts become notes and steps; an unanswered model fails the run.
    void remoteRun()
    {
        FakePlatform server;
        const QString route = QStringLiteral("/v1/chat/completions");
        QVERIFY(storeOnly({{"coding_engine", "remote"}, {"mockup_api_base", server.baseUrl()}, {"mockup_api_model", "qwen"}}));
        // The folder and the file are made beforehand because the model asks to read a.md, and the
        // tool has to find it there.
        QVERIFY(QDir().mkpath(work()));
        QFile readme(work() + "/a.md");
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.write("# A\n");
        readme.close();
        // The first reply asks for a tool and the second, without tool calls, ends the
        // conversation; the model is thus asked twice in this run.
        server.replyOnce("POST", route,
                         modelCompletion(QString(), Json::array({Json{{"id", "c1"}, {"type", "function"},
                                                                 {"function", {{"name", "read_file"}, {"arguments", "{\"path\": \"a.md\"}"}}}}})));
        server.replyOnce("POST", route, modelCompletion(QStringLiteral("Готово")));
        AgentRunner runner;
        QStringList steps;
        runner.onStep = [&](const AgentStep &step) { steps << step.name + "|" + step.text; };
        QCOMPARE(AgentRunner::agentOf(""), QStringLiteral("remote"));
        QCOMPARE(testenv::await(runner.run("Задача модели", work(), "c", "", {.commands = true}), 20000), std::optional(true));
        QCOMPARE(runner.phase(), AgentPhase::done);
        // Taken from the first request, before the tool's result is added to the conversation.
        const Json messages = server.requests("POST", route).first().json()["messages"];
        QCOMPARE(json::string(messages[1], "content"), QStringLiteral("Задача модели"));
        QTRY_VERIFY(!taskFileThere()); // removed on a worker after the run
        QCOMPARE(steps.size(), 2);
        // The model calls read_file, and the step shows it as Read; the text step that follows has
        // an empty name, so its line starts with the bar.
        QVERIFY2(steps[0].startsWith("Read|"), qPrintable(steps[0]));
        QCOMPARE(steps[1], QStringLiteral("|Готово"));
        QCOMPARE(runner.notes().first(), QStringLiteral("удалённая модель qwen"));
        QVERIFY(runner.notes().contains("· Read a.md"));
        QCOMPARE(runner.notes().last(), QStringLiteral("Готово"));

        // The next request is turned down with 401, and the run must end as failed with a text
        // about the model.
        server.replyOnce("POST", route, FakeReply(401, "{\"error\": {\"message\": \"bad key\"}}"));
        QCOMPARE(testenv::await(runner.run("t", work(), "c", ""), 20000), std::optional(false));
        QCOMPARE(runner.phase(), AgentPhase::failed);
        QVERIFY2(runner.error().startsWith("Удалённая модель не ответила"), qPrintable(runner.error()));
    }

    // The real Claude Code, signed out and offline, ends the run in a clear failure.
    void realClaudeSignedOut()
    {
        // Skips the case with a reason when the real programs are not installed, and otherwise
        // points the proxies at a closed local port, so the run does not depend on a network.
        REAL_AGENT_BIN(bin);
        QVERIFY(storeOnly({{"coding_engine", "claude"}, {"agent_path", bin + "/claude"}}));
        AgentRunner runner;
        QCOMPARE(testenv::await(runner.run("Скажи привет", work(), "real", ""), 90000), std::optional(false));
        QCOMPARE(runner.phase(), AgentPhase::failed);
        // Signed out, the program may be recognised by its sign-in text or merely by its exit
        // code, so both errors are accepted.
        QVERIFY2(runner.error().startsWith("Вход в Claude Code истёк") || runner.error().startsWith("Агент завершился с кодом "),
                 qPrintable(runner.error()));
        QTRY_VERIFY(!taskFileThere()); // removed on a worker after the run
    }
};

// The class is declared in a .cpp file, so the code generated for its Q_OBJECT is included right
// after it.
TRELK_TEST_MAIN(TestAgentRun)
#include "test_agent_run.moc"
