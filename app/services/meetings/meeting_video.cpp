/*
 * Records a meeting's screen and sound by running ffmpeg as a child process and keeps a sidecar
 * file beside the video. start(), stop() and switchSource() hand their work to _turns, and
 * _launch() brings up a run for both a first start and a change of source. A run ends in one of
 * two ways: _closeCurrent() lets go of _process and then asks ffmpeg to quit, or ffmpeg ends by
 * itself and _ended() finds the run still current and clears the state. Changing the source while
 * recording closes the file and continues in a new one with the next part number.
 */
#include "services/meetings/meeting_video.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/poller.h"
#include "core/text_cut.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "core/worker.h"
#include "platform/process_interrupt.h"
#include "platform/process_tree.h"
#include "platform/screen_grab.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/agent_processes.h"
#include "services/agents/child_process.h"
#include "services/agents/kill_tree.h"
#include "services/agents/shell_env.h"
#include "services/meetings/interview_recorder.h"
#include "services/projects/local_store.h"
#include "services/shell/exit_guard.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <algorithm>
#include <deque>

// One ffmpeg run: its process, the last lines of its error output and its end.
struct ConfVideo::Run {
    // Owned by the run from the launch until the finished handler passes it to
    // ChildProcess::abandon(); null from then on.
    QProcess *process = nullptr;
    qint64 pid = 0;
    std::deque<QString> lines;
    QString partial;
    bool ended = false;
    int exitCode = -1;
    // Fired by the end of the process and by the time limits alike, so whoever waits on it must
    // look at `ended` again.
    Wake wake;
    ConfSidecar sidecar;
    QString file;

    // Pieces can break anywhere, so the unfinished tail waits in `partial`: "ab\ncd" and then
    // "ef\n" give the lines "ab" and "cdef". A carriage return ends a line too, because ffmpeg
    // redraws its progress with it; the empty line that "\r\n" produces is dropped by keep().
    void take(const QString &piece)
    {
        partial += piece;
        qsizetype from = 0;
        for (qsizetype i = 0; i < partial.size(); ++i) {
            const QChar c = partial.at(i);
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                continue;
            keep(partial.mid(from, i - from));
            from = i + 1;
        }
        // `from` stands just past the last line end found; with none found it is 0 and nothing is
        // removed.
        partial.remove(0, from);
        // A line without an end is still bounded.
        if (partial.size() > 64 * 1024)
            partial = partial.right(64 * 1024);
    }
    void keep(const QString &line)
    {
        if (line.trimmed().isEmpty())
            return;
        lines.push_back(line);
        while (int(lines.size()) > keptLines)
            lines.pop_front();
    }
    // Includes the unfinished tail, since a process that dies may leave its last message without a
    // line end.
    QStringList kept() const
    {
        QStringList out(lines.begin(), lines.end());
        if (!partial.trimmed().isEmpty())
            out << partial;
        return out;
    }
};

namespace {

std::function<QDateTime()> &meetingVideoClock()
{
    static std::function<QDateTime()> now;
    return now;
}

// An empty optional means not probed yet. A value with an empty `audio` means probed, with no
// sound source found.
std::optional<CaptureInputs> &probedInputs()
{
    static std::optional<CaptureInputs> inputs;
    return inputs;
}

// A clock set back between the two moments gives 0 and not a negative length.
int wholeSecondsBetween(const QDateTime &from, const QDateTime &to) { return int(std::max<qint64>(0, from.secsTo(to))); }

// A name of that second not yet taken: "-2", "-3" ... before ".mp4", so no part replaces another.
QString freshVideoPath(const QString &folder, const QDateTime &start)
{
    const QString name = ConfVideo::recordingName(start);
    const QDir dir(folder);
    QString path = dir.filePath(name);
    // The sidecar's name must be free as well, or a sidecar left without its video would be
    // overwritten by the new part's.
    for (int copy = 2; files::kindOf(path) != files::Kind::Missing || files::kindOf(ConfVideo::sidecarPath(path)) != files::Kind::Missing; ++copy)
        path = dir.filePath(name.chopped(4) + QLatin1Char('-') + QString::number(copy) + QStringLiteral(".mp4"));
    return QDir::toNativeSeparators(path);
}

// Takes its arguments by value because it also runs detached, after the caller's own variables are
// gone. A failed write is logged and does not disturb the recording.
QCoro::Task<void> writeSidecarOffUi(QString video, ConfSidecar sidecar)
{
    auto writing = onWorker([video, sidecar] { return ConfVideo::writeSidecar(video, sidecar); });
    const bool written = co_await std::move(writing);
    if (!written)
        qWarning().noquote() << "recording sidecar not written:" << video;
}

// Registers two exit entries as a side effect of its initialization: one tells whether a recording
// runs, the other ends it through stop().
[[maybe_unused]] const bool meetingVideoAtExit = [] {
    ExitGuard::addWork(46, QStringLiteral("meeting recording"), [] { return ConfVideo::workingNow(); });
    ExitGuard::addStop(46, QStringLiteral("meeting recording"), [] { return ConfVideo::stopAtExit(); });
    return true;
}();

} // namespace

ConfVideo &ConfVideo::instance()
{
    static ConfVideo *video = new ConfVideo();
    return *video;
}

ConfVideo::ConfVideo() : Notifier(nullptr)
{
    // Made once and then only started and stopped along with the runs.
    _ticker = new Poller(std::chrono::seconds(1), [this] { notifyChanged(); }, this);
}

ConfVideo::Limits &ConfVideo::limits()
{
    static Limits limits;
    return limits;
}

void ConfVideo::forgetInputs() { probedInputs().reset(); }

void ConfVideo::setClock(std::function<QDateTime()> now) { meetingVideoClock() = std::move(now); }

QDateTime ConfVideo::now() const { return meetingVideoClock() ? meetingVideoClock()() : QDateTime::currentDateTime(); }

// _closeCurrent() empties _process first, so this drops to zero while ffmpeg is still finishing
// the file.
std::chrono::milliseconds ConfVideo::elapsed() const
{
    if (!_process || !_startedAt)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max<qint64>(0, _startedAt->msecsTo(now())));
}

QCoro::Task<bool> ConfVideo::start(QString conferenceId, QString projectId, QString title, bool wholeScreen)
{
    return _turns.run([this, conferenceId, projectId, title, wholeScreen] { return _start(conferenceId, projectId, title, wholeScreen); });
}

// A recording already running counts as success, and the new arguments are ignored: it keeps its
// conference, title and source.
QCoro::Task<bool> ConfVideo::_start(QString conferenceId, QString projectId, QString title, bool wholeScreen)
{
    if (_process)
        co_return true;
    const QPointer<ConfVideo> self(this);
    _error.clear();
    auto finding = ffmpegPath();
    const QString ffmpeg = co_await std::move(finding);
    if (!self)
        co_return false;
    // Checked before the fields below are overwritten, so a missing ffmpeg leaves the previous
    // conference's data as it was.
    if (ffmpeg.isEmpty()) {
        _error = QStringLiteral("Нет ffmpeg — записывать нечем. Поставьте: ") + screengrab::ffmpegInstallCommand();
        notifyChanged();
        co_return false;
    }
    _conferenceId = conferenceId;
    _projectId = projectId;
    _title = title;
    _wholeScreen = wholeScreen;
    _part = 1;
    auto launching = _launch(now());
    co_return co_await std::move(launching);
}

// Reads the conference, title, source and part from the members, so the caller sets them first.
// Failures after the folder is made become _error and a false result.
QCoro::Task<bool> ConfVideo::_launch(QDateTime startedAt)
{
    const QPointer<ConfVideo> self(this);
    // A folder that cannot be made goes to the caller.
    auto folderMaking = confDir(_projectId);
    const QString folder = co_await std::move(folderMaking);
    if (!self)
        co_return false;
    std::optional<quint64> windowId;
    if (!_wholeScreen) {
        auto framing = ScreenCapturePermission::windowFrame();
        const std::optional<AppWindowFrame> frame = co_await std::move(framing);
        // This system gives no frame: both sources record the whole screen.
        (void)frame;
    }
    std::shared_ptr<Run> run;
    // Stays empty until a name is taken; the catch block reads it to know whether a sidecar has to
    // be removed.
    QString placed;
    try {
        auto finding = ffmpegPath();
        const QString ffmpeg = co_await std::move(finding);
        if (ffmpeg.isEmpty())
            throw AppError(QStringLiteral("ffmpeg не найден"));
        auto probing = inputs(ffmpeg);
        const CaptureInputs probed = co_await std::move(probing);
        // The sidecar is there before ffmpeg: it holds the name, and a run cut short still lists as a part.
        const ConfSidecar sidecar{_conferenceId, _title, startedAt, 0, _part, _wholeScreen};
        // Choosing the name and writing the sidecar happen in one worker job, before ffmpeg
        // creates the video. The length is 0 here; _ended() or _closeCurrent() writes the sidecar
        // again with the measured one.
        auto placing = onWorker([folder, startedAt, sidecar] {
            const QString path = freshVideoPath(folder, startedAt);
            if (!writeSidecar(path, sidecar))
                qWarning().noquote() << "recording sidecar not written:" << path;
            return path;
        });
        placed = co_await std::move(placing);
        auto environing = ShellEnv::env();
        const QMap<QString, QString> environment = co_await std::move(environing);
        auto starting = ChildProcess::start(ffmpeg, captureArgs(placed, probed, windowId), environment, folder);
        std::unique_ptr<QProcess> process = co_await std::move(starting);
        run = std::make_shared<Run>();
        run->process = process.release();
        run->pid = run->process->processId();
        run->file = placed;
        run->sidecar = sidecar;
        runDetached(AgentProcesses::started(run->pid, ffmpeg, folder), "process journal");
    } catch (...) {
        const QString failure = failureText();
        if (!placed.isEmpty()) {
            const QString sidecar = sidecarPath(placed);
            // The path goes in as a parameter and not as a capture: parameters are copied into the
            // coroutine frame, while the lambda object is gone when this statement ends.
            runDetached([](QString path) -> QCoro::Task<void> {
                auto removing = onWorker([path] { (void)files::remove(path); });
                co_await std::move(removing);
            }(sidecar), "recording sidecar");
        }
        if (!self)
            co_return false;
        _error = QStringLiteral("Запись не началась: ") + failure;
        _finishState();
        notifyChanged();
        co_return false;
    }
    QProcess *process = run->process;
    // The output callback holds the run weakly and drops text once the run is gone. The finished
    // handler below holds it strongly, which keeps the run alive until its end is seen.
    const std::weak_ptr<Run> watched = run;
    auto *lines = new AgentOutputLines(
        process, AgentOutputLines::Pieces{}, [](const QString &) {},
        [watched](const QString &piece) {
            if (const std::shared_ptr<Run> held = watched.lock())
                held->take(piece);
        },
        process);
    QObject::connect(process, &QProcess::finished, lines, [lines, run](int exitCode, QProcess::ExitStatus status) {
        // A crash becomes -1 whatever code came with it, so _ended() sees a non-zero code and
        // reports a failure.
        const int code = status == QProcess::CrashExit ? -1 : exitCode;
        lines->finish([run, code] {
            if (run->ended)
                return;
            // Set before the wake fires, so a waiter in _closeCurrent() finds it true; it also
            // makes a second call of this callback return at once.
            run->ended = true;
            run->exitCode = code;
            runDetached(AgentProcesses::exited(run->pid), "process journal");
            ChildProcess::abandon(std::exchange(run->process, nullptr), "meeting recording");
            ConfVideo::instance()._ended(run);
            run->wake.fire();
        });
    });
    if (!self)
        co_return false;
    _process = run;
    _file = run->file;
    // The caller's moment from before the launch, the same one the file name and the sidecar
    // carry.
    _startedAt = startedAt;
    _ticker->start();
    notifyChanged();
    co_return true;
}

// Acts only when the run is still the current one. A run released by _closeCurrent() no longer
// matches, and its length is written there instead.
void ConfVideo::_ended(const std::shared_ptr<Run> &run)
{
    if (run != _process)
        return;
    // Read before _finishState() clears it.
    const QDateTime started = _startedAt.value_or(now());
    ConfSidecar sidecar = run->sidecar;
    sidecar.durationS = wholeSecondsBetween(started, now());
    runDetached(writeSidecarOffUi(run->file, sidecar), "recording sidecar");
    _finishState();
    // An exit with code 0 ends the recording without a message; any other code is explained from
    // the last error lines.
    if (run->exitCode != 0)
        _error = QStringLiteral("Запись остановилась: ") + _reason(run->kept());
    notifyChanged();
}

// Clears only what belongs to a live run. _error, _part and the conference's fields stay, so
// callers may set a message before or after it.
void ConfVideo::_finishState()
{
    _process.reset();
    _file.clear();
    _startedAt.reset();
    _ticker->stop();
}

// Ends ffmpeg in steps of growing force, each taken only if the run has not ended yet: the quit
// key, an interrupt, then killing the process tree. Gives nothing when no run is current.
QCoro::Task<std::optional<QString>> ConfVideo::_closeCurrent()
{
    if (!_process)
        co_return std::nullopt;
    const QPointer<ConfVideo> self(this);
    // Released first, so that its end is no failure.
    const std::shared_ptr<Run> run = std::exchange(_process, nullptr);
    _ticker->stop();
    const QDateTime started = _startedAt.value_or(now());
    // ffmpeg takes "q" on its standard input as a request to finish the file and quit.
    if (!run->ended && run->process && run->process->state() == QProcess::Running) {
        run->process->write("q");
    }
    {
        // The timer fires the same wake as the process end, so the loop cannot sleep past the
        // limit; a wake does not say which of the two came, hence both tests.
        const LimitTimer quitting(limits().quitWait, [run] { run->wake.fire(); });
        while (!run->ended && !quitting.passed())
            co_await run->wake.wait();
    }
    if (!run->ended) {
        const bool interrupted = interruptProcess(run->pid);
        // When the interrupt could not be sent there is nothing to wait for: the limit is 0 and
        // the kill follows.
        const LimitTimer interrupting(interrupted ? limits().interruptWait : std::chrono::milliseconds(0), [run] { run->wake.fire(); });
        while (!run->ended && !interrupting.passed())
            co_await run->wake.wait();
    }
    if (!run->ended) {
        auto killing = killTree(run->pid);
        co_await std::move(killing);
    }
    ConfSidecar sidecar = run->sidecar;
    // now() is a member call, so the system clock takes over if the object is gone.
    sidecar.durationS = wholeSecondsBetween(started, self ? now() : QDateTime::currentDateTime());
    auto writing = writeSidecarOffUi(run->file, sidecar);
    co_await std::move(writing);
    if (!self)
        co_return run->file;
    // Leaves the state alone if another run has become current during the waits.
    if (!_process)
        _finishState();
    co_return run->file;
}

QCoro::Task<std::optional<QString>> ConfVideo::stop()
{
    // Captures live in the lambda object and not in the coroutine frame, so _turns has to keep
    // this lambda until the coroutine is done.
    return _turns.run([this]() -> QCoro::Task<std::optional<QString>> {
        const QPointer<ConfVideo> self(this);
        auto closing = _closeCurrent();
        const std::optional<QString> file = co_await std::move(closing);
        if (!file || !self)
            co_return file;
        _part = 1;
        notifyChanged();
        co_return file;
    });
}

// Without a recording only the flag changes. With one, part 1 is closed and part 2 begins in a new
// file for the same conference.
QCoro::Task<void> ConfVideo::switchSource(bool wholeScreen)
{
    return _turns.run([this, wholeScreen]() -> QCoro::Task<void> {
        if (wholeScreen == _wholeScreen)
            co_return;
        _wholeScreen = wholeScreen;
        if (!_process) {
            notifyChanged();
            co_return;
        }
        const QPointer<ConfVideo> self(this);
        auto closing = _closeCurrent();
        co_await std::move(closing);
        if (!self)
            co_return;
        ++_part;
        try {
            auto launching = _launch(now());
            co_await std::move(launching);
        } catch (...) {
            // _launch() turns most failures into _error itself; what arrives here is chiefly a
            // folder that could not be made.
            if (!self)
                co_return;
            _error = QStringLiteral("Запись не началась: ") + failureText();
            notifyChanged();
        }
    });
}

// Searches from the last line upwards, because the final message lies closest to the failure.
// Blank and progress lines are passed over: "Device busy" followed by "frame= 10" gives "Device
// busy".
QString ConfVideo::_reason(const QStringList &lines)
{
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("frame=")))
            continue;
        if (line.size() <= reasonLength)
            return line;
        return textcut::left(line, reasonLength) + QStringLiteral("…");
    }
    return QStringLiteral("ffmpeg завершился с ошибкой");
}

// The first match in PATH order wins; an empty string means none was found. The folders are
// examined on a worker because file checks can block.
QCoro::Task<QString> ConfVideo::ffmpegPath()
{
    auto computing = ShellEnv::path();
    const QString path = co_await std::move(computing);
    const QString name = screengrab::ffmpegFileName();
    auto looking = onWorker([path, name] {
        for (const QString &raw : path.split(QDir::listSeparator())) {
            const QString folder = raw.trimmed();
            // Only absolute folders: never a program of the current folder.
            if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
                continue;
            const QString candidate = QDir::toNativeSeparators(QDir(folder).filePath(name));
            const QFileInfo info(candidate);
            if (info.isFile() && info.isExecutable())
                return candidate;
        }
        return QString();
    });
    co_return co_await std::move(looking);
}

// Probes once and then answers from probedInputs() until forgetInputs(). A probe that fails is
// remembered too, as no sound source, and recordings then run without sound.
QCoro::Task<CaptureInputs> ConfVideo::inputs(QString ffmpeg)
{
    if (probedInputs())
        co_return *probedInputs();
    ChildRun listing;
    listing.program = ffmpeg;
    listing.arguments = screengrab::listSourcesArgs();
    listing.limit = limits().probeWait;
    auto environing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(environing);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        listing.environment.insert(it.key(), it.value());
    CaptureInputs found;
    try {
        auto running = ChildProcess::run(listing);
        const ChildOutcome outcome = co_await std::move(running);
        // A listing cut off by the limit is ignored. The exit code is not looked at, and both
        // output streams are searched.
        if (outcome.end == ChildOutcome::End::Exited)
            found.audio = screengrab::firstSource(outcome.out, outcome.err);
    } catch (...) {
        logSwallowed("sound sources");
    }
    // Another probe may have finished during the waits; the first stored result stays, so callers
    // get the same inputs.
    if (!probedInputs())
        probedInputs() = found;
    co_return *probedInputs();
}

// The order matters to ffmpeg, which applies options to the next file named: inputs come first,
// then the codecs, and the output last. Without a sound source both the audio input and its codec
// are left out.
QStringList ConfVideo::captureArgs(const QString &output, const CaptureInputs &inputs, std::optional<quint64> windowId)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("warning")};
    arguments << screengrab::videoInput(15, windowId);
    const bool sound = !inputs.audio.isEmpty();
    if (sound)
        arguments << screengrab::audioInput(inputs.audio);
    // Screen sources often deliver RGB, and many players cannot show H.264 in that form, hence the
    // conversion to yuv420p.
    arguments << QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                             QStringLiteral("-crf"), QStringLiteral("28"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    if (sound)
        arguments << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k")};
    // A plain MP4 gets its index at the end and is unreadable if ffmpeg is killed. A fragmented
    // one carries an index with each fragment, so what was written before the cut can still be
    // played.
    arguments << QStringList{QStringLiteral("-movflags"), QStringLiteral("+frag_keyframe+empty_moov+default_base_moof"), QStringLiteral("-y"),
                             output};
    return arguments;
}

// Borrows the interview file's naming and swaps the ending: chopped(4) takes off ".wav".
QString ConfVideo::recordingName(const QDateTime &time) { return recordingFileName(QStringLiteral("conf"), time).chopped(4) + QStringLiteral(".mp4"); }

QStringList ConfVideo::workingNow()
{
    if (!instance().recording())
        return {};
    return {QStringLiteral("Запись встречи на этом компьютере — она будет остановлена")};
}

QCoro::Task<void> ConfVideo::stopAtExit()
{
    // Goes the same way as an ordinary stop, so exit waits for the quit, interrupt and kill steps
    // and for the final sidecar.
    auto stopping = instance().stop();
    co_await std::move(stopping);
}
