#pragma once

#include <QString>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QProgressBar;
class QPushButton;

// A play and stop bar for one local audio file, following the program's one playback.
class AudioPlayerBar : public QWidget {
    Q_OBJECT
public:
    // `durationMs` below 1: no progress bar, the position alone.
    AudioPlayerBar(QString path, qint64 durationMs, QString title, QWidget *parent = nullptr);

    // "m:ss".
    static QString clock(qint64 ms);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();

    QString _path;
    qint64 _duration;
    QPushButton *_button;
    QProgressBar *_progress = nullptr;
    QLabel *_time;
    ElidedLabel *_failure;
};
