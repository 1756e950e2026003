#pragma once

#include "core/notifier.h"

#include <QElapsedTimer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class LazyLibrary;
class QTimer;

// Plays one local recording at a time for the whole program, through Qt Multimedia, which the library
// app_audio holds and the first playback or measure loads off the UI thread. Starting another file
// stops the first; leaving a screen does not stop playback.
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
    // Replaces the library Qt Multimedia's backend is loaded from (nullptr: app_audio); tests name one
    // that is not there. Drops the backend.
    static void setLibrary(std::shared_ptr<LazyLibrary> library);

    // Stops the file when it is the one playing, otherwise plays it. A WAV of the program's own is repaired
    // first; anyone else's is played from a repaired copy, removed when the playback ends.
    void toggle(const QString &path);
    void stop();
    bool isPlaying(const QString &path) const { return !_current.isEmpty() && _current == path; }
    QString current() const { return _current; }
    qint64 elapsedMs() const { return _current.isEmpty() ? 0 : _started.elapsed(); }
    // Why the file could not be played the last time it was asked for; empty when it could.
    QString failure(const QString &path) const { return path == _failedPath ? _failure : QString(); }
    // WAV from its header, any other kind from its decoder.
    QCoro::Task<qint64> durationOf(QString path);

    static constexpr int tickMs = 250;

private:
    AudioPlayback();
    // The backend, loading its library on a worker the first time; nullptr, with `_loadFailure` set,
    // when the library cannot be loaded.
    QCoro::Task<Backend *> backend();
    QCoro::Task<void> play(QString path, quint64 run);
    void ended(quint64 run);
    // Removes a copy made for playing, off the UI thread.
    static void forget(const QString &copy);

    std::unique_ptr<Backend> _backend;
    std::shared_ptr<LazyLibrary> _library;
    QString _current;
    QString _copy;
    QString _loadFailure;
    QString _failedPath;
    QString _failure;
    QElapsedTimer _started;
    QTimer *_ticker;
    quint64 _run = 0;
};
