#pragma once

#include "core/notifier.h"

#include <QElapsedTimer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QTimer;

// Plays one local recording at a time for the whole program, through Qt Multimedia. Starting another
// file stops the first; leaving a screen does not stop playback.
class AudioPlayback : public Notifier {
    Q_OBJECT
public:
    // What actually makes the sound; tests install a sink of their own.
    class Backend {
    public:
        virtual ~Backend() = default;
        // Starts the file; `ended` is called once when it has played out or failed to play.
        virtual void play(const QString &path, std::function<void()> ended) = 0;
        virtual void stop() = 0;
        // The file's playing time as its decoder reads it, in milliseconds; 0 when unknown.
        virtual QCoro::Task<qint64> durationOf(QString path) = 0;
    };

    static AudioPlayback &instance();
    // Replaces the backend (nullptr brings Qt Multimedia back); stops what plays.
    static void setBackend(std::unique_ptr<Backend> backend);

    // Stops the file when it is the one playing, otherwise plays it (a WAV is repaired first).
    void toggle(const QString &path);
    void stop();
    bool isPlaying(const QString &path) const { return !_current.isEmpty() && _current == path; }
    QString current() const { return _current; }
    qint64 elapsedMs() const { return _current.isEmpty() ? 0 : _started.elapsed(); }
    // WAV from its header, any other kind from its decoder.
    QCoro::Task<qint64> durationOf(QString path);

    static constexpr int tickMs = 250;

private:
    AudioPlayback();
    Backend &backend();
    void ended(quint64 run);

    std::unique_ptr<Backend> _backend;
    QString _current;
    QElapsedTimer _started;
    QTimer *_ticker;
    quint64 _run = 0;
};
