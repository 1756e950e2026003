// The folder tree over a generated project folder of 100,000 files in 5,000 folders: its read (until the
// rows are shown) against `find` over the same tree in the same run (shared machines are noisy, so the
// figure is the ratio of the medians, goal at most 1.2), and the UI thread's worst stall while the tree
// is built and dropped and while the fully opened list of 105,050 rows is scrolled from top to bottom
// (goal: no stall over a frame, 16 ms, of the thread's own work), and, shown alongside, while every
// folder is opened one tap at a time.
#include "ui/files/folder_tree.h"
#include "ui/files/folder_tree_state.h"

#include "bench_support.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kTop = 50;
constexpr int kSub = 100;
constexpr int kFilesPerFolder = 20;
constexpr int kRuns = 7;
constexpr double kGoalRatio = 1.2;
constexpr qint64 kFrameMs = 16;

// Runs the event loop until `done` holds, looking every millisecond.
void spinUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

// Runs `step` once per turn of the event loop until it answers false.
void stepThrough(const std::function<bool()> &step)
{
    bool more = true;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] { more = more && step(); });
    turn.start();
    spinUntil([&] { return !more; });
}

bool shown(const FolderTree &tree) { return !tree.state()->loading() && tree.list()->model()->rowCount() > 0; }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("project"));
    generateProjectTree(root, kTop, kSub, kFilesPerFolder);

    std::vector<double> treeMs;
    std::vector<double> listMs;
    qint64 buildGap = 0;
    qint64 buildCpu = 0;
    qint64 dropGap = 0;
    qint64 dropCpu = 0;
    for (int run = 0; run < kRuns; ++run) {
        const double found = findMs(root);
        if (found < 0) {
            std::printf("find failed\n");
            return 1;
        }
        listMs.push_back(found);
        // The view is made and laid out first: what is measured is the read and the rows it shows.
        auto tree = std::make_unique<FolderTree>(QString(), std::function<void()>(), nullptr);
        tree->resize(512, 720);
        tree->show();
        QCoreApplication::processEvents();
        {
            const TickGaps gaps(buildGap, &buildCpu);
            QElapsedTimer wall;
            wall.start();
            tree->setRoot(root);
            spinUntil([&] { return shown(*tree); });
            treeMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        }
        // Dropping the view hands the tree to a worker; the loop keeps turning meanwhile.
        const TickGaps gaps(dropGap, &dropCpu);
        tree.reset();
        QElapsedTimer after;
        after.start();
        spinUntil([&] { return after.elapsed() > 200; });
    }

    FolderTree tree(root, {}, nullptr);
    tree.resize(512, 720);
    tree.show();
    (void)QTest::qWaitForWindowExposed(&tree);
    spinUntil([&] { return shown(tree); });
    QListView *list = tree.list();

    // Every folder opened with its own tap, modules first, each module's parts after it.
    QStringList folders;
    for (int i = 0; i < kTop; ++i)
        folders << QStringLiteral("module%1").arg(i);
    for (int i = 0; i < kTop; ++i)
        for (int j = 0; j < kSub; ++j)
            folders << QStringLiteral("module%1/part%2").arg(i).arg(j);
    qint64 openGap = 0;
    qint64 openCpu = 0;
    {
        const TickGaps gaps(openGap, &openCpu);
        qsizetype next = 0;
        stepThrough([&] {
            tree.state()->toggle(folders.at(next++));
            list->viewport()->repaint();
            return next < folders.size();
        });
    }
    const int rows = list->model()->rowCount();

    qint64 scrollGap = 0;
    qint64 scrollCpu = 0;
    int steps = 0;
    {
        QScrollBar *bar = list->verticalScrollBar();
        bar->setValue(0);
        const TickGaps gaps(scrollGap, &scrollCpu);
        stepThrough([&] {
            bar->setValue(bar->value() + bar->pageStep());
            list->viewport()->repaint();
            ++steps;
            return bar->value() < bar->maximum();
        });
    }

    const double ratio = median(treeMs) / median(listMs);
    std::printf("folder tree %.0f ms, find %.0f ms, ratio %.2f (goal <= %.1f)\n", median(treeMs), median(listMs), ratio, kGoalRatio);
    std::printf("worst UI gap (of it the UI thread's own CPU time): building %lld (%lld) ms, dropping %lld (%lld) ms, opening %lld folders %lld (%lld) ms, "
                "scrolling %d rows in %d pages %lld (%lld) ms (goal <= %lld)\n",
                qlonglong(buildGap), qlonglong(buildCpu), qlonglong(dropGap), qlonglong(dropCpu), qlonglong(folders.size()), qlonglong(openGap), qlonglong(openCpu), rows, steps,
                qlonglong(scrollGap), qlonglong(scrollCpu), qlonglong(kFrameMs));
    bool ok = true;
    if (rows != kTop + kTop * kSub + kTop * kSub * kFilesPerFolder) {
        std::printf("the opened tree shows %d rows\n", rows);
        ok = false;
    }
    if (ratio > kGoalRatio) {
        std::printf("the folder tree took more than 1.2 times as long as find\n");
        ok = false;
    }
    // The goal holds for the UI thread's own work while the tree is built and scrolled: on a shared
    // machine the gaps also hold whatever time the core went to other programs. Opening folders one by
    // one is shown alongside.
    if (std::max({buildCpu, dropCpu, scrollCpu}) > kFrameMs) {
        std::printf("the UI thread's own work stalled it for more than a frame\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
