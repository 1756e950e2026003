/*
 * Provides the path of a pinned frpc.exe, downloading it when it isn't there yet. `ensure` is the
 * entry: concurrent callers share one `Pending` job, whose `runPending` calls `download`. That
 * tries the update site and then GitHub, accepts an archive only if its SHA-256 matches the
 * built-in table, and has `install` unpack it on a worker. The shared job and the tables have no
 * lock, so calls must come from one thread.
 */
#include "services/demo_tunnel/frp_binary.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/platform_client/download_file.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/time_limit.h"
#include "services/projects/project_paths.h"
#include "services/shell/update_archive.h"
#include "services/shell/update_site.h"

#include <qcoro/qcorosignal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString upstreamDefault = QStringLiteral("https://github.com/fatedier/frp/releases/download");

// Returned by reference so that `setUpstreamForTesting` can replace the base for the whole
// process.
QString &upstream()
{
    static QString base = upstreamDefault;
    return base;
}

QHash<QString, QString> &digests()
{
    // SHA-256 of the frp 0.71.1 release assets, as the release publishes them.
    static QHash<QString, QString> table{
        {QStringLiteral("darwin_amd64.tar.gz"), QStringLiteral("8acb59b6fb998cc8d209d1373d90bf70fa5ec3efeb4dfbc7bda6ce3abd78cb45")},
        {QStringLiteral("darwin_arm64.tar.gz"), QStringLiteral("d15d0324b99e14619c9aa46e37f6db588c06a09be4bc6f7948890b6b61077842")},
        {QStringLiteral("linux_amd64.tar.gz"), QStringLiteral("1d9875210972a5d1a62b2dc4c48df45ab0af05d3ca1b5e494a014428259df803")},
        {QStringLiteral("linux_arm64.tar.gz"), QStringLiteral("8edf590b0c396fa42f9c147121a76af83cfc2002b08f5aef0ea1008c43482019")},
        {QStringLiteral("windows_amd64.zip"), QStringLiteral("b90074b2b6a1d792a7a40f085ac6d276bcab2d1bc60201f8a86ca53ce65ce821")},
        {QStringLiteral("windows_arm64.zip"), QStringLiteral("6c25afb4058f7708937db7064836fec593e941de0e6c2c255982335a9b16d370")},
    };
    return table;
}

const QString exeName = QStringLiteral("frpc.exe");

QCoro::Task<void> removeFrpFile(QString path)
{
    auto removing = onWorker([path] { (void)files::remove(path); });
    co_await std::move(removing);
}

// One GET into `target`, kept only when the status is 200, the size stays under the cap and the
// digest matches. Every other outcome leaves no file there and gives false.
QCoro::Task<bool> fetchChecked(QUrl url, QString target, QString expected)
{
    // Clears what an earlier, interrupted attempt may have left under this name.
    auto clearing = removeFrpFile(target);
    co_await std::move(clearing);
    try {
        HttpStream stream("GET", url, {});
        auto heading = stream.head();
        const int status = co_await std::move(heading);
        // A declared length over the cap ends the attempt before any of the body is read. The
        // header may be absent or wrong, so the loop counts the real bytes too.
        if (status != 200 || stream.contentLength() > FrpBinary::maxArchiveBytes)
            co_return false;
        // Written by a worker as it arrives; in place under its name only once whole and checked.
        DownloadFile saving(target);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 size = 0;
        for (;;) {
            auto reading = stream.next();
            const QByteArray chunk = co_await std::move(reading);
            // An empty chunk marks the end of the body.
            if (chunk.isEmpty())
                break;
            size += chunk.size();
            // Checked before the chunk is queued, so no more than the cap is ever handed to the
            // file. A refused chunk ends the transfer as well.
            if (size > FrpBinary::maxArchiveBytes || !saving.queue(chunk)) {
                stream.abort();
                co_return false;
            }
            hash.addData(chunk);
        }
        // `toHex` gives lower-case digits, so the expected digest must be lower-case too.
        if (size == 0 || QString::fromLatin1(hash.result().toHex()) != expected)
            co_return false;
        // Only a body that passed the check gets here; the earlier returns leave the download
        // uncommitted.
        auto placing = saving.commit();
        co_await std::move(placing);
        co_return true;
    } catch (const std::exception &) {
        logSwallowed("frpc download");
    }
    // Placed after the handler because C++ doesn't allow `co_await` inside a `catch` block.
    auto clearingAfter = removeFrpFile(target);
    co_await std::move(clearingAfter);
    co_return false;
}

// Puts a time limit on one source and turns an overrun into false, so that `download` can go on to
// the next source.
QCoro::Task<bool> fetchWithin(QUrl url, QString target, QString expected)
{
    bool got = false;
    try {
        // The lambda copies its arguments, so the fetch doesn't refer to this coroutine's frame.
        auto fetching = withinLimit(FrpBinary::fetchLimit, url, [url, target, expected] { return fetchChecked(url, target, expected); });
        got = co_await std::move(fetching);
    } catch (const NetworkException &) {
        logSwallowed("frpc download time limit");
    }
    // Removes the file again because a fetch cut off by the limit may not have reached its own
    // removal.
    if (!got) {
        auto clearing = removeFrpFile(target);
        co_await std::move(clearing);
    }
    co_return got;
}

// Unpacks the checked archive into a folder of its own beside it (the archive's names cannot leave
// it) and moves its first "frpc.exe" into place. Runs on a worker thread; "" on success.
QString install(const QString &archive, const QString &folder)
{
    const QString unpacked = QDir(folder).filePath(QStringLiteral("unpacked"));
    // A leftover from an interrupted install would mix with the new files, so failing to clear it
    // ends the install.
    if (!files::removeTree(unpacked))
        return QStringLiteral("не удалось очистить папку ") + QDir::toNativeSeparators(unpacked);
    QStringList names;
    try {
        names = files::unpackZip(archive, unpacked);
    } catch (const FileError &error) {
        (void)files::remove(archive);
        return error.text();
    }
    (void)files::remove(archive);
    // Compares only the last part of each name, as the program may sit in a subfolder:
    // "some/folder/frpc.exe" matches.
    const auto found = std::find_if(names.cbegin(), names.cend(),
                                    [](const QString &name) { return QFileInfo(name).fileName() == exeName; });
    const QString target = QDir(folder).filePath(exeName);
    QString failure;
    // One rename puts it in place, replacing whatever (a link included) stood at its name.
    if (found == names.cend())
        failure = QStringLiteral("в архиве frp нет frpc.exe");
    else if (!files::renameUnder(folder, QStringLiteral("unpacked/") + *found, exeName))
        failure = QStringLiteral("не удалось сохранить ") + QDir::toNativeSeparators(target);
    (void)files::removeTree(unpacked);
    return failure;
}

QCoro::Task<QString> download()
{
    auto finding = FrpBinary::folder();
    const QString folder = co_await std::move(finding);
    const QString target = QDir(folder).filePath(exeName);
    // The folder's name carries the version, so a file found here belongs to the wanted release
    // and no network is needed. A new version gets a new folder and with it a new download.
    auto looking = onWorker([target] { return files::kindOf(target) == files::Kind::File; });
    const bool present = co_await std::move(looking);
    if (present)
        co_return target;
    const QString suffix = FrpBinary::assetSuffix();
    const QString expected = FrpBinary::digest(suffix);
    if (expected.isEmpty())
        throw AppError(QStringLiteral("для этой системы (") + suffix + QStringLiteral(") frpc нет"));
    // `install` can unpack only zip archives, so a suffix that has a digest but is a tar.gz is
    // refused as well.
    if (!suffix.endsWith(QStringLiteral(".zip")))
        throw AppError(QStringLiteral("для этой системы (") + suffix + QStringLiteral(") frpc нет"));
    auto making = onWorker([folder] { return files::makeFolder(folder); });
    const bool made = co_await std::move(making);
    if (!made)
        throw FileError::notWritten(folder);

    const QString name = FrpBinary::assetName(suffix);
    const QString archive = QDir(folder).filePath(name + QStringLiteral(".download"));
    // Tried in this order, the second only if the first fails. Both must match the same digest, so
    // it makes no difference to the result which one delivered the archive.
    const QList<QUrl> sources{QUrl(update_site::baseUrl() + QStringLiteral("/downloads/tools/") + name),
                              QUrl(upstream() + QStringLiteral("/v") + FrpBinary::version + QLatin1Char('/') + name)};
    bool fetched = false;
    for (const QUrl &source : sources) {
        auto fetching = fetchWithin(source, archive, expected);
        fetched = co_await std::move(fetching);
        if (fetched)
            break;
    }
    if (!fetched)
        throw AppError(QStringLiteral("не удалось скачать frpc (") + QUrl(update_site::baseUrl()).host()
                       + QStringLiteral("/downloads/tools и GitHub недоступны или файл не сошёлся с контрольной суммой)"));

    // Unpacking blocks, so it runs on a worker; the failure comes back as text and is thrown here.
    auto installing = onWorker([archive, folder] { return install(archive, folder); });
    const QString failure = co_await std::move(installing);
    if (!failure.isEmpty())
        throw AppError(failure);
    co_return target;
}

// The download under way, shared by every caller until it ends.
struct Pending : QObject {
    Q_OBJECT
public:
    // Set before `done` is emitted. A caller that arrives after the signal must look at this
    // instead of waiting for it.
    bool finished = false;
    QString path;
    // Empty means success, and `path` is then valid.
    QString failure;
Q_SIGNALS:
    void done();
};

std::shared_ptr<Pending> &pending()
{
    static std::shared_ptr<Pending> current;
    return current;
}

// Holds the job by shared pointer, so it lives until the signal has been delivered even if no
// caller is left.
QCoro::Task<void> runPending(std::shared_ptr<Pending> job)
{
    try {
        auto downloading = download();
        job->path = co_await std::move(downloading);
    } catch (const std::exception &) {
        job->failure = failureText();
        // An empty text would read as success in `ensure`, so a failure always gets some words.
        if (job->failure.isEmpty())
            job->failure = QStringLiteral("не удалось получить frpc");
    }
    job->finished = true;
    // Cleared before the signal, so a caller that resumes with a failure and asks again starts a
    // new download instead of joining the finished one.
    if (pending() == job)
        pending().reset();
    Q_EMIT job->done();
}

} // namespace

QCoro::Task<QString> FrpBinary::ensure()
{
    // A copy of the pointer, which keeps the job readable after `runPending` has cleared the
    // shared slot.
    std::shared_ptr<Pending> job = pending();
    if (!job) {
        job = std::make_shared<Pending>();
        // Stored before the job starts: if it ended without suspending, it would clear the slot
        // itself, and storing afterwards would leave a finished job there for good.
        pending() = job;
        runDetached(runPending(job), "frpc download");
    }
    // Waiting on a job that has already finished would never end, because its signal has passed.
    if (!job->finished) {
        auto ending = qCoro(job.get(), &Pending::done);
        co_await std::move(ending);
    }
    if (!job->failure.isEmpty())
        throw AppError(job->failure);
    // A copy: every caller of the shared download gets the path.
    const QString path = job->path;
    co_return path;
}

QString FrpBinary::assetSuffix()
{
    // A missing variable or another value falls back to the amd64 build.
    const bool arm = qEnvironmentVariable("PROCESSOR_ARCHITECTURE").toUpper() == QStringLiteral("ARM64");
    return arm ? QStringLiteral("windows_arm64.zip") : QStringLiteral("windows_amd64.zip");
}

// With version 1.2.3 and "windows_amd64.zip" this gives "frp_1.2.3_windows_amd64.zip".
QString FrpBinary::assetName(const QString &suffix) { return QStringLiteral("frp_") + version + QLatin1Char('_') + suffix; }

// Empty for a suffix that isn't in the table, which `download` reports as an unsupported system.
QString FrpBinary::digest(const QString &suffix) { return digests().value(suffix); }

QCoro::Task<QString> FrpBinary::folder()
{
    auto finding = ProjectPaths::support();
    const QString support = co_await std::move(finding);
    co_return QDir(QDir(support).filePath(QStringLiteral("tools"))).filePath(QStringLiteral("frp-") + version);
}

// An empty base restores the default.
void FrpBinary::setUpstreamForTesting(const QString &base) { upstream() = base.isEmpty() ? upstreamDefault : base; }

// Adds or replaces the entry for the rest of the process; nothing here puts the former digest
// back.
void FrpBinary::setDigestForTesting(const QString &suffix, const QString &value) { digests()[suffix] = value; }

#include "frp_binary.moc"
