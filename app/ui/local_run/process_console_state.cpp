/*
 * Runs one child process and turns its raw output into the text a terminal would show. The
 * constructor launches _run(), which awaits the starter, takes over the process and wires a reader
 * whose pieces go through _append() to _write(). The exit code is set once, by _finished() or by a
 * failed start, and its presence is what "not running" means. Since the start is asynchronous,
 * stop() and abandon() may come before there is a process; they leave flags that _run() checks
 * when it arrives.
 */
#include "ui/local_run/process_console_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "platform/process_tree.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/agents/process_state.h"
#include "ui/local_run/process_console.h"

#include <QPointer>
#include <QProcess>

#include <chrono>

namespace {

constexpr std::chrono::seconds treeGone{5};

// The process object outlives its tree: it is deleted only once the process has ended.
QCoro::Task<void> endTree(std::unique_ptr<QProcess> process)
{
    // Read first, since both the kill and the journal entry at the end need it.
    const qint64 pid = startedProcessId(*process);
    if (processTreeRuns(pid)) {
        auto killing = killTree(pid);
        co_await std::move(killing);
        auto waiting = stopRunning(process.get(), treeGone);
        co_await std::move(waiting);
    }
    process->disconnect();
    // Ownership passes to the event loop, so the object is not destroyed in the middle of one of
    // its own signals.
    process.release()->deleteLater();
    auto forgetting = AgentProcesses::exited(pid);
    co_await std::move(forgetting);
}

} // namespace

ProcessConsoleState::ProcessConsoleState(ProcessStarter starter, QObject *parent) : Notifier(parent)
{
    runDetached(_run(std::move(starter)), "process console");
}

ProcessConsoleState::~ProcessConsoleState() { abandon(); }

QCoro::Task<void> ProcessConsoleState::_run(ProcessStarter starter)
{
    QPointer<ProcessConsoleState> self(this);
    try {
        auto starting = starter();
        std::unique_ptr<QProcess> process = co_await std::move(starting);
        // The pointer is tested first because the flag is a member and must not be read once the
        // object is gone. A process that arrives too late is ended here, as nobody else owns it.
        if (!self || _abandoned) {
            if (process)
                runDetached(endTree(std::move(process)), "process console stop");
            co_return;
        }
        _process = std::move(process);
        _pid = startedProcessId(*_process);
        runDetached(AgentProcesses::started(_pid, _process->program(), _process->workingDirectory()),
                    "process journal");
        // Held by this state, so no piece reaches it once it is gone.
        const auto append = [this](const QString &piece) { _append(piece); };
        _reader = new AgentOutputLines(_process.get(), AgentOutputLines::Pieces{}, append, append, this);
        connect(_process.get(), &QProcess::finished, this, &ProcessConsoleState::_finished);
        // The process may have ended before the signal was connected, so its end is then handled
        // by hand. Otherwise a stop asked for during the start is carried out now.
        if (_process->state() == QProcess::NotRunning)
            _finished();
        else if (_stopRequested)
            stop();
    } catch (const std::exception &) {
        if (!self || _abandoned)
            co_return;
        // The leading line feed puts the message on a line of its own. Listeners get the text
        // first and the exit code with the second notification.
        _append(QLatin1Char('\n') + failureText() + QLatin1Char('\n'));
        _exitCode = -1;
        notifyChanged();
    }
}

// Splits the piece at line feeds and carriage returns. A return only sets a flag, which lives in a
// member, so "\r\n" makes one line break even when its halves come in different pieces.
void ProcessConsoleState::_append(const QString &text)
{
    if (_abandoned || text.isEmpty())
        return;
    qsizetype start = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        _write(QStringView(text).mid(start, at - start));
        start = at + 1;
        if (c == QLatin1Char('\r')) {
            _returned = true;
            continue;
        }
        _returned = false;
        _output += QLatin1Char('\n');
        _lineStart = _output.size();
        _column = 0;
    }
    _write(QStringView(text).mid(start));
    if (_output.size() > outputCap) {
        _output = ProcessConsole::tail(_output);
        // The marker line ends in a line feed, so one is always found. A single line of 200,500
        // characters keeps its last 100,000, and the cursor moves back from 200,500 to 100,000.
        _lineStart = _output.lastIndexOf(QLatin1Char('\n')) + 1;
        _column = std::min(_column, _output.size() - _lineStart);
        ++_cuts;
    }
    notifyChanged();
}

// Overwrites from the cursor and appends what goes beyond the end. With "100%" on the last line
// and a return pending, "7%" replaces two characters and leaves "7%0%", as a terminal does.
void ProcessConsoleState::_write(QStringView run)
{
    if (run.isEmpty())
        return;
    if (std::exchange(_returned, false))
        _column = 0;
    const qsizetype at = _lineStart + _column;
    const qsizetype over = std::min(run.size(), _output.size() - at);
    if (at < _output.size())
        ++_rewrites;
    _output.replace(at, over, run.data(), run.size());
    _column += run.size();
}

// Reached from the signal and directly from _run(); the first call wins. The reader finishes
// before the code is set, so text it still hands over comes ahead of the end. A crash gives -1.
void ProcessConsoleState::_finished()
{
    if (_exitCode)
        return;
    if (_reader)
        _reader->finish();
    _exitCode = _process->exitStatus() == QProcess::NormalExit ? _process->exitCode() : -1;
    runDetached(AgentProcesses::exited(_pid), "process journal");
    notifyChanged();
}

void ProcessConsoleState::stop()
{
    if (!running())
        return;
    // Asked while the process is still starting: it is stopped as soon as it is there.
    _stopRequested = !_process;
    // The exit code is not set here: it comes through _finished() once the killed process ends.
    if (_process)
        runDetached(killTree(_pid), "process console stop");
}

// Called from the dialog and from the destructor, hence the early return. The flag is set even
// without a process, so that _run() ends one that arrives later. endTree() takes ownership and
// needs nothing of this object, so it can go on after the state is destroyed.
void ProcessConsoleState::abandon()
{
    if (_abandoned)
        return;
    _abandoned = true;
    if (!_process)
        return;
    _process->disconnect(this);
    if (_reader)
        _reader->deleteLater();
    if (running())
        runDetached(endTree(std::move(_process)), "process console stop");
}
