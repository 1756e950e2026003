#include "platform/screen_grab.h"

#include <QtGlobal>

namespace screengrab {

QString ffmpegFileName() { return QStringLiteral("ffmpeg"); }

QString ffmpegInstallCommand() { return QStringLiteral("sudo apt install ffmpeg"); }

QStringList videoInput(int framerate, std::optional<quint64> windowId)
{
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-framerate"), QString::number(framerate)};
    if (windowId)
        arguments << QStringLiteral("-window_id") << QString::number(*windowId);
    const QString display = qEnvironmentVariable("DISPLAY");
    arguments << QStringLiteral("-i") << (display.isEmpty() ? QStringLiteral(":0") : display);
    return arguments;
}

QStringList listSourcesArgs() { return {QStringLiteral("-hide_banner"), QStringLiteral("-sources"), QStringLiteral("pulse")}; }

QString firstSource(const QByteArray &out, const QByteArray &) { return firstPulseSource(QString::fromUtf8(out)); }

QStringList audioInput(const QString &source) { return {QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"), source}; }

} // namespace screengrab
