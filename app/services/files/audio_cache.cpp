/*
 * Finds a recording in the local cache or downloads it there. Disk work runs on a worker, and a
 * download gets its final name only once it is complete, so a file under that name can be taken as
 * a whole recording. Failures inside fetch end as an empty result, and exceptions are logged on
 * the way.
 */
#include "services/files/audio_cache.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/file_name.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

QString AudioCache::folder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-helper-audio"));
}

QString AudioCache::fileName(const QString &server, const QString &url, const QString &stamp)
{
    // "/files/a/7" becomes "files-a-7"; skipping empty parts avoids a leading dash. The cut to 120
    // characters bounds the name's length.
    QString base = url.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
    base = safeFileName(base.left(120));
    // The key covers the full path, so two paths that differ only after the cut still get
    // different names. The line breaks keep the parts apart: without them "a" + "bc" and "ab" +
    // "c" would hash alike.
    const QByteArray key = QCryptographicHash::hash((server + QLatin1Char('\n') + url + QLatin1Char('\n') + stamp).toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    return base + QLatin1Char('-') + QString::fromLatin1(key) + QStringLiteral(".wav");
}

QCoro::Task<std::optional<QString>> AudioCache::fetch(QString url, QString stamp)
{
    try {
        const AppSettings *settings = AppSettings::instance();
        const QString server = settings ? settings->serverUrl() : QString();
        const QString dir = folder();
        // Below the temporary folder, level by level: the cache's folder is one of the levels walked.
        const QString temp = QDir::tempPath();
        const QString place = QFileInfo(dir).fileName();
        const QString name = fileName(server, url, stamp);
        const QString target = QDir(dir).filePath(name);
        enum class Cached { missing, present, noFolder };
        // The folder is made before the lookup, so it is there when the download starts writing.
        auto offThread1 = onWorker([temp, place, name] {
            if (!files::makeFolderUnder(temp, place))
                return Cached::noFolder;
            return files::kindUnder(temp, place + QLatin1Char('/') + name) == files::Kind::File ? Cached::present : Cached::missing;
        });
        const Cached cached = co_await std::move(offThread1);
        if (cached == Cached::noFolder)
            co_return std::nullopt;
        if (cached == Cached::present)
            co_return target;
        // Downloaded under a name of its own, then put in place whole.
        const QString partialName = name + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part");
        const QString partial = QDir(dir).filePath(partialName);
        try {
            auto downloading = TrelkApi::downloadPath(url, partial);
            co_await std::move(downloading);
        } catch (...) {
            // C++ does not allow co_await inside a catch handler, so the removal is started
            // without waiting for it. The rethrown error reaches the outer handler, which logs it.
            runDetached(onWorker([temp, place, partialName] { (void)files::removeUnder(temp, place + QLatin1Char('/') + partialName); }),
                        "partial recording removal");
            throw;
        }
        auto offThread2 = onWorker([temp, place, partialName, name] {
            const QString from = place + QLatin1Char('/') + partialName;
            const QString to = place + QLatin1Char('/') + name;
            // If the rename fails, the partial file is dropped and a file already under the final
            // name counts as success. Another fetch may have put it there, and the name's key ties
            // it to the same server, path and stamp.
            if (files::renameUnder(temp, from, to))
                return true;
            (void)files::removeUnder(temp, from);
            return files::kindUnder(temp, to) == files::Kind::File;
        });
        const bool placed = co_await std::move(offThread2);
        if (!placed)
            co_return std::nullopt;
        co_return target;
    } catch (...) {
        logSwallowed("recording download");
        co_return std::nullopt;
    }
}
