/*
 * Looks for the audio of an interview answer in order of cost: files of jobs in the transcription
 * queue, then a path remembered from an earlier find, then the platform's list of recordings. A
 * recording found on the platform is downloaded into the project's media folder unless it is there
 * already, and its path is remembered under project and question. Disk checks run on a worker, and
 * a remembered path is checked on the disk again before it is returned.
 */
#include "services/meetings/answer_audio.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/meetings/transcribe_queue.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/local_store.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

namespace {

// Project and question → the local path found for it; never cleared.
QHash<QString, QString> &answerCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

bool isAudioFile(const QString &path)
{
    return files::kindOf(path) == files::Kind::File;
}

// The recording's path in the media folder, downloaded when missing. A download goes to a ".part" file
// renamed when whole, so a cut leaves nothing that a later look would take for the answer.
QCoro::Task<std::optional<QString>> fetched(QString projectId, QString recordingId)
{
    auto placing = LocalStore::mediaDir(projectId);
    const QString media = co_await std::move(placing);
    const QString name = AnswerAudio::fileNameFor(recordingId);
    // Yields the path within the media folder and whether a file is there. No path ends the search
    // with nothing, before any download.
    auto checking = onWorker([media, name]() -> std::pair<std::optional<QString>, bool> {
        const std::optional<QString> path = files::inside(media, name);
        return {path, path && isAudioFile(*path)};
    });
    const auto [path, present] = co_await std::move(checking);
    if (!path)
        co_return std::nullopt;
    if (present)
        co_return path;
    const QString target = *path;
    const QString part = target + QStringLiteral(".part");
    // The exception is carried out of the handler because C++ allows no co_await inside a catch
    // block, and the partial file has to be removed on a worker.
    std::exception_ptr failure;
    try {
        auto loading = TrelkApi::downloadRecording(projectId, recordingId, part);
        co_await std::move(loading);
        auto renaming = onWorker([part, target] {
            if (!files::rename(part, target))
                throw FileError::notReplaced(target);
        });
        co_await std::move(renaming);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The result of the removal is dropped, so the caller gets the download's or the rename's
        // own error.
        auto clearing = onWorker([part] { (void)files::remove(part); });
        co_await std::move(clearing);
        std::rethrow_exception(failure);
    }
    // The platform has this recording already: it is no upload of this computer's.
    auto marking = LocalStore::markUploaded(projectId, target, recordingId);
    co_await std::move(marking);
    co_return target;
}

} // namespace

QString AnswerAudio::fileNameFor(const QString &recordingId)
{
    // The id "rec_12" gives "answer-rec_12.wav", while "a/b" or an empty id fails the pattern and
    // gets the hash form. The same id gives the same name each time, which is how a later call
    // finds the earlier download.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString id = plain.match(recordingId).hasMatch()
                           ? recordingId
                           : QString::fromLatin1(QCryptographicHash::hash(recordingId.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return QStringLiteral("answer-") + id + QStringLiteral(".wav");
}

QCoro::Task<std::optional<QString>> AnswerAudio::local(QString questionId, TranscribeQueue *queue)
{
    if (questionId.isEmpty())
        co_return std::nullopt;
    const TranscribeQueue &jobs = queue ? *queue : TranscribeQueue::instance();
    // The paths are copied out here, so the worker below gets only strings and never touches the
    // queue's jobs.
    QStringList candidates;
    for (auto it = jobs.jobs().crbegin(); it != jobs.jobs().crend(); ++it)
        if ((*it)->questionId == questionId)
            candidates << (*it)->file;
    if (candidates.isEmpty())
        co_return std::nullopt;
    // Candidates stand in reverse queue order, so a later job whose file is gone gives way to an
    // earlier one for the same question.
    auto looking = onWorker([candidates]() -> std::optional<QString> {
        for (const QString &file : candidates)
            if (isAudioFile(file))
                return file;
        return std::nullopt;
    });
    co_return co_await std::move(looking);
}

QCoro::Task<std::optional<QString>> AnswerAudio::resolve(QString projectId, QString questionId, TranscribeQueue *queue)
{
    auto looking = local(questionId, queue);
    const std::optional<QString> own = co_await std::move(looking);
    if (own)
        co_return own;
    if (questionId.isEmpty())
        co_return std::nullopt;
    // The line break keeps the two ids apart: without it "a" with "bc" and "ab" with "c" would
    // share one entry.
    const QString key = projectId + QLatin1Char('\n') + questionId;
    const QString cached = answerCache().value(key);
    if (!cached.isEmpty()) {
        // The file may have been deleted since it was remembered. The search then goes on to the
        // platform, and a new find overwrites the entry.
        auto checking = onWorker([cached] { return isAudioFile(cached); });
        const bool present = co_await std::move(checking);
        if (present)
            co_return cached;
    }
    try {
        auto listing = TrelkApi::recordings(projectId);
        const QList<Json> recordings = co_await std::move(listing);
        QString recordingId;
        // There is no break, so the last match wins: with answers 4 and 9 listed in that order, 9
        // is taken.
        for (const Json &recording : recordings)
            if (json::string(recording, "kind") == QLatin1String("answer") && json::scalarText(recording, "question_id") == questionId)
                recordingId = json::scalarText(recording, "id");
        if (recordingId.isEmpty())
            co_return std::nullopt;
        auto fetching = fetched(projectId, recordingId);
        const std::optional<QString> path = co_await std::move(fetching);
        if (path)
            answerCache().insert(key, *path);
        co_return path;
    } catch (...) {
        // Nothing was remembered for a failed attempt, so the next call asks the platform again.
        logSwallowed("answer audio");
        co_return std::nullopt;
    }
}
