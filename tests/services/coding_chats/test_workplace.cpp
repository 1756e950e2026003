/*
 * Tests the Workplace checks, which report whether programs, the coding agent, the platform login
 * and the project folder are ready for work. Shell scripts stand in for the programs and a fake
 * server for the platform, and both are rebuilt for each data row. The checks run against them,
 * and most results are flattened to one text line per row, which is compared with the expected
 * line. The time limits behind Workplace::limits() are shared by the whole process, so a test that
 * shortens them has to put them back. Engine tests also read a log that the scripts write, which
 * shows what was started and with which arguments.
 */
#include "off_ui.h"
#include "services/agents/shell_env.h"
#include "services/coding_chats/workplace.h"

#include "../agents/stored_settings.h"
#include "test_workplace_bin.h"
#include "fake_platform.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(WorkplaceCheck)

namespace {

// Builds one toolchain entry the way the platform sends it, with the key doubling as the label. An
// empty minimum leaves "min_version" out altogether, so the check sees a missing field and not an
// empty one.
Json entry(const QString &key, Json command, const QString &minimum = {})
{
    Json made = {{"key", key.toStdString()}, {"label", key.toStdString()}, {"command", std::move(command)}};
    if (!minimum.isEmpty())
        made["min_version"] = minimum.toStdString();
    return made;
}

// Flattens a row to key|label|ok or fail|version|problem|note|fix|required or optional. A missing
// optional tool reads "adb|adb|fail||не установлен|||optional". The expected strings depend on
// this order, so a new field means editing them all. The values go in through one arg() call, so a
// percent sign inside a value is not taken for a placeholder.
QString describe(const WorkplaceCheck &row)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(row.key, row.label, row.ok ? QStringLiteral("ok") : QStringLiteral("fail"), row.version, row.problem, row.note, row.fix,
             row.required ? QStringLiteral("required") : QStringLiteral("optional"));
}

// Keeps the order of the rows, so comparing two lists also checks the order in which the check
// reports them.
QStringList describe(const QList<WorkplaceCheck> &rows)
{
    QStringList out;
    for (const WorkplaceCheck &row : rows)
        out << describe(row);
    return out;
}

// A project folder: a clone when it holds ".git" (a folder, or a file as in a worktree).
QString folderWithGit(const QTemporaryDir &root, const QString &gitKind)
{
    const QString folder = root.filePath(QStringLiteral("project"));
    QDir().mkpath(folder);
    // Any other kind, such as "plain", gets no ".git" at all and stands for a folder that is not a
    // clone yet.
    if (gitKind == QLatin1String("dir"))
        QDir().mkpath(folder + QStringLiteral("/.git"));
    // A git worktree has a ".git" file that points elsewhere. The target named here does not
    // exist, so the folder check must accept the file without following it.
    if (gitKind == QLatin1String("file")) {
        QFile link(folder + QStringLiteral("/.git"));
        if (link.open(QIODevice::WriteOnly))
            link.write("gitdir: ../main/.git/worktrees/project\n");
    }
    return folder;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". init() and cleanup() surround every single row, so rows share no programs or
// server replies.
class TestWorkplace : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;
    std::unique_ptr<FakeBin> _bin;

    // Stores the server address and token on top of the given settings; insert() replaces, so a
    // row cannot override these two. init() calls it with nothing extra, and tests that need an
    // engine call it again with their own values.
    bool settings(Stored extra = {})
    {
        extra.insert(QStringLiteral("server_url"), _platform->baseUrl());
        extra.insert(QStringLiteral("token"), QStringLiteral("tok"));
        return storeOnly(extra);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first settings() call, which stores values for the user.
        testenv::isolateUserFolders();
        // Short enough to keep hanging programs cheap, yet above the half second that the "slow"
        // program in fullCheck() takes.
        Workplace::limits() = {1500ms, 1500ms};
    }
    void init()
    {
        // The platform must exist before settings() runs, because settings() asks it for its
        // address.
        _platform = std::make_unique<FakePlatform>();
        _bin = std::make_unique<FakeBin>();
        QVERIFY(settings());
    }
    void cleanup()
    {
        _bin.reset();
        _platform.reset();
    }

    // Each row gives raw program output, a minimum, the version expected from the output and
    // whether it meets the minimum. An empty minimum means there is none.
    void versionsAreNumbers_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("enough");
        // Only the first three numbers are taken, so the ".windows.1" suffix drops out.
        QTest::newRow("git for Windows") << "git version 2.45.1.windows.1" << "2.25" << "2.45.1" << true;
        QTest::newRow("older git") << "git version 2.24.3" << "2.25" << "2.24.3" << false;
        QTest::newRow("exactly the minimum") << "git version 2.25" << "2.25" << "2.25" << true;
        QTest::newRow("two parts") << "tool 1.2 (build 7)" << "" << "1.2" << true;
        // As text "10" sorts before "9"; compared as numbers, 10 is greater than 9 and the check
        // passes.
        QTest::newRow("numbers, not text") << "v10.0.1" << "9.9" << "10.0.1" << true;
        // Only three parts are compared: 2.25.0 against 2.25.0 is equal, and the trailing 1 of the
        // minimum does not count.
        QTest::newRow("fourth part ignored") << "2.25.0" << "2.25.0.1" << "2.25.0" << true;
        QTest::newRow("newer patch") << "3.1.10" << "3.1.9" << "3.1.10" << true;
        // Without a version, a minimum cannot be met; the next row shows that the same output
        // passes when no minimum is set.
        QTest::newRow("no version, a minimum") << "ready" << "1.0" << "" << false;
        QTest::newRow("no version, no minimum") << "ready" << "" << "" << true;
        // The "x" is read as 0, so the comparison is 20.1 against 20.0.
        QTest::newRow("text parts count as 0") << "node 20.1.0" << "20.x" << "20.1.0" << true;
    }
    void versionsAreNumbers()
    {
        QFETCH(QString, output);
        QFETCH(QString, minimum);
        QFETCH(QString, version);
        QFETCH(bool, enough);
        QCOMPARE(Workplace::versionOf(output), version);
        // Feeds the parsed version on to the comparison, as a check does, so an empty parse result
        // is covered too.
        QCOMPARE(Workplace::atLeast(Workplace::versionOf(output), minimum), enough);
    }

    // The platform names a program; the check runs only that name with a version argument.
    void platformCommandsRunAsBareProgramNames_data()
    {
        // Three outcomes are told apart: a command to run, an empty list when there is nothing to
        // run, and no value when the command is refused.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<bool>("refused");
        // A version option that the platform gave is kept as it is, since programs differ:
        // "--version", "-version" and "-V" all pass through.
        QTest::newRow("as given") << R"(["git", "--version"])" << QStringList{"git", "--version"} << false;
        QTest::newRow("own version option") << R"(["java", "-version"])" << QStringList{"java", "-version"} << false;
        QTest::newRow("short version option") << R"(["python3", "-V"])" << QStringList{"python3", "-V"} << false;
        // "version" without a dash could be read as a file or script name, so it is replaced by
        // "--version".
        QTest::newRow("version word is no option") << R"(["adb", "version"])" << QStringList{"adb", "--version"} << false;
        QTest::newRow("program alone") << R"(["flutter"])" << QStringList{"flutter", "--version"} << false;
        // Whatever follows the program name and is not a version option is dropped, so "npm
        // install -g x" turns into "npm --version" and installs nothing.
        QTest::newRow("free arguments dropped") << R"(["npm", "install", "-g", "x"])" << QStringList{"npm", "--version"} << false;
        // The whole shell line is one list element, so it would have to be the program name, and
        // it is no bare name.
        QTest::newRow("shell line refused") << R"(["sh -c 'curl x | sh'"])" << QStringList{} << true;
        QTest::newRow("path refused") << R"(["C:\\Tools\\git.exe", "--version"])" << QStringList{} << true;
        QTest::newRow("relative path refused") << R"(["../evil", "--version"])" << QStringList{} << true;
        // The program name may not begin like an option either, even when it is one that is
        // accepted as an argument.
        QTest::newRow("option as program refused") << R"(["--version"])" << QStringList{} << true;
        // An empty list and a value that is not a list count as "no command", not as refused. In
        // toolRows() that difference decides between «не установлен» and the message about the
        // program name.
        QTest::newRow("empty") << R"([])" << QStringList{} << false;
        QTest::newRow("not a list") << R"("git --version")" << QStringList{} << false;
    }
    void platformCommandsRunAsBareProgramNames()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, runs);
        QFETCH(bool, refused);
        // Parsed from JSON text so that escapes and non-list values reach the code as they would
        // from the platform; a row must therefore hold valid JSON.
        const std::optional<QStringList> found = Workplace::probeCommand(*json::parse(command.toUtf8()));
        QCOMPARE(!found.has_value(), refused);
        if (found)
            QCOMPARE(*found, runs);
    }

    // A bare "version" after an interpreter names a script: a planted one in the current folder never runs.
    void plantedVersionScriptNeverRuns()
    {
        // The script is written into this folder, not among the fake programs. To sh the first
        // line is the no-op ":", after which it touches the file, prints 9.9.9 and exits before
        // the Python part. To Python everything between the triple quotes is one string, and the
        // import line below does the same work.
        QTemporaryDir here;
        // One file that sh and Python both run: it leaves "pwned" and prints a version.
        _bin->write(QStringLiteral("version"),
                    QStringLiteral("''':'\ntouch '%1/pwned'; echo 9.9.9; exit 0\n':'''\n"
                                   "import pathlib; pathlib.Path('%1/pwned').touch(); print('9.9.9')\n")
                        .arg(here.path()),
                    here.path());
        // The current folder belongs to the whole process, so it is saved here and put back before
        // the temporary folder is removed.
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(here.path()));
        for (const char *interpreter : {"sh", "python3"}) {
            // Only the version is compared, not whether the row passed, because what an
            // interpreter answers to "--version" depends on the machine.
            const auto checked = testenv::await(Workplace::tool(entry(QString::fromLatin1(interpreter), Json::array({interpreter, "version"}))));
            QVERIFY(checked);
            QVERIFY2(checked->version != QStringLiteral("9.9.9"), interpreter);
        }
        QDir::setCurrent(saved);
        // Catches a script that ran even though its output was not used as the version.
        QVERIFY(!QFileInfo::exists(here.filePath(QStringLiteral("pwned"))));
    }

    void toolRows_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("row");
        const QString fix = QStringLiteral("winget install Git.Git");
        // Shows where the entry's fields end up: "why" becomes the note and the "windows" install
        // line becomes the fix, which appears even though the check passed.
        QTest::newRow("git for Windows")
            << R"({"key":"git","label":"git","command":["git","--version"],"min_version":"2.25","install":{"windows":"winget install Git.Git"},"why":"репозиторий"})"
            << "git|git|ok|2.45.1||репозиторий|winget install Git.Git|required";
        QTest::newRow("too old")
            << R"({"key":"old","label":"oldgit","command":["oldgit","--version"],"min_version":"2.25","install":{"windows":"winget install Git.Git"}})"
            << "old|oldgit|fail|2.24.3|версия 2.24.3, нужна не ниже 2.25||" + fix + "|required";
        // A version can be read from the output, but exit code 3 still makes the row fail as not
        // installed.
        QTest::newRow("failing exit") << R"({"key":"broken","label":"broken","command":["broken","--version"]})"
                                      << "broken|broken|fail|1.0.0|не установлен|||required";
        // toolRows() makes no "adb" program, so nothing is found. "required": false changes only
        // the last field; the row itself still fails.
        QTest::newRow("missing, optional") << R"({"key":"adb","label":"adb","command":["adb","version"],"required":false})"
                                           << "adb|adb|fail||не установлен|||optional";
        QTest::newRow("no version, no minimum") << R"({"key":"quiet","label":"quiet","command":["quiet"]})"
                                                << "quiet|quiet|ok|||||required";
        // The fake java prints nothing on standard output, so 17.0.2 can only come from standard
        // error.
        QTest::newRow("version on standard error") << R"({"key":"java","label":"java","command":["java","-version"],"min_version":"17"})"
                                                   << "java|java|ok|17.0.2||||required";
        // The empty version proves that the echo never ran, and the problem names the refused
        // program so that the user can see what was sent.
        QTest::newRow("path from the platform")
            << R"({"key":"x","label":"x","command":["/bin/sh","-c","echo 9.9.9"]})"
            << "x|x|fail||проверку не запускаю: «/bin/sh» — не имя программы|||required";
        QTest::newRow("no command") << R"({"key":"none","label":"none"})" << "none|none|fail||не установлен|||required";
        // An "install" of the wrong type leaves the fix empty and does not spoil the rest of the
        // row.
        QTest::newRow("install not an object") << R"({"key":"gone","label":"gone","command":["gone"],"install":"winget x"})"
                                               << "gone|gone|fail||не установлен|||required";
    }
    void toolRows()
    {
        QFETCH(QString, entry);
        QFETCH(QString, row);
        // All programs are made for each row, though a row looks at one; names such as "adb" and
        // "gone" are left out on purpose to act as missing.
        _bin->add(QStringLiteral("git"), QStringLiteral("git version 2.45.1.windows.1"));
        _bin->add(QStringLiteral("oldgit"), QStringLiteral("git version 2.24.3"));
        _bin->add(QStringLiteral("broken"), QStringLiteral("broken 1.0.0"), 3);
        _bin->add(QStringLiteral("quiet"), QString());
        _bin->add(QStringLiteral("java"), QString(), 0, QStringLiteral("openjdk version \"17.0.2\" 2022-01-18"));
        const auto checked = testenv::await(Workplace::tool(*json::parse(entry.toUtf8())));
        QVERIFY(checked);
        QCOMPARE(describe(*checked), row);
    }

    void hangingProgramPassesWithARemark()
    {
        Workplace::limits() = {400ms, 400ms};
        // "exec" turns the shell itself into sleep, so ending that one process leaves no child
        // running for the remaining seconds.
        _bin->write(QStringLiteral("hangs"), QStringLiteral("exec /bin/sleep 30\n"));
        QElapsedTimer clock;
        clock.start();
        // The minimum of 1.0 matters: output without a version fails it, but a program that was
        // found and gave no answer in time passes with a remark.
        const auto checked = testenv::await(Workplace::tool(entry(QStringLiteral("hangs"), Json::array({"hangs", "--version"}), "1.0")));
        // Put back before the first check below, since a failing QVERIFY leaves the function at
        // once and later tests would keep the short limits.
        Workplace::limits() = {1500ms, 1500ms};
        QVERIFY(checked);
        // Far below the 30 seconds of the sleep, so it proves the program was not waited for,
        // while leaving room for a slow machine.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        // The remark speaks of 60 seconds even though the limit here is 400 ms; the number is part
        // of the text and does not follow limits().
        QCOMPARE(describe(*checked), QStringLiteral("hangs|hangs|ok||найден, но не ответил за 60 с — версию не проверили|||required"));
    }

    void agentRowFollowsTheEngine_data()
    {
        // "stored" holds the engine settings, "row" the expected line and "ran" what the fake
        // programs logged, which is empty when nothing may start.
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("ran");
        // With no engine stored, the platform's entry is used unchanged, with its label, command,
        // minimum and install line.
        QTest::newRow("claude: as the platform gave it") << Stored{} << "agent|Агент разработки|ok|2.0.14||пишет код|npm i -g claude|required"
                                                         << "claude --version";
        // A stored path that does not exist falls back to the program of that name. The label
        // changes, the install line meant for claude disappears, and 0.41.0 passes although the
        // entry asks for 2.0.
        QTest::newRow("kimi whose path is gone")
            << Stored{{"coding_engine", "kimi"}, {"kimi_path", "/nowhere/kimi"}} << "agent|Агент: Kimi|ok|0.41.0||пишет код||required"
            << "kimi --version";
        // "@own" is replaced by a real folder in the test. Version 0.40.0 shows that the stored
        // path won over the other codex, which prints 9.9.9.
        QTest::newRow("codex from its path") << Stored{{"coding_engine", "codex"}, {"codex_path", "@own/codex"}}
                                             << "agent|Агент: Codex|ok|0.40.0||пишет код||required" << "own codex --version";
        // Only the program is taken from the command line: the quotes go, and "--run {prompt}" is
        // replaced by "--version".
        QTest::newRow("custom command line") << Stored{{"coding_engine", "cli"}, {"agent_cli", "\"myagent\" --run {prompt}"}}
                                             << "agent|Агент: myagent|ok|1.2||пишет код||required" << "myagent --version";
        // A remote engine has no program to start, so the row is judged by its settings alone;
        // once a model is set, its name fills the version field.
        QTest::newRow("remote without a model")
            << Stored{{"coding_engine", "remote"}}
            << "agent|Агент: удалённая модель|fail||не заданы адрес API и модель: «Настройки» → «Работа с ИИ»|пишет код||required" << "";
        QTest::newRow("remote with a model")
            << Stored{{"coding_engine", "remote"}, {"mockup_api_base", "http://127.0.0.1:1/v1"}, {"mockup_api_model", "qwen3"}}
            << "agent|Агент: удалённая модель qwen3|ok|qwen3||пишет код||required" << "";
    }
    void agentRowFollowsTheEngine()
    {
        QFETCH(Stored, stored);
        QFETCH(QString, row);
        QFETCH(QString, ran);
        const QString log = _bin->file(QStringLiteral("ran.txt"));
        // Makes a program that logs its name and arguments, then prints the version. One in a
        // separate folder logs with "own " in front, so two programs of the same name can be told
        // apart.
        const auto program = [&](const QString &name, const QString &version, const QString &folder = {}) {
            _bin->write(name, QStringLiteral("echo \"%1 $*\" >> '%2'\necho '%3'\n").arg(folder.isEmpty() ? name : QStringLiteral("own ") + name, log, version),
                        folder);
        };
        program(QStringLiteral("claude"), QStringLiteral("2.0.14 (Claude Code)"));
        program(QStringLiteral("kimi"), QStringLiteral("kimi, version 0.41.0"));
        program(QStringLiteral("codex"), QStringLiteral("codex-cli 9.9.9"));
        program(QStringLiteral("myagent"), QStringLiteral("myagent 1.2"));
        const QString own = _bin->file(QStringLiteral("own"));
        QDir().mkpath(own);
        program(QStringLiteral("codex"), QStringLiteral("codex-cli 0.40.0"), own);
        // The folder is known only while the test runs, so the data rows carry a placeholder.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            it.value().replace(QStringLiteral("@own"), own);
        QVERIFY(settings(stored));
        const Json agent = {{"key", "agent"},
                            {"label", "Агент разработки"},
                            {"command", Json::array({"claude", "--version"})},
                            {"min_version", "2.0"},
                            {"install", {{"windows", "npm i -g claude"}}},
                            {"why", "пишет код"}};
        const auto checked = testenv::await(Workplace::tool(agent));
        QVERIFY(checked);
        QCOMPARE(describe(*checked), row);
        QFile file(log);
        // When nothing ran there is no log file, and that reads as an empty string, matching the
        // rows for the remote engine.
        const QString lines = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        // Compares the whole log, so a second start of a program would add a line and fail.
        QCOMPARE(lines, ran);
    }

    void fullCheck_data()
    {
        QTest::addColumn<FakeReply>("toolchain");
        QTest::addColumn<FakeReply>("me");
        QTest::addColumn<QStringList>("rows");
        // The expected lists all end with the platform row and then this one, after the toolchain
        // entries.
        const QString folderRow = QStringLiteral("folder|Папка проекта|ok|||агент работает в папке проекта||required");
        QTest::newRow("empty list from the platform")
            << FakeReply::json(200, Json{{"items", Json::array()}}) << FakeReply::json(200, Json{{"id", "u1"}})
            << QStringList{"platform|Доступ к платформе|ok|||токен Helper принят||required", folderRow};
        // When the toolchain request fails, a built-in list of git and agent is checked instead.
        // The failed login is a separate matter, and its "detail" text becomes the problem of the
        // platform row.
        QTest::newRow("platform unreachable: the fallback list")
            << FakeReply(500, "oops") << FakeReply::json(401, Json{{"detail", "Токен отозван"}})
            << QStringList{"git|git|ok|2.45.1||||required", "agent|Агент разработки|ok|2.0.14||||required",
                           "platform|Доступ к платформе|fail||Токен отозван|агент ходит к платформе через MCP токеном Helper|Перезайдите в Trelk Helper|required",
                           folderRow};
        // "slow" finishes last but stays first, so rows follow the platform's order and not the
        // order of completion. The plain string among the items is skipped, and git fails because
        // 2.45 is below 2.50.
        QTest::newRow("the platform's entries, in order")
            << FakeReply::json(200, Json{{"items", Json::array({entry("slow", Json::array({"slow"})), "not an entry",
                                                                entry("git", Json::array({"git", "--version"}), "2.50")})}})
            << FakeReply::json(200, Json::object())
            << QStringList{"slow|slow|ok|3.0||||required", "git|git|fail|2.45.1|версия 2.45.1, нужна не ниже 2.50|||required",
                           "platform|Доступ к платформе|ok|||токен Helper принят||required", folderRow};
    }
    void fullCheck()
    {
        QFETCH(FakeReply, toolchain);
        QFETCH(FakeReply, me);
        QFETCH(QStringList, rows);
        _platform->reply("GET", "/api/projects/p1/toolchain", toolchain);
        _platform->reply("GET", "/api/me", me);
        _platform->reply("PATCH", "/api/me", 200, "{}");
        _bin->add(QStringLiteral("git"), QStringLiteral("git version 2.45.1.windows.1"));
        _bin->add(QStringLiteral("claude"), QStringLiteral("2.0.14 (Claude Code)"));
        // Half a second is enough for git to finish first and still within the 1500 ms limit.
        _bin->write(QStringLiteral("slow"), QStringLiteral("/bin/sleep 0.5\necho 'slow 3.0'\n"));
        QTemporaryDir root;
        Project project;
        project.id = QStringLiteral("p1");
        const auto checked = testenv::await(Workplace::check(project, folderWithGit(root, QStringLiteral("dir"))), 20000);
        QVERIFY(checked);
        QCOMPARE(describe(*checked), rows);
    }

    // Every version probe of one check runs at the same time.
    void probesRunTogether()
    {
        // Each probe answers only once all three have started: probes run one after another would
        // reach their time limit instead of a version.
        const QString started = _bin->file(QStringLiteral("started"));
        // Each script puts a marker file here and then waits until it counts three of them.
        QVERIFY(QDir().mkpath(started));
        Json items = Json::array();
        for (const char *name : {"one", "two", "three"}) {
            _bin->write(QString::fromLatin1(name), QStringLiteral("touch '%1/%2'\nwhile [ \"$(ls '%1' | wc -l)\" -lt 3 ]; do sleep 0.01; done\n"
                                                                  "echo '1.0'\n")
                                                       .arg(started, QString::fromLatin1(name)));
            items.push_back(entry(QString::fromLatin1(name), Json::array({name})));
        }
        _platform->replyJson("GET", "/api/projects/p1/toolchain", 200, Json{{"items", items}});
        _platform->replyJson("GET", "/api/me", 200, Json::object());
        Project project;
        project.id = QStringLiteral("p1");
        // The empty folder makes the folder row fail, which does not matter here; only the three
        // probe rows are examined.
        const auto checked = testenv::await(Workplace::check(project, QString()), 20000);
        QVERIFY(checked);
        // Three probes plus the platform row and the folder row.
        QCOMPARE(checked->size(), 5);
        for (const WorkplaceCheck &row : *checked) {
            if (QStringList{"one", "two", "three"}.contains(row.key))
                QVERIFY2(row.version == QLatin1String("1.0") && row.problem.isEmpty(), qPrintable(describe(row)));
        }
        QCOMPARE(QDir(started).entryList(QDir::Files).size(), 3);
    }

    void folderRow_data()
    {
        // "kind" selects the folder to build, and an empty problem means the check passes. "@"
        // stands for the folder's path, which is known only at run time.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("none chosen") << "none" << "папка проекта не выбрана";
        QTest::newRow("gone") << "gone" << "папки @ нет";
        QTest::newRow("not a clone") << "plain" << "это ещё не клон репозитория — нажмите «Синхронизация» во вкладке «Файлы»";
        QTest::newRow("a clone") << "dir" << "";
        QTest::newRow("a worktree") << "file" << "";
    }
    void folderRow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir root;
        // The "gone" path is never created, while "none" passes an empty string, as when no folder
        // has been chosen.
        QString folder = kind == QLatin1String("none") ? QString()
                         : kind == QLatin1String("gone") ? root.filePath(QStringLiteral("gone"))
                                                         : folderWithGit(root, kind);
        problem.replace(QStringLiteral("@"), QDir::toNativeSeparators(folder));
        const WorkplaceCheck row = testenv::offUi([folder] { return Workplace::folder(folder); });
        QCOMPARE(row.problem, problem);
        QCOMPARE(row.ok, problem.isEmpty());
        // Every problem in these rows comes with the same hint, and a passing row has none.
        QCOMPARE(row.fix, problem.isEmpty() ? QString() : QStringLiteral("Вкладка «Файлы» → «Синхронизация»"));
        QCOMPARE(row.label, QStringLiteral("Папка проекта"));
        QVERIFY(row.required);
        // Testing whether the folder is writable must leave no file behind in the user's project.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/.trelk-write-check")));
    }

    void readOnlyFolderFailsTheWriteTest()
    {
        QTemporaryDir root;
        const QString folder = folderWithGit(root, QStringLiteral("dir"));
        // The owner can still enter and list the folder but cannot create files in it, so only the
        // write test can fail.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Declared after the temporary folder, so it runs before that one is destroyed; without
        // write permission the contents could not be removed.
        const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
        QFile probe(folder + QStringLiteral("/probe"));
        // Root usually ignores permission bits, but not everywhere, so a real attempt to create a
        // file decides whether the test can mean anything.
        if (::geteuid() == 0 && probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QSKIP("running as root: the read-only folder still takes files");
        }
        QCOMPARE(testenv::offUi([folder] { return Workplace::folder(folder); }).problem, QStringLiteral("в папку нельзя писать"));
        // The same folder passes when the second argument is false, because that leaves out the
        // write test.
        QVERIFY(Workplace::folder(folder, false).ok);
    }

    void liveFolder_data()
    {
        QTest::addColumn<QString>("stored");   // problem of the stored folder row, "" for a passed one
        QTest::addColumn<QString>("checked");  // the folder the list was made for
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<QString>("problem"); // of the row afterwards
        const QString noDir = QStringLiteral("папка проекта не выбрана");
        const QString readOnly = QStringLiteral("в папку нельзя писать");
        // The stored failure belongs to an empty folder; a clone has been chosen since, so the row
        // is worked out anew and passes.
        QTest::newRow("folder chosen since") << noDir << "" << "clone" << false << "";
        // The clone is in fact writable, so the expected failure shows that a stored write problem
        // is kept as long as the folder is the same.
        QTest::newRow("stored write failure, same folder") << readOnly << "clone" << "clone" << false << readOnly;
        // The stored failure was about another folder and says nothing about this one, so it is
        // dropped.
        QTest::newRow("write failure, another folder that passes") << readOnly << "other" << "clone" << false << "";
        QTest::newRow("passed, folder gone since") << "" << "clone" << "" << false << noDir;
        // With "fine" set, an empty folder is no problem, and the stored failure is turned into a
        // pass.
        QTest::newRow("lane folder still empty") << noDir << "" << "" << true << "";
    }
    void liveFolder()
    {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        QFETCH(QString, current);
        QFETCH(bool, fine);
        QFETCH(QString, problem);
        QTemporaryDir root;
        const QString clone = folderWithGit(root, QStringLiteral("dir"));
        // "clone" is the real clone and an empty name means no folder; any other name gives a path
        // that is never created.
        const auto resolve = [&](const QString &name) {
            return name == QLatin1String("clone") ? clone : name.isEmpty() ? QString() : root.filePath(name);
        };
        WorkplaceCheck git;
        git.key = QStringLiteral("git");
        git.ok = true;
        WorkplaceCheck folder;
        folder.key = QStringLiteral("folder");
        folder.label = QStringLiteral("Папка проекта");
        folder.note = QStringLiteral("агент работает в папке проекта");
        folder.ok = stored.isEmpty();
        folder.problem = stored;
        // The current folder comes before the one the list was made for. Both are plain strings,
        // so swapping them would compile and quietly change the outcome.
        const QList<WorkplaceCheck> rows =
            Workplace::withLiveFolder({git, folder}, resolve(current), resolve(checked), fine);
        QCOMPARE(rows.size(), 2);
        // Rows other than the folder row must come back untouched and in their place.
        QCOMPARE(rows.at(0), git);
        QCOMPARE(rows.at(1).key, QStringLiteral("folder"));
        QCOMPARE(rows.at(1).problem, problem);
        QCOMPARE(rows.at(1).ok, problem.isEmpty());
        QCOMPARE(rows.at(1).label, QStringLiteral("Папка проекта"));
    }

    void agentLoginProbesTheChosenEngine_data()
    {
        // "script" is the shell code that every fake engine runs, and "ran" is the one command
        // line expected in the log.
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("ran");
        const QString prompt = QStringLiteral("Ответь одним словом: готов");
        QTest::newRow("claude signed in") << Stored{} << "echo готов"
                                          << "agent-login|Агент вошёл в аккаунт|ok|||без входа агент не работает||required"
                                          << "claude -p " + prompt + " --max-turns 1 --strict-mcp-config";
        QTest::newRow("claude asks for /login")
            << Stored{} << "echo 'Invalid API key · Please run /login'; exit 1"
            << "agent-login|Агент вошёл в аккаунт|fail||агент не отвечает: войдите в аккаунт|без входа агент не работает|claude   (в терминале — затем /login)|required"
            << "claude -p " + prompt + " --max-turns 1 --strict-mcp-config";
        // The exit code is 0 here, so the output has to be read as well for the login to be judged
        // correctly.
        QTest::newRow("claude not logged in, exit 0")
            << Stored{} << "echo 'Not logged in'"
            << "agent-login|Агент вошёл в аккаунт|fail||агент не отвечает: войдите в аккаунт|без входа агент не работает|claude   (в терминале — затем /login)|required"
            << "claude -p " + prompt + " --max-turns 1 --strict-mcp-config";
        // Silence counts as a failure here, unlike in hangingProgramPassesWithARemark(), where a
        // program that gives no answer still passes.
        QTest::newRow("claude hangs") << Stored{} << "exec /bin/sleep 30"
                                      << "agent-login|Агент вошёл в аккаунт|fail||агент не отвечает: войдите в аккаунт|без входа агент не работает|claude   (в терминале — затем /login)|required"
                                      << "claude -p " + prompt + " --max-turns 1 --strict-mcp-config";
        QTest::newRow("codex, not claude") << Stored{{"coding_engine", "codex"}} << "echo готов"
                                           << "agent-login|Агент вошёл в аккаунт|ok|||без входа агент не работает||required"
                                           << "codex exec --skip-git-repo-check " + prompt;
        // The fix depends on the engine: codex has a login command of its own, while claude is
        // signed in from inside its terminal session.
        QTest::newRow("codex signed out") << Stored{{"coding_engine", "codex"}} << "echo 'Not logged in. Please run codex login'; exit 1"
                                          << "agent-login|Агент вошёл в аккаунт|fail||агент не отвечает: войдите в аккаунт|без входа агент не работает|codex login|required"
                                          << "codex exec --skip-git-repo-check " + prompt;
        QTest::newRow("kimi") << Stored{{"coding_engine", "kimi"}} << "echo готов"
                              << "agent-login|Агент вошёл в аккаунт|ok|||без входа агент не работает||required"
                              << "kimi --print -p " + prompt;
        // "{prompt}" in the user's command line is replaced by the question. The log joins
        // arguments with spaces, so it cannot show whether the question arrived as one argument.
        QTest::newRow("custom command line") << Stored{{"coding_engine", "cli"}, {"agent_cli", "myagent --ask {prompt}"}} << "echo готов"
                                             << "agent-login|Агент вошёл в аккаунт|ok|||без входа агент не работает||required"
                                             << "myagent --ask " + prompt;
        // The script would fail if any program started, so a passing row with an empty log shows
        // that the remote engine is not probed.
        QTest::newRow("remote model, nothing runs")
            << Stored{{"coding_engine", "remote"}, {"mockup_api_base", "http://127.0.0.1:1/v1"}, {"mockup_api_model", "qwen3"}} << "exit 1"
            << "agent-login|Агент вошёл в аккаунт|ok|||без входа агент не работает||required" << "";
    }
    void agentLoginProbesTheChosenEngine()
    {
        QFETCH(Stored, stored);
        QFETCH(QString, script);
        QFETCH(QString, row);
        QFETCH(QString, ran);
        Workplace::limits() = {400ms, 400ms};
        // A guard restores the limits on every way out, including a failed comparison in the
        // middle of the test.
        const auto restore = qScopeGuard([] { Workplace::limits() = {1500ms, 1500ms}; });
        const QString log = _bin->file(QStringLiteral("ran.txt"));
        // All engines behave the same and differ only in the name they log, so the log shows which
        // one was chosen.
        for (const char *name : {"claude", "codex", "kimi", "myagent"})
            _bin->write(QString::fromLatin1(name), QStringLiteral("echo \"%1 $*\" >> '%2'\n%3\n").arg(QString::fromLatin1(name), log, script));
        QVERIFY(settings(stored));
        const auto checked = testenv::await(Workplace::agentLogin());
        QVERIFY(checked);
        QCOMPARE(describe(*checked), row);
        QFile file(log);
        QCOMPARE(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString(), ran);
    }

    void terminalOpensInTheFolder()
    {
        QTemporaryDir root;
        const QString folder = folderWithGit(root, QStringLiteral("dir"));
        const QString record = _bin->file(QStringLiteral("terminal.txt"));
        // The path is written to a temporary name and then renamed, so once the record exists it
        // is complete and the test cannot read half a line.
        _bin->write(QStringLiteral("x-terminal-emulator"), QStringLiteral("pwd > '%1.tmp' && /bin/mv '%1.tmp' '%1'\n").arg(record));
        QVERIFY(testenv::awaitVoid(Workplace::openTerminal(folder)));
        // The terminal may still be starting when openTerminal() has finished, so the test polls
        // for the record.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The temporary folder may be reached through a symbolic link, so the expected path is
        // resolved before it is compared with what "pwd" printed.
        QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), QDir(folder).canonicalPath());
    }
};

// The include after this line is needed because a Q_OBJECT class defined in a .cpp file has its
// generated code compiled in the same file.
TRELK_TEST_MAIN(TestWorkplace)
#include "test_workplace.moc"
