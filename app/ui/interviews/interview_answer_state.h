#pragma once

#include "core/notifier.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// One interview question answered by hand: a typed or dictated text, a file with a comment, or a
// spoken answer that the platform transcribes. With `attachmentOnly` (an answered question) only a file
// can be added, the text being its comment.
class InterviewAnswerState : public Notifier {
    Q_OBJECT
public:
    InterviewAnswerState(QString projectId, QString questionId, bool attachmentOnly, QObject *parent = nullptr);

    bool attachmentOnly() const { return _attachmentOnly; }
    const std::optional<QString> &file() const { return _file; }
    bool sending() const { return _sending; }
    bool dictating() const { return _dictating; }
    bool busy() const { return _sending || _dictating; }
    const QString &error() const { return _error; }
    // No file and no text.
    bool empty(const QString &text) const;
    bool canSend(const QString &text) const;

    void attach(const QString &path);
    // A drop names exactly one file; anything else is refused with a text.
    void dropped(const QStringList &paths);
    void removeFile();
    void setDictating(bool on);

    // Sends the text (trimmed), or the file with it as the comment; `sent` on success, else the error
    // stays and so do the text and the file.
    QCoro::Task<void> send(QString text);
    // The spoken answer for the platform to transcribe; a failure is thrown on to the dictation button,
    // which keeps the recording for a retry.
    QCoro::Task<void> sendSpoken(QString file);

Q_SIGNALS:
    void sent();

private:
    QString _projectId;
    QString _questionId;
    bool _attachmentOnly;
    std::optional<QString> _file;
    bool _sending = false;
    bool _dictating = false;
    QString _error;
};
