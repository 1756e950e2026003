// Quitting ends every child tree the program started, whichever feature started it: each row starts a
// feature's child (which starts children of its own), quits through the exit guard and looks in /proc
// that no process of the tree is left.
#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/critic/independent_review.h"
#include "services/local_run/local_run.h"
#include "services/meetings/audio_recorder.h"
#include "services/meetings/whisper.h"
#include "services/shell/exit_guard.h"

#include "../agents/stored_settings.h"
#include "fake_codex.h"
#include "git_repos.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace testenv;

namespace {

// A process as /proc shows it: its id, its start (so a reused id is another process), its name.
struct Seen {
    // The id alone does not identify a process over time; it is compared together with the start.
    qint64 pid = 0;
    // Kept as the raw text from /proc, since it is only compared for equality.
    QByteArray start;
    QByteArray name;
    qint64 parent = 0;
};

// Parses one stat line, and gives nothing if the process is gone, has ended or the line is
// malformed. In "12 (sleep) S 7 ..." the name is taken from between the brackets, and the split
// begins after them, so index 0 is the state S, index 1 the parent 7 and index 19 the start time.
std::optional<Seen> seen(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // A process name may itself contain spaces or brackets, so the end of the name is the last
    // closing bracket; splitting the whole line on spaces would shift the later fields.
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // A zombie has ended; only its parent has yet to collect it.
    if (open < 0 || close < 0 || fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    return Seen{pid, fields.at(19), line.mid(open + 1, close - open - 1), fields.at(1).toLongLong()};
}

// Every live process below this test program.
QList<Seen> descendants()
{
    // Reads all processes first and then walks down from this one by parent id, so the walk works
    // on one list instead of rereading /proc at each level.
    QList<Seen> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Entries of /proc that are not numbers, such as "self", are not process ids and are
        // skipped.
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            if (const std::optional<Seen> process = seen(pid))
                all << *process;
    }
    // The list serves as a queue that grows while it is walked: with this program as 100, its
    // child 200 is appended and later yields its own child 300. The loop goes by index because
    // appending can invalidate iterators.
    QList<qint64> below{qint64(getpid())};
    QList<Seen> found;
    for (qsizetype at = 0; at < below.size(); ++at)
        for (const Seen &process : all)
            if (process.parent == below.at(at)) {
                below << process.pid;
                found << process;
            }
    return found;
}

// A new process that took over the id has another start time and so does not count as a survivor.
bool stillRuns(const Seen &process)
{
    const std::optional<Seen> now = seen(process.pid);
    return now && now->start == process.start;
}

// Runs the task on and tells when it has ended, however it ended.
template<typename T>
std::shared_ptr<bool> launch(QCoro::Task<T> task)
{
    // Shared between the caller and the coroutine, so the flag outlives whichever of the two
    // finishes first.
    auto ended = std::make_shared<bool>(false);
    // The lambda captures nothing and gets the task and the flag as parameters, which are kept in
    // the coroutine frame. Captures would be lost when the temporary lambda is destroyed at the
    // end of this statement, while the coroutine still runs.
    [](QCoro::Task<T> running, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        // A quit makes the work fail in whatever way its feature has. The tests ask just whether
        // it ended, so an exception counts as an end too.
        try {
            co_await std::move(running);
        } catch (...) {
        }
        *done = true;
    }(std::move(task), ended);
    return ended;
}

// One second of a tone, loud enough to be speech for the recogniser.
QByteArray toneWav()
{
    // One channel of 16000 samples at 16000 per second, two bytes each, gives 32000 bytes behind
    // the header. The peak of 8000 is about a quarter of the 16-bit range.
    QByteArray samples;
    for (int i = 0; i < 16000; ++i) {
        const qint16 value = qint16(8000 * std::sin(i * 2 * M_PI * 440 / 16000));
        samples.append(reinterpret_cast<const char *>(&value), 2);
    }
    return wavHeader(16000, 1, quint32(samples.size())) + samples;
}

// One value per data row; its number also names the row's temporary folder, for example review-2
// for the recogniser.
enum class Feature { reviewCheck, modelRun, recogniser, localRun, agent };

} // namespace

// Lets the enum be a test data column. The macro specialises a Qt template, so it has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Feature)

class TestExitTrees : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    QString _codex;
    QString _path;
    std::unique_ptr<QProcess> _component;

    // Built on the first call and reused afterwards, so the script and the commit are made once
    // for the whole test object.
    QString repo()
    {
        const QString folder = _dir.filePath(QStringLiteral("repo"));
        if (QDir(folder).exists())
            return folder;
        QDir().mkpath(folder);
        gitrepo::must(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        // One sleep goes to the background and one stays in front. Ending just the shell that was
        // started would leave both of them running.
        testfiles::writeFile(folder + QStringLiteral("/scripts/verify.sh"), "sleep 30 & sleep 30\n");
        gitrepo::commit(folder, {{QStringLiteral("app.txt"), QStringLiteral("строка\n")}}, QStringLiteral("first"));
        return folder;
    }

    // Starts the feature's child; what tells that its tree stands.
    std::shared_ptr<bool> start(Feature feature, QString &treeOf)
    {
        // Each feature gets its own folder, so files left by one row cannot affect the next.
        const QString temporary = _dir.filePath(QStringLiteral("review-") + QString::number(int(feature)));
        QDir().mkpath(temporary);
        switch (feature) {
        case Feature::reviewCheck: {
            treeOf = QStringLiteral("sleep");
            const QString folder = repo();
            // git prints the id with a line break at the end, which must go before the id is
            // passed on as an argument.
            const QString commit = gitrepo::must(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
            return launch(IndependentReview::_checks(QStringLiteral("/usr/bin/git"), folder, temporary, IndependentReview::_env(_path, temporary),
                                                     commit, {QStringLiteral("TASK-hang")}, std::make_shared<Json>(Json::array()), {}));
        }
        case Feature::modelRun:
            treeOf = QStringLiteral("sleep");
            // Written before the run is launched, so that it is already in place beside the fake
            // codex when the run starts.
            testfiles::writeFile(_dir.filePath(QStringLiteral("codex/exec.sleep")), "30");
            return launch(IndependentReview::_model(temporary, IndependentReview::_env(_path, temporary), QString(40, QLatin1Char('a')),
                                                    Json::array(), QStringLiteral("diff"), Json::array()));
        case Feature::recogniser: {
            treeOf = QStringLiteral("sleep");
            const QString recording = _dir.filePath(QStringLiteral("запись.wav"));
            testfiles::writeFile(recording, toneWav());
            return launch(Whisper::instance().transcribe(recording, QStringLiteral("ru"), {}));
        }
        case Feature::localRun: {
            treeOf = QStringLiteral("sleep");
            Project shop;
            shop.id = QStringLiteral("p1");
            shop.slug = QStringLiteral("shop");
            const RunPlan plan = RunPlan::fromJson(*json::parse(R"({"kind":"android","cwd":".","device":"d1","run":"sleep 30 & sleep 30"})"));
            auto component = std::make_shared<std::unique_ptr<QProcess>>();
            // The LocalRun, the plan and the holder are passed by value into the coroutine frame,
            // because the locals of this case are gone before the start has finished.
            auto started = [](LocalRun run, RunPlan planned, std::shared_ptr<std::unique_ptr<QProcess>> into) -> QCoro::Task<void> {
                auto starting = run.start(QStringLiteral("m"), planned, {});
                *into = co_await std::move(starting);
            }(LocalRun(shop, temporary), plan, component);
            // Keeps the started process object until cleanup(). Destroying a QProcess kills its
            // process, so without this owner the child could end by itself and the row would prove
            // nothing about quitting.
            _keep = component;
            return launch(std::move(started));
        }
        case Feature::agent: {
            treeOf = QStringLiteral("fake_agent");
            const QString scenario = _dir.filePath(QStringLiteral("scenario.txt"));
            testfiles::writeFile(scenario, "sleep 30\n");
            // Set in this program's own environment before the run, so that child processes can
            // inherit them.
            qputenv("FAKE_AGENT_SCENARIO", scenario.toUtf8());
            qputenv("FAKE_AGENT_RECEIVED", _dir.filePath(QStringLiteral("received.txt")).toUtf8());
            // A member rather than a local, because the launched run goes on using the runner
            // after this function has returned.
            _runner = std::make_unique<AgentRunner>();
            return launch(_runner->run(QStringLiteral("Сделай макет"), temporary, QString(), QStringLiteral("design")));
        }
        }
        return {};
    }

    std::shared_ptr<std::unique_ptr<QProcess>> _keep;
    std::unique_ptr<AgentRunner> _runner;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(systemPathOnly());
        QDir().mkpath(_dir.filePath(QStringLiteral("codex")));
        _codex = installFakeCodex(_dir.filePath(QStringLiteral("codex")));
        const QString whisper = _dir.filePath(QStringLiteral("bin/whisper-cli"));
        // Same shape as the repository script: a shell with one background child and one in front,
        // so the recogniser row also has a tree and not a single process.
        testfiles::writeFile(whisper, "#!/bin/sh\nsleep 30 & sleep 30\n", true);
        const QString model = _dir.filePath(QStringLiteral("models/ggml-test.bin"));
        testfiles::writeFile(model, "not read");
        QVERIFY(storeOnly({{"token", "account-token-1"}, {"coding_engine", "claude"}, {"agent_path", fakeAgent()},
                           {"codex_path", _codex}, {"whisper_path", whisper}, {"whisper_model", model}}));
        _path = *await(ShellEnv::path());
    }

    // Runs after each row, even a failed one, and lets go of the objects that kept its child
    // alive.
    void cleanup()
    {
        _keep.reset();
        _runner.reset();
    }

    void quittingEndsTheTree_data()
    {
        QTest::addColumn<Feature>("feature");
        QTest::newRow("review check") << Feature::reviewCheck;
        QTest::newRow("review model run") << Feature::modelRun;
        QTest::newRow("recogniser") << Feature::recogniser;
        QTest::newRow("local run") << Feature::localRun;
        QTest::newRow("agent") << Feature::agent;
    }
    // Takes the processes present before the start, waits until the feature's named process
    // appears, quits, and then checks every process remembered from that tree.
    void quittingEndsTheTree()
    {
        QFETCH(Feature, feature);
        QString treeOf;
        // Only what this row starts is its tree.
        const QList<Seen> before = descendants();
        const std::shared_ptr<bool> ended = start(feature, treeOf);
        QList<Seen> tree;
        QVERIFY(waitFor(
            [&tree, &treeOf, &before] {
                // Taken afresh on each poll, so after the wait the list holds the tree as it stood
                // when the named process was first seen. Processes from before the row are removed
                // by id and start together.
                tree = descendants();
                tree.removeIf([&before](const Seen &process) {
                    return std::any_of(before.cbegin(), before.cend(),
                                       [&process](const Seen &old) { return old.pid == process.pid && old.start == process.start; });
                });
                return std::any_of(tree.cbegin(), tree.cend(), [&treeOf](const Seen &process) { return process.name == treeOf.toUtf8(); });
            },
            20000));
        // Where work is cut, the log says so.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^quit: ending .* its work is cut$")));
        QElapsedTimer quitting;
        quitting.start();
        QCOMPARE(await(ExitGuard::onExitRequested()), std::optional(ExitGuard::Answer::Exit));
        // Allows one second beyond the guard's limit for a slow machine, far less than the 30
        // seconds after which the sleeps would end by themselves.
        QVERIFY2(quitting.elapsed() < ExitGuard::stopLimit.count() + 1000, QByteArray::number(quitting.elapsed()).constData());
        // Checks the remembered processes instead of walking the tree again: a child whose parent
        // has died gets a new parent and would no longer be found below this program.
        for (const Seen &process : tree)
            QVERIFY2(!stillRuns(process), QByteArray(process.name + ' ' + QByteArray::number(process.pid)).constData());
        // The feature's own coroutine has to finish as well, and not stay waiting for a child that
        // is gone.
        QVERIFY(waitFor([ended] { return *ended; }, 20000));
    }

    // A service whose stop hangs takes the services' share of the time, never the trees': they still end
    // within the guard's time.
    void aHungServiceLeavesNoTree()
    {
        ExitGuard::reset();
        // The hung step below never ends by itself, so this limit decides how long the services
        // may take.
        ExitGuard::limits().stop = 1500ms;
        const auto released = std::make_shared<bool>(false);
        ExitGuard::addStop(1, QStringLiteral("hung"), [released]() -> QCoro::Task<void> {
            while (!*released)
                co_await pause(10);
        });
        const QList<Seen> before = descendants();
        ChildRun child;
        child.program = QStringLiteral("/bin/sh");
        child.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 30 & sleep 30")};
        // Longer than both the quit and the sleeps, so the run's own limit cannot be what ends the
        // children.
        child.limit = std::chrono::minutes(1);
        const std::shared_ptr<bool> ended = launch(ChildProcess::run(std::move(child)));
        QList<Seen> tree;
        QVERIFY(waitFor(
            [&tree, &before] {
                tree.clear();
                for (const Seen &process : descendants())
                    if (process.name == "sleep" && !std::any_of(before.cbegin(), before.cend(), [&process](const Seen &old) { return old.pid == process.pid; }))
                        tree << process;
                // Counts just the two sleeps and not the shell, and waits for both, so the quit
                // cannot come while the tree is half built.
                return tree.size() == 2;
            },
            10000));
        QElapsedTimer quitting;
        quitting.start();
        QCOMPARE(await(ExitGuard::onExitRequested()), std::optional(ExitGuard::Answer::Exit));
        // The hung step uses up the 1500 ms, which leaves 500 ms for ending the trees and
        // answering.
        QVERIFY2(quitting.elapsed() < 1500 + 500, QByteArray::number(quitting.elapsed()).constData());
        for (const Seen &process : tree)
            QVERIFY(!stillRuns(process));
        QVERIFY(waitFor([ended] { return *ended; }, 10000));
        *released = true;
        // Drops the hung step, so that it cannot hold up an exit requested later in this program.
        ExitGuard::reset();
    }
};

TRELK_TEST_MAIN(TestExitTrees)
#include "test_exit_trees.moc"
