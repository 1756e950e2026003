/*
 * Holds the answer being composed for one question and delivers it through TrelkApi. The editing
 * calls change the file, the error or the dictation flag and announce it with notifyChanged; while
 * busy() holds, the file can be neither replaced nor removed. send and sendSpoken may still be
 * suspended when the object is destroyed, so each checks a QPointer before it touches the object
 * after its co_await.
 */
#include "ui/interviews/interview_answer_state.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

InterviewAnswerState::InterviewAnswerState(QString projectId, QString questionId, bool attachmentOnly, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _questionId(std::move(questionId)), _attachmentOnly(attachmentOnly)
{
}

bool InterviewAnswerState::empty(const QString &text) const { return !_file && text.trimmed().isEmpty(); }

bool InterviewAnswerState::canSend(const QString &text) const
{
    return !busy() && (_file || (!_attachmentOnly && !text.trimmed().isEmpty()));
}

void InterviewAnswerState::attach(const QString &path)
{
    if (busy() || path.isEmpty())
        return;
    _file = path;
    _error.clear();
    notifyChanged();
}

void InterviewAnswerState::dropped(const QStringList &paths)
{
    if (busy())
        return;
    // An empty list is refused like a list of two or more, and a file attached earlier stays
    // attached.
    if (paths.size() == 1) {
        attach(paths.first());
        return;
    }
    _error = QStringLiteral("Выберите один образец для этого ответа");
    notifyChanged();
}

void InterviewAnswerState::removeFile()
{
    if (busy() || !_file)
        return;
    _file.reset();
    notifyChanged();
}

void InterviewAnswerState::setDictating(bool on)
{
    if (_dictating == on)
        return;
    _dictating = on;
    notifyChanged();
}

QCoro::Task<void> InterviewAnswerState::send(QString text)
{
    if (_sending || _dictating)
        co_return;
    const QString trimmed = text.trimmed();
    // Repeats the test of canSend, so a call made without asking it first sends nothing either.
    // With attachmentOnly set, the text "ok" and no file stops here; a file with a blank comment
    // goes through.
    if (!_file && (_attachmentOnly || trimmed.isEmpty()))
        co_return;
    const QPointer<InterviewAnswerState> self(this);
    _sending = true;
    _error.clear();
    notifyChanged();
    try {
        if (_file) {
            auto sending = TrelkApi::answerWithFile(_projectId, _questionId, trimmed, *_file);
            co_await std::move(sending);
        } else {
            auto sending = TrelkApi::answerQuestion(_projectId, _questionId, trimmed);
            co_await std::move(sending);
        }
    } catch (...) {
        if (self) {
            _sending = false;
            _error = shownFailureText();
            notifyChanged();
        }
        co_return;
    }
    if (!self)
        co_return;
    _sending = false;
    // Success is told by sent alone, with no notifyChanged for the cleared flag.
    Q_EMIT sent();
}

QCoro::Task<void> InterviewAnswerState::sendSpoken(QString file)
{
    const QPointer<InterviewAnswerState> self(this);
    RecordingUploadOptions options;
    options.questionId = _questionId;
    options.server = true;
    auto uploading = TrelkApi::uploadRecording(_projectId, file, QStringLiteral("answer"), std::move(options));
    // _sending and _error are not touched on this path, so busy() does not cover a spoken upload.
    co_await std::move(uploading);
    if (self)
        Q_EMIT sent();
}
