#pragma once

#include "core/hook.h"
#include "core/notifier.h"
#include "services/meetings/meeting_video.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The project's local meeting recordings grouped by day, newest first; reloads when a recording ends.
class ConfRecordingsState : public Notifier {
    Q_OBJECT
public:
    struct Day {
        QString heading;
        QList<ConfRecording> recordings;
    };
    struct Ui {
        // The delete question; true for "Удалить".
        std::function<QCoro::Task<bool>(ConfRecording recording)> confirmDelete;
        std::function<void(QString text, int ms)> snack;
    };
    struct Hooks {
        // Opens a video in the system's player (the files' opener installs it); false when it did not.
        Hook<bool(QString path)> open;
    };
    static Hooks &hooks();

    ConfRecordingsState(QString projectId, Ui ui, ConfVideo *video = &ConfVideo::instance(), QObject *parent = nullptr);

    void start();
    bool loaded() const { return _loaded; }
    const QList<ConfRecording> &recordings() const { return _recordings; }
    QList<Day> days() const;

    QCoro::Task<void> load();
    QCoro::Task<void> _remove(ConfRecording recording);
    QCoro::Task<void> play(ConfRecording recording);

    // "5 марта 2026": a day group's key and heading.
    static QString dayHeading(const QDateTime &time);
    // The second line of a recording's card.
    static QString detailLine(const ConfRecording &recording);

private:
    void _onRecorder();

    QString _projectId;
    Ui _ui;
    ConfVideo *_video;
    QList<ConfRecording> _recordings;
    bool _loaded = false;
    int _loads = 0;
    int _shown = 0;
};

// The record button's logic: start and stop, and the source switch when the host's flag changes.
class ConfRecordButtonState : public Notifier {
    Q_OBJECT
public:
    ConfRecordButtonState(QString projectId, QString conferenceId, QString title, bool wholeScreen,
                          std::function<void(QString)> snack, ConfVideo *video = &ConfVideo::instance(), QObject *parent = nullptr);

    ConfVideo &video() const { return *_video; }
    bool wholeScreen() const { return _wholeScreen; }
    // The host's new values; a new whole-screen flag switches the source.
    void update(QString title, bool wholeScreen);
    QCoro::Task<void> _toggle();

    // "весь экран — идёт ваш показ" or "окно встречи: ..."
    static QString sourceText(bool wholeScreen);
    // "m:ss", minutes not padded.
    static QString elapsedText(std::chrono::milliseconds elapsed);

private:
    QString _projectId;
    QString _conferenceId;
    QString _title;
    bool _wholeScreen;
    std::function<void(QString)> _snack;
    ConfVideo *_video;
};
