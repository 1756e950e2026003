#include "services/files/audio_cache.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/file_name.h"
#include "core/files.h"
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
    QString base = url.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
    base = safeFileName(base.left(120));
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
        const QString target = QDir(dir).filePath(fileName(server, url, stamp));
        enum class Cached { missing, present, noFolder };
        auto offThread1 = onWorker([dir, target] {
            if (!files::makeFolder(dir))
                return Cached::noFolder;
            return files::kindOf(target) == files::Kind::File ? Cached::present : Cached::missing;
        });
        const Cached cached = co_await std::move(offThread1);
        if (cached == Cached::noFolder)
            co_return std::nullopt;
        if (cached == Cached::present)
            co_return target;
        // Downloaded under a name of its own, then put in place whole.
        const QString partial = target + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part");
        try {
            auto downloading = TrelkApi::downloadPath(url, partial);
            co_await std::move(downloading);
        } catch (...) {
            runDetached(onWorker([partial] { (void)files::remove(partial); }), "partial recording removal");
            throw;
        }
        auto offThread2 = onWorker([partial, target] {
            if (files::rename(partial, target))
                return true;
            (void)files::remove(partial);
            return files::kindOf(target) == files::Kind::File;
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
