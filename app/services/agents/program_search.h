#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Finding a program as a child process would: on the merged PATH (ShellEnv), never in the current folder.

// A path for the program, or the bare name when nothing is found; never fails. With `useManualPath`
// the stored "python_path" or "docker_path" answers first for those programs.
namespace programs {

QCoro::Task<QString> find(QString name, bool useManualPath = true);
// The program as the system's own lookup finds it on the merged PATH ("where" on Windows); "" when
// it is not there.
QCoro::Task<QString> findOnPath(QString name);

} // namespace programs
