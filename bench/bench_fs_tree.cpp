// buildTree over a generated project folder of 100,000 files in 5,000 folders, against `find` over the
// same tree in the same run (shared machines are noisy, so the figure is the ratio of the medians, goal
// at most 1.2); meanwhile the UI thread's event loop never stalls for more than a frame (16 ms).
#include "services/projects/fs_service.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTop = 50;
constexpr int kSub = 100;
constexpr int kFilesPerFolder = 20;
constexpr double kGoalRatio = 1.2;
constexpr qint64 kFrameMs = 16;

const QString &generatedTree()
{
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString base = dir.filePath(QStringLiteral("project"));
        generateProjectTree(base, kTop, kSub, kFilesPerFolder);
        return base;
    }();
    return root;
}

int countFiles(const TreeNode &node)
{
    int files = node.isDir ? 0 : 1;
    for (const TreeNode &child : node.children)
        files += countFiles(child);
    return files;
}

QCoro::Task<void> build(QString root, TreeNode &out, bool &done)
{
    out = co_await buildTree(root);
    done = true;
}

void BM_BuildTree(benchmark::State &state)
{
    const QString root = generatedTree();
    qint64 worstGapMs = 0;
    std::vector<double> treeMs;
    std::vector<double> listMs;
    for (auto _ : state) {
        state.PauseTiming();
        const double found = findMs(root);
        state.ResumeTiming();
        if (found < 0) {
            state.SkipWithError("find failed");
            return;
        }
        listMs.push_back(found);
        TreeNode tree;
        bool done = false;
        QElapsedTimer wall;
        wall.start();
        const TickGaps gaps(worstGapMs);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(1);
        build(root, tree, done);
        loop.exec();
        treeMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        const bool complete = countFiles(tree) == kTop * kSub * kFilesPerFolder;
        // Freeing the finished tree is its consumer's business, and the awaiting machinery's watcher goes
        // later: let both go now, not inside the next measured build.
        tree = {};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("tree lost files");
            return;
        }
    }
    const double ratio = median(treeMs) / median(listMs);
    state.counters["worst_ui_gap_ms"] = double(worstGapMs);
    state.counters["build_tree_ms"] = median(treeMs);
    state.counters["find_ms"] = median(listMs);
    state.counters["ratio"] = ratio;
    std::printf("buildTree %.0f ms, find %.0f ms, ratio %.2f (goal <= %.1f), worst UI gap %lld ms (goal <= %lld)\n",
                median(treeMs), median(listMs), ratio, kGoalRatio, qlonglong(worstGapMs), qlonglong(kFrameMs));
    if (ratio > kGoalRatio)
        state.SkipWithError("buildTree took more than 1.2 times as long as find");
    else if (worstGapMs > kFrameMs)
        state.SkipWithError("the UI thread stalled for more than a frame while the tree was built");
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    generatedTree();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
