#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class TranscribeQueue;

// Finds the audio of an interview answer: the file of a job of this run, an earlier find, or the last
// recording the platform lists for the question, downloaded once into the project's media folder.
class AnswerAudio {
public:
    // The newest job of the queue (the program's when none is given) for the question whose file is
    // still there.
    static QCoro::Task<std::optional<QString>> local(QString questionId, TranscribeQueue *queue = nullptr);
    // Every failure gives nothing.
    static QCoro::Task<std::optional<QString>> resolve(QString projectId, QString questionId, TranscribeQueue *queue = nullptr);

    // "answer-" + the recording id + ".wav"; an id with anything but [A-Za-z0-9_-] is replaced by 16 hex
    // digits of its SHA-256, so no platform id shapes the path.
    static QString fileNameFor(const QString &recordingId);
};
