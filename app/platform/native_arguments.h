#pragma once

class QProcess;
class QString;

// Gives the process its argument line exactly as written. cmd.exe reads its line by its own rules, so
// the line is built for it (see `batchCommandLine`) instead of being quoted for the C runtime.
void setNativeArgumentLine(QProcess &process, const QString &line);
