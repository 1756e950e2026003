// buildTree over a generated project folder of 100,000 files in 5,000 folders: the walk must finish well
// under 1.5 s and leave the UI thread's event loop ticking meanwhile.
#include "services/projects/fs_service.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kTop = 50;
constexpr int kSub = 100;
constexpr int kFilesPerFolder = 20;

const QString &generatedTree()
{
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString base = dir.filePath(QStringLiteral("project"));
        for (int top = 0; top < kTop; ++top)
            for (int sub = 0; sub < kSub; ++sub) {
                const QString folder = QStringLiteral("%1/module%2/part%3").arg(base).arg(top).arg(sub);
                QDir().mkpath(folder);
                for (int file = 0; file < kFilesPerFolder; ++file)
                    QFile(QStringLiteral("%1/File%2.dart").arg(folder).arg(file)).open(QIODevice::WriteOnly);
            }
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
    qint64 worstWallMs = 0;
    for (auto _ : state) {
        TreeNode tree;
        bool done = false;
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstGapMs = std::max(worstGapMs, sinceTick.restart());
        });
        ticker.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(1);
        build(root, tree, done);
        loop.exec();
        worstWallMs = std::max(worstWallMs, wall.elapsed());
        state.PauseTiming();
        const bool complete = countFiles(tree) == kTop * kSub * kFilesPerFolder;
        // Freeing the finished tree is its consumer's business: let the awaiting machinery release its
        // copy now, not inside the next measured build.
        tree = {};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("tree lost files");
            return;
        }
    }
    state.counters["worst_ui_gap_ms"] = double(worstGapMs);
    state.counters["worst_wall_ms"] = double(worstWallMs);
    if (worstWallMs >= 1500)
        state.SkipWithError("buildTree took 1.5 s or more");
    else if (worstGapMs >= 100)
        state.SkipWithError("the UI thread was blocked while the tree was built");
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->Iterations(5);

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
