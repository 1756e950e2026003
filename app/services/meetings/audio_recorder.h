#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One capture device as the system lists it.
struct InputDevice {
    QString id;
    QString label;
    bool operator==(const InputDevice &) const = default;
};

// How a recording is made: the same for every recording of the program.
struct RecordConfig {
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 128000;
    std::optional<InputDevice> device; // none: the system's default input
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    bool pauseOnInterruption = true;
};

// The system's audio recorder: one file at a time, with amplitude readings. Each call may throw with a
// text for the user (std::runtime_error or AppError). Made by `create`, which tests replace.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    virtual QCoro::Task<bool> hasPermission() = 0;
    virtual QCoro::Task<QList<InputDevice>> listInputDevices() = 0;
    virtual QCoro::Task<void> start(RecordConfig config, QString path) = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    // The written file's path, or none.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Readings in dBFS every `interval` while it records; `failed` ends them, and tells of a recording
    // that broke (its stream went, a write failed). One subscription at a
    // time: a new one replaces the old, `cancelAmplitude` ends it (also from inside a handler).
    virtual void onAmplitude(std::chrono::milliseconds interval, std::function<void(double dbfs)> reading,
                             std::function<void(QString)> failed) = 0;
    virtual void cancelAmplitude() = 0;
    // A write failed: the file lacks samples that were captured, so it is no whole recording.
    virtual bool cut() const { return false; }

    using Factory = std::function<std::unique_ptr<AudioRecorder>()>;
    static std::unique_ptr<AudioRecorder> create();
    // Replaces what `create` makes (an empty factory brings the system's recorder back).
    static void setFactory(Factory factory);
};

// Closes a recording that its start no longer wants (a stop came while the device opened, its owner
// went) and removes its file: nothing of it stays behind and nothing is reported.
QCoro::Task<void> discardRecording(std::unique_ptr<AudioRecorder> recorder, QString path);

// What the library app_audio captures: raw 16-bit little-endian PCM of one device, pushed as it comes
// on the thread that started it. Everything else (the file, the levels) is the module's.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual QList<InputDevice> devices() = 0;
    // Starts capturing `deviceId` (empty: the default) at the rate and channels given; an error text,
    // empty when it runs. `failed` tells of a stream that broke while running.
    virtual QString start(const QString &deviceId, int sampleRate, int channels, std::function<void(const QByteArray &)> data,
                          std::function<void(const QString &)> failed) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};
using AudioCaptureEntry = AudioCapture *(*)();
inline constexpr char audioCaptureEntryName[] = "trelk_audio_capture";

// The level of 16-bit little-endian PCM in dBFS (its loudest sample); -160 for silence or no samples.
double pcmPeakDbfs(const QByteArray &pcm);
// A canonical 44-byte WAV header of 16-bit PCM holding `dataBytes` bytes of samples.
QByteArray wavHeader(int sampleRate, int channels, quint32 dataBytes);
