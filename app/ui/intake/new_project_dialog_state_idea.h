#pragma once

#include "services/meetings/voice_note.h"

#include <QString>

#include <qcoro/qcorotask.h>

class NewProjectDialogState;

// The new project's idea, typed or spoken: recorded, transcribed into the text, and its last recording
// uploaded into the new project once it is made.
class NewProjectDialogIdea {
public:
    explicit NewProjectDialogIdea(NewProjectDialogState &owner);

    QString idea() const { return _idea; }
    void setIdea(const QString &idea);

    void startRecord();
    void stopRecord();
    void retryTranscribe();
    // The recording, its meter and silence, the transcription's progress and error; the last
    // recording (`recorded()`) is the one uploaded. Dropping it ends a running recording; its file
    // stays where it was written.
    const VoiceNote &voice() const { return _voice; }

    // The recording at `audio` into the project's interview folder, unless it is too short to hold
    // anything; a failed upload is logged and dropped.
    static QCoro::Task<void> uploadRecording(QString projectId, QString audio);

    // "trelk-helper-idea" in the system's temporary folder.
    static QString recordFolder();

private:
    QCoro::Task<void> _startRecord();
    QCoro::Task<void> _stopRecord();
    QCoro::Task<void> _transcribe();

    NewProjectDialogState &_owner;
    QString _idea;
    VoiceNote _voice;
};
