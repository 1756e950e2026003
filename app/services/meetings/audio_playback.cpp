#include "services/meetings/audio_playback.h"

#include "services/meetings/multimedia_audio_backend.h"
#include "services/meetings/wav_tools.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>


AudioPlayback &AudioPlayback::instance()
{
    static AudioPlayback playback;
    return playback;
}

AudioPlayback::AudioPlayback() : _ticker(new QTimer(this))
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

AudioPlayback::Backend &AudioPlayback::backend()
{
    if (!_backend)
        _backend = makeMultimediaAudioBackend();
    return *_backend;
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
    if (path.toLower().endsWith(QLatin1String(".wav")))
        repairMislabeledWav(path);
    _current = path;
    _started.start();
    _ticker->start();
    const quint64 run = ++_run;
    QPointer<AudioPlayback> self = this;
    backend().play(path, [self, run] {
        if (self)
            self->ended(run);
    });
    notifyChanged();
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
    if (path.toLower().endsWith(QLatin1String(".wav")))
        co_return wavDuration(path);
    auto probing = backend().durationOf(path);
    co_return co_await std::move(probing);
}
