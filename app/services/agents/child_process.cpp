#include "services/agents/child_process.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"
#include "platform/command_shell.h"
#include "platform/process_tree.h"
#include "platform/system_code_page.h"
#include "services/agents/agent_processes.h"
#include "services/agents/child_trees.h"
#include "services/agents/kill_tree.h"
#include "services/agents/process_state.h"
#include "services/agents/shell_env.h"

#include <QProcess>
#include <QVariant>

#include <qcoro/qcorotimer.h>

#include <algorithm>

// The run's side of a stop: which process it ends.
struct ChildStopAccess {
    static void attach(ChildStop &stop, QProcess *process) { stop._process = process; }
};

namespace {

using std::chrono::milliseconds;

// The part of a run's limit left now: the start and the run share it.
std::optional<milliseconds> leftOf(std::optional<std::chrono::steady_clock::time_point> end)
{
    if (!end)
        return std::nullopt;
    return std::chrono::ceil<milliseconds>(*end - std::chrono::steady_clock::now());
}

// A process started outside our trees: it is stopped alone, never through a process group.
const char *const outlivingProperty = "trelkOutliving";

// The system's error number behind a start failure, as far as its reason shows it.
int startErrorCode(const QString &reason)
{
    if (reason.contains(QLatin1String("Too many open files in system"), Qt::CaseInsensitive))
        return 23;
    if (reason.contains(QLatin1String("Too many open files"), Qt::CaseInsensitive))
        return 24;
    return 0;
}

// The launch rules applied to a run's program, on a worker: the lookup may read a batch file.
QCoro::Task<LaunchPlan> planOnWorker(QString program, QStringList arguments, QMap<QString, QString> environment,
                                     QString workingDirectory)
{
    auto planning = onWorker([program, arguments, environment, workingDirectory] {
        return planLaunch(program, arguments, environment, workingDirectory);
    });
    LaunchPlan plan = co_await std::move(planning);
    co_return plan;
}

// Sets up a process for a run: the launch plan, then the streams the run asks for.
void prepareRun(QProcess &process, const ChildRun &run, const LaunchPlan &plan)
{
    applyLaunch(process, plan);
    if (run.shellLine)
        setShellLine(process, *run.shellLine);
    if (run.mergedOutput)
        process.setProcessChannelMode(QProcess::MergedChannels);
    if (!run.outputFile.isEmpty())
        process.setStandardOutputFile(run.outputFile, QIODevice::Truncate);
}

// What a child wrote, piece by piece as it came.
struct GatheredOutput {
    static constexpr qsizetype joinOnWorker = 1 << 20;
    QByteArrayList out;
    QByteArrayList err;
    qsizetype size = 0;
    std::optional<qsizetype> cap;
    qsizetype outSize = 0;
    qsizetype errSize = 0;
    bool truncated = false;
    void take(QByteArrayList &into, QByteArray piece)
    {
        if (piece.isEmpty())
            return;
        if (cap) {
            qsizetype &kept = &into == &out ? outSize : errSize;
            const qsizetype room = std::max<qsizetype>(0, *cap - kept);
            if (piece.size() > room) {
                if (&into == &out)
                    truncated = true;
                piece.truncate(room);
                if (piece.isEmpty())
                    return;
            }
            kept += piece.size();
        }
        size += piece.size();
        into.append(std::move(piece));
    }
};

QCoro::Task<ChildOutcome> finishProcess(std::unique_ptr<QProcess> process, ChildRun run)
{
    std::optional<std::chrono::steady_clock::time_point> end;
    if (run.limit)
        end = std::chrono::steady_clock::now() + *run.limit;
    const std::shared_ptr<ChildStop> stopper = run.stop;
    const std::function<void(const QByteArray &)> onOutput = run.onOutput;
    // The output is taken as it comes, in pieces: tens of megabytes read out at the end in one go
    // would hold the UI thread; the pieces are joined on a worker when they are many.
    auto gathered = std::make_shared<GatheredOutput>();
    gathered->cap = run.outputCap;
    QProcess *reading = process.get();
    const QMetaObject::Connection outputs =
        QObject::connect(reading, &QProcess::readyReadStandardOutput, reading, [reading, onOutput, gathered] {
            if (onOutput)
                onOutput(reading->readAllStandardOutput());
            else
                gathered->take(gathered->out, reading->readAllStandardOutput());
        });
    const QMetaObject::Connection errors = QObject::connect(reading, &QProcess::readyReadStandardError, reading, [reading, gathered] {
        gathered->take(gathered->err, reading->readAllStandardError());
    });
    prepareProcessTree(*process);
    process->start(run.input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    // Known to the exit guard from its fork on, so a quit never leaves it behind, not even one that
    // comes while it is still starting.
    const qint64 tree = process->processId();
    ChildTrees::add(tree, run.program);
    // Known to the stopper from the start, so a stop while it is still starting is not lost.
    if (stopper)
        ChildStopAccess::attach(*stopper, process.get());
    ChildOutcome outcome;
    auto starting = leaveState(process.get(), QProcess::Starting, leftOf(end));
    co_await std::move(starting);
    const qint64 pid = process->state() == QProcess::Running ? process->processId() : 0;
    std::optional<QCoro::Task<void>> recording;
    if (pid > 0 && run.journal)
        recording.emplace(AgentProcesses::started(pid, process->program(), run.journalFolder));
    if (pid > 0 && run.input) {
        process->write(*run.input);
        process->closeWriteChannel();
    }
    bool inTime = false;
    // A stop asked while it was starting ends it now; one that never started has nothing to stop.
    if (pid == 0 || !stopper || !stopper->requested()) {
        auto waiting = stopRunning(process.get(), leftOf(end));
        inTime = co_await std::move(waiting);
    }
    const bool stopped = stopper && stopper->requested();
    if (!inTime) {
        // What the process started goes with it.
        auto killing = killTree(startedProcessId(*process));
        co_await std::move(killing);
        auto dying = stopRunning(process.get(), std::chrono::seconds(5));
        co_await std::move(dying);
        outcome.end = ChildOutcome::End::TimedOut;
    } else if (process->error() == QProcess::FailedToStart) {
        outcome.end = ChildOutcome::End::FailedToStart;
        outcome.error = process->errorString();
    } else if (stopped) {
        outcome.end = ChildOutcome::End::TimedOut;
    } else if (process->exitStatus() == QProcess::CrashExit) {
        outcome.end = ChildOutcome::End::Crashed;
        outcome.error = process->errorString();
    } else {
        outcome.exitCode = process->exitCode();
    }
    if (run.settle && inTime && pid > 0) {
        // A child left behind keeps the output open and runs on: it gets its time, then the tree goes.
        const qint64 root = startedProcessId(*process);
        const auto settled = std::chrono::steady_clock::now() + *run.settle;
        for (;;) {
            auto looking = treeRuns(root);
            const bool runs = co_await std::move(looking);
            if (!runs)
                break;
            if (std::chrono::steady_clock::now() >= settled) {
                outcome.leftRunning = true;
                break;
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        }
        auto killing = killTree(root);
        co_await std::move(killing);
    }
    ChildTrees::remove(tree);
    if (stopper)
        ChildStopAccess::attach(*stopper, nullptr);
    QObject::disconnect(outputs);
    QObject::disconnect(errors);
    if (onOutput)
        onOutput(process->readAllStandardOutput());
    else
        gathered->take(gathered->out, process->readAllStandardOutput());
    if (process->processChannelMode() != QProcess::MergedChannels)
        gathered->take(gathered->err, process->readAllStandardError());
    if (gathered->size > GatheredOutput::joinOnWorker) {
        // The pieces are let go on the worker too: freeing thousands of them gives memory back to the
        // system, which takes a frame's time.
        auto joining = onWorker([gathered] {
            const QByteArrayList out = std::exchange(gathered->out, {});
            const QByteArrayList err = std::exchange(gathered->err, {});
            return std::pair{out.join(), err.join()};
        });
        std::pair<QByteArray, QByteArray> joined = co_await std::move(joining);
        outcome.out = std::move(joined.first);
        outcome.err = std::move(joined.second);
    } else {
        outcome.out = gathered->out.join();
        outcome.err = gathered->err.join();
    }
    outcome.truncated = gathered->truncated;
    if (recording) {
        co_await std::move(*recording);
        auto forgetting = AgentProcesses::exited(pid);
        co_await std::move(forgetting);
    }
    co_return outcome;
}

// A long-lived child stays known to the exit guard until it ends, or until `abandon` has ended its tree.
qint64 trackTree(QProcess &process, const QString &program)
{
    const qint64 root = process.processId();
    ChildTrees::add(root, program);
    QObject::connect(&process, &QProcess::finished, [root] { ChildTrees::remove(root); });
    return root;
}

} // namespace

QCoro::Task<void> ChildStop::stop()
{
    _requested = true;
    // While the process is still starting it has no tree yet; the run stops it once it stands.
    if (!_process || _process->state() != QProcess::Running)
        co_return;
    auto killing = killTree(startedProcessId(*_process));
    co_await std::move(killing);
}

QCoro::Task<ChildOutcome> ChildProcess::run(QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    auto computing = ShellEnv::env();
    QMap<QString, QString> overrides = co_await std::move(computing);
    ChildRun child{std::move(program), std::move(arguments), std::move(overrides), {}, limit, {}, {}};
    child.journal = false;
    auto running = run(std::move(child));
    ChildOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<ChildOutcome> ChildProcess::run(ChildRun run)
{
    auto process = std::make_unique<QProcess>();
    std::optional<LaunchPlan> plan;
    try {
        auto planning = planOnWorker(run.program, run.arguments, run.exactEnvironment.value_or(run.environment), run.workingDirectory);
        LaunchPlan planned = co_await std::move(planning);
        planned.exactEnvironment = run.exactEnvironment.has_value();
        plan.emplace(std::move(planned));
    } catch (const ProcessStartError &error) {
        co_return ChildOutcome{ChildOutcome::End::FailedToStart, -1, {}, {}, failureText(error)};
    }
    prepareRun(*process, run, *plan);
    auto running = finishProcess(std::move(process), std::move(run));
    ChildOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<AgentOutput> ChildProcess::output(QString executable, QStringList arguments, QMap<QString, QString> environment,
                                              std::optional<std::chrono::milliseconds> limit)
{
    ChildRun child{std::move(executable), std::move(arguments), std::move(environment), {}, limit, {}, {}};
    child.journal = false;
    auto planning = planOnWorker(child.program, child.arguments, child.environment, child.workingDirectory);
    const LaunchPlan plan = co_await std::move(planning);
    auto process = std::make_unique<QProcess>();
    prepareRun(*process, child, plan);
    auto running = finishProcess(std::move(process), std::move(child));
    const ChildOutcome outcome = co_await std::move(running);
    switch (outcome.end) {
    case ChildOutcome::End::FailedToStart:
        throw ProcessStartError(outcome.error.toStdString());
    case ChildOutcome::End::TimedOut:
        throw ProcessTimeout("Программа не завершилась вовремя и остановлена");
    case ChildOutcome::End::Crashed:
    case ChildOutcome::End::Exited:
        break;
    }
    co_return AgentOutput{outcome.exitCode, QString::fromStdU16String(fromSystemCodePage(outcome.out.toStdString())),
                          QString::fromStdU16String(fromSystemCodePage(outcome.err.toStdString()))};
}

QCoro::Task<std::unique_ptr<QProcess>> ChildProcess::start(QString executable, QStringList arguments,
                                                           QMap<QString, QString> environment, QString workingDirectory)
{
    std::optional<LaunchPlan> plan;
    try {
        auto planning = planOnWorker(executable, arguments, environment, workingDirectory);
        LaunchPlan planned = co_await std::move(planning);
        plan.emplace(std::move(planned));
    } catch (const ProcessStartError &error) {
        throw ProcessStartError(error.message().toStdString(), executable, startErrorCode(error.message()));
    }
    auto process = std::make_unique<QProcess>();
    applyLaunch(*process, *plan);
    prepareProcessTree(*process);
    process->start();
    const qint64 root = trackTree(*process, executable);
    // Started, or failed to: either way the state leaves Starting.
    auto starting = leaveState(process.get(), QProcess::Starting, std::nullopt);
    co_await std::move(starting);
    if (process->state() != QProcess::Running) {
        ChildTrees::remove(root);
        throw ProcessStartError(process->errorString().toStdString(), executable, startErrorCode(process->errorString()));
    }
    co_return process;
}

void ChildProcess::abandon(QProcess *process, const char *what)
{
    if (!process)
        return;
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (process->property(outlivingProperty).toBool()) {
        process->kill();
        return;
    }
    const qint64 pid = startedProcessId(*process);
    runDetached([](qint64 root) -> QCoro::Task<void> {
        auto killing = killTree(root);
        co_await std::move(killing);
        ChildTrees::remove(root);
        auto forgetting = AgentProcesses::exited(root);
        co_await std::move(forgetting);
    }(pid), what);
}

void ChildProcess::attachStop(ChildStop &stop, QProcess *process)
{
    ChildStopAccess::attach(stop, process);
}

bool ChildProcess::startDetached(const QString &program, const QStringList &arguments, const QMap<QString, QString> &environment,
                                 const QString &workingDirectory)
{
    QProcess process;
    try {
        prepareLaunch(process, program, arguments, environment, workingDirectory);
    } catch (const ProcessStartError &error) {
        qWarning("%s not started: %s", qPrintable(program), qPrintable(failureText(error)));
        return false;
    }
    return process.startDetached();
}

QCoro::Task<QProcess *> ChildProcess::startOutliving(QString program, QStringList arguments, QString workingDirectory,
                                                     std::chrono::milliseconds limit)
{
    auto planning = planOnWorker(program, arguments, {}, workingDirectory);
    const LaunchPlan plan = co_await std::move(planning);
    // Never destroyed while it runs, so nothing of ours kills it.
    auto *process = new QProcess;
    process->setProperty(outlivingProperty, true);
    applyLaunch(*process, plan);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    auto starting = leaveState(process, QProcess::Starting, limit);
    co_await std::move(starting);
    if (process->state() != QProcess::Running) {
        const QString reason = process->errorString();
        abandon(process, "outliving process start");
        throw ProcessStartError(reason.toStdString(), program, startErrorCode(reason));
    }
    process->closeWriteChannel();
    co_return process;
}
