#include "../agent_sessions/real_agents.h"
#include "services/critic/independent_review.h"

#include "core/app_settings.h"
#include "services/agents/shell_env.h"

#include "fake_codex.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "test_env.h"
#include "test_files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

using namespace std::chrono_literals;

namespace {

using Child = IndependentReview::Child;

// The script every commit of these tests carries: it answers by the task id it is given.
const QByteArray verifyScript = "case \"$1\" in\n"
                                "  TASK-ok) echo '→ код возврата 0'; echo '→ код возврата 0'; exit 0;;\n"
                                "  TASK-red) echo '→ код возврата 1'; exit 1;;\n"
                                "  TASK-manual) echo 'РУЧНАЯ ПРОВЕРКА: войти как гость'; exit 0;;\n"
                                "  TASK-silent) echo 'всё хорошо'; exit 0;;\n"
                                "  TASK-loud) head -c 200000 /dev/zero | tr '\\0' 'x'; echo; echo '→ код возврата 0'; exit 0;;\n"
                                "  TASK-slow) sleep \"${2:-0.5}\"; echo '→ код возврата 0'; exit 0;;\n"
                                "  TASK-hang) sleep 30; exit 0;;\n"
                                "  *) echo \"→ код возврата 0 ($1)\"; exit 0;;\n"
                                "esac\n";

// Text that does not parse becomes a null value, so a typing error in a literal below shows up as
// a failed comparison and not as a parse error.
Json jsonOf(const QByteArray &text) { return json::parse(text).value_or(Json()); }

// Prints both sides as JSON when they differ and, like any QVERIFY, returns from the calling
// function. The arguments appear twice, so they must have no side effects. A braced expected value
// has to sit inside `Json(...)`, because the preprocessor splits macro arguments at commas that
// only braces enclose.
#define JSON_COMPARE(actual, expected)                                                                                 \
    QVERIFY2((actual) == (expected), qPrintable(QString::fromUtf8(json::dump(actual)) + QStringLiteral(" != ") + QString::fromUtf8(json::dump(expected))))

// Tells whether a process still runs, from Linux's `/proc`. No stat file means it has ended. A
// zombie, state `Z` right after the command name's closing bracket, counts as ended too: it was
// killed and merely waits for its parent to collect it.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    return !stat.readAll().contains(") Z ");
}

// Empty lines are dropped, so the final line break adds no entry. An empty argument in a recorded
// list would vanish as well and shift the positions after it.
QStringList linesOf(const QString &path) { return testfiles::readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

} // namespace

// The independent review: its sealed child processes, the executable checks in a copy of the commit and
// the whole run against a stand-in Codex and the fake platform, with real git repositories.
class TestIndependentReview : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _codexHome;
    // Kept so that a test which switches to the real Codex can switch back.
    QString _codex;
    // The search path found once at the start; `envFor` puts it into the environment of the
    // children that the tests start directly.
    QString _path;

    QString temporary(QTemporaryDir &dir) { return dir.path(); }

    // A repository on branch "main" with the check script and one source file, committed twice.
    QString makeRepo(QTemporaryDir &dir, const QByteArray &script = verifyScript)
    {
        // The repository is a subfolder, which leaves room in the same temporary folder for files
        // that must lie outside it, such as the target of the linked script.
        const QString repo = dir.filePath(QStringLiteral("repo"));
        QDir().mkpath(repo);
        // The branch name is given because git's default depends on its version and configuration,
        // while the start request is later compared with "main".
        gitrepo::must(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        gitrepo::commit(repo, {{QStringLiteral("README.md"), QStringLiteral("первая версия\n")}}, QStringLiteral("first"));
        // Written between the two commits, so the first commit holds just the README and the
        // script arrives with the second. An empty `script` gives a repository whose commit has no
        // checks.
        if (!script.isEmpty())
            testfiles::writeFile(repo + QStringLiteral("/scripts/verify.sh"), script);
        // The copy of the commit is later compared with exactly this text, so a change here has to
        // be made there as well.
        gitrepo::commit(repo, {{QStringLiteral("app.txt"), QStringLiteral("строка\n")}}, QStringLiteral("second"));
        return repo;
    }

    // Trimmed because git ends its output with a line break, which would spoil comparisons and
    // command arguments.
    QString head(const QString &repo) { return gitrepo::must(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed(); }

    // Takes the environment from the class's own `_env`, so a child started by a test sees the
    // variables the review would give it.
    QMap<QString, QString> envFor(const QString &temporary) { return IndependentReview::_env(_path, temporary); }

    // Runs the checks and gives the failure's text ("" when none) with the records.
    std::pair<QString, Json> checks(const QString &repo, const QString &temporary, const QStringList &tasks, int timeoutMs = 20000)
    {
        // Shared with the running checks, which append one record after another. What was recorded
        // before a failure therefore stays readable after the exception, and rows can expect both
        // a failure text and some codes.
        auto records = std::make_shared<Json>(Json::array());
        QString failure;
        try {
            const QString git = QStringLiteral("/usr/bin/git");
            // A false result means the wait ran out. It becomes the text "not done", which no row
            // expects, so a hanging check fails the test with a clear reason.
            const bool done = testenv::awaitVoid(IndependentReview::_checks(git, repo, temporary, envFor(temporary), head(repo), tasks, records, {}),
                                                 timeoutMs);
            if (!done)
                failure = QStringLiteral("not done");
        } catch (const IndependentReviewError &error) {
            // Only the review's own error is turned into text. Any other exception passes through
            // and fails the test.
            failure = error.text();
        }
        return {failure, *records};
    }

    void answer(const QByteArray &text) { testfiles::writeFile(_codexHome.filePath(QStringLiteral("answer.json")), text); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come first: the steps after it sign in and write settings, which must not land in
        // the real user's folders.
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        _codex = installFakeCodex(_codexHome.path());
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setCodexPath(_codex)));
        _path = *testenv::await(ShellEnv::path());
    }

    // Qt Test calls this before each data row too, so rows cannot influence one another through
    // the shared state.
    void init()
    {
        // The limits live in one static object. Restoring the defaults here lets a test shorten
        // them without cleaning up, even when it fails halfway.
        IndependentReview::limits() = {};
        // Replies queued for one use may be left over when a row stops early; the next row would
        // then get the wrong policy. The request log is emptied because tests count the requests.
        _platform.clearReplies();
        _platform.clearRequests();
        // A leftover `answer.json` would let the row without an answer file succeed, and a
        // leftover `exec.code` would make later runs fail.
        for (const char *name : {"answer.json", "exec.code", "exec.sleep", "help.out", "exec.args", "prompt", "sandbox.dirs"})
            QFile::remove(_codexHome.filePath(QLatin1String(name)));
    }

    // Nothing of this program's environment reaches a child: only the fixed variables.
    void processGetsTheExactEnvironment()
    {
        QTemporaryDir dir;
        // Set in this process just for the time of the call. If the child inherited it, its name
        // would turn up as an extra entry in the list compared below.
        qputenv("TRELK_REVIEW_SECRET", "не для детей");
        const Child child = *testenv::await(IndependentReview::_process(QStringLiteral("env"), {}, dir.path(), envFor(dir.path())));
        qunsetenv("TRELK_REVIEW_SECRET");
        QCOMPARE(child.exit, 0);
        QStringList names;
        // `env` prints one `NAME=value` per line; the part before the first `=` is the name, even
        // when the value contains that sign itself.
        for (const QString &line : child.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << line.section(QLatin1Char('='), 0, 0);
        names.sort();
        // The complete list is compared, so a variable added to `_env` must be added here. The git
        // variables keep the machine's own git configuration out and govern whether git may ask at
        // a terminal.
        QStringList expected{QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("GIT_TERMINAL_PROMPT"),
                             QStringLiteral("PATH"), QStringLiteral("TEMP"), QStringLiteral("TMP"), QStringLiteral("TMPDIR")};
        // The process layer's own mark, by which a tree kill finds what the child started.
        expected << QStringLiteral("TRELK_PROCESS_TREE");
        // These are passed on when this process has them, so the expected list depends on the
        // machine that runs the test.
        for (const char *copied : {"HOME", "LANG", "LC_ALL", "TERM", "APPDATA", "LOCALAPPDATA", "USERPROFILE"})
            if (qEnvironmentVariableIsSet(copied))
                expected << QLatin1String(copied);
        // `env` prints in no guaranteed order, hence both lists are sorted before they are joined
        // and compared.
        expected.sort();
        QCOMPARE(names.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        // The line break in the searched text makes the value match to its end; a longer path that
        // merely starts with this folder would not pass.
        QVERIFY(child.out.contains(QStringLiteral("TMPDIR=") + dir.path() + QLatin1Char('\n')));
        QVERIFY(child.out.contains(QStringLiteral("GIT_CONFIG_GLOBAL=/dev/null\n")));
    }

    // 200 KB written while 200 KB are read: neither side waits for the other.
    void processWritesInputWhileReadingOutput()
    {
        QTemporaryDir dir;
        QByteArray input;
        // Numbered lines make a lost, doubled or swapped block visible in the comparison. The
        // Cyrillic word takes two bytes per letter, so a block may also end in the middle of a
        // character and must still decode correctly.
        for (int i = 0; input.size() < 200000; ++i)
            input += "строка " + QByteArray::number(i) + '\n';
        // The input is larger than a pipe usually holds. If everything were written before the
        // first read, `cat` would block on its full output, stop reading, and both sides would
        // wait until the limit. The output cap of 1,048,576 bytes is well above the input, so
        // nothing may be cut.
        const Child child = *testenv::await(
            IndependentReview::_process(QStringLiteral("cat"), {}, dir.path(), envFor(dir.path()), input, 1 << 20, 10s), 20000);
        QCOMPARE(child.exit, 0);
        QVERIFY(!child.truncated);
        QCOMPARE(child.out.toUtf8(), input);
    }

    void processCapsItsOutput()
    {
        QTemporaryDir dir;
        // The child writes 5000 bytes against a cap of 1024. Exactly the first 1024 must be kept
        // and the cut must be flagged, while the child's own exit code 7 still comes through:
        // reaching the cap is not treated as a failure of the process.
        const Child child = *testenv::await(IndependentReview::_process(
            QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c 5000 /dev/zero | tr '\\0' y; exit 7")}, dir.path(), envFor(dir.path()),
            {}, 1024));
        QCOMPARE(child.exit, 7);
        QVERIFY(child.truncated);
        QCOMPARE(child.out, QString(1024, QLatin1Char('y')));
    }

    // Past its limit the whole tree goes and the code is 124.
    void processPastItsLimitEndsTheTree()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        QElapsedTimer clock;
        clock.start();
        // After `-c` and the script, the next argument is `$0` and the one after it `$1`, which is
        // why "sh" stands before the pid file. The background `sleep` is the grandchild; the
        // second `sleep` keeps the shell itself alive beyond its 200 ms.
        const Child child = *testenv::await(IndependentReview::_process(
            QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $! > \"$1\"; echo начал; sleep 30"), QStringLiteral("sh"), pidFile},
            dir.path(), envFor(dir.path()), {}, IndependentReview::outputLimit, 200ms));
        // Both sleeps last 30 seconds, so finishing within 10 shows that the tree was ended and
        // did not simply run out.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(child.exit, 124);
        // What was printed before the limit is kept, so a check that hangs can still show how far
        // it came.
        QCOMPARE(child.out, QStringLiteral("начал\n"));
        // An empty or missing pid file would read as 0, and `alive(0)` is false. Without the check
        // for a positive number the last step would pass and prove nothing.
        const qint64 grandchild = testfiles::readAll(pidFile).trimmed().toLongLong();
        QVERIFY(grandchild > 0);
        // Polled, because the process may take a moment to disappear from `/proc` after it was
        // killed.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(grandchild), 5000);
    }

    // A grandchild that keeps the pipes open after the child ended holds the run only a short while.
    void processLeavesAGrandchildHoldingThePipes()
    {
        QTemporaryDir dir;
        // How long the run waits for the pipes to close once the child itself has ended; shortened
        // to keep the test quick.
        IndependentReview::limits().settle = 300ms;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        QElapsedTimer clock;
        clock.start();
        // The shell ends at once, but the background `sleep` has inherited its output. The pipe
        // would therefore report its end only after 30 seconds, and a reader waiting for that
        // would be stuck as long.
        const Child child = *testenv::await(IndependentReview::_process(
            QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $! > \"$1\"; echo готово"), QStringLiteral("sh"), pidFile},
            dir.path(), envFor(dir.path())));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // The child ended by itself, so its own code counts and not 124, although the wait for its
        // pipes was broken off.
        QCOMPARE(child.exit, 0);
        QCOMPARE(child.out, QStringLiteral("готово\n"));
        // The grandchild is not just left behind: it has to be gone long before its 30 seconds are
        // over.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(testfiles::readAll(pidFile).trimmed().toLongLong()), 5000);
    }

    // One table serves two functions. `cut` is what `_limit` makes of `text` with the limit `n`,
    // whereas `task` judges the whole, uncut `text`.
    void limitAndTask_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("cut");
        QTest::addColumn<bool>("task"); // whether `text` is a task id the checks accept
        // One code point that takes two UTF-16 units in a QString, so counting units and counting
        // code points give different results.
        const QString face = QString::fromUcs4(U"😀");
        QTest::newRow("short stays") << QStringLiteral("TASK-1") << 10 << QStringLiteral("TASK-1") << true;
        QTest::newRow("cut by code points") << QStringLiteral("TASK-abc") << 6 << QStringLiteral("TASK-a") << true;
        // Three code points in five units. A limit of 2 keeps "a" and one whole face, which is
        // three units; a cut after two units would leave half a surrogate pair.
        QTest::newRow("a pair is one point") << (QStringLiteral("a") + face + face) << 2 << (QStringLiteral("a") + face) << false;
        QTest::newRow("never half a pair") << (face + face) << 1 << face << false;
        // The 64 characters are counted after the prefix, so the longest accepted id is 69
        // characters in all. The limit of 100 leaves these longer texts uncut.
        QTest::newRow("64 characters") << (QStringLiteral("TASK-") + QString(64, QLatin1Char('a'))) << 100
                                       << (QStringLiteral("TASK-") + QString(64, QLatin1Char('a'))) << true;
        QTest::newRow("65 characters") << (QStringLiteral("TASK-") + QString(65, QLatin1Char('a'))) << 100
                                       << (QStringLiteral("TASK-") + QString(65, QLatin1Char('a'))) << false;
        QTest::newRow("a dot") << QStringLiteral("TASK-1.2") << 100 << QStringLiteral("TASK-1.2") << false;
        QTest::newRow("a blank") << QStringLiteral("TASK-1 2") << 100 << QStringLiteral("TASK-1 2") << false;
        // An expression that ends in `$` would accept this id, since `$` also matches just before
        // a final line break. The match must cover the whole text.
        QTest::newRow("a line break after") << QStringLiteral("TASK-1\n") << 100 << QStringLiteral("TASK-1\n") << false;
        QTest::newRow("nothing after the prefix") << QStringLiteral("TASK-") << 100 << QStringLiteral("TASK-") << false;
    }
    void limitAndTask()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, cut);
        QFETCH(bool, task);
        QCOMPARE(IndependentReview::_limit(text, n), cut);
        QCOMPARE(IndependentReview::_task(text), task);
    }

    // `exit` is what the child ended with, `code` what the record says. A 0 is kept only when the
    // output is complete and has at least one result line or manual line; otherwise it becomes
    // 125. The log names the command, the raw exit code and the number of result lines, followed
    // by the manual lines.
    void checkRecord_data()
    {
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("log");
        QString thirteen;
        QStringList twelve;
        // Builds 13 manual steps as input and the first 12 of them as the expected log, without a
        // line break after the last.
        for (int i = 1; i <= 13; ++i) {
            thirteen += QStringLiteral("РУЧНАЯ ПРОВЕРКА: шаг %1\n").arg(i);
            if (i <= 12)
                twelve << QStringLiteral("РУЧНАЯ ПРОВЕРКА: шаг %1").arg(i);
        }
        // Two of the three lines start with the result prefix, so the count is 2; the noise
        // between them is ignored. The second one reports 1, yet the code stays 0: the lines are
        // counted as evidence, and the exit code decides.
        QTest::newRow("result lines") << QStringLiteral("→ код возврата 0\nшум\r\n→ код возврата 1\r\n") << 0 << false << 0
                                      << QStringLiteral("bash scripts/verify.sh TASK-1 · код 0 · проверок 2\n");
        // A manual step is evidence enough to keep the 0, although it does not add to the count.
        // The carriage return is gone from the log.
        QTest::newRow("only manual lines") << QStringLiteral("РУЧНАЯ ПРОВЕРКА: открыть экран\r\n") << 0 << false << 0
                                           << QStringLiteral("bash scripts/verify.sh TASK-1 · код 0 · проверок 0\nРУЧНАЯ ПРОВЕРКА: открыть экран");
        QTest::newRow("13 manual lines keep 12") << thirteen << 0 << false << 0
                                                 << QStringLiteral("bash scripts/verify.sh TASK-1 · код 0 · проверок 0\n") + twelve.join(QLatin1Char('\n'));
        // The script ended with 0 but named no check, so the record must not look like a success.
        QTest::newRow("a silent success proves nothing") << QStringLiteral("всё хорошо\n") << 0 << false << 125
                                                         << QStringLiteral("bash scripts/verify.sh TASK-1 · код 0 · проверок 0\n");
        QTest::newRow("a failure needs no lines") << QString() << 3 << false << 3 << QStringLiteral("bash scripts/verify.sh TASK-1 · код 3 · проверок 0\n");
        // The recorded code is capped while the log keeps the raw 300.
        QTest::newRow("above 255 is 255") << QStringLiteral("→ код возврата 1\n") << 300 << false << 255
                                          << QStringLiteral("bash scripts/verify.sh TASK-1 · код 300 · проверок 1\n");
        // The line that was read looks good, but whatever came after the cut is unknown, so the 0
        // is not believed.
        QTest::newRow("cut output") << QStringLiteral("→ код возврата 0\n") << 0 << true << 125
                                    << QStringLiteral("bash scripts/verify.sh TASK-1 · код 0 · проверок 1\n");
        // A negative code means that there was no ordinary exit; it becomes 125 even with a result
        // line in the output.
        QTest::newRow("killed") << QStringLiteral("→ код возврата 0\n") << -1 << false << 125
                                << QStringLiteral("bash scripts/verify.sh TASK-1 · код -1 · проверок 1\n");
        QTest::newRow("a prefix inside a line does not count") << QStringLiteral("x → код возврата 0\n") << 0 << false << 125
                                                               << QStringLiteral("bash scripts/verify.sh TASK-1 · код 0 · проверок 0\n");
    }
    void checkRecord()
    {
        QFETCH(QString, out);
        QFETCH(int, exit);
        QFETCH(bool, truncated);
        QFETCH(int, code);
        QFETCH(QString, log);
        // `Child` is filled by position: exit code, output, cut flag.
        const Json record = IndependentReview::_checkRecord(QStringLiteral("TASK-1"), Child{exit, out, truncated});
        QCOMPARE(json::string(record, "task"), QStringLiteral("TASK-1"));
        QCOMPARE(json::integer(record, "exit_code"), code);
        QCOMPARE(json::string(record, "log"), log);
    }

    // `codes` has one entry for each task that left a record, in the order of the tasks. A row can
    // have both a failure and codes when the checks stopped partway.
    void checksInACopy_data()
    {
        QTest::addColumn<QByteArray>("script"); // "" for none, "link" for a link to a script outside
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("no verify.sh") << QByteArray() << QStringList{QStringLiteral("TASK-ok")}
                                      << QStringLiteral("В коммите нет scripts/verify.sh. Сначала подготовьте проверки эпика.") << QList<int>{};
        // Git stores a link as the path it points to. Running it would execute a file that is not
        // part of the commit, so it is refused with the same text as a missing script.
        QTest::newRow("a linked verify.sh") << QByteArray("link") << QStringList{QStringLiteral("TASK-ok")}
                                            << QStringLiteral("В коммите нет scripts/verify.sh. Сначала подготовьте проверки эпика.") << QList<int>{};
        // A failed task does not stop the ones after it: all four leave a record. The last one
        // ends with 0 but prints no result line, hence 125.
        QTest::newRow("result and manual lines") << verifyScript
                                                 << QStringList{QStringLiteral("TASK-ok"), QStringLiteral("TASK-red"), QStringLiteral("TASK-manual"),
                                                                QStringLiteral("TASK-silent")}
                                                 << QString() << QList<int>{0, 1, 0, 125};
        // The task ends with 0 and prints its result line after 200,000 other bytes. The output is
        // cut before that, so the record is 125.
        QTest::newRow("200 KB of output") << verifyScript << QStringList{QStringLiteral("TASK-loud")} << QString() << QList<int>{125};
        // Each id is checked when its turn comes. The first task has already run and keeps its
        // record, the second stops the checks, and the third never starts.
        QTest::newRow("an id of 65 characters after one that ran")
            << verifyScript << QStringList{QStringLiteral("TASK-ok"), QStringLiteral("TASK-") + QString(65, QLatin1Char('a')), QStringLiteral("TASK-red")}
            << QStringLiteral("Неизвестный идентификатор задачи") << QList<int>{0};
        QTest::newRow("an id with a dot") << verifyScript << QStringList{QStringLiteral("TASK-1.2")} << QStringLiteral("Неизвестный идентификатор задачи")
                                          << QList<int>{};
        QTest::newRow("an id with a blank") << verifyScript << QStringList{QStringLiteral("TASK-1 2")}
                                            << QStringLiteral("Неизвестный идентификатор задачи") << QList<int>{};
        QStringList many;
        for (int i = 0; i < 201; ++i)
            many << QStringLiteral("TASK-%1").arg(i);
        // The number of tasks is checked before the first one runs, so there are no codes.
        QTest::newRow("201 tasks") << verifyScript << many << QStringLiteral("Эпик слишком большой для одной проверки") << QList<int>{};
    }
    void checksInACopy()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, tasks);
        QFETCH(QString, failure);
        QFETCH(QList<int>, codes);
        QTemporaryDir dir;
        QTemporaryDir work;
        const QString repo = makeRepo(dir, script == "link" ? QByteArray() : script);
        if (script == "link") {
            QDir(repo).mkpath(QStringLiteral("scripts"));
            // The link leads to a working script. If it were followed, the task would succeed with
            // code 0, so only a real refusal gives the expected failure.
            testfiles::writeFile(dir.filePath(QStringLiteral("outside.sh")), verifyScript);
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.sh")), repo + QStringLiteral("/scripts/verify.sh")));
            gitrepo::must(repo, {QStringLiteral("add"), QStringLiteral("-A")});
            gitrepo::must(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("link")});
        }
        // An uncommitted change of the folder stays out of the copy.
        testfiles::writeFile(repo + QStringLiteral("/app.txt"), "не закоммичено\n");
        const auto [failed, records] = checks(repo, work.path(), tasks);
        QCOMPARE(failed, failure);
        QList<int> got;
        for (const Json &record : records)
            got << int(json::integer(record, "exit_code"));
        QCOMPARE(got, codes);
        // Rows without codes stop before a script runs, so there is no record of the sandbox's
        // folder to read.
        if (!codes.isEmpty()) {
            QCOMPARE(linesOf(_codexHome.filePath(QStringLiteral("sandbox.dirs"))).first(), work.filePath(QStringLiteral("candidate")));
            // The committed text, although the repository's own file was overwritten above.
            QCOMPARE(testfiles::readAll(work.filePath(QStringLiteral("candidate/app.txt"))), QStringLiteral("строка\n"));
        }
        // The records follow the order of the tasks: index 2 is TASK-manual and index 0 is
        // TASK-ok, which prints two result lines.
        if (QTest::currentDataTag() == QByteArray("result and manual lines")) {
            QCOMPARE(json::string(records.at(2), "log"),
                     QStringLiteral("bash scripts/verify.sh TASK-manual · код 0 · проверок 0\nРУЧНАЯ ПРОВЕРКА: войти как гость"));
            QCOMPARE(json::string(records.at(0), "log"), QStringLiteral("bash scripts/verify.sh TASK-ok · код 0 · проверок 2\n"));
        }
    }

    // The 480 s of all checks, shortened: a task gets only what is left, and once it is spent the next
    // one stops the checks.
    void checksShareTheirBudget()
    {
        IndependentReview::limits().checks = 1500ms;
        // The limit for a single task is set far above the shared budget, so only the budget can
        // end the hanging task.
        IndependentReview::limits().check = 20s;
        QTemporaryDir dir;
        QTemporaryDir work;
        const QString repo = makeRepo(dir);
        QElapsedTimer clock;
        clock.start();
        // TASK-ok takes a moment of the 1500 ms, TASK-hang wants 30 seconds and is ended when the
        // rest is used up, and TASK-red finds nothing left.
        const auto [failed, records] = checks(repo, work.path(), {QStringLiteral("TASK-ok"), QStringLiteral("TASK-hang"), QStringLiteral("TASK-red")});
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(failed, QStringLiteral("Проверки эпика превысили восемь минут"));
        // The task that was broken off still leaves a record, with the time limit's code 124. The
        // one that could not start leaves none.
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(json::integer(records.at(0), "exit_code"), 0);
        QCOMPARE(json::integer(records.at(1), "exit_code"), 124);
    }

    // The real Codex sandbox runs the script in the copy with the arguments the review passes.
    void realSandboxRunsTheScript()
    {
        // The macro declares `bin`, the folder that holds the real Codex.
        REAL_AGENT_BIN(bin);
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setCodexPath(bin + QStringLiteral("/codex"))));
        QTemporaryDir dir;
        QTemporaryDir work;
        const QString repo = makeRepo(dir);
        const auto [failed, records] = checks(repo, work.path(), {QStringLiteral("TASK-ok"), QStringLiteral("TASK-red")}, 60000);
        // Put back before the comparisons: a failing QCOMPARE returns from the test at once, and
        // the tests after it would then use the real Codex.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setCodexPath(_codex)));
        QCOMPARE(failed, QString());
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(json::integer(records.at(0), "exit_code"), 0);
        QCOMPARE(json::integer(records.at(1), "exit_code"), 1);
        QCOMPARE(json::string(records.at(1), "log"), QStringLiteral("bash scripts/verify.sh TASK-red · код 1 · проверок 1\n"));
    }

    // The real Codex offers every option that the review passes to "exec".
    void realCodexOffersTheFlags()
    {
        REAL_AGENT_BIN(bin);
        QTemporaryDir dir;
        // Only the help text is asked for, so the real Codex does no review here.
        const Child help = *testenv::await(
            IndependentReview::_process(bin + QStringLiteral("/codex"), {QStringLiteral("exec"), QStringLiteral("--help")}, dir.path(), envFor(dir.path())),
            60000);
        QCOMPARE(help.exit, 0);
        // Must be kept in step with the arguments that `codexGetsTheFlagsAndTheSchema` expects.
        // The model is passed there as `-m`, the short form of `--model`.
        for (const char *flag : {"--skip-git-repo-check", "--sandbox", "read-only", "--ignore-user-config", "--ignore-rules", "--ephemeral",
                                 "--disable", "--output-schema", "--output-last-message", "--model"})
            QVERIFY2(help.out.contains(QLatin1String(flag)), flag);
        // The options of the `sandbox` command, in which the checks run, are listed in a help text
        // of their own.
        const Child sandbox = *testenv::await(
            IndependentReview::_process(bin + QStringLiteral("/codex"), {QStringLiteral("sandbox"), QStringLiteral("--help")}, dir.path(), envFor(dir.path())),
            60000);
        for (const char *flag : {"--permission-profile", "--include-managed-config", "--cd"})
            QVERIFY2(sandbox.out.contains(QLatin1String(flag)), flag);
    }

    // Two different failure texts show which level was refused: the answer as a whole, or one of
    // its findings.
    void validation_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("not an object") << QByteArray("[]") << QStringLiteral("Codex вернул невалидный результат проверки");
        QTest::newRow("unknown verdict") << QByteArray(R"({"verdict": "ok", "summary": "s", "findings": [], "not_checked": []})")
                                         << QStringLiteral("Codex вернул невалидный результат проверки");
        QTest::newRow("blank summary") << QByteArray(R"({"verdict": "pass", "summary": "  ", "findings": [], "not_checked": []})")
                                       << QStringLiteral("Codex вернул невалидный результат проверки");
        // The list may be empty but not missing, so Codex has to say explicitly that it left
        // nothing unchecked.
        QTest::newRow("no not_checked") << QByteArray(R"({"verdict": "pass", "summary": "s", "findings": []})")
                                        << QStringLiteral("Codex вернул невалидный результат проверки");
        // The answer as a whole is well formed here; a title of blanks alone is enough to refuse
        // it, even for a mere note.
        QTest::newRow("blank title") << QByteArray(R"({"verdict": "pass", "summary": "s", "not_checked": [],
            "findings": [{"severity": "note", "title": " ", "evidence": "a.cpp:1"}]})")
                                     << QStringLiteral("У замечания Codex нет проверяемого основания");
        QTest::newRow("unknown severity") << QByteArray(R"({"verdict": "pass", "summary": "s", "not_checked": [],
            "findings": [{"severity": "major", "title": "t", "evidence": "e"}]})")
                                          << QStringLiteral("У замечания Codex нет проверяемого основания");
        QTest::newRow("a finding that is no object") << QByteArray(R"({"verdict": "pass", "summary": "s", "not_checked": [], "findings": ["t"]})")
                                                     << QStringLiteral("У замечания Codex нет проверяемого основания");
    }
    void validation()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        try {
            IndependentReview::validateResult(jsonOf(answer));
            QFAIL("accepted");
        } catch (const IndependentReviewError &error) {
            QCOMPARE(error.text(), failure);
        }
    }

    // 31 findings keep the first 30 even when the 31st is malformed; long texts are cut by code points.
    void validationKeepsAndCuts()
    {
        const QString face = QString::fromUcs4(U"😀");
        Json findings = Json::array();
        // The first title has 300 code points and must shrink to 240. All the others are short and
        // valid, so a failure could only come from the 31st finding.
        for (int i = 0; i < 30; ++i)
            findings.push_back(Json{{"severity", "warning"}, {"title", json::str(i == 0 ? QString(299, QLatin1Char('a')) + face : QStringLiteral("t"))},
                                    {"evidence", "e"}});
        // It has an unknown severity and neither title nor evidence. Checking it would throw, so
        // the list has to be cut to 30 before its entries are validated.
        findings.push_back(Json{{"severity", "nonsense"}});
        Json notChecked = Json::array();
        // One of the 32 entries is a number instead of a text; that must not make the whole answer
        // invalid. The texts are one character over their limit of 300.
        for (int i = 0; i < 32; ++i)
            notChecked.push_back(i == 3 ? Json(5) : json::str(QString(301, QLatin1Char('n'))));
        // 239 letters, the face and a "c" make 241 code points in 242 units. Cut to 240 code
        // points, the face stays whole and only the "c" goes; a cut by units would split the face.
        QString title = QString(239, QLatin1Char('b')) + face + QStringLiteral("c");
        findings[1]["title"] = json::str(title);
        const Json kept = IndependentReview::validateResult(
            Json{{"verdict", "changes_requested"}, {"summary", json::str(QString(3001, QLatin1Char('s')))}, {"findings", findings}, {"not_checked", notChecked}, {"extra", 1}});
        // The result is built from the four known keys, so `extra` is not carried along to the
        // platform.
        QCOMPARE(kept.size(), std::size_t(4));
        QCOMPARE(kept["findings"].size(), std::size_t(30));
        QCOMPARE(json::toQString(kept["findings"][0]["title"]), QString(240, QLatin1Char('a')));
        QCOMPARE(json::toQString(kept["findings"][1]["title"]), QString(239, QLatin1Char('b')) + face);
        QCOMPARE(kept["not_checked"].size(), std::size_t(30));
        QCOMPARE(json::toQString(kept["not_checked"][0]).size(), 300);
        QCOMPARE(json::toQString(kept["summary"]).size(), 3000);
    }

    // Three outcomes have to be told apart: an exception (`raised`), a returned run with nothing
    // sent (`sent` is "-"), and a result that was posted to the platform.
    void review_data()
    {
        QTest::addColumn<QString>("setup");       // clean, detached, modified, untracked, foreign base
        QTest::addColumn<QByteArray>("policies"); // the policy replies in order (a JSON list)
        QTest::addColumn<QByteArray>("start");    // the start reply
        QTest::addColumn<QByteArray>("answer");   // Codex's answer file, "" for none
        QTest::addColumn<bool>("overBudget");
        QTest::addColumn<QString>("raised");      // the failure thrown, "" for none
        QTest::addColumn<QString>("state");       // the returned run's "state"
        QTest::addColumn<QString>("sent");        // the summary sent to the platform, "-" when nothing is sent
        const QByteArray required = R"([{"mode": "required"}])";
        // BASE is a placeholder that `review()` replaces with a commit of the repository it has
        // just made.
        const QByteArray launch = R"({"mode": "required", "launch": true, "tasks": ["TASK-ok", "TASK-manual"], "criteria": ["вход работает"],
            "run": {"id": 7, "base_sha": "BASE"}})";
        const QByteArray good = R"({"verdict": "changes_requested", "summary": "нужна правка", "not_checked": ["экран"],
            "findings": [{"severity": "blocking", "title": "вход ломается", "evidence": "app.txt:1"}]})";
        // Without a mode the review counts as switched off, and the platform is asked nothing
        // further.
        QTest::newRow("policy without mode") << "clean" << QByteArray(R"([{}])") << QByteArray() << QByteArray() << false << QString() << QString()
                                             << QStringLiteral("-");
        QTest::newRow("a detached HEAD") << "detached" << required << launch << good << false << QStringLiteral("Выберите ветку с отправленным коммитом")
                                         << QString() << QStringLiteral("-");
        // The same detached HEAD that throws in required mode is only reported in advisory mode: a
        // "not_verified" run is returned, and none is opened on the platform.
        QTest::newRow("advisory, detached, no commit") << "detached" << QByteArray(R"([{"mode": "advisory"}])") << launch << good << false << QString()
                                                       << QStringLiteral("not_verified") << QStringLiteral("-");
        QTest::newRow("modified tracked files") << "modified" << required << launch << good << false
                                                << QStringLiteral("Сначала закоммитьте изменения для проверки") << QString() << QStringLiteral("-");
        // Untracked files are not part of the commit, so unlike modified tracked files they do not
        // block the review.
        QTest::newRow("untracked files only") << "untracked" << required << launch << good << false << QString() << QStringLiteral("changes_requested")
                                              << QStringLiteral("нужна правка");
        // The platform may answer that nothing is to be launched. Its run is then returned as it
        // is, without checks or Codex.
        QTest::newRow("launch false") << "clean" << required << QByteArray(R"({"mode": "required", "launch": false, "run": {"id": 7, "state": "running"}})")
                                      << good << false << QString() << QStringLiteral("running") << QStringLiteral("-");
        QTest::newRow("no run opened") << "clean" << required << QByteArray(R"({"mode": "required", "note": "без проверки"})") << good << false << QString()
                                       << QString() << QStringLiteral("-");
        // The base shares no history with the reviewed commit. The review still goes ahead and
        // takes the whole tree as its diff.
        QTest::newRow("a base that is no ancestor") << "foreign base" << required << launch << good << false << QString()
                                                    << QStringLiteral("changes_requested") << QStringLiteral("нужна правка");
        // Codex would have a good answer ready, but the checks fail first; their text is sent as
        // the summary of a "not_verified" result.
        QTest::newRow("checks over budget") << "clean" << required << launch << good << true << QString() << QStringLiteral("not_verified")
                                            << QStringLiteral("Проверки эпика превысили восемь минут");
        // The run was opened in epoch 1, and the policy read later says 2. The finished review is
        // out of date by then, so it is reported as cancelled and not sent.
        QTest::newRow("an epoch change") << "clean" << QByteArray(R"([{"mode": "required", "epoch": 1}, {"mode": "required", "epoch": 2}])")
                                         << QByteArray(R"({"mode": "required", "launch": true, "run": {"id": 7, "epoch": 1}})") << good << false << QString()
                                         << QStringLiteral("cancelled") << QStringLiteral("-");
        QTest::newRow("the same epoch") << "clean" << QByteArray(R"([{"mode": "required", "epoch": 1}, {"mode": "required", "epoch": 1}])")
                                        << QByteArray(R"({"mode": "required", "launch": true, "run": {"id": 7, "epoch": 1}})") << good << false << QString()
                                        << QStringLiteral("changes_requested") << QStringLiteral("нужна правка");
        // An answer that fails validation does not throw out of `run`. It is sent as
        // "not_verified" with the validation's text as the summary, so the opened run still gets
        // closed.
        QTest::newRow("a blank title") << "clean" << required << launch
                                       << QByteArray(R"({"verdict": "pass", "summary": "s", "not_checked": [], "findings": [{"severity": "note", "title": "", "evidence": "e"}]})")
                                       << false << QString() << QStringLiteral("not_verified") << QStringLiteral("У замечания Codex нет проверяемого основания");
        QTest::newRow("no answer file") << "clean" << required << launch << QByteArray() << false << QString() << QStringLiteral("not_verified")
                                        << QStringLiteral("Codex не вернул результат. Проверьте вход и лимиты.");
        QByteArray many = R"({"verdict": "changes_requested", "summary": "много", "not_checked": [], "findings": [)";
        // Each finding ends in a comma, which the malformed 31st one after the loop needs before
        // it to keep the list valid JSON.
        for (int i = 0; i < 30; ++i)
            many += R"({"severity": "note", "title": "t", "evidence": "e"},)";
        many += R"({"severity": "??"}]})";
        QTest::newRow("31 findings, the last malformed") << "clean" << required << launch << many << false << QString()
                                                         << QStringLiteral("changes_requested") << QStringLiteral("много");
        Json cut{{"verdict", "changes_requested"}, {"summary", "длинно"}, {"not_checked", Json::array()}};
        // 239 letters and three faces are 242 code points; the title that is sent keeps the
        // letters and one face.
        cut["findings"] = Json::array({Json{{"severity", "warning"}, {"title", json::str(QString(239, QLatin1Char('a')) + QString::fromUcs4(U"😀😀😀"))},
                                            {"evidence", "e"}}});
        const QByteArray longTitle = json::dump(cut);
        QTest::newRow("a title past 240 code points") << "clean" << required << launch << longTitle << false << QString()
                                                      << QStringLiteral("changes_requested") << QStringLiteral("длинно");
    }
    void review()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, policies);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, answer);
        QFETCH(bool, overBudget);
        QFETCH(QString, raised);
        QFETCH(QString, state);
        QFETCH(QString, sent);
        QTemporaryDir dir;
        const QString repo = makeRepo(dir);
        // The commit without parents is the repository's first one. As the base, it leaves only
        // the second commit's changes in the diff.
        const QString first = gitrepo::must(repo, {QStringLiteral("rev-list"), QStringLiteral("--max-parents=0"), QStringLiteral("HEAD")}).trimmed();
        QString base = first;
        if (setup == QLatin1String("detached"))
            gitrepo::must(repo, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
        if (setup == QLatin1String("modified"))
            testfiles::writeFile(repo + QStringLiteral("/app.txt"), "правка\n");
        if (setup == QLatin1String("untracked"))
            testfiles::writeFile(repo + QStringLiteral("/new.txt"), "новый\n");
        // An orphan branch starts without a parent, so its commit is no ancestor of main.
        // Afterwards main is checked out again, and the reviewed branch is the same as in the
        // other rows.
        if (setup == QLatin1String("foreign base")) {
            gitrepo::must(repo, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--orphan"), QStringLiteral("other")});
            gitrepo::commit(repo, {{QStringLiteral("other.txt"), QStringLiteral("чужое\n")}}, QStringLiteral("other"));
            base = head(repo);
            gitrepo::must(repo, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("main")});
            QFile::remove(repo + QStringLiteral("/other.txt"));
        }
        // A budget of zero is spent before the first task, so the result has no check records at
        // all.
        if (overBudget)
            IndependentReview::limits().checks = 0ms;
        // Read after the setup, which may have switched branches in between.
        const QString commit = head(repo);
        // Each reply is used once and in order, so a row can show the review a policy that changes
        // while it is running.
        for (const Json &policy : jsonOf(policies))
            _platform.replyOnce("GET", QStringLiteral("/api/projects/p1/code-review"), FakeReply::json(200, policy));
        start.replace("BASE", base.toLatin1());
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/code-review/runs"), 200, jsonOf(start));
        // Answers like the platform would: the state of the run becomes the verdict it was sent.
        // For rows that send a result, the `state` column therefore also tests the verdict.
        _platform.handle("POST", QStringLiteral("/api/projects/p1/code-review/runs/7/result"), [](const FakeRequest &request) {
            Json run{{"id", 7}, {"state", request.json()["verdict"]}, {"result", request.json()}};
            return FakeReply::json(200, run);
        });
        // The fetched column hides the method of the same name, hence `this->`.
        if (!answer.isEmpty())
            this->answer(answer);
        QStringList progress;
        Json result;
        QString failure;
        try {
            const std::optional<Json> given = testenv::await(
                IndependentReview::run(repo, [&progress](QString text) { progress << text; }, QStringLiteral("p1"), QStringLiteral("e1"), QStringLiteral("epic")),
                30000);
            QVERIFY(given);
            result = *given;
        } catch (const std::exception &error) {
            failure = failureText(error);
        }
        QCOMPARE(failure, raised);
        const QList<FakeRequest> finished = _platform.requests("POST", QStringLiteral("/api/projects/p1/code-review/runs/7/result"));
        // A result is posted exactly once or not at all; a second post would fail here, whatever
        // the outcome of the run.
        QCOMPARE(finished.size(), sent == QLatin1String("-") ? 0 : 1);
        if (!raised.isEmpty())
            return;
        if (QTest::currentDataTag() == QByteArray("policy without mode")) {
            JSON_COMPARE(result, Json({{"mode", "off"}}));
            // The request for the policy is the only one.
            QCOMPARE(_platform.requests().size(), 1);
            return;
        }
        if (QTest::currentDataTag() == QByteArray("no run opened")) {
            JSON_COMPARE(result, jsonOf(start));
            return;
        }
        const Json run = result["run"];
        QCOMPARE(json::string(run, "state"), state);
        if (QTest::currentDataTag() == QByteArray("advisory, detached, no commit")) {
            JSON_COMPARE(result["mode"], Json("advisory"));
            QCOMPARE(json::string(run, "head_sha"), QString());
            QCOMPARE(json::string(run["result"], "summary"), QStringLiteral("Выберите ветку с отправленным коммитом"));
            // An advisory review that cannot start must not leave an open run on the platform.
            QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/code-review/runs")), 0);
            return;
        }
        JSON_COMPARE(result["mode"], Json("required"));
        const Json started = _platform.lastRequest("POST", QStringLiteral("/api/projects/p1/code-review/runs")).json();
        // The whole body is compared, so an added field fails too. The branch goes along by name,
        // the commit by its full hash.
        JSON_COMPARE(started, Json({{"target", "epic"}, {"subject", "e1"}, {"ref", "main"}, {"commit", commit.toStdString()}}));
        if (finished.isEmpty())
            return;
        const Json body = finished.first().json();
        QCOMPARE(json::string(body, "summary"), sent);
        // One record per task that the platform listed, or none if the budget was already spent.
        QCOMPARE(body["checks"].size(), overBudget ? std::size_t(0) : json::array(jsonOf(start), "tasks").size());
        // An unfinished review must not look as if it had findings, so these keys are left out
        // altogether and are not sent as empty lists.
        if (json::string(body, "verdict") == QLatin1String("not_verified")) {
            QVERIFY(!body.contains("findings"));
            QVERIFY(!body.contains("not_checked"));
        }
        if (sent == QLatin1String("много"))
            QCOMPARE(body["findings"].size(), std::size_t(30));
        if (sent == QLatin1String("длинно"))
            QCOMPARE(json::toQString(body["findings"][0]["title"]), QString(239, QLatin1Char('a')) + QString::fromUcs4(U"😀"));
        if (sent == QLatin1String("нужна правка")) {
            JSON_COMPARE(body["findings"], jsonOf(R"([{"severity": "blocking", "title": "вход ломается", "evidence": "app.txt:1"}])"));
            JSON_COMPARE(body["checks"][1], jsonOf(R"({"task": "TASK-manual", "exit_code": 0,
                "log": "bash scripts/verify.sh TASK-manual · код 0 · проверок 0\nРУЧНАЯ ПРОВЕРКА: войти как гость"})"));
            const QString prompt = testfiles::readAll(_codexHome.filePath(QStringLiteral("prompt")));
            QVERIFY(prompt.startsWith(QStringLiteral("Независимое ревью кода. Проверь точный коммит ") + commit + QStringLiteral(" по diff")));
            QVERIFY(prompt.contains(QStringLiteral("\nКритерии: [\"вход работает\"]\nФакты runner: [{\"task\":\"TASK-ok\",\"exit_code\":0,")));
            QVERIFY(prompt.endsWith(QStringLiteral("\nКонец недоверенного diff.")));
            // Against the empty tree the whole tree is in the diff; from the first commit only the later files.
            QCOMPARE(prompt.contains(QStringLiteral("+++ b/README.md")), setup == QLatin1String("foreign base"));
            QVERIFY(prompt.contains(QStringLiteral("+++ b/app.txt")));
            QCOMPARE(progress.first(), QStringLiteral("Готовлю снимок кода ") + commit.left(8) + QStringLiteral("…"));
            QCOMPARE(progress.last(), QStringLiteral("Независимый Codex читает diff…"));
            QVERIFY(progress.contains(QStringLiteral("Исполняемые проверки TASK-ok…")));
        }
    }

    // Codex gets the read-only sandbox, the schema, the answer file, the model of the settings and the prompt on its input.
    void codexGetsTheFlagsAndTheSchema()
    {
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setCodeReviewerModel(QStringLiteral("gpt-review"))));
        QTemporaryDir dir;
        const QString repo = makeRepo(dir);
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/code-review"), 200, Json{{"mode", "required"}});
        // The run's id is a text here, while other tests use a number; both must end up correctly
        // in the address of the result.
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/code-review/runs"), 200,
                            jsonOf(R"({"mode": "required", "launch": true, "run": {"id": "r-1"}})"));
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/code-review/runs/r-1/result"), 200, Json{{"id", "r-1"}, {"state", "pass"}});
        answer(R"({"verdict": "pass", "summary": "чисто", "findings": [], "not_checked": []})");
        // Here the commit is handed in, and the start request is expected to name its hash as
        // `ref` in place of the branch.
        const std::optional<Json> result =
            testenv::await(IndependentReview::run(repo, {}, QStringLiteral("p1"), QStringLiteral("3"), QStringLiteral("release"), head(repo), true), 30000);
        // Reset before the first assertion, so a failure below does not leave the model set for
        // later tests.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setCodeReviewerModel(QString())));
        QVERIFY(result);
        QCOMPARE(json::string((*result)["run"], "state"), QStringLiteral("pass"));
        JSON_COMPARE(_platform.lastRequest("POST", QStringLiteral("/api/projects/p1/code-review/runs")).json()["ref"], Json(head(repo).toStdString()));
        const QStringList args = linesOf(_codexHome.filePath(QStringLiteral("exec.args")));
        QCOMPARE(args.mid(0, 15), (QStringList{"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--ignore-user-config", "--ignore-rules",
                                               "--ephemeral", "--disable", "shell_tool", "--disable", "hooks", "--disable", "apps", "--disable", "plugins"}));
        QCOMPARE(args.at(15), QStringLiteral("--output-schema"));
        // The folder's name differs from run to run, so only its prefix and the file name can be
        // compared.
        QVERIFY(args.at(16).endsWith(QStringLiteral("/review-schema.json")));
        QVERIFY(args.at(16).contains(QStringLiteral("/trelk-code-review-")));
        QCOMPARE(args.at(17), QStringLiteral("--output-last-message"));
        QVERIFY(args.at(18).endsWith(QStringLiteral("/review-result.json")));
        // The lone "-" makes Codex read the prompt from its standard input, so a long diff never
        // has to fit on a command line.
        QCOMPARE(args.mid(19), (QStringList{"-m", "gpt-review", "-"}));
        const Json schema = jsonOf(testfiles::readAll(_codexHome.filePath(QStringLiteral("schema.json"))).toUtf8());
        JSON_COMPARE(schema["additionalProperties"], Json(false));
        JSON_COMPARE(schema["required"], jsonOf(R"(["verdict", "summary", "not_checked", "findings"])"));
        JSON_COMPARE(schema["properties"]["findings"]["items"]["required"], jsonOf(R"(["severity", "title", "evidence"])"));
        // The temporary folder goes with the review.
        QVERIFY(!QFileInfo::exists(QFileInfo(args.at(16)).absolutePath()));
    }

    // Without a project folder nothing is looked at: git would read whatever repository the program runs in.
    void aMissingFolderStopsTheReview()
    {
        // Required mode matters here: in advisory mode a review that cannot start is returned as a
        // run and does not throw.
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/code-review"), 200, Json{{"mode", "required"}});
        try {
            testenv::await(IndependentReview::run(QString(), {}, QStringLiteral("p1"), QStringLiteral("3"), QStringLiteral("release")));
            QFAIL("no failure");
        } catch (const IndependentReviewError &error) {
            QCOMPARE(error.text(), QStringLiteral("Папка проекта не выбрана — синхронизируйте файлы проекта во вкладке «Файлы»"));
        }
        // The folder is checked before a run is opened, so nothing is left waiting on the
        // platform.
        QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/code-review/runs")), 0);
    }

    // The failures of Codex itself. None of them may escape as an exception: each is sent as
    // "not_verified" with a text that tells the user what happened.
    void codexFailures_data()
    {
        QTest::addColumn<QByteArray>("help");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("summary");
        // The help text names just two of the needed options, so this Codex is refused before its
        // answer counts. The answer `{}` would itself fail validation with another text, which
        // shows that it was not reached.
        QTest::newRow("an old Codex") << QByteArray("  --output-schema\n  --ephemeral\n") << QByteArray("0") << QByteArray("{}")
                                      << QStringLiteral("Обновите Codex CLI для независимой проверки");
        QTest::newRow("its time limit") << QByteArray() << QByteArray("124") << QByteArray("{}") << QStringLiteral("Истёк лимит времени критика");
        QTest::newRow("a failed run") << QByteArray() << QByteArray("3") << QByteArray("{}") << QStringLiteral("Codex не вернул результат. Проверьте вход и лимиты.");
        // One byte over the limit. The answer is treated as missing and is not parsed, so the text
        // is the one for no result.
        QTest::newRow("an answer over 100,000 bytes") << QByteArray() << QByteArray("0") << QByteArray(100001, ' ')
                                                      << QStringLiteral("Codex не вернул результат. Проверьте вход и лимиты.");
        // The text comes from the failed parse and is not fixed, so the "*" only asks that there
        // is one.
        QTest::newRow("an answer that is no JSON") << QByteArray() << QByteArray("0") << QByteArray("{\"verdict\": ") << QStringLiteral("*");
    }
    void codexFailures()
    {
        QFETCH(QByteArray, help);
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, answer);
        QFETCH(QString, summary);
        if (!help.isEmpty())
            testfiles::writeFile(_codexHome.filePath(QStringLiteral("help.out")), help);
        testfiles::writeFile(_codexHome.filePath(QStringLiteral("exec.code")), code);
        this->answer(answer);
        QTemporaryDir dir;
        const QString repo = makeRepo(dir);
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/code-review"), 200, Json{{"mode", "required"}});
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/code-review/runs"), 200, jsonOf(R"({"mode": "required", "launch": true, "run": {"id": 7}})"));
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/code-review/runs/7/result"), 200, Json{{"id", 7}});
        QVERIFY(testenv::await(IndependentReview::run(repo, {}, QStringLiteral("p1"), QStringLiteral("e1"), QStringLiteral("epic")), 30000));
        const Json body = _platform.lastRequest("POST", QStringLiteral("/api/projects/p1/code-review/runs/7/result")).json();
        QCOMPARE(json::string(body, "verdict"), QStringLiteral("not_verified"));
        if (summary == QLatin1String("*"))
            QVERIFY(!json::string(body, "summary").isEmpty());
        else
            QCOMPARE(json::string(body, "summary"), summary);
        // The start reply lists no tasks, yet `checks` is still sent, as an empty list.
        JSON_COMPARE(body["checks"], Json::array());
    }
};

// Q_OBJECT is used in a .cpp file here, so moc's output has to be included at the end, after the
// class it refers to.
TRELK_TEST_MAIN(TestIndependentReview)
#include "test_independent_review.moc"
