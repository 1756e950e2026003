// From process start to the first painted frame: the runner with the real module against a bare Qt
// window started the same way, a few rounds each, interleaved. Shared machines are noisy, so the
// figure is the ratio of the two medians (goal: at most 2.0), not a time.
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr double kGoal = 2.0;

// A profile of its own: fresh user folders, the platform and every other address on a closed port.
QProcessEnvironment isolated(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = home.path();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
    const QString closed = QStringLiteral("http://127.0.0.1:1");
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        env.insert(QString::fromLatin1(name), closed);
    env.remove(QStringLiteral("no_proxy"));
    env.remove(QStringLiteral("NO_PROXY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("trelk.startup.info=true"));

    QDir().mkpath(root + QStringLiteral("/config/Trelk"));
    QFile settings(root + QStringLiteral("/config/Trelk/Trelk Helper.conf"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nserver_url=" + closed.toUtf8() + "\nbench_url=" + closed.toUtf8() + "\n");
    return env;
}

// Milliseconds until the program reports its first frame; nothing when it never does.
std::optional<double> firstFrameMs(const QString &program, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray said;
    std::optional<double> ms;
    while (process.waitForReadyRead(30000)) {
        said += process.readAllStandardError();
        if (said.contains("first frame")) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!ms)
        std::fprintf(stderr, "%s showed no frame:\n%s\n", qPrintable(program), said.constData());
    process.kill();
    process.waitForFinished();
    return ms;
}

void BM_FirstFrame(benchmark::State &state)
{
    QTemporaryDir home;
    const QProcessEnvironment env = isolated(home);
    std::vector<double> runner;
    std::vector<double> bare;
    for (auto _ : state) {
        // One unmeasured start each brings both programs and their libraries into the disk cache.
        for (int round = -1; round < kRounds; ++round) {
            const auto app = firstFrameMs(QStringLiteral(TRELK_RUNNER), env);
            const auto yardstick = firstFrameMs(QStringLiteral(BARE_WINDOW), env);
            if (!app || !yardstick) {
                state.SkipWithError("a program showed no frame");
                return;
            }
            if (round >= 0) {
                runner.push_back(*app);
                bare.push_back(*yardstick);
            }
        }
    }
    const double ratio = median(runner) / median(bare);
    state.counters["runner_ms"] = median(runner);
    state.counters["bare_window_ms"] = median(bare);
    state.counters["ratio"] = ratio;
    std::printf("first frame: runner %.0f ms, bare window %.0f ms, ratio %.2f (goal <= %.1f)\n", median(runner),
                median(bare), ratio, kGoal);
    if (ratio > kGoal)
        state.SkipWithError("the runner's first frame is more than twice as late as a bare window's");
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
