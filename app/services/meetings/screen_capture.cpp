/*
 * Answers the questions about screen-recording permission and window state with fixed values, and
 * takes pictures of the primary screen. captureScreen grabs the picture on the calling thread,
 * hands the folder, the PNG encoding and the writing to a worker, and awaits its yes or no.
 */
#include "services/meetings/screen_capture.h"

#include "method_channel.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/shell/notices.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace {

// The size must exceed this: a PNG of 512 bytes is refused, one of 513 is written.
constexpr qint64 leastShotBytes = 512;

} // namespace

QCoro::Task<bool> ScreenCapturePermission::granted()
{
    co_return true;
}

QCoro::Task<void> ScreenCapturePermission::openSettings()
{
    // Without a program messenger the request is dropped silently; with one, the call's result is
    // discarded.
    if (Messenger *messenger = Notices::programMessenger())
        (void)MethodChannel(QStringLiteral("trelk/screen_capture"), *messenger).invokeMethod(QStringLiteral("openSettings"));
    co_return;
}

QCoro::Task<bool> ScreenCapturePermission::reset()
{
    co_return false;
}

QCoro::Task<bool> ScreenCapturePermission::setFullscreen()
{
    co_return false;
}

QCoro::Task<std::optional<AppWindowFrame>> ScreenCapturePermission::windowFrame()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> captureScreen(QString directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("shot-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    QScreen *screen = QGuiApplication::primaryScreen();
    // The grab belongs to the UI thread; the encoding and the file do not.
    const QImage picture = screen ? screen->grabWindow(0).toImage() : QImage();
    // The captures are copies, so the worker depends on nothing in this frame. With no primary
    // screen the picture is null, and the answer is false after the folder has been made.
    auto saving = onWorker([directory, path, picture]() -> bool {
        if (!files::makeFolder(directory) || picture.isNull())
            return false;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG"))
            return false;
        // A blank picture is no shot: it is not left in the folder either.
        return bytes.size() > leastShotBytes && files::replace(path, bytes);
    });
    const bool saved = co_await std::move(saving);
    co_return saved ? std::optional<QString>(path) : std::nullopt;
}
