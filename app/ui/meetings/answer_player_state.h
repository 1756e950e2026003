#pragma once

#include "core/notifier.h"

#include <QString>

#include <optional>

class TranscribeQueue;

// The recorded answer to one interview question: found once (locally or from the platform) and
// followed through the program's one playback.
class AnswerPlayerState : public Notifier {
    Q_OBJECT
public:
    // `queue`: where this run's answers are looked for (nullptr: the program's queue).
    AnswerPlayerState(QString projectId, QString questionId, TranscribeQueue *queue = nullptr, QObject *parent = nullptr);

    bool loading() const { return _loading; }
    const std::optional<QString> &path() const { return _path; }
    bool playing() const;
    qint64 totalMs() const { return _totalMs; }
    // The playback's elapsed time while this answer plays, never past a known total; else zero.
    qint64 positionMs() const;
    void toggle();

private:
    QString _projectId;
    QString _questionId;
    bool _loading = true;
    std::optional<QString> _path;
    qint64 _totalMs = 0;
};
