/*
 * Captures the primary screen on the calling thread, then encodes and stores it on a worker. The
 * pixmap is turned into a QImage first, since a QImage can be used outside the UI thread.
 */
#include "ui/designs/screen_shot.h"

#include "core/files.h"
#include "core/worker.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QCoro::Task<std::optional<QString>> designScreenShot(QString folder)
{
    const QString dir = folder;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        co_return std::nullopt;
    // The grab itself belongs to the UI thread; encoding and writing go to the worker.
    const QImage image = screen->grabWindow(0).toImage();
    const QString name = QStringLiteral("shot-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".png");
    auto saving = onWorker([dir, name, image]() -> std::optional<QString> {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The checks run left to right, so the folder is made only once there is a usable PNG; a
        // failed capture leaves no empty folder behind.
        if (image.isNull() || !image.save(&buffer, "PNG") || bytes.size() <= 512 || !files::makeFolder(dir))
            return std::nullopt;
        const QString path = QDir(dir).filePath(name);
        return files::replace(path, bytes) ? std::optional(path) : std::nullopt;
    });
    const std::optional<QString> path = co_await std::move(saving);
    co_return path;
}
