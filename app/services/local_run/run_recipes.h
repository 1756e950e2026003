#pragma once

#include "services/local_run/run_plan.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// How a component runs, guessed from its files by a fixed list of rules; never fails (unreadable files
// count as absent or empty). Reads files synchronously: the walk is bounded by skipped folders, unentered
// Xcode bundles and a depth of four folders.
RunPlan detectRun(const QString &componentPath, const QString &kind, const QString &projectDir);
// detectRun on a worker: it lists and reads the component's folder, which never happens on the UI thread.
QCoro::Task<RunPlan> detectRunOnWorker(QString componentPath, QString kind, QString projectDir);

// The build commands ("cargo build" lines of fenced blocks) of a README, each first in the list.
QStringList readmePrepare(const QString &text, const QString &from = {});
// The name of the Flutter application's backend address variable (String.fromEnvironment), or "".
QString flutterBackendVar(const QString &componentDir, const QStringList &files);
// Whether the Dockerfile copies from outside its folder, so the project folder must be its context.
bool dockerfileNeedsRoot(const QString &text, const QString &folder, const QStringList &topFolders);
int dockerfilePort(const QString &text);
int composePort(const QString &text);
// Every "{device}" replaced by the device, then every "{backend}" by the backend address.
QString fillCommand(const QString &command, const QString &device, const QString &backend);
