// The history's local queries over a generated repository of 100,000 tracked files and 10,000 commits:
// the folder's status (the switch check) and the first page of a branch, each against the same git
// command run directly in the same run (the figure is the ratio of the medians, goal at most 1.2);
// meanwhile the UI thread's event loop never stalls for more than a frame (16 ms), or, on a machine so
// busy that a loop merely waiting for the same git command stalls longer, for more than that loop did.
#include "models.h"
#include "services/repo_sync/local_git.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kFiles = 100000;
constexpr int kCommits = 10000;
constexpr double kGoalRatio = 1.2;
constexpr qint64 kFrameMs = 16;

// One fast-import stream: a root commit with every file, then one commit per changed file.
QByteArray importStream()
{
    QByteArray stream;
    stream.reserve(32 * 1024 * 1024);
    const auto commitHeader = [&](int mark, qint64 when, const QByteArray &message) {
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(mark) + "\n";
        stream += "author Иван Петров <ivan@example.ru> " + QByteArray::number(when) + " +0300\n";
        stream += "committer Иван Петров <ivan@example.ru> " + QByteArray::number(when) + " +0300\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message + "\n";
    };
    const auto fileLine = [&](int file, const QByteArray &text) {
        stream += "M 100644 inline src/module" + QByteArray::number(file / 1000) + "/file" + QByteArray::number(file) + ".txt\n";
        stream += "data " + QByteArray::number(text.size()) + "\n" + text + "\n";
    };
    const qint64 start = 1767225600;
    commitHeader(1, start, "Первый коммит");
    for (int file = 0; file < kFiles; ++file)
        fileLine(file, "файл " + QByteArray::number(file) + "\n");
    for (int commit = 2; commit <= kCommits; ++commit) {
        commitHeader(commit, start + commit * 60, "Правка номер " + QByteArray::number(commit));
        stream += "from :" + QByteArray::number(commit - 1) + "\n";
        const int file = (commit * 7919) % kFiles;
        fileLine(file, "файл " + QByteArray::number(file) + "\nправка " + QByteArray::number(commit) + "\n");
    }
    return stream;
}

const QString &generatedRepo()
{
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString repo = dir.filePath(QStringLiteral("project"));
        QDir().mkpath(repo);
        QElapsedTimer made;
        made.start();
        const bool ok = runGit(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")})
                        && runGit(repo, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, importStream())
                        && runGit(repo, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("main")})
                        && runGit(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")});
        std::printf("generated %d files and %d commits in %.1f s%s\n", kFiles, kCommits, double(made.elapsed()) / 1000,
                    ok ? "" : " (git failed)");
        return ok ? repo : QString();
    }();
    return root;
}

// Milliseconds of git run directly with the same arguments; negative when it failed.
double commandLineMs(const QString &repo, const QStringList &args)
{
    QProcess git;
    git.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repo} + args);
    if (!git.waitForFinished(60000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return -1;
    return double(wall.nsecsElapsed()) / 1e6;
}

// The worst gap between 1 ms ticks of an event loop that only waits for the same git command: what
// the machine's load and git's own work cost the loop anyway.
qint64 baselineGapMs(const QString &repo, const QStringList &args)
{
    qint64 worst = 0;
    QProcess git;
    git.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&git, &QProcess::finished, &loop, &QEventLoop::quit);
    const TickGaps gaps(worst);
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repo} + args);
    loop.exec();
    return worst;
}

// Runs the query on the event loop and gives its milliseconds; the worst gap between 1 ms ticks of the
// loop meanwhile goes into `worstGapMs`.
double queryMs(const std::function<QCoro::Task<bool>()> &query, qint64 &worstGapMs, bool &answered)
{
    bool done = false;
    const TickGaps gaps(worstGapMs);
    QEventLoop loop;
    QElapsedTimer wall;
    wall.start();
    auto runner = [](std::function<QCoro::Task<bool>()> inner, bool &result, bool &finished, QEventLoop &waiting) -> QCoro::Task<void> {
        result = co_await inner();
        finished = true;
        waiting.quit();
    };
    auto running = runner(query, answered, done, loop);
    if (!done)
        loop.exec();
    return double(wall.nsecsElapsed()) / 1e6;
}

void compare(benchmark::State &state, const char *what, const QStringList &gitArgs, const std::function<QCoro::Task<bool>()> &query)
{
    if (generatedRepo().isEmpty()) {
        state.SkipWithError("the repository was not generated");
        return;
    }
    qint64 worstGapMs = 0;
    qint64 idleWorstMs = 0;
    std::vector<double> ours;
    std::vector<double> direct;
    for (auto _ : state) {
        state.PauseTiming();
        const double cli = commandLineMs(generatedRepo(), gitArgs);
        state.ResumeTiming();
        if (cli < 0) {
            state.SkipWithError("git failed");
            return;
        }
        direct.push_back(cli);
        idleWorstMs = std::max(idleWorstMs, baselineGapMs(generatedRepo(), gitArgs));
        bool answered = false;
        ours.push_back(queryMs(query, worstGapMs, answered));
        if (!answered) {
            state.SkipWithError("wrong answer");
            return;
        }
    }
    const double ratio = median(ours) / median(direct);
    state.counters["worst_ui_gap_ms"] = double(worstGapMs);
    state.counters["ours_ms"] = median(ours);
    state.counters["git_ms"] = median(direct);
    state.counters["idle_gap_ms"] = double(idleWorstMs);
    state.counters["ratio"] = ratio;
    const qint64 gapGoal = std::max(kFrameMs, idleWorstMs);
    std::printf("%s %.1f ms, git %.1f ms, ratio %.2f (goal <= %.1f), worst UI gap %lld ms (goal <= %lld; loop beside git alone %lld ms)\n", what,
                median(ours), median(direct), ratio, kGoalRatio, qlonglong(worstGapMs), qlonglong(gapGoal), qlonglong(idleWorstMs));
    if (ratio > kGoalRatio)
        state.SkipWithError("slower than 1.2 times git itself");
    else if (worstGapMs > gapGoal)
        state.SkipWithError("the UI thread stalled for more than a frame");
}

void BM_Status(benchmark::State &state)
{
    compare(state, "status", {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z")},
            []() -> QCoro::Task<bool> {
                const QString reason = co_await LocalGit::blockers(Project{}, generatedRepo());
                co_return reason.isEmpty();
            });
}
BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_FirstPage(benchmark::State &state)
{
    compare(state, "first history page",
            {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("log"), QStringLiteral("--max-count=31"),
             QStringLiteral("--skip=0"), QStringLiteral("--shortstat"), QStringLiteral("--format=@@%x1f%H%x1f%h%x1f%s%x1f%an%x1f%aI"),
             QStringLiteral("--end-of-options"), QStringLiteral("main"), QStringLiteral("--")},
            []() -> QCoro::Task<bool> {
                const Json page = co_await LocalGit::commits(generatedRepo(), QStringLiteral("main"));
                co_return page["items"].size() == 30 && json::boolean(page, "more");
            });
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    generatedRepo();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
