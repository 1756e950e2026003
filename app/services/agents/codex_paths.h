#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorogenerator.h>

#include <functional>

using FolderLister = std::function<QStringList(const QString &)>;

// The names of the folders directly inside a folder, links not followed; empty when it cannot be listed.
QStringList listSubfolders(const QString &folder);

// The Codex shim that npm installed under the roaming application-data folder, or "".
QString installedWindowsNpmCodex(const QString &appData, const std::function<bool(const QString &)> &isFile);
// Where the Codex executable may be, best first; produced one at a time, nothing tested here.
QCoro::Generator<QString> windowsCodexPaths(QHash<QString, QString> environment, QString pathText,
                                            FolderLister listFolders = listSubfolders);
// The folders `windowsCodexPaths` lists for this environment (its package folders), each with the names
// `listFolders` gives inside it: listed once, off the UI thread, for a lister that only looks them up.
QHash<QString, QStringList> codexPackageFolders(const QHash<QString, QString> &environment, const FolderLister &listFolders = listSubfolders);
