/*
 * Starts downloads of environment files and keeps their records in a hash keyed by project,
 * environment and path. Each record is shared between the hash and its coroutine, which writes
 * progress and then either done or error into it, emitting changed() for listeners. Callers get
 * copies, so they have to ask again through of() or all() to see newer values. Finished and failed
 * records stay until start() replaces them.
 */
#include "services/projects/pod_downloads.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"

#include <QPointer>

#include <exception>

namespace {

QCoro::Task<void> runDownload(std::shared_ptr<PodDownload> download, PodDownloads *owner)
{
    // The coroutine may outlive its owner: the record stays alive through its own shared
    // reference, and the guarded pointer turns null, so no signal is emitted on a deleted object.
    QPointer<PodDownloads> self(owner);
    std::exception_ptr failure;
    try {
        DataFileProgress progress = [download, self](qint64 received, qint64 total) {
            download->received = received;
            download->total = total;
            if (self)
                Q_EMIT self->changed();
        };
        QCoro::Task<void> transfer = TrelkApi::downloadDataFile(download->projectId, download->path, download->localPath,
                                                                download->env, std::move(progress));
        co_await std::move(transfer);
        download->done = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // An empty error would read as still running.
        const QString text = ErrorSubject::fromException(failure).text.trimmed();
        download->error = text.isEmpty() ? QStringLiteral("неизвестная ошибка") : text;
    }
    if (self)
        Q_EMIT self->changed();
}

} // namespace

PodDownloads &PodDownloads::instance()
{
    static PodDownloads *shared = new PodDownloads;
    return *shared;
}

QString PodDownloads::key(const QString &projectId, const QString &env, const QString &path)
{
    return projectId + QLatin1Char('|') + env + QLatin1Char('|') + path;
}

std::optional<PodDownload> PodDownloads::of(const QString &projectId, const QString &env, const QString &path) const
{
    const auto found = _downloads.value(key(projectId, env, path));
    return found ? std::optional<PodDownload>(*found) : std::nullopt;
}

QList<PodDownload> PodDownloads::all() const
{
    QList<PodDownload> out;
    for (const auto &download : _downloads)
        out << *download;
    return out;
}

PodDownload PodDownloads::start(const QString &env, const QString &path, const QString &projectId, const QString &file)
{
    const QString id = key(projectId, env, path);
    // While a download of this key runs, its record is returned and `file` is ignored. A done or
    // failed one is replaced by a fresh record.
    if (const auto running = _downloads.value(id); running && running->running())
        return *running;
    auto download = std::make_shared<PodDownload>();
    download->projectId = projectId;
    download->env = env;
    download->path = path;
    download->localPath = file;
    _downloads.insert(id, download);
    notifyChanged();
    // The record is inserted and announced first, because the task runs at once up to its first
    // suspension.
    runDetached(runDownload(download, this), "environment file download");
    return *download;
}
