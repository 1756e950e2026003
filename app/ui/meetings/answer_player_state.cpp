/*
 * Looks up the audio file of one answer in the background, measures it, and then answers questions
 * about its playback. The lookup starts in the constructor and ends with one notification. Later
 * notifications are passed on from the shared AudioPlayback.
 */
#include "ui/meetings/answer_player_state.h"

#include "core/detached.h"
#include "core/worker.h"
#include "services/meetings/answer_audio.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/wav_tools.h"

#include <QPointer>

AnswerPlayerState::AnswerPlayerState(QString projectId, QString questionId, TranscribeQueue *queue, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _questionId(std::move(questionId))
{
    connect(&AudioPlayback::instance(), &Notifier::changed, this, [this] { notifyChanged(); });
    // The lambda captures nothing: its arguments are copied into the coroutine, which outlives the
    // lambda object.
    runDetached(
        [](QPointer<AnswerPlayerState> self, QString projectId, QString questionId, TranscribeQueue *queue) -> QCoro::Task<void> {
            auto finding = AnswerAudio::resolve(projectId, questionId, queue);
            const std::optional<QString> path = co_await std::move(finding);
            qint64 total = 0;
            if (path) {
                const QString file = *path;
                auto measuring = onWorker([file] { return wavDuration(file); });
                total = co_await std::move(measuring);
            }
            // The widget may have been closed during the waits, taking this object with it.
            if (!self)
                co_return;
            self->_path = path;
            self->_totalMs = total;
            self->_loading = false;
            self->notifyChanged();
        }(QPointer<AnswerPlayerState>(this), _projectId, _questionId, queue),
        "answer audio");
}

bool AnswerPlayerState::playing() const
{
    return _path && AudioPlayback::instance().isPlaying(*_path);
}

qint64 AnswerPlayerState::positionMs() const
{
    if (!playing())
        return 0;
    const qint64 elapsed = AudioPlayback::instance().elapsedMs();
    // With a total of 60000 ms, an elapsed 60200 is reported as 60000; with total 0 it stays
    // 60200.
    return _totalMs > 0 ? std::min(elapsed, _totalMs) : elapsed;
}

void AnswerPlayerState::toggle()
{
    if (_path)
        AudioPlayback::instance().toggle(*_path);
}
