#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// How ffmpeg grabs this system's screen and a microphone: the screen grabber and its input, the way to
// list the sound sources and the first of them, the sound input's arguments.
namespace screengrab {

// ffmpeg's file name on the PATH.
QString ffmpegFileName();
// The command that installs ffmpeg here.
QString ffmpegInstallCommand();
// The screen's input arguments at `framerate`: the whole screen, or the program's window when its id is given.
QStringList videoInput(int framerate, std::optional<quint64> windowId);
// The arguments that make ffmpeg list the sound sources.
QStringList listSourcesArgs();
// The first sound source of that listing's output; empty when it names none.
QString firstSource(const QByteArray &out, const QByteArray &err);
// The sound input's arguments for a source that `firstSource` gave.
QStringList audioInput(const QString &source);

// The listing readers of both systems, so that each is tested everywhere.
// DirectShow's device list (standard error of "-list_devices true -f dshow"): the first audio device.
QString firstDshowAudio(const QString &listing);
// PulseAudio's sources ("-sources pulse" on standard output): the first source's name.
QString firstPulseSource(const QString &listing);

} // namespace screengrab
