#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/claude_login.h"
#include "services/agents/agent_failure.h"
#include "services/agents/agent_registry.h"
#include "services/agents/ai_log.h"
#include "services/agents/shell_env.h"
#include "services/platform_client/account.h"

#include "../agents/stored_settings.h"
#include "fake_platform.h"
#include "real_agents.h"
#include "test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

const QString prompt = QStringLiteral("Прочитай файл .trelk-task.md в этой папке и выполни задание из него.");

// JSON with ' for " (moc misreads raw strings holding "//" or "/*").
QString line(const char *text) { return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')); }

QString described(const AgentStep &step)
{
    return step.name.isEmpty() ? QString(QStringLiteral("text: ") + step.text)
                               : QString(step.name + QLatin1Char(' ') + QString::fromUtf8(json::dump(step.input)));
}

QStringList logLines()
{
    QStringList out;
    for (const AiLogEntry &entry : AiLog::instance().entries())
        out << entry.source + QStringLiteral(" · ") + entry.title + QStringLiteral(" · ") + entry.body.left(60);
    return out;
}

FakeReply completion(const QString &content, const Json &calls = Json::array())
{
    Json message{{"role", "assistant"}, {"content", content.toStdString()}};
    if (!calls.empty())
        message["tool_calls"] = calls;
    return FakeReply::json(200, Json{{"choices", Json::array({Json{{"index", 0}, {"message", message}}})}});
}

} // namespace

class TestAgentRun : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    QByteArray _path = qgetenv("PATH");

    QString work() const { return _dir.filePath("work/shop/api"); }
    QString received() const { return _dir.filePath("received.txt"); }
    QStringList receivedLines() const
    {
        QFile file(received());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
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
        extra.insert("coding_engine", engine);
        extra.insert("agent_path", FAKE_AGENT);
        extra.insert("codex_path", FAKE_AGENT);
        extra.insert("kimi_path", FAKE_AGENT);
        QVERIFY(storeOnly(extra));
    }
    bool taskFileThere() const { return QFile::exists(work() + "/.trelk-task.md"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        qputenv("PATH", "/usr/bin:/bin");
        QVERIFY(testenv::await(ShellEnv::refresh()).has_value());
    }
    void cleanupTestCase() { qputenv("PATH", _path); }

    void init()
    {
        QFile::remove(received());
        QDir(_dir.filePath("work")).removeRecursively();
        AiLog::instance().reset();
        AiLog::instance().setEnabled(true);
        AgentRunner::setWaitLimits(AgentRunner::agentSettle, AgentRunner::codexReconnectWait);
        Account::instance().reset();
        ClaudeLogin::instance().dismiss();
        ClaudeLogin::codex().dismiss();
    }

    // Claude Code reads the task from its file, its lines become notes, steps and log entries, and the
    // run is listed in the registry while it goes on.
    void claudeRun()
    {
        useFake("claude");
        scenario({"task", "out Начинаю",
                  line("out {'type':'assistant','message':{'content':[{'type':'text','text':' Читаю '},"
                       "{'type':'tool_use','name':'Read','input':{'file_path':'/p/a.ts'}}]}}"),
                  "err   ", "err warning: slow", line("out {'type':'result','is_error':false}"), "exit 0"});
        AgentRunner runner;
        QStringList steps;
        QList<AgentRunRef> listed;
        runner.onStep = [&](const AgentStep &step) {
            steps << described(step);
            listed = AgentRegistry::instance().runs();
        };
        const std::optional<bool> done = testenv::await(runner.run("Сделай макет\nвторая строка", work(), "", "design"));
        QCOMPARE(done, std::optional(true));
        QCOMPARE(runner.phase(), AgentPhase::done);
        QCOMPARE(runner.error(), QString());
        QCOMPARE(runner.context(), QStringLiteral("shop/api"));
        QCOMPARE(receivedLines().value(0), "args: -p " + prompt + " --output-format stream-json --verbose --permission-mode acceptEdits "
                                           "--model opus --strict-mcp-config");
        QCOMPARE(receivedLines().mid(1, 2), (QStringList{"task: Сделай макет", "вторая строка"}));
        QVERIFY(!taskFileThere());
        QCOMPARE(steps, (QStringList{"text: Читаю", R"(Read {"file_path":"/p/a.ts"})"}));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0]->agent, QStringLiteral("claude"));
        QCOMPARE(listed[0]->work, QStringLiteral("design"));
        QCOMPARE(listed[0]->context, QStringLiteral("shop/api"));
        QVERIFY(AgentRegistry::instance().runs().isEmpty());
        // Standard error keeps no order with standard output.
        QStringList notes = runner.notes();
        QVERIFY(notes.removeOne("warning: slow"));
        QCOMPARE(notes, (QStringList{"fake_agent -p " + prompt + "…", "Начинаю", "Читаю", "Агент закончил (готово)"}));
        const QStringList log = logLines();
        QCOMPARE(log.first(), QStringLiteral("Claude Code · Задание (файл .trelk-task.md) · Сделай макет\nвторая строка"));
        QVERIFY(log.contains("Claude Code · stderr · warning: slow"));
        QCOMPARE(log.count("Claude Code · stderr · "), 0);
        QCOMPARE(log.last(), QStringLiteral("Claude Code · Процесс завершился · код 0"));
    }

    // A final line ends the waiting; a process that does not exit within the settle time is ended with
    // its tree, its code taken from the final line.
    void lingeringAfterTheFinalLine_data()
    {
        QTest::addColumn<bool>("isError");
        QTest::newRow("success") << false;
        QTest::newRow("error") << true;
    }
    void lingeringAfterTheFinalLine()
    {
        QFETCH(bool, isError);
        useFake("claude");
        scenario({isError ? line("out {'type':'result','is_error':true}") : line("out {'type':'result','is_error':false}")});
        AgentRunner runner;
        QElapsedTimer clock;
        clock.start();
        const std::optional<bool> done = testenv::await(runner.run("t", work(), "ctx", ""), 30000);
        QCOMPARE(done, std::optional(!isError));
        QVERIFY2(clock.elapsed() >= 9500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(logLines().contains("Helper · Процесс агента не закрылся сам · работа закончена — гасим его с потомками"));
        QCOMPARE(runner.error(), isError ? QStringLiteral("Агент завершился с кодом 1: Агент закончил (с ошибкой)") : QString());
    }

    // The real exit code decides when the process exits in time, even after a successful final line.
    void exitCodeDecides_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("error");
        QTest::newRow("code 3") << QStringList{"out plain words", "exit 3"} << "Агент завершился с кодом 3: plain words";
        QTest::newRow("code 2 without notes of its own") << QStringList{"exit 2"} << "Агент завершился с кодом 2: fake_agent -p " + prompt + "…";
        QTest::newRow("a final line, then code 4") << QStringList{line("out {'type':'result','is_error':false}"), "exit 4"}
                                                   << "Агент завершился с кодом 4: Агент закончил (готово)";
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
        QTEST(runner.error(), "error");
        QCOMPARE(runner.phase(), AgentPhase::failed);
        QCOMPARE(ClaudeLogin::instance().contexts(),
                 QString(QTest::currentDataTag()).startsWith("the sign-in") ? QStringList{"Ревью кода"} : QStringList{});
    }

    // The custom command line: split with quotes, the prompt filled in, the token in the environment,
    // standard input open; it is waited for until it exits.
    void customCommandLine()
    {
        useFake("cli", {{"agent_cli", QStringLiteral("\"" FAKE_AGENT "\" --say 'два слова' {prompt} --key={token}")},
                        {"agent_server_token", "tok-1"}});
        scenario({line("out {'type':'result','is_error':false}"), "sleep 1", "out after the final line", "exit 0"});
        AgentRunner runner;
        QCOMPARE(AgentRunner::agentOf(""), QStringLiteral("cli"));
        QCOMPARE(AgentRunner::agentOf("claude"), QStringLiteral("claude"));
        QCOMPARE(testenv::await(runner.run("t", work(), "c", "")), std::optional(true));
        QCOMPARE(receivedLines().value(0), "args: --say два слова " + prompt + " --key=");
        QCOMPARE(runner.notes().first(), QStringLiteral("fake_agent --say два слова…"));
        QCOMPARE(runner.notes().last(), QStringLiteral("after the final line"));
        QCOMPARE(logLines().first().section(" · ", 0, 1), QStringLiteral("fake_agent · Задание (файл .trelk-task.md)"));
    }

    void missingOrBrokenAgent()
    {
        QVERIFY(storeOnly({{"coding_engine", "claude"}, {"agent_path", _dir.filePath("none/claude")}}));
        AgentRunner runner;
        QCOMPARE(testenv::await(runner.run("t", "C:\\Work\\shop\\api", "", "")), std::optional(false));
        QCOMPARE(runner.context(), QStringLiteral("shop/api"));
        QCOMPARE(runner.error(), QStringLiteral("Программа агента не найдена. Подключите Claude Code или укажите адрес вызова: "
                                                "«Настройки» → «Работа с ИИ» → «Подключения»"));
        QCOMPARE(runner.phase(), AgentPhase::failed);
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
        QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(storeOnly({{"coding_engine", "claude"}, {"agent_path", broken}}));
        QCOMPARE(testenv::await(runner.run("t", work(), "", "")), std::optional(false));
        QVERIFY2(runner.error().startsWith("Не удалось запустить агента.\n(" + broken + ")") ||
                     runner.error().startsWith("Программа агента не найдена. Проверьте путь к claude"),
                 qPrintable(runner.error()));
        QCOMPARE(runner.phase(), AgentPhase::failed);
        QVERIFY(taskFileThere());
    }

    // A second run waits for nobody; a stop by the owner ends Claude Code's run by its exit code, a stop
    // from the registry with the stopped text.
    void secondRunAndStops()
    {
        useFake("claude");
        scenario({"out working"});
        AgentRunner runner;
        bool done = true;
        bool finished = false;
        auto run = [&]() -> QCoro::Task<void> {
            done = co_await runner.run("t", work(), "c", "");
            finished = true;
        };
        run();
        QTRY_VERIFY(runner.notes().contains("working"));
        QVERIFY(runner.running());
        QVERIFY(taskFileThere());
        QCOMPARE(testenv::await(runner.run("again", work(), "c", "")), std::optional(false));
        QVERIFY(runner.running());
        QVERIFY(testenv::awaitVoid(runner.stop()));
        QTRY_VERIFY(finished);
        QVERIFY(!done);
        QCOMPARE(runner.phase(), AgentPhase::failed);
        QVERIFY2(runner.error().startsWith("Агент завершился с кодом "), qPrintable(runner.error()));

        finished = false;
        run();
        QTRY_VERIFY(runner.notes().contains("working"));
        QCOMPARE(AgentRegistry::instance().runs().size(), 1);
        const AgentRunRef listed = AgentRegistry::instance().runs().first();
        QVERIFY(listed->pid().has_value());
        QVERIFY(listed->busy());
        QVERIFY(testenv::awaitVoid(AgentRegistry::instance().stop(listed)));
        QTRY_VERIFY(finished);
        QCOMPARE(runner.error(), QStringLiteral("Агент остановлен вручную («Работа с ИИ» → «Запущенные агенты»)"));
        QVERIFY(AgentRegistry::instance().runs().isEmpty());
    }

    // At most 50 notes of at most 400 characters; listeners hear a burst in few notifications and the
    // last note always.
    void notesAreBounded()
    {
        useFake("claude");
        QStringList steps;
        for (int i = 1; i <= 60; ++i)
            steps << "out note " + QString::number(i);
        steps << "out " + QString(401, 'x') << "exit 0";
        scenario(steps);
        AgentRunner runner;
        QSignalSpy changes(&runner, &Notifier::changed);
        QCOMPARE(testenv::await(runner.run("t", work(), "c", "")), std::optional(true));
        QCOMPARE(runner.notes().size(), 50);
        QCOMPARE(runner.notes().first(), QStringLiteral("note 12"));
        QCOMPARE(runner.notes().last(), QString(400, 'x') + QStringLiteral("…"));
        QVERIFY2(changes.count() < 20, qPrintable(QString::number(changes.count())));
    }

    void lineReading_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("claudeNote");
        QTest::addColumn<QString>("codexNote");
        QTest::addColumn<int>("claudeFinal"); // -1 none, 0 false, 1 true
        QTest::addColumn<int>("codexFinal");

        QTest::newRow("blank") << "  " << "" << "" << -1 << -1;
        QTest::newRow("plain") << " plain text " << "plain text" << "plain text" << -1 << -1;
        QTest::newRow("broken JSON") << "{\"type\":" << "" << "" << -1 << -1;
        QTest::newRow("claude tool first") << line("{'type':'user','message':{'content':[{'type':'tool_use','name':'Bash'},{'type':'text','text':'x'}]}}")
                                           << "· Bash" << "" << -1 << -1;
        QTest::newRow("claude result error") << line("{'type':'result','is_error':true}") << "Агент закончил (с ошибкой)" << "" << 0 << -1;
        QTest::newRow("claude result") << line("{'type':'result'}") << "Агент закончил (готово)" << "" << 1 << -1;
        QTest::newRow("codex message") << line("{'type':'item.completed','item':{'type':'agent_message','text':' Сделал '}}") << ""
                                       << "Сделал" << -1 << -1;
        QTest::newRow("codex command") << line("{'type':'item.started','item':{'type':'command_execution'}}") << "" << "· команда" << -1 << -1;
        QTest::newRow("codex files") << line("{'type':'item.completed','item':{'type':'file_change','changes':[{'path':'C:\\\\p\\\\a.ts'},1,{'path':'b/c.md'}]}}")
                                     << "" << "· файлы: a.ts, , c.md" << -1 << -1;
        QTest::newRow("codex turn failed") << line("{'type':'turn.failed','error':{'message':'boom'}}") << "" << "Codex: ошибка — boom" << -1 << 0;
        QTest::newRow("codex turn failed, text") << line("{'type':'turn.failed','error':'bad'}") << "" << "Codex: ошибка — bad" << -1 << 0;
        QTest::newRow("codex error") << line("{'type':'error','message':'Reconnecting... 1/5'}") << "" << "Codex: Reconnecting... 1/5" << -1 << -1;
        QTest::newRow("codex turn completed") << line("{'type':'turn.completed'}") << "" << "Агент закончил (готово)" << -1 << 1;
        QTest::newRow("codex older command") << line("{'msg':{'type':'exec_command_begin','command':['git','status']}}") << ""
                                             << "· git status" << -1 << -1;
        QTest::newRow("codex older complete") << line("{'msg':{'type':'task_complete'}}") << "" << "Агент закончил (готово)" << -1 << 1;
        QTest::newRow("codex older error") << line("{'msg':{'type':'error','message':'x'}}") << "" << "Codex: x" << -1 << -1;
    }
    void lineReading()
    {
        QFETCH(QString, line);
        const auto code = [](std::optional<bool> value) { return value ? int(*value) : -1; };
        QTEST(AgentRunner::agentLine(line), "claudeNote");
        QTEST(AgentRunner::codexLine(line), "codexNote");
        QTEST(code(AgentRunner::claudeFinal(line)), "claudeFinal");
        QTEST(code(AgentRunner::codexFinal(line)), "codexFinal");
    }

    // The real Claude Code, signed out and offline, ends the run in a clear failure.
    void realClaudeSignedOut()
    {
        REAL_AGENT_BIN(bin);
        QVERIFY(storeOnly({{"coding_engine", "claude"}, {"agent_path", bin + "/claude"}}));
        AgentRunner runner;
        QCOMPARE(testenv::await(runner.run("Скажи привет", work(), "real", ""), 90000), std::optional(false));
        QCOMPARE(runner.phase(), AgentPhase::failed);
        QVERIFY2(runner.error().startsWith("Вход в Claude Code истёк") || runner.error().startsWith("Агент завершился с кодом "),
                 qPrintable(runner.error()));
        QVERIFY(!taskFileThere());
    }
};

TRELK_TEST_MAIN(TestAgentRun)
#include "test_agent_run.moc"
