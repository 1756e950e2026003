#include "services/meetings/audio_playback.h"

#include "core/detached.h"
#include "core/worker.h"
#include "platform/lazy_library.h"
#include "services/meetings/multimedia_audio_backend.h"
#include "services/meetings/wav_tools.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

std::shared_ptr<LazyLibrary> audioLibrary()
{
    return std::make_shared<LazyLibrary>(QStringLiteral("app_audio"), QStringLiteral("библиотеку воспроизведения звука"));
}

} // namespace

AudioPlayback &AudioPlayback::instance()
{
    static AudioPlayback playback;
    return playback;
}

AudioPlayback::AudioPlayback() : _library(audioLibrary()), _ticker(new QTimer(this))
{
    _ticker->setInterval(tickMs);
    connect(_ticker, &QTimer::timeout, this, &AudioPlayback::notifyChanged);
}

void AudioPlayback::setBackend(std::unique_ptr<Backend> backend)
{
    AudioPlayback &playback = instance();
    playback.stop();
    playback._backend = std::move(backend);
}

void AudioPlayback::setLibrary(std::shared_ptr<LazyLibrary> library)
{
    AudioPlayback &playback = instance();
    playback.stop();
    playback._backend.reset();
    playback._library = library ? std::move(library) : audioLibrary();
}

QCoro::Task<AudioPlayback::Backend *> AudioPlayback::backend()
{
    if (_backend)
        co_return _backend.get();
    // Loading Qt Multimedia reads some thirty libraries from the disk.
    const std::shared_ptr<LazyLibrary> library = _library;
    auto entry = std::make_shared<LazyLibrary::Entry>();
    auto loading = onWorker([library, entry] { *entry = library->resolve(audioBackendEntryName); });
    QPointer<AudioPlayback> self = this;
    co_await std::move(loading);
    if (!self)
        co_return nullptr;
    // A backend installed or made meanwhile stays.
    if (!_backend && library == _library && entry->function)
        _backend.reset(reinterpret_cast<AudioBackendEntry>(entry->function)());
    _loadFailure = _backend ? QString() : entry->failure;
    co_return _backend.get();
}

void AudioPlayback::toggle(const QString &path)
{
    if (isPlaying(path)) {
        stop();
        return;
    }
    stop();
    if (!QFileInfo(path).isFile()) {
        notifyChanged();
        return;
    }
    _current = path;
    _failedPath.clear();
    _failure.clear();
    _started.start();
    _ticker->start();
    const quint64 run = ++_run;
    runDetached(play(path, run), "audio playback");
    notifyChanged();
}

QCoro::Task<void> AudioPlayback::play(QString path, quint64 run)
{
    // Copied: a lambda in a coroutine does not capture its parameters (docs/architecture.md).
    const quint64 started = run;
    QPointer<AudioPlayback> self = this;
    if (path.toLower().endsWith(QLatin1String(".wav"))) {
        auto repairing = onWorker([path] { (void)repairMislabeledWav(path); });
        co_await std::move(repairing);
        if (!self || started != _run)
            co_return;
    }
    auto loading = backend();
    Backend *player = co_await std::move(loading);
    // Stopped or replaced while the library loaded.
    if (!self || started != _run)
        co_return;
    if (!player) {
        _failedPath = path;
        _failure = _loadFailure;
        ended(started);
        co_return;
    }
    player->play(path, [self, started] {
        if (self)
            self->ended(started);
    });
}

void AudioPlayback::ended(quint64 run)
{
    // A stopped or replaced playback never clears the newer one.
    if (run != _run || _current.isEmpty())
        return;
    _current.clear();
    _ticker->stop();
    notifyChanged();
}

void AudioPlayback::stop()
{
    const bool was = !_current.isEmpty();
    ++_run;
    _current.clear();
    _ticker->stop();
    if (_backend)
        _backend->stop();
    if (was)
        notifyChanged();
}

QCoro::Task<qint64> AudioPlayback::durationOf(QString path)
{
    if (path.toLower().endsWith(QLatin1String(".wav"))) {
        auto timing = onWorker([path] { return wavDuration(path); });
        co_return co_await std::move(timing);
    }
    QPointer<AudioPlayback> self = this;
    auto loading = backend();
    Backend *player = co_await std::move(loading);
    if (!self || !player)
        co_return 0;
    auto probing = player->durationOf(path);
    co_return co_await std::move(probing);
}
