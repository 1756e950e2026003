/*
 * Exercises local runs by comparing generated scripts, files on disk and recorded tool calls with
 * exact expected text. initTestCase() puts a folder of fake tools first in PATH; a test then sets
 * a tool's reply with answer(), awaits the LocalRun call, and reads the arguments back with
 * calls(). init() deletes replies and logs before each test function and data row, which is what
 * makes comparing whole call lists possible. Script text is obtained through scriptOf(), while the
 * start tests launch real processes and collect their output with finish(). State that init() does
 * not reset, such as the docker path setting, has to be put back by the test that changes it.
 */
#include "core/app_settings.h"
#include "services/agents/process_state.h"
#include "services/agents/shell_env.h"
#include "core/worker.h"
#include "services/local_run/local_run.h"
#include "services/local_run/run_plan_approvals.h"

#include "finished_process.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// The script as start() makes it: on a worker, since it may write the compose override file.
QString scriptOf(const LocalRun &run, const QString &name, const RunPlan &plan, const QString &commit, const QString &project)
{
    // The lambda captures copies, not references: if the wait gives up first, the worker may still
    // be running after this function has returned.
    const std::optional<QString> made = testenv::await(onWorker([run, name, plan, commit, project] {
        return run.script(name, plan, commit, project);
    }));
    // An empty optional means the wait ran out. The readable text then shows up in the failed
    // comparison instead of an empty optional being dereferenced.
    return made.value_or(QStringLiteral("(the script was not made in time)"));
}

// The parse result is dereferenced without a check, so the literals passed here must be valid
// JSON.
RunPlan plan(const char *json) { return RunPlan::fromJson(*json::parse(json)); }

} // namespace


// Names, scripts and override files of local runs, the starts through docker or /bin/bash, and the docker and
// device tools, each a fake program that records its arguments and prints a canned answer.
class TestLocalRun : public QObject {
    Q_OBJECT

    QTemporaryDir bin;
    // PATH as it was before the fake tools went in front; cleanupTestCase() puts it back.
    QByteArray savedPath;
    // Project shared by the tests. Its slug is the "shop" in expected names such as
    // trelk-shop-api.
    Project shop;

    // A fake tool: every call appends its arguments, joined by "|", to "<name>.calls"; it prints "<name>.out"
    // and exits with the code in "<name>.code".
    void fakeTool(const QString &name)
    {
        // The tool keeps its script, log, output and exit code side by side in one folder, so a
        // test steers it just by writing files.
        const QString file = bin.filePath(name);
        // IFS is changed inside a subshell, so "$*" joins with "|" there and nowhere else: "docker
        // rm -f x" is logged as "rm|-f|x". A missing .out file prints nothing and a missing .code
        // file means exit code 0, so a tool without an answer succeeds silently. Both placeholders
        // are filled by one arg() call, so a "%2" inside the folder path would not be replaced
        // again.
        writeFile(file, QStringLiteral("#!/bin/sh\nd='%1'\n(IFS='|'; printf '%s\\n' \"$*\") >> \"$d/%2.calls\"\n"
                                       "[ -f \"$d/%2.out\" ] && cat \"$d/%2.out\"\n"
                                       "exit $(cat \"$d/%2.code\" 2>/dev/null || echo 0)\n")
                            .arg(bin.path(), name)
                            .toUtf8());
        // The file has to be executable to be started from PATH, and readable because /bin/sh
        // reads the script.
        QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Holds for all later calls of the tool, whatever their arguments, until the next answer() or
    // init(). The code file is rewritten too, so a failure set earlier in the same test does not
    // linger when only new output is given.
    void answer(const QString &tool, const QByteArray &out, int code = 0)
    {
        writeFile(bin.filePath(tool + QStringLiteral(".out")), out);
        writeFile(bin.filePath(tool + QStringLiteral(".code")), QByteArray::number(code));
    }

    // Calls come back in the order they were made. Skipping empty parts drops the piece after the
    // last newline, and would also drop a call made without arguments, which logs an empty line.
    QStringList calls(const QString &tool)
    {
        return readAll(bin.filePath(tool + QStringLiteral(".calls"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::await(AppSettings::init());
        for (const char *tool : {"docker", "flutter", "adb", "xcrun"})
            fakeTool(QString::fromLatin1(tool));
        // Must be read before the next line overwrites it.
        savedPath = qgetenv("PATH");
        // The fakes come first so that they win over installed tools; the system folders stay
        // because the fake scripts themselves need cat.
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        // ShellEnv is refreshed after PATH changes, here and in cleanupTestCase(), so that it is
        // read again with the new value.
        testenv::await(ShellEnv::refresh());
        shop.id = QStringLiteral("p1");
        shop.slug = QStringLiteral("shop");
    }

    // Qt Test runs this before each test function and each data row.
    void init()
    {
        // Only logs and answers go; the tool scripts have no such suffix and stay for the whole
        // run.
        for (const QString &file : QDir(bin.path()).entryList({QStringLiteral("*.calls"), QStringLiteral("*.out"), QStringLiteral("*.code")}))
            QFile::remove(bin.filePath(file));
        // nullopt returns to the default Bash, while an empty string means that there is none.
        // Resetting here also covers a test that failed before it could undo its own useBash().
        LocalRun::useBash(std::nullopt);
    }

    void cleanupTestCase()
    {
        // PATH first, then the refresh, or ShellEnv would be refreshed with the fake folder still
        // in front.
        qputenv("PATH", savedPath);
        testenv::await(ShellEnv::refresh());
    }

    void names()
    {
        // The optional third constructor argument goes between the slug and the name; the name is
        // lowercased and its blank becomes a dash.
        QCOMPARE(LocalRun(shop, QStringLiteral("/p"), QStringLiteral("1.2")).containerOf(QStringLiteral("Web UI")),
                 QStringLiteral("trelk-shop-1.2-web-ui"));
        QCOMPARE(LocalRun(shop, QStringLiteral("/p")).containerOf(QStringLiteral("Web UI")), QStringLiteral("trelk-shop-web-ui"));
        // A whole run of characters outside the allowed set becomes one dash: the Cyrillic letters
        // and the slash turn into "-", "__x" stays, and together with the separator after the slug
        // that gives two dashes.
        QCOMPARE(LocalRun(shop, QStringLiteral("/p")).containerOf(QStringLiteral("Апи/сервис__x")), QStringLiteral("trelk-shop--__x"));
        // The dash of "-rf" is an allowed character and is kept next to the one made from the
        // blank, hence "rm--rf"; "; " and " ~" collapse to one dash apiece.
        QCOMPARE(LocalRun(shop, QStringLiteral("/p")).containerOf(QStringLiteral("a; rm -rf ~")), QStringLiteral("trelk-shop-a-rm--rf-"));
        // "." means the run's folder itself and adds no "/." to the path.
        QCOMPARE(LocalRun(shop, QStringLiteral("/p")).path(QStringLiteral(".")), QStringLiteral("/p"));
        QCOMPARE(LocalRun(shop, QStringLiteral("/p")).path(QStringLiteral("a/b")), QStringLiteral("/p/a/b"));
    }

    // The rows compare the script character by character, so a change in blanks, quotes or line
    // breaks has to be made here as well.
    void scripts_data()
    {
        QTest::addColumn<QString>("planJson");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("composeProject");
        QTest::addColumn<QString>("expected"); // "{dir}" stands for the run's folder

        // Preparation runs in a subshell from the run's folder, not from cwd "api", and its cd
        // does not affect the lines after it. The caller's project replaces the derived
        // trelk-shop-api and is shell-quoted: the quote in "it's" is closed, escaped and reopened.
        QTest::newRow("compose with preparation and a caller's project")
            << "{\"kind\":\"compose\",\"cwd\":\"api\",\"compose_file\":\"api/compose.yml\",\"prepare\":[\"make gen\"]}" << "" << "it's"
            << "set -e\n(cd '{dir}' && make gen)\n"
               "docker compose -f '{dir}/api/compose.yml' -p 'it'\\''s' up -d --build\n"
               "docker compose -f '{dir}/api/compose.yml' -p 'it'\\''s' ps";
        // A commit alone would call for an override file, but services are recognised only at an
        // indent of two blanks. With none found the script keeps a single -f.
        QTest::newRow("compose services indented by four: no override")
            << "{\"kind\":\"compose\",\"cwd\":\".\",\"compose_file\":\"deep.yml\"}" << "abc" << ""
            << "set -e\ndocker compose -f '{dir}/deep.yml' -p trelk-shop-api up -d --build\n"
               "docker compose -f '{dir}/deep.yml' -p trelk-shop-api ps";
        // In a dockerfile plan {device} stays as written; only host commands replace it. The
        // script runs under set -e, so removing a container that does not exist needs "|| true" to
        // keep the run going. The second blank before the image is where the variables would
        // stand.
        QTest::newRow("dockerfile without env: two blanks before the image")
            << "{\"kind\":\"dockerfile\",\"cwd\":\"api\",\"dockerfile\":\"api/Dockerfile\",\"context\":\"api\",\"port\":8080,\"prepare\":[\"echo {device}\"]}"
            << "" << ""
            << "set -e\n(cd '{dir}' && echo {device})\ncd '{dir}'\n"
               "docker build -f '{dir}/api/Dockerfile' -t trelk-shop-api:local '{dir}/api'\n"
               "docker rm -f trelk-shop-api >/dev/null 2>&1 || true\n"
               "docker run -d --name trelk-shop-api -p 8080:8080  trelk-shop-api:local\n"
               "echo \"== запущен: trelk-shop-api → http://127.0.0.1:8080\"";
        // "B C" cannot be a variable name and is dropped, while the value $(id) is kept inside
        // single quotes, where the shell does not run it. The commit becomes a container label,
        // the same one containerMatchesCommit() asks docker for. Without a port there is neither
        // -p nor a URL in the last line.
        QTest::newRow("dockerfile with a commit and env, a bad name left out")
            << "{\"kind\":\"dockerfile\",\"cwd\":\".\",\"dockerfile\":\"Dockerfile\",\"env\":{\"A\":\"it's\",\"B C\":\"x\",\"D\":\"$(id)\"}}"
            << "c0ffee" << ""
            << "set -e\ncd '{dir}'\n"
               "docker build -f '{dir}/Dockerfile' -t trelk-shop-api:local '{dir}'\n"
               "docker rm -f trelk-shop-api >/dev/null 2>&1 || true\n"
               "docker run -d --name trelk-shop-api --label io.trelk.commit='c0ffee' -e 'A=it'\\''s' -e 'D=$(id)' trelk-shop-api:local\n"
               "echo \"== запущен: trelk-shop-api\"";
        // The device value never appears in the script, only its variable. A bare {device} gets
        // double quotes, one already inside double quotes gets none, and one inside single quotes
        // closes them, adds a double-quoted part and reopens them, because single quotes would
        // stop the expansion.
        QTest::newRow("host command: placeholders name their variables, quoted where they stand")
            << "{\"kind\":\"flutter\",\"cwd\":\"app\",\"device\":\"a'b $(x)\",\"prepare\":[\"echo {device}\"],\"run\":\"run -d {device} \\\"id={device}\\\" 'b={backend}' --x={backend}\"}"
            << "" << ""
            << "set -e\n(cd '{dir}' && echo \"${TRELK_DEVICE}\")\n"
               "cd '{dir}/app'\n"
               "run -d \"${TRELK_DEVICE}\" \"id=${TRELK_DEVICE}\" 'b='\"${TRELK_BACKEND}\"'' --x=\"${TRELK_BACKEND}\"";
    }

    void scripts()
    {
        QFETCH(QString, planJson);
        QFETCH(QString, commit);
        QFETCH(QString, composeProject);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Written for all rows, though only the row that names deep.yml makes use of it.
        writeFile(dir.filePath(QStringLiteral("deep.yml")), "services:\n    api:\n      image: x\n");
        const LocalRun run(shop, dir.path());
        const QString script = scriptOf(run, QStringLiteral("api"), RunPlan::fromJson(*json::parse(planJson.toUtf8())), commit, composeProject);
        // The temporary folder differs from run to run, so its path is filled in just before the
        // comparison.
        QCOMPARE(script, expected.replace(QStringLiteral("{dir}"), dir.path()));
        // No row may leave an override behind: the commit of the dockerfile row goes into a label,
        // and that of deep.yml finds no service to attach to.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".trelk/dev"))));
    }

    void overrideFile()
    {
        QTemporaryDir dir;
        // Covers the edges of the line scan: the blank line must not end the services section,
        // "odd" at three blanks is no service, and "data" at two blanks is not one either because
        // "volumes" has closed the section.
        writeFile(dir.filePath(QStringLiteral("compose.yml")),
                  "# top\nservices:\n  web:\n    image: x\n\n  db.main:\n    image: y\n   odd:\nvolumes:\n  data:\n");
        const LocalRun run(shop, dir.path());
        // The quotes in the value have to be escaped for YAML. The second name contains a line
        // break and would add a line of its own to the file, so it must be left out.
        RunPlan compose = plan("{\"kind\":\"compose\",\"cwd\":\".\",\"compose_file\":\"compose.yml\",\"env\":{\"API\":\"say \\\"hi\\\"\",\"x: 1\\n  evil\":\"v\"}}");
        const QString script = scriptOf(run, QStringLiteral("Web"), compose, QStringLiteral("abc"), {});
        // The file name keeps the capital of "Web", while the compose project derived from the
        // same name is lowercased.
        const QString file = dir.filePath(QStringLiteral(".trelk/dev/run-Web.override.yml"));
        // Compose merges its files in order, so the override has to follow the project's own file.
        QVERIFY2(script.contains(QStringLiteral("-f '") + file + QStringLiteral("' -p trelk-shop-web up")), qPrintable(script));
        QCOMPARE(readAll(file), QStringLiteral("services:\n"
                                               "  web:\n    labels:\n      io.trelk.commit: \"abc\"\n"
                                               "    environment:\n      API: \"say \\\"hi\\\"\"\n"
                                               "  db.main:\n    labels:\n      io.trelk.commit: \"abc\"\n"
                                               "    environment:\n      API: \"say \\\"hi\\\"\"\n"));
        // Neither a commit nor variables: no override.
        compose.env.clear();
        // The plan is the same apart from the cleared variables, and the commit is empty, so
        // nothing is left to put into an override.
        QVERIFY(!scriptOf(run, QStringLiteral("x"), compose, {}, {}).contains(QLatin1String("override")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".trelk/dev/run-x.override.yml"))));
    }

    // The script really runs in /bin/bash, standing in for Git Bash: hostile values stay data wherever the
    // placeholder stands, in quotes, in a command substitution or backticks inside quotes, in a here-document.
    void hostValuesStayData()
    {
        QTemporaryDir dir;
        // The plan's cwd. It starts empty, so a file created by an injected command would be
        // noticed at the end.
        QDir().mkpath(dir.filePath(QStringLiteral("app")));
        // Different parts of the value fire in different contexts: pwned0 if it is pasted bare,
        // pwned1 if it breaks out of single quotes, pwned2 if it is pasted into double quotes.
        const QString device = QStringLiteral("x;touch pwned0'; touch pwned1; '$(touch pwned2)");
        const QString backend = QStringLiteral("`touch pwned3`");
        // printf repeats its format for each argument, so "%s|" ends every value with a bar. The
        // here-document comes last: quotes are literal text there, so {device} must turn into the
        // bare variable.
        RunPlan app = RunPlan::fromJson(Json{{"kind", "node"}, {"cwd", "app"}, {"device", device.toStdString()}, {"env", {{"MODE", "dev"}}},
                                             {"run", "printf '%s|' {device} \"{device}\" '{backend}' \"$MODE\" \"$ANDROID_SERIAL\" "
                                                     "\"$(printf %s {device})\" \"`printf %s {backend}`\"; cat <<EOF"
                                                     "\n{device}\nEOF"}});
        auto process = testenv::await(LocalRun(shop, dir.path()).start(QStringLiteral("web"), app, backend));
        // The first half checks that the wait succeeded, the second that a process came back.
        QVERIFY(process && *process);
        // Seven printf values and the here-document text, joined by bars. The fifth is empty
        // because a plan of kind "node" does not set ANDROID_SERIAL even though it has a device;
        // compare androidGetsItsSerial().
        QCOMPARE(finish(*process), (QStringList{device, device, backend, "dev", "", device, backend, device + "\n"}.join('|')));
        QCOMPARE((*process)->exitCode(), 0);
        // An empty folder shows that none of the touch commands ran.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::Files), QStringList{});
    }

    void androidGetsItsSerial()
    {
        QTemporaryDir dir;
        // For kind "android" the device also becomes ANDROID_SERIAL, the variable adb reads to
        // pick a device. The unusual exit code shows that the command's own status reaches the
        // caller.
        RunPlan android = plan("{\"kind\":\"android\",\"cwd\":\".\",\"device\":\"emulator-5554\",\"run\":\"echo $ANDROID_SERIAL; exit 3\"}");
        auto process = testenv::await(LocalRun(shop, dir.path()).start(QStringLiteral("m"), android, {}));
        QVERIFY(process && *process);
        QCOMPARE(finish(*process), QStringLiteral("emulator-5554\n"));
        QCOMPARE((*process)->exitCode(), 3);
    }

    void composeStarts()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("api/compose.yml")), "services:\n  api:\n    image: x\n");
        const LocalRun run(shop, dir.path());
        RunPlan compose = plan("{\"kind\":\"compose\",\"cwd\":\"api\",\"compose_file\":\"api/compose.yml\"}");
        // Without preparation docker runs directly: no Bash needed.
        LocalRun::useBash(QString());
        // The commit makes the override necessary, so this start also covers writing it before
        // docker is launched.
        auto direct = testenv::await(run.start(QStringLiteral("api"), compose, {}, {QStringLiteral("abc"), {}}));
        QVERIFY(direct && *direct);
        // The process has to finish before the log is read, since the fake writes its line only
        // once it runs.
        finish(*direct);
        // Spelled with the plan's cwd "api"; the replace() in the comparison below takes that part
        // out again, because the override belongs to the run's folder and not to cwd.
        const QString overrideFile = dir.filePath(QStringLiteral("api/.trelk/dev/run-api.override.yml"));
        // A direct start makes one docker call; the closing "ps" exists only in the script that
        // Bash runs.
        QCOMPARE(calls(QStringLiteral("docker")),
                 QStringList{QStringLiteral("compose|-f|%1/api/compose.yml|-f|%2|-p|trelk-shop-api|up|-d|--build")
                                 .arg(dir.path(), overrideFile).replace(QStringLiteral("/api/.trelk"), QStringLiteral("/.trelk"))});
        // One preparation command needs Git Bash.
        compose.prepare = {QStringLiteral("echo prepared")};
        // Preparation is a shell command, so with Bash switched off the start must throw rather
        // than skip it.
        QVERIFY_THROWS_EXCEPTION(LocalRunError, testenv::await(run.start(QStringLiteral("api"), compose, {})));
        // Started a second time because the macro above checks only the exception's type and gives
        // no access to its text.
        try {
            testenv::await(run.start(QStringLiteral("api"), compose, {}));
        } catch (const LocalRunError &error) {
            QCOMPARE(error.text(), QStringLiteral("В этом плане запуска есть команды Bash. Установите Git for Windows с Git Bash "
                                                  "и повторите запуск. Системный Bash от WSL для этого плана не подходит."));
        }
        LocalRun::useBash(std::nullopt);
        auto viaBash = testenv::await(run.start(QStringLiteral("api"), compose, {}));
        QVERIFY(viaBash && *viaBash);
        // Output of the preparation arrives through the same process, ahead of docker's.
        QVERIFY(finish(*viaBash).startsWith(QStringLiteral("prepared\n")));
        // mid(1) skips the direct start. That exactly two calls remain also shows that the refused
        // starts never reached docker. No commit was passed this time, so there is no second -f.
        QCOMPARE(calls(QStringLiteral("docker")).mid(1),
                 (QStringList{QStringLiteral("compose|-f|%1/api/compose.yml|-p|trelk-shop-api|up|-d|--build").arg(dir.path()),
                              QStringLiteral("compose|-f|%1/api/compose.yml|-p|trelk-shop-api|ps").arg(dir.path())}));
    }

    // Paths and names of a saved plan come from the platform: none may lead out of the run's folder.
    void hostilePathsStayInside()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("compose.yml")), "services:\n  web:\n    image: x\n");
        // The run lives one level below the temporary folder, so a path that climbs out lands
        // where the test can still look.
        const LocalRun run(shop, dir.filePath(QStringLiteral("p")));
        QDir().mkpath(run.dir());
        QFile::copy(dir.filePath(QStringLiteral("compose.yml")), run.path(QStringLiteral("compose.yml")));
        // The cases are a cwd that climbs, a path that goes down one level and up two, an absolute
        // path, and a Windows drive path, which is refused on other systems as well.
        for (const char *bad : {R"({"kind":"node","cwd":"../x","run":"true"})", R"({"kind":"compose","cwd":".","compose_file":"a/../../c.yml"})",
                                R"({"kind":"dockerfile","cwd":".","dockerfile":"/etc/Dockerfile"})", R"({"kind":"dockerfile","cwd":".","context":"C:\\x"})"})
            QVERIFY_THROWS_EXCEPTION(LocalRunError, testenv::await(run.start(QStringLiteral("web"), plan(bad), {})));
        // The run's name ends up in a file name, so its slashes become dashes while the dots stay:
        // "../../evil" gives "run-..-..-evil".
        scriptOf(run, QStringLiteral("../../evil"), plan(R"({"kind":"compose","cwd":".","compose_file":"compose.yml"})"), QStringLiteral("c"), {});
        QVERIFY(QFileInfo::exists(run.path(QStringLiteral(".trelk/dev/run-..-..-evil.override.yml"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("evil.override.yml"))));
    }

    // The project's compose file and the approvals file, whatever stands there: the read settles on a worker,
    // nothing from outside reaches the override file or counts as an approval.
    void hostileRunFiles_data()
    {
        QTest::addColumn<hostile::Shape>("shape");
        // Rows come from the helper's list, so a shape added there is tested here without further
        // change.
        for (const hostile::Shape shape : hostile::allShapes())
            QTest::newRow(hostile::nameOf(shape)) << shape;
    }

    void hostileRunFiles()
    {
        QFETCH(hostile::Shape, shape);
        QTemporaryDir dir;
        const LocalRun run(shop, dir.path());
        // Both results are held in named variables, so they live until the test ends and cover
        // both reads.
        const hostile::Planted compose = hostile::plant(shape, dir.filePath(QStringLiteral("compose.yml")), 1 << 20);
        const hostile::Planted approvals = hostile::plant(shape, dir.filePath(QStringLiteral(".trelk/run/approved.json")), 4 << 20);
        const RunPlan composePlan = plan(R"({"kind":"compose","cwd":".","compose_file":"compose.yml"})");
        // One clock spans both reads, so the limit at the end applies to their sum.
        QElapsedTimer clock;
        clock.start();
        const QString script = scriptOf(run, QStringLiteral("web"), composePlan, QStringLiteral("c"), {});
        // A compose file that cannot be used does not fail the run: the script is made without an
        // override, even though a commit is given.
        QVERIFY2(!script.contains(QLatin1String("override")), qPrintable(script));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".trelk/dev/run-web.override.yml"))));
        // The wait allows 20000, more than the 15000 checked at the end, so a slow read is
        // reported with its time and only one that never settles gives the message below.
        const std::optional<bool> approved = testenv::await(RunPlanApprovals::approved(dir.path(), QStringLiteral("web"), composePlan), 20000);
        QVERIFY2(approved, "the approvals read did not settle");
        // Whatever is planted must read as "not approved".
        QVERIFY(!*approved);
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    // The override file and the approvals are the program's own: a link in place of the file or of its
    // folder is never written through.
    void runWritersNeverFollowLinks_data()
    {
        // Two writers, each with the link once in place of the file and once in place of its
        // folder, as the two cases end differently.
        QTest::addColumn<QString>("linked");
        QTest::addColumn<bool>("folder");
        QTest::newRow("override file a link") << ".trelk/dev/run-web.override.yml" << false;
        QTest::newRow("override folder a link") << ".trelk/dev" << true;
        QTest::newRow("approvals a link") << ".trelk/run/approved.json" << false;
        QTest::newRow("approvals folder a link") << ".trelk/run" << true;
    }

    void runWritersNeverFollowLinks()
    {
        QFETCH(QString, linked);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("compose.yml")), "services:\n  web:\n    image: x\n");
        const QString place = dir.filePath(linked);
        QString outside;
        // "outside" becomes the link's target: a folder expected to stay empty, or a file expected
        // to keep its text.
        if (folder) {
            outside = hostile::plantFolderLink(place);
        } else {
            (void)hostile::plant(hostile::Shape::linkOutside, place, 0);
            outside = hostile::outsideTarget(QFileInfo(place).absolutePath());
        }
        const LocalRun run(shop, dir.path());
        const RunPlan composePlan = plan(R"({"kind":"compose","cwd":".","compose_file":"compose.yml"})");
        // "dev" occurs only in the two override rows; the other two go to the approvals writer.
        if (linked.contains(QLatin1String("dev"))) {
            // The exception is caught on the worker and turned into a bool, so the outcome can be
            // told apart from a wait that ran out.
            const std::optional<bool> threw = testenv::await(onWorker([run, composePlan] {
                try {
                    (void)run.script(QStringLiteral("web"), composePlan, QStringLiteral("c"), {});
                } catch (const FileError &) {
                    return true;
                }
                return false;
            }));
            QVERIFY(threw);
            // A linked folder makes script() throw FileError; a linked file does not, and the
            // final check shows that its target was left alone.
            QCOMPARE(*threw, folder);
        } else {
            // Approving has to succeed in both rows, with the link's target unchanged all the
            // same.
            QVERIFY(testenv::awaitVoid(RunPlanApprovals::approve(dir.path(), QStringLiteral("web"), composePlan)));
        }
        // Hidden entries are listed too, so a temporary or dot file left in the target would also
        // fail the test.
        if (folder)
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        else
            QCOMPARE(readAll(outside), QStringLiteral("outside the folder\n"));
    }

    void dockerQueries()
    {
        const LocalRun run(shop, QStringLiteral("/p"), QStringLiteral("2"));
        const RunPlan compose = plan("{\"kind\":\"compose\",\"cwd\":\".\",\"compose_file\":\"c.yml\"}");
        const RunPlan image = plan("{\"kind\":\"dockerfile\",\"cwd\":\".\",\"dockerfile\":\"Dockerfile\"}");
        // Output made only of blanks counts as no container, although docker itself succeeded.
        answer(QStringLiteral("docker"), "  \n");
        QCOMPARE(*testenv::await(run.running(QStringLiteral("api"), compose)), false);
        answer(QStringLiteral("docker"), "trelk-shop-2-api\n");
        QCOMPARE(*testenv::await(run.running(QStringLiteral("api"), image)), true);
        // A plan that is neither compose nor dockerfile is answered without asking docker; the
        // call list below has no entry for it.
        QCOMPARE(*testenv::await(run.running(QStringLiteral("api"), plan("{\"kind\":\"node\"}"))), false);
        answer(QStringLiteral("docker"), "true abc\n");
        QCOMPARE(*testenv::await(run.containerMatchesCommit(QStringLiteral("api"), QStringLiteral("abc"))), true);
        // The commit must match in full: "ab" is a prefix of "abc" and still does not count.
        QCOMPARE(*testenv::await(run.containerMatchesCommit(QStringLiteral("api"), QStringLiteral("ab"))), false);
        // The output is the one that matched before, so only the exit code can turn the result to
        // false.
        answer(QStringLiteral("docker"), "true abc\n", 1);
        QCOMPARE(*testenv::await(run.containerMatchesCommit(QStringLiteral("api"), QStringLiteral("abc"))), false);
        answer(QStringLiteral("docker"), "gone\n", 0);
        QCOMPARE(testenv::await(run.stop(QStringLiteral("api"), compose))->out, QStringLiteral("gone\n"));
        testenv::await(run.stop(QStringLiteral("api"), image));
        // Seven calls in test order. The ^ and $ in the name filter matter because docker matches
        // names by pattern: without them trelk-shop-2-api-x would match too. Stopping depends on
        // the kind: "down" for a compose project, "rm -f" for a single container.
        QCOMPARE(calls(QStringLiteral("docker")),
                 (QStringList{QStringLiteral("compose|-f|/p/c.yml|-p|trelk-shop-2-api|ps|-q"),
                              QStringLiteral("ps|--filter|name=^trelk-shop-2-api$|--format|{{.Names}}"),
                              QStringLiteral("inspect|--format|{{.State.Running}} {{index .Config.Labels \"io.trelk.commit\"}}|trelk-shop-2-api"),
                              QStringLiteral("inspect|--format|{{.State.Running}} {{index .Config.Labels \"io.trelk.commit\"}}|trelk-shop-2-api"),
                              QStringLiteral("inspect|--format|{{.State.Running}} {{index .Config.Labels \"io.trelk.commit\"}}|trelk-shop-2-api"),
                              QStringLiteral("compose|-f|/p/c.yml|-p|trelk-shop-2-api|down"),
                              QStringLiteral("rm|-f|trelk-shop-2-api")}));
    }

    void withoutDocker()
    {
        // The configured path takes precedence over the fake docker in PATH.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDockerPath(QStringLiteral("/nonexistent/docker"))));
        const LocalRun run(shop, QStringLiteral("/p"));
        const RunPlan image = plan("{\"kind\":\"dockerfile\",\"cwd\":\".\"}");
        // A status query treats a docker that cannot be started as "not running", while the calls
        // below report it with ProcessStartError.
        QCOMPARE(*testenv::await(run.running(QStringLiteral("api"), image)), false);
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(run.stop(QStringLiteral("api"), image)));
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(run.containerMatchesCommit(QStringLiteral("api"), QStringLiteral("a"))));
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(run.start(QStringLiteral("api"), plan("{\"kind\":\"compose\",\"compose_file\":\"c.yml\"}"), {})));
        // An empty path clears the setting, so later tests find the fake docker in PATH again.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDockerPath(QString())));
    }

    void devices()
    {
        // Text before the list has to be skipped, and the 7 is not an object and is dropped. The
        // label adds the target platform, or the id where there is none.
        answer(QStringLiteral("flutter"), "Waiting for another flutter command...\n[{\"id\":\"windows\",\"name\":\"Windows\",\"targetPlatform\":\"windows-x64\"},"
                                          "{\"id\":\"emulator-5554\",\"name\":\"sdk phone\"},7]");
        QCOMPARE(*testenv::await(LocalRun::devices(QStringLiteral("flutter"))),
                 (QList<RunDevice>{{"windows", "Windows (windows-x64)"}, {"emulator-5554", "sdk phone (emulator-5554)"}}));
        // The header and the unauthorized phone must not be listed. The name comes from the
        // "model:" field; the last phone has none and falls back to its serial.
        answer(QStringLiteral("adb"), "List of devices attached\n"
                                      "emulator-5554          device product:sdk_gphone64 model:sdk_gphone64_x86_64 device:emu64xa transport_id:1\n"
                                      "R58M12ABCDE            unauthorized usb:1-1 transport_id:2\n"
                                      "0123456789             device usb:1-2\n\n");
        const QList<RunDevice> phones{{"emulator-5554", "sdk_gphone64_x86_64"}, {"0123456789", "0123456789"}};
        QCOMPARE(*testenv::await(LocalRun::devices(QStringLiteral("android"))), phones);
        QCOMPARE(*testenv::await(LocalRun::devices(QStringLiteral("react-native"))), phones);
        // Only iOS runtimes count, so the watch is dropped. The label takes the last part of the
        // runtime's key, "iOS-17-2".
        answer(QStringLiteral("xcrun"), "{\"devices\":{\"com.apple.CoreSimulator.SimRuntime.iOS-17-2\":[{\"udid\":\"U1\",\"name\":\"iPhone 15\"}],\n            \"com.apple.CoreSimulator.SimRuntime.watchOS-10-0\":[{\"udid\":\"W1\",\"name\":\"Watch\"}]}}");
        QCOMPARE(*testenv::await(LocalRun::devices(QStringLiteral("ios"))), (QList<RunDevice>{{"U1", "iPhone 15 · iOS-17-2"}}));
        QCOMPARE(calls(QStringLiteral("xcrun")), QStringList{QStringLiteral("simctl|list|devices|available|-j")});
        QCOMPARE(calls(QStringLiteral("flutter")), QStringList{QStringLiteral("devices|--machine")});
        // Output without a list, and broken JSON further down, give an empty list rather than an
        // exception.
        answer(QStringLiteral("flutter"), "no list here");
        QCOMPARE(testenv::await(LocalRun::devices(QStringLiteral("flutter")))->size(), 0);
        answer(QStringLiteral("xcrun"), "{broken");
        QCOMPARE(testenv::await(LocalRun::devices(QStringLiteral("ios")))->size(), 0);
        QCOMPARE(testenv::await(LocalRun::devices(QStringLiteral("node")))->size(), 0);
    }

    void missingTools()
    {
        RunPlan needs(QStringLiteral("command"), QStringLiteral("."));
        // docker and adb are found as fakes. "Bash.exe" is recognised in spite of its case and
        // suffix, and is answered by the Bash setting instead of a lookup in PATH.
        needs.required = {QStringLiteral("docker"), QStringLiteral("no-such-tool-here"), QStringLiteral("Bash.exe"), QStringLiteral("adb")};
        QCOMPARE(*testenv::await(LocalRun::missingTools(needs)), (QStringList{"no-such-tool-here"}));
        LocalRun::useBash(QString());
        // Missing tools keep the plan's order and spelling.
        QCOMPARE(*testenv::await(LocalRun::missingTools(needs)), (QStringList{"no-such-tool-here", "Bash.exe"}));
    }

    void gitBash_data()
    {
        QTest::addColumn<QString>("git");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("bash");
        const QStringList both{"D:\\Tools\\Git\\bin\\bash.exe", "C:\\Program Files\\Git\\bin\\bash.exe"};
        // The installation folder is derived from git's own path, D:\Tools\Git from its cmd
        // folder, and is preferred over Program Files even though both files are present.
        QTest::newRow("git's own installation first") << "D:\\Tools\\Git\\cmd\\git.exe" << both << "D:\\Tools\\Git\\bin\\bash.exe";
        // The folder part keeps its forward slashes and the fixed tail is added with backslashes,
        // so the expected path mixes the two. The upper-case GIT.EXE must be recognised as well.
        QTest::newRow("mingw64 bin, forward slash") << "D:/Tools/Git/mingw64/bin/GIT.EXE" << (QStringList(both) << "D:/Tools/Git\\bin\\bash.exe") << "D:/Tools/Git\\bin\\bash.exe";
        // This path does not look like a Git installation, so the search moves on to the program
        // folders.
        QTest::newRow("git elsewhere, program files") << "C:\\Windows\\System32\\git.exe" << both << "C:\\Program Files\\Git\\bin\\bash.exe";
        QTest::newRow("x86 after the first") << "git" << QStringList{"C:\\Program Files (x86)\\Git\\bin\\bash.exe"}
                                             << "C:\\Program Files (x86)\\Git\\bin\\bash.exe";
        // A folder can be derived here, but no bash.exe is present in it; the answer is then an
        // empty string.
        QTest::newRow("none") << "C:\\Git\\cmd\\git.exe" << QStringList{} << "";
    }

    void gitBash()
    {
        QFETCH(QString, git);
        QFETCH(QStringList, present);
        // Variable names differ in case on purpose, and the empty "programfiles" must not hide the
        // filled "ProgramFiles".
        const Environment environment{{"PATH", "C:\\x"}, {"ProgramFiles", "C:\\Program Files"}, {"PROGRAMFILES(X86)", "C:\\Program Files (x86)"},
                                      {"ProgramW6432", "C:\\W"}, {"programfiles", ""}};
        // The existence check is passed in as a function, so Windows paths can be tested on any
        // system.
        QTEST(LocalRun::windowsGitBash(git, environment, [&](const QString &path) { return present.contains(path); }), "bash");
    }

    void backendUrl_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("url");
        // Inside the Android emulator, localhost is the emulator itself, so the host is swapped
        // for the alias that leads to the development machine. Port and path are kept.
        QTest::newRow("android on localhost") << "{\"url\":\"http://localhost:8000/api\"}" << "{\"kind\":\"android\"}" << "http://10.0.2.2:8000/api";
        // A port alone yields a loopback URL first, and a flutter plan counts as Android here
        // because of its "emulator-" device. The next row has the same port but a desktop device,
        // and its URL is left as it is.
        QTest::newRow("port only, flutter emulator") << "{\"port\":8000}" << "{\"kind\":\"flutter\",\"device\":\"emulator-5554\"}" << "http://10.0.2.2:8000";
        QTest::newRow("flutter on windows unchanged") << "{\"port\":8000}" << "{\"kind\":\"flutter\",\"device\":\"windows\"}" << "http://127.0.0.1:8000";
        // With neither a URL nor a port there is nothing to translate, so the result is empty
        // rather than a guessed address.
        QTest::newRow("nothing") << "{}" << "{\"kind\":\"android\"}" << "";
    }

    void backendUrl()
    {
        QFETCH(QString, backend);
        QFETCH(QString, app);
        QTEST(LocalRun::backendUrl(RunPlan::fromJson(*json::parse(backend.toUtf8())), RunPlan::fromJson(*json::parse(app.toUtf8()))), "url");
    }
};

TRELK_TEST_MAIN(TestLocalRun)
#include "test_local_run.moc"

