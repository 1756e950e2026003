/*
 * Records sound into a 16-bit PCM WAV file and measures its level while it runs. The capture's
 * callback adds samples to two buffers: one is written to the file by a periodic flush, the other
 * is read and emptied by the level poller. Flushes go through a serial queue, and stop() ends the
 * capture before it waits for the last flush. After a failed write the recording counts as cut: no
 * more samples are added, and stop() throws instead of returning the path. Helpers at the end
 * choose the recorder, throw away an unwanted recording, compute the peak level and build the WAV
 * header.
 */
#include "services/meetings/audio_recorder.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_at.h"
#include "core/poller.h"
#include "core/serial_queue.h"
#include "core/worker.h"
#include "platform/lazy_library.h"

#include <QPointer>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// While this is empty, create() makes the recorder that captures through the library.
AudioRecorder::Factory &factory()
{
    static AudioRecorder::Factory made;
    return made;
}

LazyLibrary &captureLibrary()
{
    static LazyLibrary library(QStringLiteral("app_audio"), QStringLiteral("библиотеку записи звука"));
    return library;
}

// The capture of app_audio, its library loaded on a worker the first time.
QCoro::Task<std::unique_ptr<AudioCapture>> loadCapture()
{
    // Shared between the coroutine and the worker's lambda, so the result has an owner on both
    // sides of the wait.
    auto entry = std::make_shared<LazyLibrary::Entry>();
    auto loading = onWorker([entry] { *entry = captureLibrary().resolve(audioCaptureEntryName); });
    co_await std::move(loading);
    if (!entry->function)
        throw AppError(entry->failure);
    // The entry point returns a bare pointer, which is owned from here on.
    co_return std::unique_ptr<AudioCapture>(reinterpret_cast<AudioCaptureEntry>(entry->function)());
}

constexpr std::chrono::seconds headerEvery{1};

// Records through app_audio's capture into a WAV of its own making. The samples reach the file once a
// second, each time with the header's sizes rewritten, so a recording cut by a crash still plays up to
// its last second. The level of the samples of each interval is its loudest one.
class CaptureRecorder final : public QObject, public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; } // Qt 6.4 has no microphone permission

    QCoro::Task<QList<InputDevice>> listInputDevices() override
    {
        // Devices are listed through a capture of their own, dropped on return, so the one that
        // may be recording is not touched.
        auto loading = loadCapture();
        const std::unique_ptr<AudioCapture> capture = co_await std::move(loading);
        co_return capture->devices();
    }

    QCoro::Task<void> start(RecordConfig config, QString path) override
    {
        // The recorder may be destroyed during any wait below. Each co_await that is followed by
        // use of members therefore checks this pointer first.
        QPointer<QObject> self = this;
        // The capture is kept after the first start, so later recordings with this recorder skip
        // the loading.
        if (!_capture) {
            auto loading = loadCapture();
            std::unique_ptr<AudioCapture> capture = co_await std::move(loading);
            if (!self)
                co_return;
            _capture = std::move(capture);
        }
        // The file starts as a header that counts zero bytes of sound, replacing whatever the path
        // held. It must exist before samples arrive, since later flushes append to it and rewrite
        // its start.
        const QByteArray header = wavHeader(config.sampleRate, config.channels, 0);
        auto creating = onWorker([path, header] { return files::replace(path, header); });
        const bool created = co_await std::move(creating);
        if (!self)
            co_return;
        if (!created)
            throw AppError(QStringLiteral("Не удалось создать файл записи ") + path);
        _path = path;
        _rate = config.sampleRate;
        _channels = config.channels;
        _written = 0;
        _pending.clear();
        _level.clear();
        _broken.clear();
        _cut = false;
        const QPointer<QObject> guard = this;
        // The state is reset before this call because the callbacks fill the same buffers;
        // clearing them afterwards could lose the first samples.
        const QString failure = _capture->start(
            config.device ? config.device->id : QString(), config.sampleRate, config.channels,
            [this, guard](const QByteArray &pcm) {
                if (!guard)
                    return;
                _pending += pcm;
                _level += pcm;
            },
            [this, guard](const QString &text) {
                if (guard)
                    broke(text);
            });
        if (!failure.isEmpty()) {
            // The header alone is no recording.
            auto removing = onWorker([path] { (void)files::remove(path); });
            co_await std::move(removing);
            throw AppError(failure);
        }
        _headerTick = new Poller(headerEvery, [this] { runDetached(flush(), "recording flush"); }, this);
        _headerTick->start();
        co_return;
    }

    QCoro::Task<void> pause() override
    {
        if (_capture)
            _capture->pause();
        co_return;
    }

    QCoro::Task<void> resume() override
    {
        if (_capture)
            _capture->resume();
        co_return;
    }

    QCoro::Task<std::optional<QString>> stop() override
    {
        // No recording was started, or an earlier stop() has already handed it over.
        if (_path.isEmpty())
            co_return std::nullopt;
        // The capture ends before the last flush, so that flush takes the samples it has
        // delivered. The header poller goes next, so no further periodic flush is queued.
        if (_capture)
            _capture->stop();
        delete _headerTick;
        _headerTick = nullptr;
        cancelAmplitude();
        const QString path = _path;
        QPointer<QObject> self = this;
        // The queue runs this after any flush still writing, so the file is complete once the wait
        // is over.
        auto flushing = flush();
        co_await std::move(flushing);
        if (!self)
            co_return path;
        // Cleared whether or not the file was cut, so a second stop() returns nothing instead of
        // the same file again.
        _path.clear();
        // A file that missed a write is never handed back as a whole recording.
        if (_cut)
            throw AppError(_broken);
        co_return path;
    }

    void onAmplitude(std::chrono::milliseconds interval, std::function<void(double)> reading,
                     std::function<void(QString)> failed) override
    {
        // One subscription at a time: a new one replaces the old poller and failure handler.
        // Samples gathered before it are dropped, so the first reading covers only its own
        // interval.
        cancelAmplitude();
        _failed = std::move(failed);
        _level.clear();
        _levelTick = new Poller(interval, [this, reading] {
            // An interval without samples, as during a pause, reads as -160.
            const double dbfs = pcmPeakDbfs(_level);
            _level.clear();
            reading(dbfs);
        }, this);
        _levelTick->start();
    }

    void cancelAmplitude() override
    {
        delete _levelTick;
        _levelTick = nullptr;
        // A failure after this point is still kept in _broken, but nobody is told of it.
        _failed = nullptr;
    }

    bool cut() const override { return _cut; }

private:
    // Told once, to the subscription of the moment.
    void broke(const QString &text)
    {
        // The first failure wins. If the capture fails and a write fails later, stop() throws the
        // capture's text. A capture failure alone does not set _cut, so stop() still returns what
        // was recorded.
        if (!_broken.isEmpty())
            return;
        _broken = text;
        if (!_failed)
            return;
        // A copy: the handler may end the subscription that holds it.
        const std::function<void(QString)> failed = _failed;
        failed(text);
    }

    // The samples so far onto the file, then the header's sizes; one write at a time, in order.
    QCoro::Task<void> flush()
    {
        return _writes.run([this]() -> QCoro::Task<void> {
            // Taken when the queued write begins, so samples that arrived during the previous
            // write go along. The buffer is emptied even after a cut, which keeps it from growing
            // for the rest of the recording.
            const QByteArray pcm = std::exchange(_pending, {});
            // Past a failed write the file keeps what its header last counted; nothing more is added.
            if (_cut || (_path.isEmpty() && pcm.isEmpty()))
                co_return;
            const QPointer<QObject> self = this;
            const qint64 total = _written + pcm.size();
            const QString path = _path;
            // The cap leaves room for the 36 bytes that the header adds to this count: 0xFFFFFFD3
            // + 36 = 0xFFFFFFF7, which still fits 32 bits.
            const QByteArray header = wavHeader(_rate, _channels, quint32(std::min<qint64>(total, 0xFFFFFFD3LL)));
            // Samples go first and the header second. A crash between the two leaves a header that
            // counts less than the file holds, never more.
            auto writing = onWorker([path, pcm, header] {
                if (!pcm.isEmpty() && !files::append(path, pcm))
                    return false;
                return files::writeAt(path, 0, header);
            });
            const bool written = co_await std::move(writing);
            if (!self)
                co_return;
            if (written) {
                // Advanced only after both writes succeeded, so it matches the count in the
                // header, apart from the cap.
                _written = total;
            } else {
                // A full disk, a file gone: the recording so far is all it will hold.
                _cut = true;
                // _cut is set before the handler runs, so a handler that asks cut() already gets
                // true.
                broke(QStringLiteral("Не удалось дописать файл записи ") + path);
            }
        });
    }

    std::unique_ptr<AudioCapture> _capture;
    QString _path;
    int _rate = 16000;
    int _channels = 1;
    qint64 _written = 0;
    QByteArray _pending;
    QByteArray _level;
    SerialQueue _writes;
    Poller *_headerTick = nullptr;
    Poller *_levelTick = nullptr;
    std::function<void(QString)> _failed;
    QString _broken;
    bool _cut = false;
};

} // namespace

// Stops the recorder before removing anything, so that its last flush does not write to a file
// already deleted. Both the given path and the one stop() returned are removed, once if they are
// the same. A failing stop() is logged and the given path is still removed.
QCoro::Task<void> discardRecording(std::unique_ptr<AudioRecorder> recorder, QString path)
{
    std::optional<QString> written;
    if (recorder) {
        try {
            auto stopping = recorder->stop();
            written = co_await std::move(stopping);
        } catch (...) {
            logSwallowed("closing a recording nobody wants");
        }
    }
    QStringList leftovers;
    for (const QString &file : {path, written.value_or(QString())})
        if (!file.isEmpty() && !leftovers.contains(file))
            leftovers << file;
    auto removing = onWorker([leftovers] {
        for (const QString &file : leftovers)
            (void)files::remove(file);
    });
    co_await std::move(removing);
}

// An installed factory takes precedence; setting an empty one brings the capture recorder back.
std::unique_ptr<AudioRecorder> AudioRecorder::create()
{
    if (factory())
        return factory()();
    return std::make_unique<CaptureRecorder>();
}

void AudioRecorder::setFactory(Factory made)
{
    factory() = std::move(made);
}

// Takes the loudest sample of all channels together, relative to full scale: a peak of 32768 gives
// 0 and 16384 gives about -6.02. An odd last byte is ignored.
double pcmPeakDbfs(const QByteArray &pcm)
{
    int peak = 0;
    // Widened to int before abs, because the positive of -32768 does not fit 16 bits.
    for (qsizetype at = 0; at + 2 <= pcm.size(); at += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + at))));
    // Silence needs its own answer, as the logarithm of zero is minus infinity. The quietest
    // non-zero peak, 1, gives about -90.3.
    if (peak == 0)
        return -160.0;
    return std::max(-160.0, 20.0 * std::log10(peak / 32768.0));
}

// Builds the 44-byte header of 16-bit PCM, little-endian throughout. One second at 16000 Hz mono
// has 32000 data bytes, a RIFF size of 32036, a byte rate of 32000 and a frame of 2 bytes. The
// caller must keep dataBytes low enough for the added 36 not to overflow.
QByteArray wavHeader(int sampleRate, int channels, quint32 dataBytes)
{
    QByteArray header(44, '\0');
    char *at = header.data();
    const auto put16 = [&](int offset, quint16 value) { qToLittleEndian(value, at + offset); };
    const auto put32 = [&](int offset, quint32 value) { qToLittleEndian(value, at + offset); };
    std::memcpy(at, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    put32(4, 36 + dataBytes);
    std::memcpy(at + 8, "WAVEfmt ", 8);
    // The format block is 16 bytes long, and the format code 1 after it means plain PCM.
    put32(16, 16);
    put16(20, 1);
    put16(22, quint16(channels));
    put32(24, quint32(sampleRate));
    put32(28, quint32(sampleRate * channels * 2));
    put16(32, quint16(channels * 2));
    put16(34, 16);
    std::memcpy(at + 36, "data", 4);
    put32(40, dataBytes);
    return header;
}
