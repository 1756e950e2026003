#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// An agent program run in a terminal-like session. For now: which file a program name starts.
class TerminalAgentSession {
public:
    // A path for the program, or the bare name when nothing is found; never fails. With `useManualPath`
    // the stored "python_path" or "docker_path" answers first for those programs.
    static QCoro::Task<QString> resolveExecutable(QString name, bool useManualPath = true);
};
