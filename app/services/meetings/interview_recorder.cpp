/*
 * Runs at most one interview recording at a time, with an optional second recorder for the current
 * answer, as coroutines that hand blocking file work to a worker. start() opens the main recorder
 * and begins the level watch and the tick; beginAnswer() needs that recording to be running, and
 * stop() ends an open answer before the main recorder. State can change during a co_await, so the
 * coroutines look again at a guarded self pointer, a gate token or the phase before they touch
 * members. Capture that fails by itself goes through breakOff(), which parks the file in _kept
 * until the next stop() collects it.
 */
#include "services/meetings/interview_recorder.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/agents/shell_env.h"
#include "services/meetings/wav_tools.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <cmath>

namespace {

// A function-local static is built on first use, so the order of static initialization does not
// matter. An empty function stands for the system clock, which is what now() tests for.
std::function<QDateTime()> &clockFn()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// Every device ever listed, by id; never forgotten.
QHash<QString, InputDevice> &known()
{
    static QHash<QString, InputDevice> devices;
    return devices;
}

// Clamped at zero because the wall clock can be set back: from 10:00:05 to 10:00:03 gives 0, not
// -2000 ms.
std::chrono::milliseconds between(const QDateTime &from, const QDateTime &to)
{
    return std::chrono::milliseconds(std::max<qint64>(0, from.msecsTo(to)));
}

// The bound takeFile() applies: a file of 1023 bytes is deleted, one of 1024 is handed over.
constexpr qint64 leastAudioBytes = 1024;

// Exists for its side effects: initializing it registers the exit line and the project hook. The
// lambdas reach for the recorder only when they are called.
[[maybe_unused]] const bool recordingAtExit = [] {
    ExitGuard::addWork(45, QStringLiteral("interview recording"), [] { return InterviewRecorder::workingNow(); });
    ProjectWork::hooks().interviewRecording.install([](const QString &projectId) {
        const InterviewRecorder &recorder = InterviewRecorder::instance();
        // Both tests are needed: after a break-off projectId() still names the project of the kept
        // file while nothing is recording.
        return recorder.recording() && recorder.projectId() == projectId;
    });
    return true;
}();

} // namespace

InterviewRecorder &InterviewRecorder::instance()
{
    // Allocated and never deleted, so no destructor runs while the program's statics are torn
    // down.
    static InterviewRecorder *recorder = new InterviewRecorder;
    return *recorder;
}

InterviewRecorder::InterviewRecorder() = default;

void InterviewRecorder::setClock(std::function<QDateTime()> now)
{
    clockFn() = std::move(now);
}

QDateTime InterviewRecorder::now() const
{
    return clockFn() ? clockFn()() : QDateTime::currentDateTime();
}

QStringList InterviewRecorder::workingNow()
{
    if (!instance().recording())
        return {};
    return {QStringLiteral("Запись интервью — она оборвётся на этом месте")};
}

// Counts from _startedAt while recording, stays frozen at _keptLength after a break-off, and is
// zero otherwise. Pauses of the answer do not shorten it.
std::chrono::milliseconds InterviewRecorder::fullElapsed() const
{
    if (!_recording)
        return _kept ? _keptLength : std::chrono::milliseconds(0);
    return _startedAt ? between(*_startedAt, now()) : std::chrono::milliseconds(0);
}

// Adds the running stretch to the finished ones: 40 s before a pause and 5 s since the resume give
// 45 s. While paused there is no running stretch, so it stays at 40 s.
std::chrono::milliseconds InterviewRecorder::answerElapsed() const
{
    return _answerResumedAt ? _answerSoFar + between(*_answerResumedAt, now()) : _answerSoFar;
}

// _silentSince is empty while sound is heard and also when the level watch could not start, so a
// missing watch counts as no silence.
std::chrono::milliseconds InterviewRecorder::silentFor() const
{
    return _recording && _silentSince ? between(*_silentSince, now()) : std::chrono::milliseconds(0);
}

// False together with a message in _error means the start failed. A start refused because one is
// already under way, or overtaken by a stop, returns false without setting a message.
QCoro::Task<bool> InterviewRecorder::start(QString directory, std::optional<InputDevice> device, QString projectId)
{
    // A second start while the first still waits on the system would open the device twice.
    if (_recording)
        co_return false;
    // stop() advances this gate, so the token is asked again after the waits below; once it no
    // longer holds, this start must not publish anything.
    std::optional<StartGate::Start> start = _starts.begin();
    if (!start)
        co_return false;
    QPointer<InterviewRecorder> self = this;
    _error.clear();
    // A recording that broke off and was never handed over stays in the folder as it is.
    _kept.reset();
    _projectId = projectId;
    // A recorder of this start: one a stop abandoned never meets the next start's.
    std::unique_ptr<AudioRecorder> recorder = AudioRecorder::create();
    QString path;
    try {
        auto merging = ShellEnv::path();
        co_await std::move(merging);
        if (!self || !start->holds())
            co_return false;
        auto asking = recorder->hasPermission();
        const bool granted = co_await std::move(asking);
        if (!self || !start->holds())
            co_return false;
        if (!granted) {
            _error = QStringLiteral("Нет доступа к микрофону");
            notifyChanged();
            co_return false;
        }
        const QDateTime at = now();
        // The worker gets copies and not the recorder itself, which may be stopped while the
        // folder is made.
        auto placing = onWorker([directory, at] {
            if (!files::makeFolder(directory))
                throw AppError(QStringLiteral("Не удалось создать папку ") + directory);
            return freshRecordingPath(directory, QStringLiteral("interview"), at);
        });
        path = co_await std::move(placing);
        if (!self || !start->holds())
            co_return false;
        auto starting = recorder->start(configFor(device), path);
        co_await std::move(starting);
        if (!self || !start->holds()) {
            // Stopped while the device opened: it closes again and its file goes.
            auto discarding = discardRecording(std::move(recorder), path);
            co_await std::move(discarding);
            co_return false;
        }
        // State is published only now, with the device open and no wait since the last check, so a
        // stop cannot slip in between. watchLevels() needs _mainRecorder in place. _startedAt is
        // read afresh, so the time the device took to open is not counted, although the file name
        // carries the earlier moment.
        _mainRecorder = std::move(recorder);
        _interviewPath = path;
        _recording = true;
        _startedAt = now();
        watchLevels();
        startTick();
        notifyChanged();
        ProjectWork::changedSomewhere();
        co_return true;
    } catch (...) {
        // A start that a stop has overtaken keeps quiet: its error would land on a state that is
        // no longer its own.
        if (!self || !start->holds())
            co_return false;
        _error = failureText() + QStringLiteral(". Разрешите доступ к микрофону: Параметры → Конфиденциальность");
        _recording = false;
        notifyChanged();
        co_return false;
    }
}

// The silence count begins together with the watch, so a microphone that is quiet from the start,
// or sends no readings at all, is noticed after silenceLimit.
void InterviewRecorder::watchLevels()
{
    _mainRecorder->cancelAmplitude();
    _silentSince = now();
    // The number of this watch. Raising _watch anywhere else turns its late callbacks into no-ops:
    // a callback made as watch 3 does nothing once _watch is 4.
    const quint64 watch = ++_watch;
    QPointer<InterviewRecorder> self = this;
    try {
        _mainRecorder->onAmplitude(
            levelEvery,
            [self, watch](double dbfs) {
                if (self && self->_watch == watch)
                    self->level(dbfs);
            },
            [self, watch](const QString &reason) {
                if (!self || self->_watch != watch)
                    return;
                // Raised first, so a second failure report from the same stream cannot begin
                // another breakOff().
                ++self->_watch;
                self->_mainRecorder->cancelAmplitude();
                self->_silentSince.reset();
                runDetached(self->breakOff(reason), "interview recording broke off");
            });
    } catch (...) {
        // The recording goes on without level readings. Left set, the count would grow to the
        // limit and report a silent microphone that nobody measured.
        _silentSince.reset();
    }
}

// Length, project and reason are taken before stop() runs, because stop() clears _startedAt and
// _projectId and may overwrite _error.
QCoro::Task<void> InterviewRecorder::breakOff(QString reason)
{
    if (!_recording)
        co_return;
    QPointer<InterviewRecorder> self = this;
    const std::chrono::milliseconds length = fullElapsed();
    const QString project = _projectId;
    const QString why = QStringLiteral("Запись интервью остановилась: ") + reason;
    _error = why;
    auto stopping = stop();
    std::optional<QString> kept = co_await std::move(stopping);
    if (!self)
        co_return;
    // Empty when stop() had nothing to hand over; brokeOff() is then false and the project stays
    // cleared.
    _kept = std::move(kept);
    _keptLength = length;
    // Its jobs still go to its own project, whichever tab hands it over.
    if (_kept)
        _projectId = project;
    // Set a second time because a failure while closing the recorders may have replaced it.
    _error = why;
    notifyChanged();
}

// A quiet reading starts the count only when none is running; otherwise each one would push the
// start forward and the limit would never be reached. The threshold 0.004 lies near -48 dBFS: -40
// dBFS gives 0.01 and is sound, -60 dBFS gives 0.001 and is silence.
void InterviewRecorder::level(double dbfs)
{
    if (levelFromDbfs(dbfs) >= silenceThreshold)
        _silentSince.reset();
    else if (!_silentSince)
        _silentSince = now();
}

// Elapsed times are computed when asked for, so the tick only has to make listeners ask again.
// Deleting a null ticker does nothing, which covers the first start.
void InterviewRecorder::startTick()
{
    delete _ticker;
    _ticker = new Poller(tickEvery, [this] { notifyChanged(); }, this);
    _ticker->start();
}

QCoro::Task<bool> InterviewRecorder::beginAnswer(std::optional<InputDevice> device, std::optional<AnswerQuestion> question)
{
    if (!_recording || _phase != AnswerPhase::none)
        co_return false;
    std::optional<StartGate::Start> start = _answers.begin();
    if (!start)
        co_return false;
    QPointer<InterviewRecorder> self = this;
    _error.clear();
    std::unique_ptr<AudioRecorder> recorder = AudioRecorder::create();
    try {
        const QString whole = _interviewPath;
        const QDateTime at = now();
        auto placing = onWorker([whole, at] {
            // Answers go into the interview file's own folder, told apart by their prefix.
            return freshRecordingPath(QFileInfo(whole).absolutePath(), QStringLiteral("answer"), at);
        });
        const QString path = co_await std::move(placing);
        if (!self || !start->holds())
            co_return false;
        auto starting = recorder->start(configFor(device), path);
        co_await std::move(starting);
        if (!self || !start->holds() || !_recording) {
            // The interview ended (or the answer was ended) while the stream opened: nothing may stay open.
            auto discarding = discardRecording(std::move(recorder), path);
            co_await std::move(discarding);
            co_return false;
        }
        // Replaces the recorder of the previous answer, which endAnswer() stops but leaves in
        // place.
        _answerRecorder = std::move(recorder);
        _answerPath = path;
        _answerQuestion = std::move(question);
        _phase = AnswerPhase::recording;
        _answerSoFar = std::chrono::milliseconds(0);
        _answerResumedAt = now();
        notifyChanged();
        co_return true;
    } catch (...) {
        if (!self || !start->holds())
            co_return false;
        _error = QStringLiteral("Второй поток не открылся: ") + failureText();
        _phase = AnswerPhase::none;
        notifyChanged();
        co_return false;
    }
}

// The phase is checked again after the wait, because the answer may have been ended while the
// device was pausing.
QCoro::Task<void> InterviewRecorder::pauseAnswer()
{
    if (_phase != AnswerPhase::recording)
        co_return;
    QPointer<InterviewRecorder> self = this;
    auto pausing = _answerRecorder->pause();
    co_await std::move(pausing);
    if (!self || _phase != AnswerPhase::recording)
        co_return;
    // Must come before the reset below: answerElapsed() adds the running stretch from
    // _answerResumedAt, which would otherwise be lost.
    _answerSoFar = answerElapsed();
    _answerResumedAt.reset();
    _phase = AnswerPhase::paused;
    notifyChanged();
}

QCoro::Task<void> InterviewRecorder::resumeAnswer()
{
    if (_phase != AnswerPhase::paused)
        co_return;
    QPointer<InterviewRecorder> self = this;
    auto resuming = _answerRecorder->resume();
    co_await std::move(resuming);
    if (!self || _phase != AnswerPhase::paused)
        co_return;
    // The new stretch counts from the moment the device has resumed; _answerSoFar keeps the
    // earlier ones.
    _answerResumedAt = now();
    _phase = AnswerPhase::recording;
    notifyChanged();
}

// Gives nothing when no answer is open, when the recorder reports a cut, or when takeFile() finds
// too little. A cut file is left in the folder, since takeFile() is not called for it.
QCoro::Task<std::optional<QString>> InterviewRecorder::endAnswer()
{
    // An answer still opening is ended too: it closes its stream when it comes up.
    _answers.stop();
    if (_phase == AnswerPhase::none)
        co_return std::nullopt;
    QPointer<InterviewRecorder> self = this;
    std::optional<QString> given;
    try {
        auto stopping = _answerRecorder->stop();
        given = co_await std::move(stopping);
    } catch (...) {
        // A failed stop does not keep the answer open: the phase still returns to none, and the
        // planned path stands in for the missing one.
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return std::nullopt;
    // Stored so that the length can still be read after the end, until the next answer sets it to
    // zero.
    _answerSoFar = answerElapsed();
    _answerResumedAt.reset();
    _phase = AnswerPhase::none;
    _answerQuestion.reset();
    notifyChanged();
    if (_answerRecorder->cut())
        co_return std::nullopt;
    auto taking = takeFile(given.value_or(_answerPath));
    co_return co_await std::move(taking);
}

QCoro::Task<std::optional<QString>> InterviewRecorder::stop()
{
    // Whenever it comes: a start or an answer still waiting for its device closes it when it comes up.
    _starts.stop();
    _answers.stop();
    if (!_recording) {
        std::optional<QString> kept = std::exchange(_kept, std::nullopt);
        if (kept) {
            _projectId.clear();
            notifyChanged();
        }
        co_return kept;
    }
    // One stop closes the device; a second one meanwhile (the user's beside a break-off's) has nothing to hand over.
    if (_stopping)
        co_return std::nullopt;
    QPointer<InterviewRecorder> self = this;
    _stopping = true;
    // Covers the several ways out below. It lives in the coroutine frame, so _stopping stays set
    // through the waits.
    const auto stopped = qScopeGuard([self] {
        if (self)
            self->_stopping = false;
    });
    if (_phase != AnswerPhase::none) {
        auto ending = endAnswer();
        co_await std::move(ending);
        if (!self)
            co_return std::nullopt;
    }
    delete _ticker;
    _ticker = nullptr;
    // Retires the watch before the device closes, so a failure reported during an ordinary stop is
    // not taken for a break-off.
    ++_watch;
    _mainRecorder->cancelAmplitude();
    _silentSince.reset();
    std::optional<QString> given;
    try {
        auto stopping = _mainRecorder->stop();
        given = co_await std::move(stopping);
    } catch (...) {
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return std::nullopt;
    _recording = false;
    _projectId.clear();
    _startedAt.reset();
    notifyChanged();
    ProjectWork::changedSomewhere();
    // What missed a write stays in the folder, never handed on as the whole interview.
    if (_mainRecorder->cut())
        co_return std::nullopt;
    auto taking = takeFile(given.value_or(_interviewPath));
    co_return co_await std::move(taking);
}

QCoro::Task<std::optional<QString>> InterviewRecorder::takeFile(QString path)
{
    auto taking = onWorker([path]() -> std::optional<QString> {
        const files::Stamp stamp = files::stampOf(path);
        // A negative size is treated as no file, so there is nothing to delete.
        if (stamp.size < 0)
            return std::nullopt;
        if (stamp.size < leastAudioBytes) {
            (void)files::remove(path);
            return std::nullopt;
        }
        (void)repairMislabeledWav(path);
        // Handed on whatever the repair reported, since its result is not looked at.
        return path;
    });
    co_return co_await std::move(taking);
}

QCoro::Task<QList<InputDevice>> InterviewRecorder::inputDevices()
{
    // A recorder of its own, gone when the listing ends either way.
    std::unique_ptr<AudioRecorder> recorder = AudioRecorder::create();
    auto listing = recorder->listInputDevices();
    co_return co_await std::move(listing);
}

// Answers from the devices already seen; only an unknown id costs a listing. An unplugged device
// therefore still resolves to its last stored entry.
QCoro::Task<std::optional<InputDevice>> InterviewRecorder::deviceById(QString id)
{
    if (id.isEmpty())
        co_return std::nullopt;
    if (known().contains(id))
        co_return known().value(id);
    auto listing = inputDevices();
    const QList<InputDevice> devices = co_await std::move(listing);
    for (const InputDevice &device : devices)
        known().insert(device.id, device);
    if (known().contains(id))
        co_return known().value(id);
    co_return std::nullopt;
}

// Without settings or a chosen id the result is empty, and configFor() then leaves the device
// unset.
QCoro::Task<std::optional<InputDevice>> InterviewRecorder::mainDevice()
{
    const AppSettings *settings = AppSettings::instance();
    auto finding = deviceById(settings ? settings->mainDevice() : QString());
    co_return co_await std::move(finding);
}

RecordConfig InterviewRecorder::configFor(std::optional<InputDevice> device)
{
    RecordConfig config;
    config.device = std::move(device);
    return config;
}

QString recordingFileName(const QString &prefix, const QDateTime &time)
{
    const QDate day = time.date();
    const QTime clock = time.time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return prefix + QLatin1Char('-') + QString::number(day.year()) + two(day.month()) + two(day.day()) + QLatin1Char('-')
           + two(clock.hour()) + two(clock.minute()) + two(clock.second()) + QStringLiteral(".wav");
}

// chopped(4) drops ".wav" before the copy number goes in, so "answer-X.wav" is followed by
// "answer-X-2.wav". The name is looked up, not created.
QString freshRecordingPath(const QString &folder, const QString &prefix, const QDateTime &time)
{
    const QString name = recordingFileName(prefix, time);
    const QDir dir(folder);
    QString path = dir.filePath(name);
    for (int copy = 2; files::kindOf(path) != files::Kind::Missing; ++copy)
        path = dir.filePath(name.chopped(4) + QLatin1Char('-') + QString::number(copy) + QStringLiteral(".wav"));
    return QDir::toNativeSeparators(path);
}

// Turns decibels into an amplitude ratio: 0 dB gives 1, -20 dB gives 0.1, and +6 dB is clamped to
// 1. NaN is caught first because std::clamp would let it through.
double levelFromDbfs(double db)
{
    if (std::isnan(db) || db <= -160.0)
        return 0.0;
    return std::clamp(std::pow(10.0, db / 20.0), 0.0, 1.0);
}

// Part seconds are dropped and negative values become 0:00: 3,725,900 ms is 3725 s and reads
// "62:05".
QString formatElapsed(std::chrono::milliseconds elapsed)
{
    const qint64 seconds = std::max<qint64>(0, elapsed.count() / 1000);
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
