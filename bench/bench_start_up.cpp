// From process start to the first painted frame, and the resident memory 3 s after it: the runner with
// the real module against a bare Qt window started the same way, a few rounds each, interleaved.
// Shared machines are noisy, so the figures are ratios of medians (goals: at most 2.0 for the frame,
// 1.5 for the memory), not times or sizes. Signed out the runner shows the login screen; signed in
// (a token stored, one project tab open, the demo platform answering) it is set against a bare window
// holding a tab widget and a list of 100 rows. A start-up that maps one of the libraries loaded on
// first use fails.
#include "bench_support.h"
#include "start_up_profile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// A program of the build, from its path relative to this benchmark's folder.
QString builtProgram(const char *relative)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8(relative));
}

using startupprofile::isolated;
using startupprofile::writeSignedInSettings;

constexpr int kFrameRounds = 7;
constexpr int kMemoryRounds = 3;
constexpr double kFrameGoal = 2.0;
constexpr double kMemoryGoal = 1.5;
constexpr unsigned long kSettleMs = 3000;

// What the module keeps in data/ for first use and what later subsystems bring; none belongs to a
// start-up, but for the cipher that a signed-in start needs to read its stored token.
const char *const kLazyLibraries[] = {"libapp_audio", "libapp_formulae", "libapp_cipher", "libapp_zip", "libQt6Multimedia",
                                      "libQt6Qml", "libquazip", "libQt6Core5Compat", "libbz2", "libQt6WebEngine",
                                      "libQt6WebChannel", "libQt6Pdf", "libpoppler", "libwhisper"};
const QString kCipher = QStringLiteral("libapp_cipher");

void writeSignedOutSettings(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/config/Trelk"));
    QFile settings(root + QStringLiteral("/config/Trelk/Trelk Helper.conf"));
    const QByteArray closed = "http://127.0.0.1:1";
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nserver_url=" + closed + "\nbench_url=" + closed + "\n");
}

// The demo platform on a free port, holding `token` as issued; its address, or nothing.
std::optional<QString> startDemoPlatform(QProcess &demo, const QString &stateFile, const QString &token)
{
    if (!startupprofile::writeDemoState(stateFile, token))
        return std::nullopt;
    demo.start(builtProgram(DEMO_PLATFORM), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"), stateFile});
    QByteArray said;
    while (demo.waitForReadyRead(30000)) {
        said += demo.readAllStandardOutput();
        const qsizetype at = said.indexOf("demo platform at ");
        const qsizetype end = said.indexOf('\n', at);
        if (at >= 0 && end > at)
            return QString::fromUtf8(said.mid(at + 17, end - at - 17)).trimmed();
    }
    return std::nullopt;
}

// Milliseconds until the started program reports its first frame; nothing when it never does.
std::optional<double> untilFirstFrame(QProcess &process, const QString &program, const QStringList &args,
                                      const QProcessEnvironment &env)
{
    process.setProcessEnvironment(env);
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    QByteArray said;
    while (process.waitForReadyRead(30000)) {
        said += process.readAllStandardError();
        if (said.contains("first frame"))
            return double(clock.nsecsElapsed()) / 1e6;
    }
    std::fprintf(stderr, "%s showed no frame:\n%s\n", qPrintable(program), said.constData());
    return std::nullopt;
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished();
}

struct Memory {
    double rssMb = 0;
    double pssMb = 0;
    QStringList lazy; // lazily loaded libraries that are mapped
};

Memory memoryOf(qint64 pid, bool signedIn)
{
    Memory memory;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly))
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 3 && fields[0] == "Rss:")
                memory.rssMb = fields[1].toDouble() / 1024;
            else if (fields.size() == 3 && fields[0] == "Pss:")
                memory.pssMb = fields[1].toDouble() / 1024;
        }
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (const qsizetype at = line.indexOf('/'); at >= 0) {
                const QString name = QFileInfo(QString::fromUtf8(line.mid(at))).fileName();
                for (const char *lazy : kLazyLibraries)
                    if (name.startsWith(QLatin1String(lazy)) && !memory.lazy.contains(name)
                        && !(signedIn && name.startsWith(kCipher)))
                        memory.lazy << name;
            }
    return memory;
}

struct Side {
    QString program;
    QStringList args;
    std::vector<double> frameMs;
    std::vector<double> rssMb;
    std::vector<double> pssMb;
};

// Rounds of both programs, interleaved: first frames, then memory 3 s after the first frame. False,
// with the benchmark's error set, when a program showed no frame or the runner mapped a lazy library.
bool measure(benchmark::State &state, const QProcessEnvironment &env, bool signedIn, Side &runner, Side &bare)
{
    // One unmeasured start each brings both programs and their libraries into the disk cache.
    for (int round = -1; round < kFrameRounds + kMemoryRounds; ++round)
        for (Side *side : {&runner, &bare}) {
            QProcess process;
            const auto ms = untilFirstFrame(process, side->program, side->args, env);
            if (!ms) {
                stop(process);
                state.SkipWithError("a program showed no frame");
                return false;
            }
            if (round >= 0 && round < kFrameRounds)
                side->frameMs.push_back(*ms);
            if (round >= kFrameRounds) {
                QThread::msleep(kSettleMs);
                const Memory memory = memoryOf(process.processId(), signedIn);
                side->rssMb.push_back(memory.rssMb);
                side->pssMb.push_back(memory.pssMb);
                if (side == &runner && !memory.lazy.isEmpty()) {
                    std::printf("the start-up mapped %s\n", qPrintable(memory.lazy.join(QStringLiteral(", "))));
                    stop(process);
                    state.SkipWithError("a start-up mapped a library that is to load on first use");
                    return false;
                }
            }
            stop(process);
        }
    return true;
}

void report(benchmark::State &state, const char *what, const Side &runner, const Side &bare)
{
    const double frameRatio = median(runner.frameMs) / median(bare.frameMs);
    const double memoryRatio = median(runner.rssMb) / median(bare.rssMb);
    state.counters["runner_ms"] = median(runner.frameMs);
    state.counters["bare_window_ms"] = median(bare.frameMs);
    state.counters["frame_ratio"] = frameRatio;
    state.counters["runner_rss_mb"] = median(runner.rssMb);
    state.counters["bare_window_rss_mb"] = median(bare.rssMb);
    state.counters["memory_ratio"] = memoryRatio;
    std::printf("%s, first frame: runner %.0f ms, bare window %.0f ms, ratio %.2f (goal <= %.1f)\n", what,
                median(runner.frameMs), median(bare.frameMs), frameRatio, kFrameGoal);
    std::printf("%s, resident 3 s after it: runner %.1f MB (PSS %.1f), bare window %.1f MB (PSS %.1f), ratio %.2f "
                "(goal <= %.1f)\n",
                what, median(runner.rssMb), median(runner.pssMb), median(bare.rssMb), median(bare.pssMb), memoryRatio,
                kMemoryGoal);
    if (frameRatio > kFrameGoal)
        state.SkipWithError("the runner's first frame is more than twice as late as a bare window's");
    else if (memoryRatio > kMemoryGoal)
        state.SkipWithError("the runner holds more than 1.5 times a bare window's resident memory");
}

void BM_SignedOut(benchmark::State &state)
{
    QTemporaryDir home;
    writeSignedOutSettings(home.path());
    Side runner{builtProgram(TRELK_RUNNER), {}, {}, {}, {}};
    Side bare{builtProgram(BARE_WINDOW), {}, {}, {}, {}};
    for (auto _ : state)
        if (!measure(state, isolated(home.path()), false, runner, bare))
            return;
    report(state, "login screen", runner, bare);
}
BENCHMARK(BM_SignedOut)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SignedIn(benchmark::State &state)
{
    QTemporaryDir home;
    const QString token = QStringLiteral("trelk_demo_bench");
    QProcess demo;
    const auto server = startDemoPlatform(demo, home.filePath(QStringLiteral("demo-state.json")), token);
    if (!server || !writeSignedInSettings(home.path(), *server, token)) {
        stop(demo);
        state.SkipWithError("the signed-in profile could not be made");
        return;
    }
    Side runner{builtProgram(TRELK_RUNNER), {}, {}, {}, {}};
    Side bare{builtProgram(BARE_WINDOW), {QStringLiteral("--tabs")}, {}, {}, {}};
    for (auto _ : state)
        if (!measure(state, isolated(home.path()), true, runner, bare)) {
            stop(demo);
            return;
        }
    stop(demo);
    report(state, "signed in, one project tab", runner, bare);
}
BENCHMARK(BM_SignedIn)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Trelk Helper"));
    QCoreApplication::setOrganizationName(QStringLiteral("Trelk"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
