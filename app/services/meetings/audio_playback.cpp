#include "services/meetings/audio_playback.h"

#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "platform/lazy_library.h"
#include "services/meetings/multimedia_audio_backend.h"
#include "services/meetings/wav_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

std::shared_ptr<LazyLibrary> audioLibrary()
{
    return std::make_shared<LazyLibrary>(QStringLiteral("app_audio"), QStringLiteral("библиотеку воспроизведения звука"));
}

// The program's own recordings: those of a project's media folder (".trelk/media", or ".trelk/<project>/media"
// in the application-support folder) and those in the temporary folder. Off the UI thread.
bool isOwnRecording(const QString &path)
{
    const QString real = files::canonical(path);
    if (files::isWithin(real, files::canonical(QDir::tempPath())))
        return true;
    QDir folder = QFileInfo(real).dir();
    if (folder.dirName() != QLatin1String("media") || !folder.cdUp())
        return false;
    return folder.dirName() == QLatin1String(".trelk") || (folder.cdUp() && folder.dirName() == QLatin1String(".trelk"));
}

// What is played of a WAV: the program's own recording repaired in place; anyone else's file from a repaired
// copy in the temporary folder, so that it is never rewritten; as it is when no copy can be made.
QString playableWav(const QString &path)
{
    if (isOwnRecording(path)) {
        (void)repairMislabeledWav(path);
        return path;
    }
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-helper-audio"));
    const QString copy = QDir(folder).filePath(
        QStringLiteral("preview-%1.wav")
            .arg(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
    if (!files::makeFolder(folder) || !files::copy(path, copy, files::Cap::audio))
        return path;
    (void)repairMislabeledWav(copy);
    return copy;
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
    auto loading = onWorker([library, entry] {
        *entry = library->resolve(audioBackendEntryName);
        if (!entry->function)
            return;
        // A library without the check is taken to play.
        const auto playable = reinterpret_cast<AudioPlayableEntry>(library->resolve(audioPlayableEntryName).function);
        if (const char *reason = playable ? playable() : nullptr) {
            entry->function = nullptr;
            entry->failure = QString::fromUtf8(reason);
        }
    });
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
    QString played = path;
    if (path.toLower().endsWith(QLatin1String(".wav"))) {
        auto preparing = onWorker([path] { return playableWav(path); });
        played = co_await std::move(preparing);
        if (played != path) {
            if (!self || started != _run) {
                forget(played);
                co_return;
            }
            _copy = played;
        }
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
    player->play(played, [self, started] {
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
    forget(std::exchange(_copy, {}));
    notifyChanged();
}

void AudioPlayback::forget(const QString &copy)
{
    if (!copy.isEmpty())
        runDetached(onWorker([copy] { (void)files::remove(copy); }), "playback copy");
}

void AudioPlayback::stop()
{
    const bool was = !_current.isEmpty();
    ++_run;
    _current.clear();
    _ticker->stop();
    if (_backend)
        _backend->stop();
    forget(std::exchange(_copy, {}));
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
