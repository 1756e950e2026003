#pragma once

class QProcess;
class QString;

// The system's command interpreter for a command written as one line (a terminal command a model asks
// for): cmd.exe on Windows, sh elsewhere. Call after the launch rules have set the process up for
// `commandShell()`; the line then reaches the interpreter exactly as written.
QString commandShell();
void setShellLine(QProcess &process, const QString &line);
