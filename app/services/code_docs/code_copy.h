#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The copy of a code base that a documentation agent reads instead of the user's folder.
struct CodeCopy {
    qint64 files = 0;   // files copied
    qint64 bytes = 0;   // their total size
    qint64 skipped = 0; // files left out: media and binaries, secrets, over a limit, not copied

    static constexpr qint64 maxFileBytes = 2 * 1024 * 1024;
    static constexpr qint64 maxTotalBytes = 300 * 1024 * 1024;
    static constexpr qint64 maxFiles = 40000;
};

// Whether the folder holds code: a project file directly in it, or three code files within two levels
// of subfolders. Never follows links.
bool looksLikeCode(const QString &folder);

// Copies the code below `source` into `destination`, one file at a time on a worker thread, within the
// limits of CodeCopy. Links (and Windows junctions) are never followed or copied; build and tool
// folders are not entered; media, archives, binaries and secret files (".env", keys, credentials) are
// left out and counted as skipped. The copy gets an empty repository of its own, so that git run inside
// it never acts on a repository around the destination.
QCoro::Task<CodeCopy> copyForAgent(QString source, QString destination);

// A file whose contents are secrets the agent must not read: ".env" and its variants, private keys,
// key stores and credential files.
bool isSecretFile(const QString &name);
