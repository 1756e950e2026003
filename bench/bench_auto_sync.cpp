// A change-triggered automatic sync round with nothing to send, over a generated repository of
// 100,000 tracked files in 5,000 folders, against plain `git status` plus `git fetch` on the same
// repository in the same run (shared machines are noisy, so the figure is the ratio of the medians,
// goal at most 1.2); meanwhile the UI thread's event loop never stalls for more than a frame (16 ms).
#include "core/app_settings.h"
#include "services/repo_sync/auto_sync.h"
#include "services/repo_sync/git_sync.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// 5,000 folders of 20 files give the 100,000 tracked files. The path and content of the file
// touched in the benchmark are written out by hand and depend on 20 files per folder, so changing
// that number moves the file elsewhere.
constexpr int kFolders = 5000;
constexpr int kFilesPerFolder = 20;
constexpr double kGoalRatio = 1.2;
constexpr qint64 kFrameMs = 16;

// A bare repository written by fast-import and a clone of it: the project folder.
const QString &generatedRepository()
{
    // Both statics are built on the first call and kept until the process ends, so later calls
    // return the same clone without generating it again.
    static QTemporaryDir dir;
    static const QString work = [] {
        const QString bare = dir.filePath(QStringLiteral("origin.git"));
        const QString folder = dir.filePath(QStringLiteral("project"));
        // HEAD of the bare repository has to name the branch that the stream commits to, or the
        // clone would have nothing to check out.
        runGit(dir.path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"), QStringLiteral("local"), bare});
        QByteArray stream;
        stream.reserve(16 * 1024 * 1024);
        for (int i = 1; i <= kFolders * kFilesPerFolder; ++i) {
            const QByteArray content = "file " + QByteArray::number(i) + "\n";
            // Each blob gets its file number as mark, which the commit below uses to refer to it.
            // The data length counts the content's own newline: "file 1" and its newline make 7.
            stream += "blob\nmark :" + QByteArray::number(i) + "\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
        }
        stream += "commit refs/heads/local\ncommitter Bench <bench@example.test> 1700000000 +0000\ndata 5\nstart\n";
        for (int i = 1; i <= kFolders * kFilesPerFolder; ++i) {
            // File 14061 gives 14060 / 20 = 703, which becomes module7/part3.
            const int folderNumber = (i - 1) / kFilesPerFolder;
            stream += "M 100644 :" + QByteArray::number(i) + " module" + QByteArray::number(folderNumber / 100) + "/part"
                      + QByteArray::number(folderNumber % 100) + "/File" + QByteArray::number(i) + ".dart\n";
        }
        runGit(bare, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
        runGit(dir.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare, folder});
        return folder;
    }();
    return work;
}

// Runs both commands one after the other and returns their wall time in milliseconds, or -1 when
// either fails; a failed status skips the fetch.
double plainMs(const QString &folder)
{
    QElapsedTimer wall;
    wall.start();
    if (!runGit(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")}) || !runGit(folder, {QStringLiteral("fetch"), QStringLiteral("origin")}))
        return -1;
    return double(wall.nsecsElapsed()) / 1e6;
}

void BM_ChangeTriggeredRound(benchmark::State &state)
{
    const QString folder = generatedRepository();
    Project project;
    project.id = QStringLiteral("bench");
    bool initialised = false;
    // The flag comes in as a parameter because parameters are copied into the coroutine's frame,
    // while the temporary lambda, captures included, is gone once this statement ends.
    [](bool *done) -> QCoro::Task<void> {
        AppSettings *settings = co_await AppSettings::init();
        co_await settings->setAutoSync(true);
        co_await settings->setSyncDir(QStringLiteral("bench"), QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::TempLocation)));
        *done = true;
    }(&initialised);
    while (!initialised)
        QCoreApplication::processEvents();

    AutoSync &autoSync = AutoSync::instance();
    // No delay is added to the measured round, and an hour's period keeps periodic rounds out of
    // the short run.
    autoSync.limits().debounce = std::chrono::milliseconds(0);
    autoSync.limits().first = std::chrono::milliseconds(0);
    autoSync.limits().periodic = std::chrono::hours(1);
    int checked = 0;
    int synced = 0;
    // Wraps the real check and counts it only after its answer has arrived, so a higher count
    // means a finished check.
    autoSync.folderWork().hasChanges = [&checked](QString dir) -> QCoro::Task<bool> {
        auto testing = GitSync::hasLocalChanges(dir);
        const bool changed = co_await std::move(testing);
        ++checked;
        co_return changed;
    };
    // Stands in for the sync itself: it sends nothing and only counts how often a round got that
    // far.
    autoSync.folderWork().runSync = [&synced](Project, QString) -> QCoro::Task<SyncOutcome> {
        ++synced;
        co_return SyncOutcome{};
    };
    {
        bool set = false;
        [](QString dir, bool *done) -> QCoro::Task<void> {
            // The project moves from the temporary folder to the repository only now, with both
            // hooks in place.
            co_await AppSettings::instance()->setSyncDir(QStringLiteral("bench"), dir);
            *done = true;
        }(folder, &set);
        while (!set)
            QCoreApplication::processEvents();
    }

    autoSync.watch(project);
    // The full run that follows opening, and the first walk of the tree, are over before measuring.
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    // Syncs started while settling don't count against the goal of 0. The check counter needs no
    // reset, since each iteration compares it with its own starting value.
    synced = 0;

    const QString touched = folder + QStringLiteral("/module7/part3/File14061.dart");
    qint64 worstGapMs = 0;
    std::vector<double> roundMs;
    std::vector<double> baseMs;
    for (auto _ : state) {
        // The baseline runs in every iteration, so that both figures meet the same load, but stays
        // out of the library's own timing.
        state.PauseTiming();
        const double base = plainMs(folder);
        state.ResumeTiming();
        if (base < 0) {
            state.SkipWithError("git status or fetch failed");
            return;
        }
        baseMs.push_back(base);
        // Taken before the write, so that a check finishing early is still noticed.
        const int before = checked;
        // Created after the blocking git commands, so their time isn't taken for a stall of the UI
        // thread.
        const TickGaps gaps(worstGapMs);
        QElapsedTimer wall;
        wall.start();
        {
            // The same bytes again: the file changed on disk, but there is nothing to send.
            QFile file(touched);
            // The enclosing block closes the file, which flushes the buffered bytes to disk before
            // the wait begins.
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write("file 14061\n");
        }
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (checked > before)
                loop.quit();
        });
        // Polling every millisecond adds up to about that much to a round.
        poll.start(1);
        loop.exec();
        roundMs.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    const double ratio = median(roundMs) / median(baseMs);
    state.counters["round_ms"] = median(roundMs);
    state.counters["status_fetch_ms"] = median(baseMs);
    state.counters["ratio"] = ratio;
    state.counters["worst_ui_gap_ms"] = double(worstGapMs);
    std::printf("change-triggered round %.0f ms, git status + fetch %.0f ms, ratio %.2f (goal <= %.1f), worst UI gap %lld ms (goal <= %lld), "
                "syncs started %d (goal 0)\n",
                median(roundMs), median(baseMs), ratio, kGoalRatio, qlonglong(worstGapMs), qlonglong(kFrameMs), synced);
    // Only the first missed goal is reported as the error; the counters and the printed line hold
    // all the figures. A ratio of exactly 1.2, such as 300 ms against 250 ms, still passes.
    if (ratio > kGoalRatio)
        state.SkipWithError("the round took more than 1.2 times git status and fetch");
    else if (worstGapMs > kFrameMs)
        state.SkipWithError("the UI thread stalled for more than a frame during the round");
    else if (synced > 0)
        state.SkipWithError("a round with nothing to send started a sync");
}
// A fixed count keeps the library from calling the function repeatedly to find one, which would
// repeat the setup and the three-second settling.
BENCHMARK(BM_ChangeTriggeredRound)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The bench's settings and journal stay out of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    static QTemporaryDir settingsDir;
    // Has to come before the first QSettings object is created, as existing ones keep their path.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsDir.path());
    // Generates the repository up front, outside the benchmark.
    generatedRepository();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
