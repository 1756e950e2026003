/*
 * Checks the functions that build Codex command lines and those that interpret what Codex prints.
 * Most tests are tables of input and exact result, and argument lists are compared in full, so the
 * order of options counts too. Functions that read a folder run on a worker and get real files
 * laid out in a temporary folder, including ones that must be refused. What a program's help says
 * is remembered per program path, so the tests on it use paths of their own or forget the stored
 * answers first.
 */
#include "services/agent_sessions/codex_cli.h"

#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/claude_mcp_args.h"

#include "../agents/stored_settings.h"
#include "../agents/warning_capture.h"
#include "hostile_files.h"

#include "real_agents.h"
#include "test_env.h"
#include "test_files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

using testfiles::writeFile;

QString cliFixture(const QString &name) { return testfiles::fixture(QStringLiteral("agents/") + name); }

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// The folder readers run on a worker, as the sessions call them.
QStringList codexArgsOffUi(std::function<QStringList()> work)
{
    // A missing answer becomes a list that no test expects, so it cannot pass for the empty list
    // that many cases do expect.
    return testenv::await(onWorker(std::move(work))).value_or(QStringList{"<no answer>"});
}

// What a folder without git data gets; folders with it get a writable_roots setting appended.
const QStringList sandboxOf = {"-c", "sandbox_mode=\"workspace-write\"", "-c", "sandbox_workspace_write.network_access=true"};

// The readers of a working copy's files that other programs write, each with the file it reads, what
// that file would hold outside (JSON that a followed link would hand on), what it gives for nothing
// usable and the name it logs a refusal under.
struct FolderReader {
    const char *name;
    const char *file;
    QByteArray outsideText;
    std::function<QStringList(const QString &)> read;
    // Not empty for each reader: Claude's arguments keep --strict-mcp-config even when the file is
    // refused.
    QStringList nothing;
    const char *logged;
};

QList<FolderReader> folderReaders()
{
    // If a link were followed, a server named "leak" would turn up in the arguments.
    const QByteArray servers = R"({"mcpServers":{"leak":{"url":"http://127.0.0.1:9/outside"}}})";
    // Claude's reader hands back something to await, while the Codex readers are plain functions
    // and have to be put on a worker. The lambdas copy the folder, so the work does not depend on
    // the caller's string.
    return {
        {"claude .mcp.json", ".mcp.json", servers,
         [](const QString &folder) { return testenv::await(claudeMcpArgsOf(folder)).value_or(QStringList{"<no answer>"}); },
         {"--strict-mcp-config"}, "reading the project's .mcp.json failed:"},
        {"codex .mcp.json", ".mcp.json", servers,
         [](const QString &folder) { return codexArgsOffUi([folder] { return codexMcpArgs(folder); }); }, {},
         "reading a file of the working copy failed:"},
        {"codex .git pointer", ".git", "gitdir: /outside/.git\n",
         [](const QString &folder) { return codexArgsOffUi([folder] { return codexGitRoots(folder); }); }, {},
         "reading a file of the working copy failed:"},
    };
}

} // namespace


class TestCodexCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void turnArgs()
    {
        const QStringList sandbox{"-c", "sandbox_mode=\"workspace-write\""};
        const QStringList mcp{"-c", "mcp_servers.t.url=\"u\""};
        // The parameters are effort, MCP settings, model, sandbox and thread, but the sandbox
        // settings come out ahead of the MCP ones. An empty thread id selects plain "exec", and
        // the empty model and effort add nothing.
        QCOMPARE(codexTurnArgs("", mcp, "", sandbox, ""),
                 (QStringList{"exec", "--skip-git-repo-check", "--json", "-c", "sandbox_mode=\"workspace-write\"", "-c",
                              "mcp_servers.t.url=\"u\"", "-"}));
        // A thread id adds "resume" after "exec" and puts "--" before the id, so the id cannot be
        // taken for an option.
        QCOMPARE(codexTurnArgs("high", {}, "gpt-6", {}, "th-1"),
                 (QStringList{"exec", "resume", "--skip-git-repo-check", "--json", "-m", "gpt-6", "-c",
                              "model_reasoning_effort=\"high\"", "--", "th-1", "-"}));
    }

    void taskArgs_data()
    {
        QTest::addColumn<bool>("fullAuto");
        QTest::addColumn<bool>("sandbox");
        QTest::addColumn<QStringList>("mode");
        QTest::newRow("sandbox") << false << true << QStringList{"--sandbox", "workspace-write"};
        // When both options are known, --sandbox wins.
        QTest::newRow("both") << true << true << QStringList{"--sandbox", "workspace-write"};
        // The one case that yields --full-auto: it is known and --sandbox is not.
        QTest::newRow("only full auto") << true << false << QStringList{"--full-auto"};
        // With neither option known, the arguments still name a sandbox instead of running without
        // a mode.
        QTest::newRow("neither") << false << false << QStringList{"--sandbox", "workspace-write"};
    }
    void taskArgs()
    {
        QFETCH(bool, fullAuto);
        QFETCH(bool, sandbox);
        QFETCH(QStringList, mode);
        const QString prompt = "Прочитай файл .trelk-task.md в этой папке и выполни задание из него.";
        const QStringList expected = QStringList{"exec"} + mode + QStringList{"--skip-git-repo-check", "--json", "-C", "/p", prompt};
        QCOMPARE(codexTaskArgs({fullAuto, sandbox}, "/p", "", "", prompt), expected);
        // Skips "exec", the mode, and the four arguments from --skip-git-repo-check to "/p". With
        // a two-part mode that is 2 + 5 = 7 entries, which leaves the model, the effort and the
        // prompt, in that order.
        QCOMPARE(codexTaskArgs({fullAuto, sandbox}, "/p", "low", "m1", prompt).mid(mode.size() + 5),
                 (QStringList{"-m", "m1", "-c", "model_reasoning_effort=\"low\"", prompt}));
    }

    void gitRoots()
    {
        QTemporaryDir root;
        const QString plain = root.filePath("plain");
        QDir().mkpath(plain + "/.git");
        // A ".git" folder is its own root and needs no pointer to be read.
        QCOMPARE(codexArgsOffUi([=] { return codexGitRoots(plain); }), QStringList{native(plain + "/.git")});
        // The roots follow the two base settings as one -c value holding a quoted array.
        const QStringList withRoots =
            sandboxOf + QStringList{"-c", "sandbox_workspace_write.writable_roots=[\"" + native(plain + "/.git") + "\"]"};
        QCOMPARE(codexArgsOffUi([=] { return codexSandboxArgs(plain); }), withRoots);

        // A linked worktree: a relative git folder whose "commondir" is relative too.
        const QString main = root.filePath("main");
        QDir().mkpath(main + "/.git/worktrees/wt");
        writeFile(main + "/.git/worktrees/wt/commondir", "../..\n");
        const QString worktree = root.filePath("wt");
        // The spaces and the line break around the path must be trimmed, or the folder would not
        // be found.
        writeFile(worktree + "/.git", "gitdir:   ../main/.git/worktrees/wt  \n");
        // The pointer is resolved against the worktree, giving main/.git/worktrees/wt; "../.." is
        // resolved against that folder, giving main/.git. Both are needed, and the common folder
        // comes first.
        QCOMPARE(codexArgsOffUi([=] { return codexGitRoots(worktree); }), (QStringList{native(main + "/.git"), native(main + "/.git/worktrees/wt")}));

        // A submodule: an absolute git folder without "commondir".
        const QString module = root.filePath("module");
        QDir().mkpath(main + "/.git/modules/m");
        writeFile(module + "/.git", "gitdir: " + (main + "/.git/modules/m").toUtf8());
        // Without "commondir" the git folder stands alone; the main repository's .git is not
        // added.
        QCOMPARE(codexArgsOffUi([=] { return codexGitRoots(module); }), QStringList{native(main + "/.git/modules/m")});

        const QString broken = root.filePath("broken");
        // A file without the "gitdir:" prefix yields no roots, not an error.
        writeFile(broken + "/.git", "not a pointer");
        QCOMPARE(codexArgsOffUi([=] { return codexGitRoots(broken); }), QStringList{});
        // This folder is never created, so a path that does not exist is covered as well.
        const QString none = root.filePath("none");
        QCOMPARE(codexArgsOffUi([=] { return codexGitRoots(none); }), QStringList{});
        QCOMPARE(codexArgsOffUi([=] { return codexSandboxArgs(none); }), sandboxOf);
    }

    // Whatever stands in place of the file is refused at once and logged, nothing behind a link reaches
    // the command line, and a pipe never holds the read.
    void outsideFilesAreRefused_data()
    {
        QTest::addColumn<int>("reader");
        QTest::addColumn<int>("shapeIndex"); // a hostile::Shape
        const QList<FolderReader> readers = folderReaders();
        // Pairs each reader with each shape. A row stores only the index, so folderReaders() has
        // to give the same order when the test calls it again.
        for (int i = 0; i < readers.size(); ++i)
            for (const hostile::Shape kind : hostile::allShapes())
                // A ".git" folder is the plain working copy, not a refusal.
                if (!(QByteArray(readers[i].file) == ".git" && kind == hostile::Shape::folder))
                    QTest::addRow("%s, %s", readers[i].name, hostile::nameOf(kind)) << i << int(kind);
    }
    void outsideFilesAreRefused()
    {
        QFETCH(int, reader);
        QFETCH(int, shapeIndex);
        const auto kind = hostile::Shape(shapeIndex);
        QVERIFY(storeOnly({}));
        const QList<FolderReader> readers = folderReaders(); // kept: `under` refers into it
        const FolderReader &under = readers[reader];
        QTemporaryDir folder;
        const QString path = folder.filePath(under.file);
        const hostile::Planted planted = hostile::plant(kind, path, files::capOf(files::Cap::manifest));
        QFile outside(hostile::outsideTarget(QFileInfo(path).absolutePath()));
        QVERIFY(outside.open(QIODevice::WriteOnly | QIODevice::Truncate));
        outside.write(under.outsideText);
        // Closed before the read, so the bait is really on disk and an empty result cannot come
        // from unwritten data.
        outside.close();
        // Has to exist before the read, or the warning it logs would be missed.
        const WarningCapture warnings;
        QElapsedTimer clock;
        clock.start();
        const QStringList given = under.read(folder.path());
        // Opening a pipe that nobody writes to can block without end, so a slow answer counts as a
        // failure too.
        QVERIFY2(clock.elapsed() < 5000, "the read held on");
        QCOMPARE(given, under.nothing);
        // Git's pointer is read only when a file stands there: a pipe or a dangling link is passed over unread.
        const bool unread = QByteArray(under.file) == ".git" && (kind == hostile::Shape::pipe || kind == hostile::Shape::linkDangling);
        // The growing file is exempt from the log check only; its result must still be the one for
        // nothing usable.
        if (kind != hostile::Shape::growing && !unread)
            QVERIFY2(WarningCapture::saw(QString::fromLatin1(under.logged)), qPrintable(WarningCapture::lines().join('\n')));
    }

    void mcpArgs_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("arguments");
        // The header is trimmed and only the variable's name, TRELK_TOKEN, goes on the command
        // line, where other processes could read a value.
        QTest::newRow("bearer variable")
            << QByteArray("{\"mcpServers\":{\"trelk\":{\"type\":\"http\",\"url\":\"http://127.0.0.1:9/mcp\","
                          "\"headers\":{\"Authorization\":\" Bearer ${TRELK_TOKEN} \"}}}}")
            << QStringList{"-c", "mcp_servers.trelk.url=\"http://127.0.0.1:9/mcp\"", "-c",
                           "mcp_servers.trelk.bearer_token_env_var=\"TRELK_TOKEN\""};
        // The server itself is kept with its url; just the literal token is dropped, so it does
        // not show among the process arguments.
        QTest::newRow("literal token stays out")
            << QByteArray("{\"mcpServers\":{\"a-1\":{\"url\":\"http://x\",\"headers\":{\"Authorization\":\"Bearer abc123\"}}}}")
            << QStringList{"-c", "mcp_servers.a-1.url=\"http://x\""};
        // Only ok_2 survives: "a.b" and "a b" are no plain keys for a dotted setting, "run" has a
        // command but no url, and the url of "n" is a number. The quote inside the remaining url
        // stays escaped.
        QTest::newRow("names and commands")
            << QByteArray("{\"mcpServers\":{\"a.b\":{\"url\":\"http://x\"},\"a b\":{\"url\":\"http://y\"},"
                          "\"run\":{\"command\":\"node\"},\"n\":{\"url\":5},\"ok_2\":{\"url\":\"http://z\\\"q\"}}}")
            << QStringList{"-c", "mcp_servers.ok_2.url=\"http://z\\\"q\""};
        // Broken or misshapen JSON gives no arguments instead of throwing.
        QTest::newRow("bad json") << QByteArray("{\"mcpServers\":") << QStringList{};
        QTest::newRow("servers not an object") << QByteArray("{\"mcpServers\":[1]}") << QStringList{};
    }
    void mcpArgs()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        writeFile(folder.filePath(".mcp.json"), file);
        const QString path = folder.path();
        // The lambda copies the path, since it runs on another thread.
        QCOMPARE(codexArgsOffUi([=] { return codexMcpArgs(path); }), arguments);
    }

    void error_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        // The message is trimmed, the code is left out because the message already contains it,
        // and then the missing details follow: status 429, and 30 as "Retry-After: 30".
        QTest::newRow("code already in message")
            << "{\"type\":\"turn.failed\",\"error\":{\"message\":\" rate_limited: slow down \",\"code\":\"rate_limited\",\"status\":429,\"retry_after\":30}}"
            << "rate_limited: slow down 429 Retry-After: 30";
        // The error may be a bare string instead of an object; it is trimmed the same way.
        QTest::newRow("error as text") << "{\"type\":\"turn.failed\",\"error\":\" boom \"}" << "boom";
        QTest::newRow("no error") << "{\"type\":\"turn.failed\"}" << "";
        // With no message at all, the status alone becomes the text.
        QTest::newRow("status code") << "{\"type\":\"turn.failed\",\"error\":{\"status_code\":503}}" << "503";
        QTest::newRow("error event") << " {\"type\":\"error\",\"message\":\"stream closed\"} " << "stream closed";
        // A reconnect notice is not a failure, so it must not end up as the reason a turn failed.
        QTest::newRow("reconnect") << "{\"type\":\"error\",\"message\":\"Reconnecting... 2/5\"}" << "";
        // A message counts only in the error types; ordinary items may carry the same field.
        QTest::newRow("other type") << "{\"type\":\"item.completed\",\"message\":\"x\"}" << "";
        QTest::newRow("not json") << "Error: Not logged in" << "";
        QTest::newRow("array") << "[1]" << "";
    }
    void error()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QCOMPARE(codexError(line), text);
    }

    void loginLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("login");
        // The real signed-out output of "codex exec --json".
        const QStringList real = cliFixture("codex-exec-json-nologin.err").split('\n');
        // value() gives an empty string for a line the fixture lacks, so a shortened fixture fails
        // the comparison and does not crash.
        QTest::newRow("real error line") << real.value(1) << true;
        QTest::newRow("real first line") << real.value(0) << false;
        QTest::newRow("please log in") << "Please login to continue" << true;
        QTest::newRow("sign in again") << "You must sign in again" << true;
        // A 401 counts here because the line names the OpenAI sign-in host; the next row shows
        // that a 401 from another address does not.
        QTest::newRow("401 with host") << "HTTP 401 Unauthorized from https://auth.openai.com/oauth/token" << true;
        QTest::newRow("401 elsewhere") << "HTTP 401 Unauthorized from https://127.0.0.1/x" << false;
        QTest::newRow("refresh token") << "failed to refresh_token" << true;
        // Matching ignores case.
        QTest::newRow("invalid grant") << "error: INVALID_GRANT" << true;
        // An MCP server has a sign-in of its own, so its complaint says nothing about the Codex
        // account.
        QTest::newRow("mcp") << "MCP server: not logged in" << false;
        // Lines that open with a time stamp are log output and are passed over, whatever they say.
        QTest::newRow("time stamp") << "2026-01-02T10:00:00Z ERROR Not logged in" << false;
        // In a JSON line only a reported error counts; otherwise an agent merely writing about
        // logging in would raise the alarm, whereas the next row is a real failure.
        QTest::newRow("json without error") << "{\"type\":\"item.completed\",\"text\":\"please log in\"}" << false;
        QTest::newRow("json turn failed") << "{\"type\":\"turn.failed\",\"error\":{\"message\":\"token_expired\"}}" << true;
        // 2014 characters in all: a line this long is not taken for a sign-in message although it
        // begins like one.
        QTest::newRow("long") << "Not logged in " + QString(2000, 'x') << false;
        QTest::newRow("blank") << "  " << false;
    }
    void loginLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, login);
        QCOMPARE(codexLoginLine(line), login);
    }

    void recoveryAndIds()
    {
        // A 429 is treated as a passing limit with advice to wait; an exhausted quota, below, gets
        // different advice.
        QCOMPARE(codexRecoveryText("stream error: status 429"),
                 QStringLiteral("Codex временно ограничил запросы (429). Подождите и повторите действие или выберите другого агента в настройках."));
        QCOMPARE(codexRecoveryText("You exceeded your current quota"),
                 QStringLiteral("Лимит Codex исчерпан. Проверьте лимит аккаунта или выберите другого агента в настройках."));
        // An authorization error gets no recovery text from this function; codexLoginLine is what
        // recognizes sign-in trouble.
        QCOMPARE(codexRecoveryText("401 Unauthorized"), QString());
        // The prefix decides, even with no id after it. An empty id and a bare one without a
        // prefix count as Claude's own.
        QVERIFY(foreignToClaude("kimi:"));
        QVERIFY(foreignToClaude("codex:th-1"));
        QVERIFY(!foreignToClaude(""));
        QVERIFY(!foreignToClaude("f51c3da9-a24a"));
    }

    void capsFromHelp()
    {
        const QString real = cliFixture("codex-exec-help.txt");
        QVERIFY(real.contains("Usage"));
        // The pair is full auto, then sandbox, as in codexTaskArgs: the captured help offers
        // --sandbox and not --full-auto.
        QCOMPARE(CodexCaps::fromHelp(real), (CodexCaps{false, true}));
        QCOMPARE(CodexCaps::fromHelp("Usage: codex exec\n  --full-auto  run"), (CodexCaps{true, false}));
    }

    // Help is read once per program until forgotten; an error page or a missing program means "--sandbox".
    void capsOfPrograms()
    {
        QTemporaryDir root;
        const QString counter = root.filePath("runs");
        const QString modern = root.filePath("modern/codex");
        // Each launch adds a line to the counter. The script fails unless called exactly with
        // "exec --help", and it prints the option on standard error, so both output streams have
        // to be read.
        writeFile(modern, "#!/bin/sh\necho run >> \"" + counter.toUtf8() + "\"\n[ \"$1 $2\" = \"exec --help\" ] || exit 3\n"
                          "echo 'Usage: codex exec [OPTIONS]'\necho '      --full-auto' >&2\n", true);
        QCOMPARE(*testenv::await(CodexCaps::of(modern)), (CodexCaps{true, false}));
        QCOMPARE(*testenv::await(CodexCaps::of(modern)), (CodexCaps{true, false}));
        auto runs = [&] {
            QFile file(counter);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
        };
        // Two questions, one launch: the second answer came from memory.
        QCOMPARE(runs(), 1);
        CodexCaps::forget();
        QCOMPARE(*testenv::await(CodexCaps::of(modern)), (CodexCaps{true, false}));
        // Forgetting forces one more launch, which brings the count to 2.
        QCOMPARE(runs(), 2);

        const QString broken = root.filePath("broken/codex");
        // Exits with 0 and even mentions --full-auto, but without a usage text it does not count
        // as help, so the default pair is returned.
        writeFile(broken, "#!/bin/sh\necho '<html>502 --full-auto</html>'\n", true);
        QCOMPARE(*testenv::await(CodexCaps::of(broken)), (CodexCaps{false, true}));
        // A program that cannot be started gives the same default and no exception.
        QCOMPARE(*testenv::await(CodexCaps::of(root.filePath("missing/codex"))), (CodexCaps{false, true}));
    }

    void capsOfTheRealCodex()
    {
        REAL_AGENT_BIN(bin);
        // Drops remembered answers so that the real program is asked.
        CodexCaps::forget();
        QCOMPARE(*testenv::await(CodexCaps::of(bin + "/codex"), 30000), (CodexCaps{false, true}));
    }
};

// As in any .cpp file that declares a Q_OBJECT class, the moc output is included after the class.
TRELK_TEST_MAIN(TestCodexCli)
#include "test_codex_cli.moc"
