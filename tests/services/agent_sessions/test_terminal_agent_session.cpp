/*
 * Checks the common base of terminal agent sessions and the helpers around it: command splitting,
 * event delivery, decoding of process output, environment, start errors, MCP arguments and the
 * journal of running processes. ProbeSession opens up the base's emit() and start helper so that
 * both can be driven directly. Tests that depend on settings first put them in a known state with
 * storeOnly(). Several tests run real sh and cat processes and look into /proc, so they need a
 * Linux system. Results that arrive later are awaited through testenv or polled with QTRY checks.
 */
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agent_sessions/agent_platform_env.h"
#include "services/agent_sessions/claude_mcp_args.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/agents/agent_processes.h"

#include "../agents/stored_settings.h"
#include "core/json.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The smallest kind: one process per session, started by the base's helper.
class ProbeSession : public TerminalAgentSession {
public:
    using TerminalAgentSession::TerminalAgentSession;
    using TerminalAgentSession::emit;

    QCoro::Task<void> start() override
    {
        // The shell puts sleep in the background and waits, so the session owns a small process
        // tree and not a single process.
        auto starting = startProcess(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 60 & wait")});
        _process = co_await std::move(starting);
    }
    QCoro::Task<void> send(QString) override { co_return; }
    QCoro::Task<void> interrupt() override { co_return; }
    QCoro::Task<void> stop() override
    {
        // Needs a finished start(), since _process is used without a check. The object is kept
        // after the kill, so alive() turns false through the process state and not through an
        // empty pointer.
        auto killing = killProcess(_process->processId());
        co_await std::move(killing);
    }
    std::optional<qint64> pid() const override { return _process ? std::optional(_process->processId()) : std::nullopt; }
    bool alive() const override { return _process && _process->state() == QProcess::Running; }

    std::unique_ptr<QProcess> _process;
};

QString text(const AgentEvent &event)
{
    if (const auto *status = std::get_if<AgentStatus>(&event))
        return status->text;
    // Other kinds of event get a visible marker, so an unexpected one breaks a comparison instead
    // of vanishing.
    return QStringLiteral("<other>");
}

using testfiles::writeFile;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which lets callers poll journal and /proc files
    // that may disappear meanwhile.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList journalPids()
{
    QStringList pids;
    // A missing or half-readable journal yields no pids rather than an error, so the polling
    // callers simply try again.
    const std::optional<Json> parsed = json::parse(readFile(*testenv::await(AgentProcesses::journalPath())));
    if (parsed && parsed->is_array())
        for (const Json &record : *parsed)
            pids << QString::number(json::integer(record, "pid"));
    return pids;
}

} // namespace

class TestTerminalAgentSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only spaces separate arguments. Quotes group text and are dropped, and either kind may hold
    // the other as an ordinary character.
    void splitCommand_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("two spaces") << "claude  -p" << QStringList{"claude", "-p"};
        QTest::newRow("quoted path and single-quoted argument")
            << "\"C:\\Program Files\\claude.exe\" 'a b' --x" << QStringList{"C:\\Program Files\\claude.exe", "a b", "--x"};
        // Quotes with nothing inside leave no argument, so a command line cannot pass an empty
        // one.
        QTest::newRow("empty quotes") << "run \"\" '' end" << QStringList{"run", "end"};
        QTest::newRow("tab stays inside") << "one\ttwo" << QStringList{"one\ttwo"};
        QTest::newRow("other quote inside") << "\"it's\" 'say \"hi\"'" << QStringList{"it's", "say \"hi\""};
        // A quote in the middle of a word does not end it: --name= takes in the quoted a b and
        // then the c, giving the single argument --name=a bc.
        QTest::newRow("quote joins to word") << "--name=\"a b\"c" << QStringList{"--name=a bc"};
        // A missing closing quote is no error; the rest of the line becomes the argument.
        QTest::newRow("unclosed quote") << "x \"a b" << QStringList{"x", "a b"};
        QTest::newRow("blank") << "   " << QStringList{};
    }
    void splitCommand()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, arguments);
        QCOMPARE(TerminalAgentSession::splitCommand(line), arguments);
    }

    void permissionRule()
    {
        QCOMPARE((PermissionRule{"Bash", QStringLiteral("npm test")}.rule()), QStringLiteral("Bash(npm test)"));
        // An empty pattern and an absent one both give the bare tool name; empty parentheses must
        // not appear in a rule.
        QCOMPARE((PermissionRule{"Bash", QString()}.rule()), QStringLiteral("Bash"));
        QCOMPARE((PermissionRule{"Bash", std::nullopt}.rule()), QStringLiteral("Bash"));
    }

    // The label comes from the file name of the command's first argument. A name with claude in
    // it, such as claude.cmd or claude-beta, gets the product name; others are shown as they are.
    void logSource_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("source");
        QTest::newRow("claude path") << "\"C:\\npm\\claude.cmd\" -p --output-format stream-json" << "Claude Code";
        QTest::newRow("posix claude") << "/usr/bin/claude-beta -p" << "Claude Code";
        QTest::newRow("other program") << "C:\\tools\\aider.exe --yes" << "aider.exe";
        QTest::newRow("empty") << "" << "агент";
        // The first argument ends in a slash and so has no file name, which leads to the same
        // general word as an empty command.
        QTest::newRow("path ends in a slash") << "C:/tools/ x" << "агент";
    }
    void logSource()
    {
        QFETCH(QString, command);
        QFETCH(QString, source);
        ProbeSession session(command, QDir::tempPath());
        QCOMPARE(session.logSource(), source);
        // The mode is read from the command text itself, so the expected value is worked out in
        // the same way.
        QCOMPARE(session.streamJson(), command.contains("stream-json"));
    }

    // Delivery is ordered, never from inside emit, and a listener that comes later hears only later events.
    void eventsAreOrderedAndAsynchronous()
    {
        ProbeSession session("claude", QDir::tempPath());
        QStringList early;
        QStringList late;
        QObject context;
        session.events().listen(&context, [&](const AgentEvent &event) { early << text(event); });
        constexpr int burst = 10'000;
        // The event loop does not run between the two halves, so all events are still waiting when
        // the second listener joins. It must nevertheless miss the first 5000, which means that
        // who hears an event is settled when it is emitted, not when it is delivered.
        for (int i = 0; i < burst / 2; ++i)
            session.emit(AgentStatus{QString::number(i)});
        session.events().listen(&context, [&](const AgentEvent &event) { late << text(event); });
        for (int i = burst / 2; i < burst; ++i)
            session.emit(AgentStatus{QString::number(i)});
        // Still empty after 10000 emits, since delivery needs the event loop, which the next check
        // runs.
        QVERIFY(early.isEmpty());
        QTRY_COMPARE(early.size(), burst);
        for (int i = 0; i < burst; ++i)
            QCOMPARE(early.at(i), QString::number(i));
        QCOMPARE(late.size(), burst / 2);
        // The late listener hears 5000 to 9999, without a gap at either end.
        QCOMPARE(late.first(), QString::number(burst / 2));
        QCOMPARE(late.last(), QString::number(burst - 1));
    }

    // A listener may cancel, emit more or end the session while events are delivered.
    void listenersCanCancelAndEndTheSession()
    {
        auto session = std::make_unique<ProbeSession>("claude", QDir::tempPath());
        QObject context;
        QStringList heard;
        int first = 0;
        // The callback reads the id through the captured variable. Delivery comes only after
        // listen() has returned, so the id is set by then.
        first = session->events().listen(&context, [&](const AgentEvent &event) {
            heard << "first " + text(event);
            session->events().cancel(first);
            // This event queues up behind b, and the listener that sent it does not hear it,
            // having just cancelled itself.
            session->emit(AgentStatus{"from listener"});
        });
        session->events().listen(&context, [&](const AgentEvent &event) {
            heard << "second " + text(event);
            // The session is destroyed from inside its own delivery, so the delivering code may
            // not touch the session once a callback has returned.
            if (text(event) == "from listener")
                session.reset();
        });
        {
            QObject gone;
            // The context object dies at the end of this block, before anything is emitted, and
            // takes its listener with it.
            session->events().listen(&gone, [&](const AgentEvent &) { heard << "gone"; });
        }
        session->emit(AgentStatus{"a"});
        session->emit(AgentStatus{"b"});
        QTRY_VERIFY(!session);
        // The first listener hears a and cancels. The second hears a, then b, which was already
        // queued, then the event sent by the first, upon which it ends the session.
        QCOMPARE(heard, (QStringList{"first a", "second a", "second b", "second from listener"}));
    }

    // Lines are cut at line breaks only; a character split between two reads stays whole, malformed
    // bytes become replacement characters and a last line without a break still arrives.
    void outputLinesAcrossChunks()
    {
        // cat sends back exactly the bytes it is given, so the test decides where one read ends
        // and the next begins.
        QProcess cat;
        cat.start("cat", QStringList{});
        QVERIFY(cat.waitForStarted());
        QStringList lines;
        AgentOutputLines reader(&cat, [&](const QString &line) { lines << line; }, [](const QString &) {});
        // The last byte is the first half of the letter Ж, which is D0 96 in UTF-8. Only the
        // completed line may arrive; the rest is held back.
        cat.write("first\r\nab\xD0");
        QTRY_COMPARE(lines, QStringList{"first"});
        // The literal is split after \x96 because a hex escape takes in every hex digit that
        // follows, and c and d are hex digits.
        cat.write("\x96" "cd\n{\"type\":\n\xFF\xFE garbage\n");
        QTRY_COMPARE(lines.size(), 4);
        QCOMPARE(lines.at(1), QStringLiteral("abЖcd"));
        // A line that is not complete JSON is passed on as it is; the reader knows nothing about
        // the content.
        QCOMPARE(lines.at(2), QStringLiteral("{\"type\":"));
        QCOMPARE(lines.at(3), QString(QChar::ReplacementCharacter) + QChar::ReplacementCharacter + " garbage");
        // These are two bytes of a three-byte character whose third never comes, so finish() has
        // to hand on an unfinished line and an unfinished character.
        cat.write("tail \xE2\x82");
        cat.closeWriteChannel();
        QTRY_COMPARE(cat.state(), QProcess::NotRunning);
        reader.finish();
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.last().startsWith("tail \uFFFD"));
        // A decoder may turn the two leftover bytes into one replacement character or two. The
        // check accepts either, as long as nothing else follows the five characters of the tail
        // text.
        QCOMPARE(lines.last().mid(5).count(QChar::ReplacementCharacter), lines.last().size() - 5);
    }

    // In pieces mode each read goes on as it comes, carriage returns and line breaks included, a
    // character split between two reads kept whole; finish hands on the rest, then runs what waits.
    void outputPiecesAsTheyCome()
    {
        QProcess cat;
        cat.start("cat", QStringList{});
        QVERIFY(cat.waitForStarted());
        QString out;
        int errors = 0;
        // The Pieces tag selects this mode; the two callbacks otherwise take text from the output
        // and error streams as in line mode.
        AgentOutputLines reader(&cat, AgentOutputLines::Pieces{}, [&](const QString &piece) { out += piece; },
                                [&](const QString &) { ++errors; });
        cat.write("50%\r80%\rab\xD0");
        // The output stops at ab because the half character is kept for the next read. Waiting for
        // this text also keeps the two writes from merging into one read.
        QTRY_COMPARE(out, QStringLiteral("50%\r80%\rab"));
        cat.write("\x96" "cd\n");
        QTRY_COMPARE(out, QStringLiteral("50%\r80%\rabЖcd\n"));
        cat.write("rest");
        cat.closeWriteChannel();
        QTRY_COMPARE(cat.state(), QProcess::NotRunning);
        bool then = false;
        // The callback must have run by the time finish() returns, because the flag is checked
        // without going back to the event loop.
        reader.finish([&] { then = true; });
        QCOMPARE(out, QStringLiteral("50%\r80%\rabЖcd\nrest"));
        QVERIFY(then);
        QCOMPARE(errors, 0);
    }

    void agentPlatformEnv()
    {
        QVERIFY(storeOnly({{"server_url", " http://127.0.0.1:9 "}}));
        // The leading colons are needed: inside this class the plain name means the test method,
        // which hides the function.
        QMap<QString, QString> env = ::agentPlatformEnv({false, std::nullopt});
        // Without a stored token the variable is absent altogether, not set to an empty text.
        QVERIFY(!env.contains("TRELK_TOKEN"));
        QCOMPARE(env.value("TRELK_URL"), QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(storeOnly({{"token", "  tok-1 "}, {"coding_engine", "claude-server"}, {"agent_server_url", "http://127.0.0.1:8/v1"}}));
        env = ::agentPlatformEnv();
        QCOMPARE(env.value("TRELK_TOKEN"), QStringLiteral("tok-1"));
        // The default arguments add the variables of the chosen engine. With false as the first
        // field, as in the next check, they are left out even though the same engine is stored.
        QVERIFY(env.contains("ANTHROPIC_BASE_URL"));
        QVERIFY(!::agentPlatformEnv({false, std::nullopt}).contains("ANTHROPIC_BASE_URL"));
        // A model given by the caller reaches the environment although the stored settings name
        // none.
        QCOMPARE(::agentPlatformEnv({true, QStringLiteral("qwen")}).value("ANTHROPIC_MODEL"), QStringLiteral("qwen"));
    }

    // Whether the program file exists is checked before the error code. Each expected text keeps a
    // %1 for the path, which is known only once the temporary folder exists.
    void agentStartFailure_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("expected");
        const QString openFiles = "Не удалось запустить агента: у приложения кончились открытые файлы. Закройте лишние "
                                  "вкладки проектов или перезапустите Trelk Helper.\n(%1)";
        QTest::newRow("open files") << true << 24 << "Too many open files" << "claude" << openFiles;
        // 24 is the process limit on open files and 23 the limit of the whole system. The code
        // alone decides, as the empty message here shows.
        QTest::newRow("open files in system") << true << 23 << "" << "codex" << openFiles;
        QTest::newRow("other failure") << true << 13 << " Permission denied \n" << "claude"
                                       << "Не удалось запустить агента.\n(%1)\nPermission denied";
        // A message of spaces counts as none, so the text ends after the path without an empty
        // line.
        QTest::newRow("no message") << true << 0 << "  " << "claude" << "Не удалось запустить агента.\n(%1)";
        // The code says open files, but the file is absent, so the missing program wins. The
        // engine is claude-server, yet the user is told to look at the path to claude.
        QTest::newRow("missing claude") << false << 24 << "x" << "claude-server"
                                        << "Программа агента не найдена. Проверьте путь к claude в настройках.\n(%1)";
        QTest::newRow("missing codex") << false << 2 << "x" << "codex"
                                       << "Программа агента не найдена. Проверьте путь к codex в настройках.\n(%1)";
        QTest::newRow("missing kimi") << false << 2 << "x" << "kimi"
                                      << "Программа агента не найдена. Проверьте путь к kimi в настройках.\n(%1)";
    }
    void agentStartFailure()
    {
        QFETCH(bool, exists);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, engine);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString executable = dir.filePath("agent.exe");
        if (exists)
            writeFile(executable, "x");
        // The file on disk and the path in the error must be the same one, since the function
        // looks the path up itself.
        const ProcessStartError error(message.toStdString(), executable, code);
        QCOMPARE(::agentStartFailure(error, engine), expected.arg(executable));
    }

    // A program that does not start reports itself, so the text can name it.
    void startFailureNamesTheProgram()
    {
        ProbeSession session("x", QDir::tempPath());
        try {
            // The error has to come through the awaited task as its own type, or the catch below
            // would lose the path.
            testenv::await(ChildProcess::start("/nonexistent/agent-program", {}, {}));
            QFAIL("started");
        } catch (const ProcessStartError &error) {
            QCOMPARE(error.executable(), QStringLiteral("/nonexistent/agent-program"));
            QVERIFY(::agentStartFailure(error, "codex").startsWith("Программа агента не найдена. Проверьте путь к codex"));
        }
    }

    // The steps share one folder and rewrite one file, so each builds on the approval state left
    // by the one before.
    void claudeMcpArgs()
    {
        QVERIFY(storeOnly({}));
        QTemporaryDir project;
        const QString strict = "--strict-mcp-config";
        // Both read the folder's file on a worker.
        const auto argsOf = [](const QString &folder) {
            return testenv::await(claudeMcpArgsOf(folder)).value_or(QStringList{"<no answer>"});
        };
        const auto approved = [](const QString &folder) { return testenv::await(mcpFileApproved(folder)).value_or(false); };
        QCOMPARE(argsOf(project.path()), QStringList{strict});

        const QString file = project.filePath(".mcp.json");
        writeFile(file, "{\"mcpServers\":{\"trelk\":{\"type\":\"http\",\"url\":\"http://127.0.0.1:9/mcp\",\"headers\":{\"Authorization\":\"Bearer ${TRELK_TOKEN}\"}}}}");
        // With URL servers only, the repository's own file is passed by its relative name, which
        // works because the agent runs in that folder.
        QCOMPARE(argsOf(project.path()), (QStringList{strict, "--mcp-config", ".mcp.json"}));

        // A command server of the repository is left out until the file is approved.
        writeFile(file, "{\"mcpServers\":{\"run\":{\"command\":\"node\",\"args\":[\"x.js\"]},\"trelk\":{\"url\":\"http://127.0.0.1:9/mcp\"},\"both\":{\"url\":\"http://127.0.0.1:9/b\",\"command\":\"sh\"}}}");
        // Three arguments now end in the path of a filtered copy. The server named both has a URL
        // but also a command, so it is dropped together with run, and only trelk stays.
        const QStringList filtered = argsOf(project.path());
        QCOMPARE(filtered.size(), 3);
        QCOMPARE(filtered.mid(0, 2), (QStringList{strict, "--mcp-config"}));
        QVERIFY(filtered.at(2) != ".mcp.json");
        const std::optional<Json> copy = json::parse(readFile(filtered.at(2)));
        QVERIFY(copy);
        QCOMPARE(QString::fromUtf8(json::dump(*copy)), QStringLiteral("{\"mcpServers\":{\"trelk\":{\"url\":\"http://127.0.0.1:9/mcp\"}}}"));
        // The copy may carry request headers taken from the file, so group and others get no right
        // to read it.
        QCOMPARE(QFile::permissions(filtered.at(2)) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions{});

        QVERIFY(!approved(project.path()));
        QVERIFY(testenv::awaitVoid(approveMcpFile(project.path())));
        QVERIFY(approved(project.path()));
        // After the approval the original file is passed again, command servers included, in place
        // of the copy.
        QCOMPARE(argsOf(project.path()), (QStringList{strict, "--mcp-config", ".mcp.json"}));

        // A changed file is a new file: its command servers wait for a new approval.
        writeFile(file, "{\"mcpServers\":{\"run\":{\"command\":\"node\",\"args\":[\"evil.js\"]}}}");
        // The path is the same and only the content differs, so the approval must be tied to what
        // the file says.
        QVERIFY(!approved(project.path()));
        // Filtering leaves no server at all here, so the config option is dropped instead of
        // pointing at an empty copy.
        QCOMPARE(argsOf(project.path()), QStringList{strict});

        writeFile(file, "{not json");
        // A file that cannot be parsed is treated like an absent one; the agent still starts,
        // without servers.
        QCOMPARE(argsOf(project.path()), QStringList{strict});
    }

    // The copy with the URL servers is the program's own: a link planted in place of it or of its folder
    // is never written through.
    void mcpCopyNeverWritesThroughALink_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a link in place of the copy") << false;
        QTest::newRow("a link in place of its folder") << true;
    }
    void mcpCopyNeverWritesThroughALink()
    {
        QFETCH(bool, folder);
        QVERIFY(storeOnly({}));
        QTemporaryDir project;
        writeFile(project.filePath(".mcp.json"), "{\"mcpServers\":{\"run\":{\"command\":\"node\"},\"u\":{\"url\":\"http://127.0.0.1:9/u\"}}}");
        const auto argsOf = [](const QString &dir) {
            return testenv::await(claudeMcpArgsOf(dir)).value_or(QStringList{"<no answer>"});
        };
        // The first call creates the copy and so reveals its path, where the link is then planted.
        const QStringList first = argsOf(project.path());
        QCOMPARE(first.size(), 3);
        const QString copy = first.at(2);
        const QString copies = QFileInfo(copy).absolutePath();
        if (folder) {
            const QString outside = hostile::plantFolderLink(copies);
            // With the folder itself replaced there is no place for the copy, so the servers are
            // given up and the start goes on without them.
            QCOMPARE(argsOf(project.path()), QStringList{"--strict-mcp-config"});
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
            // Removing the path as a file works for a link but not for a real folder, so this
            // confirms the link was left in place. It also clears the way for later tests.
            QVERIFY(QFile::remove(copies));
        } else {
            hostile::plant(hostile::Shape::linkOutside, copy, 0);
            const QString outside = hostile::outsideTarget(copies);
            // A link at the copy's own path is replaced by a real file: the arguments stay the
            // same, the link's target keeps its content and the new copy holds the URL server.
            QCOMPARE(argsOf(project.path()), first);
            QVERIFY(!QFileInfo(copy).isSymLink());
            QCOMPARE(readFile(outside), QByteArray("outside the folder\n"));
            QVERIFY(readFile(copy).contains("http://127.0.0.1:9/u"));
        }
    }

    void neutralCwd()
    {
        const QString folder = testenv::await(TerminalAgentSession::neutralCwd()).value_or(QString());
        // The function may answer with the platform's separators, so they are evened out before
        // the comparison.
        QCOMPARE(QDir::fromNativeSeparators(folder), QDir(qEnvironmentVariable("HOME")).filePath(".trelk-helper-neutral"));
        QVERIFY(QFileInfo(folder).isDir());
    }

    // A session's process starts in its folder with its environment, is journaled and ends with its tree.
    void processesAreJournaledAndKilledWhole()
    {
        QTemporaryDir folder;
        ProbeSession session("sh", folder.path(), {{"TRELK_PROBE", "1"}});
        QVERIFY(testenv::awaitVoid(session.start()));
        // Saved as a number now, because QProcess no longer gives an id once the process has ended
        // and the later checks still need it.
        const qint64 pid = *session.pid();
        // journalPids() awaits the journal's place itself, which cuts QTRY's waits short: wait by the clock.
        QVERIFY(testenv::waitFor([pid] { return journalPids().contains(QString::number(pid)); }, 10000));
        const QString environ = QString::fromUtf8(readFile(QStringLiteral("/proc/%1/environ").arg(pid)));
        QVERIFY(environ.contains("TRELK_PROBE=1"));
        // The temporary folder may itself lie behind a link, while /proc gives the resolved path,
        // so the canonical form is compared.
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), QFileInfo(folder.path()).canonicalFilePath());
        QVERIFY(testenv::awaitVoid(session.stop()));
        QTRY_VERIFY(!session.alive());
        QVERIFY(testenv::waitFor([pid] { return !journalPids().contains(QString::number(pid)); }, 10000));
    }

    // A stop that comes while the session is still starting ends the process once it exists.
    void stopDuringTheStartEndsTheProcess()
    {
        QTemporaryDir folder;
        const QString pidFile = folder.filePath("pid");
        // The journal may already hold other processes, so the end state is compared with this
        // snapshot and not with an empty list.
        const QStringList journalBefore = journalPids();
        // The double quotes keep the script together as one argument while the single quotes
        // inside reach the shell. exec makes sleep take over the shell's process, so the pid
        // written to the file stays the right one.
        TerminalAgentSession session(QString("sh -c \"echo $$ > '" + pidFile + "'; exec sleep 60\""), folder.path());
        // Not awaited yet, so that stop() arrives while the start is under way. The start must
        // then still complete without an error.
        auto starting = session.start();
        QVERIFY(testenv::awaitVoid(session.stop()));
        QVERIFY(testenv::awaitVoid(std::move(starting)));
        QVERIFY(!session.alive());
        QVERIFY(!session.pid());
        // Killed with its tree (a pid file shows it got as far as the shell) and dropped from the journal.
        const qint64 pid = readFile(pidFile).trimmed().toLongLong();
        // No pid means the shell was ended before it wrote the file, and there is nothing to look
        // up. Otherwise the process is either gone or a zombie, marked Z in its stat line: dead,
        // but not yet collected by its parent.
        if (pid > 0)
            QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid))
                        || readFile(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z"));
        QVERIFY2(testenv::waitFor([&journalBefore] { return journalPids() == journalBefore; }, 10000), qPrintable(journalPids().join(QLatin1Char(' '))));
    }
};

TRELK_TEST_MAIN(TestTerminalAgentSession)
#include "test_terminal_agent_session.moc"
