/*
 * Serves a recording from a local folder and downloads it on a miss. The file name is derived from
 * the recording's kind and id, so a later request finds the same file. path() does its folder and
 * file work on a worker, awaits the download in between, and lets the final name appear only by a
 * rename.
 */
#include "services/interviews/interview_audio.h"

#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

namespace {

QString safePart(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    // The first 16 hex digits are 64 bits of the hash. Equal text gives equal digits, so the
    // cached copy is found again on the next request.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The path to write, or none when the folder cannot be made or the path would leave it; `ready` when a
// complete copy is already there.
struct Target {
    std::optional<QString> path;
    bool ready = false;
};

} // namespace

QString InterviewAudio::folder() { return QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-helper-audio")); }

QString InterviewAudio::fileName(const Json &recording)
{
    return safePart(json::scalarText(recording, "kind")) + QLatin1Char('-') + safePart(json::scalarText(recording, "id"))
           + QStringLiteral(".wav");
}

QCoro::Task<std::optional<QString>> InterviewAudio::path(QString projectId, Json recording)
{
    const QString dir = folder();
    const QString name = fileName(recording);
    auto finding = onWorker([dir, name] {
        Target target;
        if (!files::makeFolder(dir))
            return target;
        target.path = files::inside(dir, name);
        // Presence under the final name is what counts as complete, because path() writes a
        // download to the ".part" name first. Writing directly to the final name would break this
        // test.
        target.ready = target.path && files::kindOf(*target.path) == files::Kind::File;
        return target;
    });
    const Target target = co_await std::move(finding);
    if (!target.path)
        co_return std::nullopt;
    if (target.ready)
        co_return target.path;
    const QString file = *target.path;
    const QString part = file + QStringLiteral(".part");
    auto downloading = bestEffort(TrelkApi::downloadRecording(projectId, json::scalarText(recording, "id"), part), "recording download");
    const bool fetched = co_await std::move(downloading);
    // The lambda takes copies, since it runs on a worker. One step handles both failures: if the
    // download or the rename failed, the partial file is removed and the caller gets nothing.
    auto placing = onWorker([fetched, part, file] {
        if (fetched && files::rename(part, file))
            return true;
        files::remove(part);
        return false;
    });
    const bool placed = co_await std::move(placing);
    if (!placed)
        co_return std::nullopt;
    co_return file;
}
