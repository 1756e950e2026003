#pragma once

#include "core/worker.h"
#include "services/meetings/audio_recorder.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

// A scripted microphone for the voice notes (a dictation, a spoken idea): the WAV header is written at
// the start, as the system's recorder does, and the rest at the stop.
namespace testvoice {

struct Stage {
    int bytes = 4096; // the file's size once stopped, the header's 44 bytes counted
    bool permission = true;
    QString startFailure;
    QStringList started;
    // The recorder's level callback while a reading is awaited.
    std::function<void(double)> reading;
};

inline Stage &stage()
{
    static Stage scripted;
    return scripted;
}

class Recorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return stage().permission; }
    QCoro::Task<QList<InputDevice>> listInputDevices() override { co_return {}; }
    QCoro::Task<void> start(RecordConfig config, QString path) override
    {
        if (!stage().startFailure.isEmpty())
            throw std::runtime_error(stage().startFailure.toStdString());
        stage().started << path;
        _path = path;
        const QByteArray header = wavHeader(config.sampleRate, config.channels, 0);
        auto writing = onWorker([path, header] {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(header);
        });
        co_await std::move(writing);
    }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        const QString path = _path;
        const QByteArray bytes(std::max(0, stage().bytes - 44), '\x05');
        auto writing = onWorker([path, bytes] {
            QFile file(path);
            if (file.open(QIODevice::Append))
                file.write(bytes);
        });
        co_await std::move(writing);
        co_return path;
    }
    void onAmplitude(std::chrono::milliseconds, std::function<void(double)> reading, std::function<void(QString)>) override
    {
        stage().reading = std::move(reading);
    }
    void cancelAmplitude() override { stage().reading = nullptr; }

private:
    QString _path;
};

} // namespace testvoice
