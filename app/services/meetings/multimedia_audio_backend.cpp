// The library app_audio: playback and capture through Qt Multimedia, loaded with the first use.
#include "services/meetings/multimedia_audio_backend.h"

#include "services/meetings/audio_recorder.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <QAudioOutput>
#include <QByteArray>
#include <QLibrary>
#include <QMediaPlayer>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace {

constexpr std::chrono::seconds probeLimit{5};

// Holds at most one player at a time. The "trelkEnded" property on the player marks it as finished
// or stopped, and so keeps `ended` from being called twice or after a stop.
class MultimediaBackend final : public AudioPlayback::Backend {
public:
    void play(const QString &path, std::function<void()> ended) override
    {
        stop();
        _player = new QMediaPlayer;
        // The output is a child of the player and is deleted with it, which is why stop() handles
        // only the player.
        _output = new QAudioOutput(_player);
        _player->setAudioOutput(_output);
        QMediaPlayer *player = _player;
        // Broken media can report both an invalid status and an error, so both signals lead here
        // and the flag lets just the first one through. It is set before `ended` runs, because
        // that callback may itself call stop() or play().
        auto finish = [player, ended] {
            if (player->property("trelkEnded").toBool())
                return;
            player->setProperty("trelkEnded", true);
            ended();
        };
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [finish](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                finish();
        });
        QObject::connect(player, &QMediaPlayer::errorOccurred, player, [finish] { finish(); });
        player->setSource(QUrl::fromLocalFile(path));
        player->play();
    }

    void stop() override
    {
        if (!_player)
            return;
        // Marked first, since stopping can still emit signals that would otherwise report an end.
        // Deletion is deferred because this may be running inside one of the player's own signals.
        _player->setProperty("trelkEnded", true);
        _player->stop();
        _player->deleteLater();
        _player = nullptr;
    }

    QCoro::Task<qint64> durationOf(QString path) override
    {
        QPointer<QMediaPlayer> probe = new QMediaPlayer;
        probe->setSource(QUrl::fromLocalFile(path));
        // Loading is asynchronous, so this waits until the media is loaded, is found invalid or
        // has a duration. The limit covers one wait for a status change, not the whole loop. The
        // guarded pointer is tested again after a wait, as the player may be gone by then.
        while (probe && probe->mediaStatus() != QMediaPlayer::LoadedMedia && probe->mediaStatus() != QMediaPlayer::InvalidMedia
               && probe->duration() <= 0) {
            auto waiting = qCoro(probe.data(), &QMediaPlayer::mediaStatusChanged, probeLimit);
            const auto status = co_await std::move(waiting);
            if (!status)
                break;
        }
        // A result of 0 means the length is not known: invalid media, a timeout or a vanished
        // player.
        const qint64 duration = probe ? std::max<qint64>(0, probe->duration()) : 0;
        if (probe)
            probe->deleteLater();
        co_return duration;
    }

private:
    QPointer<QMediaPlayer> _player;
    QAudioOutput *_output = nullptr;
};

// Hands what the source pushes on to the recorder, on the thread the capture started on.
class PcmSink final : public QIODevice {
public:
    // Opened at once, because the audio source can only write into a device that is open for
    // writing.
    explicit PcmSink(std::function<void(const QByteArray &)> data) : _data(std::move(data)) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *bytes, qint64 length) override
    {
        // Makes a deep copy, so the recorder may keep the samples after the source reuses its
        // buffer. Returning the full length tells the source that nothing is left to write again.
        _data(QByteArray(bytes, length));
        return length;
    }

private:
    std::function<void(const QByteArray &)> _data;
};

class MultimediaCapture final : public AudioCapture {
public:
    ~MultimediaCapture() override { stop(); }

    QList<InputDevice> devices() override
    {
        QList<InputDevice> listed;
        // The id is turned into text the same way as in start(), which finds the chosen device by
        // comparing these strings.
        for (const QAudioDevice &device : QMediaDevices::audioInputs())
            listed.append({QString::fromUtf8(device.id()), device.description()});
        return listed;
    }

    QString start(const QString &deviceId, int sampleRate, int channels, std::function<void(const QByteArray &)> data,
                  std::function<void(const QString &)> failed) override
    {
        stop();
        // The default input is the starting point and stays in use when no id is given or when the
        // given one is no longer listed.
        QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (!deviceId.isEmpty())
            for (const QAudioDevice &listed : QMediaDevices::audioInputs())
                if (QString::fromUtf8(listed.id()) == deviceId)
                    device = listed;
        if (device.isNull())
            return QStringLiteral("Нет устройства записи");
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        // Refused before anything is opened. Here and below a returned text is the error for the
        // user, and an empty string means that capture runs.
        if (!device.isFormatSupported(format))
            return QStringLiteral("Устройство записи не даёт 16 кГц, моно, 16 бит");
        _source = new QAudioSource(device, format);
        _sink = new PcmSink(std::move(data));
        // The source owns the sink, so deleting the source takes the sink along and stop() needs
        // no separate delete.
        _sink->setParent(_source);
        QAudioSource *source = _source;
        QObject::connect(source, &QAudioSource::stateChanged, source, [source, failed](QAudio::State state) {
            // A stop without an error is not a failure, and an underrun is passed over too; other
            // errors on a stopped source reach the recorder through `failed`.
            if (state == QAudio::StoppedState && source->error() != QAudio::NoError && source->error() != QAudio::UnderrunError)
                failed(QStringLiteral("Поток записи прервался"));
        });
        source->start(_sink);
        // A device that will not open shows its error right after start(); stop() then drops the
        // half-made source, so that a later start begins anew.
        if (source->error() != QAudio::NoError) {
            stop();
            return QStringLiteral("Устройство записи не открылось");
        }
        return {};
    }

    void pause() override
    {
        if (_source)
            _source->suspend();
    }

    void resume() override
    {
        if (_source)
            _source->resume();
    }

    void stop() override
    {
        if (!_source)
            return;
        // The member is cleared first, which makes a repeated stop() do nothing. Signals are cut
        // before the source stops, so an intended stop never reaches `failed`.
        QAudioSource *source = _source;
        _source = nullptr;
        source->disconnect();
        source->stop();
        // The samples still buffered reach the sink before it goes.
        source->deleteLater();
    }

private:
    QPointer<QAudioSource> _source;
    PcmSink *_sink = nullptr;
};

} // namespace

// C linkage keeps the name unmangled, so the entry can be looked up by its plain text name. The
// caller owns the returned object.
extern "C" Q_DECL_EXPORT AudioCapture *trelk_audio_capture()
{
    return new MultimediaCapture;
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
namespace {

// GStreamer's elements that Qt's GStreamer backend builds a WAV's playback from, looked up in GStreamer's
// own registry (loaded by name: the library is there whenever Qt's backend is).
QString missingGstreamerElements()
{
    using Init = int (*)(int *, char ***, void **);
    using Find = void *(*)(const char *);
    using Unref = void (*)(void *);
    // The 0 is the library's major version, as in "libgstreamer-1.0.so.0". Leaving this scope does
    // not unload the library, since QLibrary does that only on an explicit unload().
    QLibrary gstreamer(QStringLiteral("gstreamer-1.0"), 0);
    const auto init = reinterpret_cast<Init>(gstreamer.resolve("gst_init_check"));
    const auto find = reinterpret_cast<Find>(gstreamer.resolve("gst_element_factory_find"));
    const auto unref = reinterpret_cast<Unref>(gstreamer.resolve("gst_object_unref"));
    if (!init || !find || !unref)
        return QStringLiteral("GStreamer");
    // Unlike gst_init, this form reports failure by its return value instead of ending the
    // program.
    if (!init(nullptr, nullptr, nullptr))
        return QStringLiteral("GStreamer");
    // A found factory comes with a reference that has to be given back, so it is released at once
    // and only the answer is kept.
    const auto has = [&](const char *name) {
        void *factory = find(name);
        if (factory)
            unref(factory);
        return factory != nullptr;
    };
    QStringList missing;
    for (const char *element : {"playbin", "wavparse", "audioconvert", "audioresample"})
        if (!has(element))
            missing << QString::fromLatin1(element);
    // One working sound output is enough, so a sink is reported only when none of the three
    // exists; "pulsesink" then stands for the group.
    if (!has("pulsesink") && !has("alsasink") && !has("autoaudiosink"))
        missing << QStringLiteral("pulsesink");
    return missing.join(QStringLiteral(", "));
}

} // namespace
#endif

extern "C" Q_DECL_EXPORT const char *trelk_audio_playable()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return nullptr;
#else
    // Worked out on the first call and kept until the program ends, so modules installed meanwhile
    // are not noticed. Being static also keeps the returned pointer valid after the function
    // returns.
    static const QByteArray reason = [] {
        // Qt's FFmpeg backend, when chosen, needs no GStreamer.
        if (qEnvironmentVariable("QT_MEDIA_BACKEND") == QLatin1String("ffmpeg"))
            return QByteArray();
        const QString missing = missingGstreamerElements();
        if (missing.isEmpty())
            return QByteArray();
        return QStringLiteral("Запись не проиграть: на компьютере нет модулей воспроизведения GStreamer (%1)").arg(missing).toUtf8();
    }();
    // An empty reason becomes a null pointer, which is how callers are told that playback can
    // work.
    return reason.isEmpty() ? nullptr : reason.constData();
#endif
}

extern "C" Q_DECL_EXPORT AudioPlayback::Backend *trelk_audio_backend()
{
    return new MultimediaBackend;
}
