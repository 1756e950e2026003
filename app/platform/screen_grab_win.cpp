#include "platform/screen_grab.h"

namespace screengrab {

QString ffmpegFileName() { return QStringLiteral("ffmpeg.exe"); }

QString ffmpegInstallCommand() { return QStringLiteral("winget install Gyan.FFmpeg"); }

// The window goes by its title: gdigrab finds no window by id.
QStringList videoInput(int framerate, std::optional<quint64> windowId)
{
    return {QStringLiteral("-f"), QStringLiteral("gdigrab"), QStringLiteral("-framerate"), QString::number(framerate),
            QStringLiteral("-i"), windowId ? QStringLiteral("title=Trelk Helper") : QStringLiteral("desktop")};
}

QStringList listSourcesArgs()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-list_devices"), QStringLiteral("true"), QStringLiteral("-f"),
            QStringLiteral("dshow"), QStringLiteral("-i"), QStringLiteral("dummy")};
}

QString firstSource(const QByteArray &, const QByteArray &err) { return firstDshowAudio(QString::fromUtf8(err)); }

QStringList audioInput(const QString &source) { return {QStringLiteral("-f"), QStringLiteral("dshow"), QStringLiteral("-i"), QStringLiteral("audio=") + source}; }

} // namespace screengrab
